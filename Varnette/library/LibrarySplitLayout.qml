import QtQuick
import QtQuick.Controls
import Varnette

// Regular width: the category sidebar beside a stack that starts with the library column.
SplitView {
    id: root
    required property LibraryController controller
    required property ArticleListView host

    objectName: "librarySplitLayout"
    orientation: Qt.Horizontal
    handle: Rectangle {
        implicitWidth: 1
        color: Theme.separator
    }

    CategorySidebar {
        SplitView.preferredWidth: 230
        SplitView.minimumWidth: 180
        SplitView.maximumWidth: 340
        controller: root.controller
    }

    StackView {
        id: stack
        objectName: "detailStack"
        SplitView.fillWidth: true
        initialItem: LibraryColumn {
            id: column
            controller: root.controller
            host: root.host
            compact: false
            Component.onCompleted: {
                root.host.stack = stack
                root.host.libraryColumnShown(column)
            }
        }
    }
}
