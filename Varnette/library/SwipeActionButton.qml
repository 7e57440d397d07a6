import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// A button revealed by swiping a row: symbol over label on a coloured tile.
AbstractButton {
    id: root
    property string symbol
    property color tint: Theme.red

    implicitWidth: 76
    Accessible.name: root.text
    hoverEnabled: true

    background: Rectangle {
        color: root.tint
        opacity: root.down ? 0.8 : 1
    }
    contentItem: ColumnLayout {
        spacing: 3
        Item { Layout.fillHeight: true }
        TintedIcon {
            Layout.alignment: Qt.AlignHCenter
            symbol: root.symbol
            size: 18
            color: Theme.accentForeground
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: root.text
            color: Theme.accentForeground
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
        }
        Item { Layout.fillHeight: true }
    }
}
