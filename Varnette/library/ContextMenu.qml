import QtQuick
import QtQuick.Controls
import Varnette

// A right-click menu in the Theme's look; its entries are ContextMenuItems.
Menu {
    padding: 5
    background: Rectangle {
        implicitWidth: 200
        radius: Theme.radiusSmall + 2
        color: Theme.elevated
        border.width: 1
        border.color: Theme.separator
    }
}
