import QtQuick
import QtQuick.Controls
import Varnette

// The library column, the same in both layouts: toolbar, then the list or an empty state.
// Rebuilt on a layout switch; its state lives in the controller and the host's screen state.
Page {
    id: root
    required property LibraryController controller
    required property ArticleListView host
    property bool compact: false

    objectName: "libraryColumn"
    background: Rectangle { color: Theme.groupedBackground }

    header: LibraryToolBar {
        id: toolbar
        controller: root.controller
        compact: root.compact
        onMoveToResults: list.focusRows()
    }

    ArticleList {
        id: list
        anchors.fill: parent
        visible: root.controller.totalCount > 0
        controller: root.controller
        onOpenArticle: id => root.host.openReader(id)
    }

    LibraryEmptyState {
        anchors.fill: parent
        visible: root.controller.totalCount === 0
        controller: root.controller
    }

    LibraryCommandLayer {
        anchors.fill: parent
        screen: root.host.screenState
        toolbarLeading: toolbar.leading
        toolbarTrailing: toolbar.trailing
    }
}
