import QtQuick
import QtQuick.Controls
import Varnette

// The library column, the same in both layouts: toolbar, then the list or an empty state.
// Rebuilt on a layout switch; its state lives in the controller.
Page {
    id: root
    required property LibraryController controller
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
        onOpenArticle: id => root.StackView.view.push(readerPage, {articleId: id})
    }

    LibraryEmptyState {
        anchors.fill: parent
        visible: root.controller.totalCount === 0
        controller: root.controller
    }

    LibraryCommandLayer {
        anchors.fill: parent
        library: root.controller
        appModel: root.controller.appModel
        store: root.controller.store
        toolbarLeading: toolbar.leading
        toolbarTrailing: toolbar.trailing
    }

    Component {
        id: readerPage
        ArticleDetailView { }
    }
}
