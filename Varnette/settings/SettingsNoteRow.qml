import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Varnette

// A short status line inside a card: footnote size, in the colour of its kind.
SettingsRow {
    id: root
    property string text
    property color color: Theme.secondaryLabel
    property string symbol

    minimumHeight: 34
    Accessible.role: Accessible.StaticText
    Accessible.name: root.text

    RowLayout {
        width: parent.width
        spacing: 8
        IconImage {
            visible: root.symbol.length > 0
            source: root.symbol.length > 0 ? Theme.icon(root.symbol) : ""
            color: root.color
            sourceSize.width: 16
            sourceSize.height: 16
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            Layout.alignment: Qt.AlignTop
        }
        Label {
            text: root.text
            textFormat: Text.PlainText
            color: root.color
            font.pixelSize: Theme.footnote
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
