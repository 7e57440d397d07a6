import QtQuick
import QtQuick.Controls
import Varnette

// Where the article page is shown.
Rectangle {
    id: root
    required property ArticleDetailController controller
    color: Theme.background
    Label {
        anchors.centerIn: parent
        text: root.controller.pageHtml.length + " B"
        color: Theme.tertiaryLabel
    }
}
