import QtQuick
import Varnette

// The list side of the library column: banners on top, then the rows or, when the filter and
// search leave none, the filtered-empty state.
Item {
    id: root
    required property LibraryController controller
    // Rows keep a readable measure on a wide window.
    readonly property real columnWidth: Math.min(width - 2 * (width < 560 ? 12 : 24), 880)
    signal openArticle(real id)

    function focusRows() {
        if (rows.count === 0)
            return
        if (rows.currentIndex < 0)
            rows.currentIndex = 0
        rows.forceActiveFocus()
    }

    ArticleRows {
        id: rows
        anchors.fill: parent
        anchors.topMargin: banners.height > 0 ? banners.y + banners.height + 12 : 12
        controller: root.controller
        columnWidth: root.columnWidth
        visible: rows.count > 0
        onOpenArticle: id => root.openArticle(id)
    }

    Column {
        id: banners
        x: (root.width - root.columnWidth) / 2
        y: 12
        width: root.columnWidth
        spacing: 8
        move: Transition {
            NumberAnimation { property: "y"; duration: Theme.animationDuration; easing.type: Easing.OutCubic }
        }

        BindBanner {
            width: parent.width
            visible: root.controller.showBindBanner
            controller: root.controller
        }
        ClipboardBanner {
            width: parent.width
            visible: root.controller.showClipboardBanner
            controller: root.controller
        }
    }

    EmptyState {
        objectName: "filteredEmptyState"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: rows.verticalCenter
        anchors.verticalCenterOffset: -40
        width: Math.min(parent.width - 48, 480)
        visible: rows.count === 0
        symbol: "line.3.horizontal.decrease.circle"
        title: root.controller.emptyFilterTitle
        description: root.controller.emptyFilterMessage
        hint: root.controller.emptyFilterHint

        ActionButton {
            objectName: "clearSearchButton"
            visible: root.controller.keyword.length > 0
            prominent: false
            text: "清除搜索"
            Accessible.name: "清除搜索关键词"
            onClicked: root.controller.clearSearch()
        }
        ActionButton {
            objectName: "showAllButton"
            visible: root.controller.filter !== "全部"
            prominent: false
            text: "显示全部文章"
            Accessible.name: root.controller.showAllAccessibleName
            onClicked: root.controller.showAll()
        }
    }
}
