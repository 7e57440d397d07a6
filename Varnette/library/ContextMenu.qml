import QtQuick
import QtQuick.Controls
import Varnette

// A menu in the Theme's look, as wide as its longest entry; its entries are ContextMenuItems.
// openAt keeps it inside bounds when given (the sheet it opens from), else inside the window.
Menu {
    id: root
    property Item bounds: null
    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < root.count; ++i) {
            const entry = root.itemAt(i)
            if (entry && entry.visible)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }

    padding: 5
    width: Math.max(root.implicitBackgroundWidth, root.widestEntry + root.leftPadding + root.rightPadding)

    // Opens with its corner at (x, y) of item, or beside that point where the menu would cross
    // the edge of bounds (of the window without them). Qt keeps a menu inside the window only.
    function openAt(item: Item, x: real, y: real) {
        const window = item.Window.window
        const area = root.bounds ? root.bounds : (window ? window.contentItem : null)
        if (!area) {
            root.popup(item, x, y)
            return
        }
        let height = root.topPadding + root.bottomPadding
        for (let i = 0; i < root.count; ++i) {
            const entry = root.itemAt(i)
            if (entry && entry.visible)
                height += entry.implicitHeight
        }
        const point = item.mapToItem(area, x, y)
        let left = point.x + root.width > area.width ? point.x - root.width : point.x
        let top = point.y + height > area.height ? point.y - height : point.y
        left = Math.max(0, Math.min(left, area.width - root.width))
        top = Math.max(0, Math.min(top, area.height - height))
        const corner = area.mapToItem(item, left, top)
        root.popup(item, corner.x, corner.y)
    }

    background: Rectangle {
        implicitWidth: 160
        radius: Theme.radiusSmall + 2
        color: Theme.elevated
        border.width: 1
        border.color: Theme.separator
    }
}
