pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Varnette

// The filtered rows, in a column of readable width centred in the list.
ListView {
    id: root
    required property LibraryController controller
    required property real columnWidth
    signal openArticle(real id)

    objectName: "articleList"
    clip: true
    model: root.controller.articles
    // Keeps the last row clear of the floating capsule and selection bar.
    bottomMargin: 96
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { }
    // Arrow keys move between rows, Return opens (or, when choosing, ticks) the current one.
    keyNavigationEnabled: true
    activeFocusOnTab: true
    currentIndex: -1
    Keys.onReturnPressed: root.activateCurrent()
    Keys.onEnterPressed: root.activateCurrent()
    Keys.onSpacePressed: root.activateCurrent()
    // Delete asks first (the selection in selection mode); the Menu key opens the row's menu.
    Keys.onDeletePressed: {
        const row = root.currentItem as ArticleRowDelegate
        root.controller.requestDelete(row !== null, row ? row.articleId : 0)
    }
    Keys.onMenuPressed: {
        const row = root.currentItem as ArticleRowDelegate
        if (row)
            row.openMenu(row.width / 3, row.height / 2)
    }
    // Reached by Tab, the list shows where it is; a row reached by the keyboard is shown whole.
    onActiveFocusChanged: if (root.activeFocus && root.currentIndex < 0 && root.count > 0) root.currentIndex = 0
    onCurrentIndexChanged: {
        settling.restart()
        root.keepCurrentInView()
    }
    // A row made on the way may grow once laid out, after the view placed it; rows above it may
    // too. For a moment after a move the current row is kept whole while they settle (not later,
    // so a scroll by wheel is never pulled back).
    Connections {
        target: root.currentItem
        function onHeightChanged() { root.keepCurrentInView() }
    }
    Timer {
        id: settling
        interval: 600
    }
    onContentHeightChanged: if (settling.running) root.keepCurrentInView()
    onMovementStarted: settling.stop()

    function keepCurrentInView() {
        if (root.activeFocus && root.currentIndex >= 0)
            root.positionViewAtIndex(root.currentIndex, ListView.Contain)
    }

    function activateCurrent() {
        if (root.currentItem)
            (root.currentItem as ArticleRowDelegate).activate()
    }

    delegate: ArticleRowDelegate {
        x: (root.width - root.columnWidth) / 2
        width: root.columnWidth
        controller: root.controller
        keyboardCurrent: ListView.isCurrentItem && root.activeFocus
        onOpenArticle: id => root.openArticle(id)
    }
}
