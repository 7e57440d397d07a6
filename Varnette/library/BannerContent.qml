import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// The inside of a banner: symbol, a bold line over a quiet one, and one small button.
RowLayout {
    id: root
    property string symbol
    property string heading
    property string detail
    property bool monospacedDetail: false
    property string buttonText
    property string buttonName
    property bool buttonEnabled: true
    signal buttonClicked()

    spacing: 12

    TintedIcon {
        Layout.alignment: Qt.AlignVCenter
        symbol: root.symbol
        size: 22
        color: Theme.accent
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label {
            id: headingLabel
            Layout.fillWidth: true
            text: root.heading
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: Theme.subheadline
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        Label {
            objectName: root.buttonName + "Detail"
            Layout.fillWidth: true
            text: root.detail
            textFormat: Text.PlainText
            color: Theme.secondaryLabel
            font.pixelSize: Theme.caption1
            font.family: root.monospacedDetail ? "monospace" : headingLabel.font.family
            elide: Text.ElideRight
        }
    }
    ActionButton {
        objectName: root.buttonName
        Layout.alignment: Qt.AlignVCenter
        small: true
        text: root.buttonText
        enabled: root.buttonEnabled
        onClicked: root.buttonClicked()
    }
}
