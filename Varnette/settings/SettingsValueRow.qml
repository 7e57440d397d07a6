import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// A label with its value on the right.
SettingsRow {
    id: root
    property string label
    property string value

    Accessible.role: Accessible.StaticText
    Accessible.name: root.label + " " + root.value

    RowLayout {
        width: parent.width
        spacing: Theme.spacing
        Label {
            text: root.label
            textFormat: Text.PlainText
            color: Theme.label
            font.pixelSize: Theme.subheadline
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        Label {
            objectName: root.objectName + "Value"
            text: root.value
            textFormat: Text.PlainText
            color: Theme.secondaryLabel
            font.pixelSize: Theme.subheadline
            horizontalAlignment: Text.AlignRight
        }
    }
}
