import QtQuick
import QtQuick.Controls
import Varnette

// One entry of a ContextMenu: symbol and text, highlighted under the pointer or the arrow keys.
MenuItem {
    id: root
    property string symbol
    // Text and symbol colour; red for a destructive entry.
    property color tint: Theme.text
    // A disabled entry fades like a disabled button; the tint alone would look pressable.
    readonly property color ink: root.enabled ? root.tint : Theme.disabledLabel

    implicitHeight: 32
    leftPadding: 10
    rightPadding: 12
    Accessible.name: root.text
    icon.source: root.symbol.length > 0 ? Theme.icon(root.symbol) : ""
    icon.color: root.ink
    icon.width: 16
    icon.height: 16
    font.pixelSize: Theme.subheadline
    // State by state (as in the window): a role set for all states overrides the disabled one.
    palette.active.windowText: root.tint
    palette.inactive.windowText: root.tint
    palette.disabled.windowText: Theme.disabledLabel
    palette.highlightedText: root.ink
    background: Rectangle {
        implicitWidth: 150
        radius: Theme.radiusSmall
        color: root.highlighted ? Theme.selection : "transparent"
    }
}
