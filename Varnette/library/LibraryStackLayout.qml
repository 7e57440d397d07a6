import QtQuick
import QtQuick.Controls
import Varnette

// Compact width, or no width known yet: one stack that starts with the library column.
StackView {
    id: root
    required property LibraryController controller
    required property ArticleListView host

    objectName: "libraryStack"
    initialItem: LibraryColumn {
        id: column
        controller: root.controller
        host: root.host
        compact: true
        Component.onCompleted: {
            root.host.stack = root
            root.host.libraryColumnShown(column)
        }
    }
}
