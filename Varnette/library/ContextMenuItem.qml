import QtQuick
import QtQuick.Controls
import Varnette

// One entry of a ContextMenu: symbol and text, highlighted under the pointer.
MenuItem {
    id: root
    property string symbol

    implicitHeight: 32
    leftPadding: 10
    rightPadding: 12
    Accessible.name: root.text
    icon.source: root.symbol.length > 0 ? Theme.icon(root.symbol) : ""
    icon.color: Theme.text
    icon.width: 16
    icon.height: 16
    font.pixelSize: Theme.subheadline
    palette.windowText: Theme.text
    palette.highlightedText: Theme.text
    background: Rectangle {
        implicitWidth: 190
        radius: Theme.radiusSmall
        color: root.highlighted ? Theme.selection : "transparent"
    }
}
