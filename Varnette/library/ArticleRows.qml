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

    delegate: ArticleRowDelegate {
        x: (root.width - root.columnWidth) / 2
        width: root.columnWidth
        controller: root.controller
        onOpenArticle: id => root.openArticle(id)
    }
}
