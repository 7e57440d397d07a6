import QtQuick

// Scrolls a flickable (a sheet's form or list) so that the control the keyboard moves to inside
// it is wholly in view. Not an item, so it never counts as content of a ScrollView.
QtObject {
    id: root
    required property Flickable flickable
    property real margin: 12

    function reveal(item: Item) {
        const flick = root.flickable
        if (!item || !flick || !flick.visible || item === flick)
            return
        let inside = false
        for (let p = item.parent; p; p = p.parent) {
            if (p === flick.contentItem) {
                inside = true
                break
            }
        }
        if (!inside)
            return
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        const bottom = top + item.height
        const first = flick.originY - flick.topMargin
        const last = flick.originY + flick.contentHeight + flick.bottomMargin - flick.height
        if (top - root.margin < flick.contentY)
            flick.contentY = Math.max(first, top - root.margin)
        else if (bottom + root.margin > flick.contentY + flick.height)
            flick.contentY = Math.max(first, Math.min(last, bottom + root.margin - flick.height))
    }

    readonly property Connections follower: Connections {
        target: root.flickable ? root.flickable.Window : null
        function onActiveFocusItemChanged() {
            root.reveal(root.flickable.Window.activeFocusItem)
        }
    }
}
