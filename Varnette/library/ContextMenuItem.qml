import QtQuick
import QtQuick.Controls
import Varnette

// One entry of a ContextMenu: symbol and text, highlighted under the pointer or the arrow keys.
MenuItem {
    id: root
    property string symbol
    // Text and symbol colour; red for a destructive entry.
    property color tint: Theme.text

    implicitHeight: 32
    leftPadding: 10
    rightPadding: 12
    Accessible.name: root.text
    icon.source: root.symbol.length > 0 ? Theme.icon(root.symbol) : ""
    icon.color: root.enabled ? root.tint : Theme.disabledLabel
    icon.width: 16
    icon.height: 16
    font.pixelSize: Theme.subheadline
    // State by state (as in the window): an entry that cannot be chosen fades.
    palette.active.windowText: root.tint
    palette.inactive.windowText: root.tint
    palette.disabled.windowText: Theme.disabledLabel
    palette.highlightedText: root.tint
    background: Rectangle {
        implicitWidth: 150
        radius: Theme.radiusSmall
        color: root.highlighted ? Theme.selection : "transparent"
    }
}
