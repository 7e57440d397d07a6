pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Varnette

// The list of the library column: banners, then the filtered rows or the filtered-empty state.
ListView {
    id: root
    required property LibraryController controller
    // Rows keep a readable measure on a wide window.
    readonly property real columnWidth: Math.min(width - 2 * sideMargin, 880)
    readonly property real sideMargin: width < 560 ? 12 : 24
    readonly property real columnX: (width - columnWidth) / 2
    signal openArticle(real id)

    objectName: "articleList"
    clip: true
    model: root.controller.articles
    topMargin: 12
    // Keeps the last row clear of the floating capsule and selection bar.
    bottomMargin: 96
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { }

    header: Column {
        width: root.width
        spacing: 0

        Column {
            x: root.columnX
            width: root.columnWidth
            spacing: 8
            bottomPadding: (bindBanner.visible || clipboardBanner.visible) ? 12 : 0

            BindBanner {
                id: bindBanner
                width: parent.width
                visible: root.controller.showBindBanner
                controller: root.controller
            }
            ClipboardBanner {
                id: clipboardBanner
                width: parent.width
                visible: root.controller.showClipboardBanner
                controller: root.controller
            }
        }

        Item {
            width: root.width
            height: visible ? filteredEmpty.implicitHeight + 96 : 0
            visible: root.count === 0

            EmptyState {
                id: filteredEmpty
                objectName: "filteredEmptyState"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 480)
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
    }

    delegate: ArticleRowDelegate {
        x: root.columnX
        width: root.columnWidth
        controller: root.controller
        onOpenArticle: id => root.openArticle(id)
    }
}
