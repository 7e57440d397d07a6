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

    // Back from a reader, the stack hands the keyboard to the control that had it before. A column
    // built while the reader was open (a layout switch) had none: then the list takes it.
    property bool coveredByReader: false
    StackView.onDeactivated: coveredByReader = true
    StackView.onActivated: if (coveredByReader) keyboardCheck.restart()
    // On the next turn, once the stack has handed the focus back where it could.
    Timer {
        id: keyboardCheck
        interval: 0
        onTriggered: root.takeKeyboardIfLost()
    }
    function takeKeyboardIfLost() {
        coveredByReader = false
        // Only when it sits on nothing that uses it: nowhere, or on a container above the column.
        const holder = root.Window.activeFocusItem
        let lost = !holder
        for (let p = root; p && !lost; p = p.parent)
            lost = p === holder
        if (lost)
            list.focusRows()
    }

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
