import QtQuick
import QtQuick.Controls
import Varnette

// The reader for one article; the library pushes it with the article's id.
Page {
    id: root
    objectName: "articleDetailView"
    property real articleId: 0

    background: Rectangle { color: Theme.background }

    Label {
        anchors.centerIn: parent
        text: "文章 " + root.articleId
        color: Theme.secondaryText
    }
}
