import QtQuick
import QtQuick.Controls
import Varnette

// Everything the library column carries besides its list: the toolbar buttons (placed into the
// host's toolbar rows), the selection bar, the delete confirmation, the share and settings sheets,
// and the column's start-up and activation tasks. The message capsule belongs to the window.
// The column may be made before it is in a window, where Overlay.overlay reads as null for good;
// the sheets therefore follow the window's content item, which is known once the column is shown.
// (Parented to the stacked column itself, a dialog drew in the right place but took clicks at
// another.)
Item {
    id: root

    required property AppModel appModel
    required property Store store
    // The screen's selection and filtered list.
    property LibraryController library: null
    // The host's toolbar rows that receive the buttons.
    property Item toolbarLeading
    property Item toolbarTrailing

    readonly property BatchController batch: batchController
    readonly property bool selectionMode: batchController.selectionMode
    // None while the column is outside a window (made, or being taken down): a sheet sized from a
    // zero-wide parent would size itself in a loop.
    readonly property Item sheetParent: Window.window ? Window.window.contentItem : null

    function openSettings() {
        settingsSheet.open()
    }

    BatchController {
        id: batchController
        library: root.library
        model: root.appModel
        store: root.store
        onShareBoxChanged: {
            if (hasShareBox)
                shareSheet.open()
        }
    }

    LibraryCommands {
        id: commands
        model: root.appModel
        store: root.store
    }

    // Made and ended with the column: a layout switch runs the start-up work again.
    ActivationCycle {
        model: root.appModel
        store: root.store
    }

    SelectionToggleButton {
        parent: root.toolbarLeading
        visible: parent !== null
        selectionMode: batchController.selectionMode
        onClicked: batchController.toggleSelectionMode()
    }

    LibraryToolbarButtons {
        parent: root.toolbarTrailing
        visible: parent !== null
        syncing: root.appModel ? root.appModel.syncing : false
        refreshing: root.appModel ? root.appModel.refreshingInbox : false
        onTidyExportRequested: commands.tidyExport()
        onRefreshRequested: commands.refreshInbox()
        onSettingsRequested: root.openSettings()
    }

    SelectionBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 90
        z: 10
        shown: batchController.selectionMode
        count: batchController.selectedCount
        allSelected: batchController.allFilteredSelected
        canSelectAll: !batchController.filteredEmpty
        busy: batchController.batchBusy
        onSelectAllClicked: batchController.toggleSelectAll()
        onExportClicked: batchController.exportSelected()
        onDeleteClicked: deleteConfirmation.askForSelection()
    }

    // The selection bar's delete, or the Delete key (on the selection or on one row).
    DeleteConfirmDialog {
        id: deleteConfirmation
        parent: root.sheetParent
        count: oneArticle ? 1 : batchController.selectedCount
        onConfirmed: {
            if (oneArticle)
                root.library.deleteArticle(articleId)
            else
                batchController.deleteSelected()
        }
    }
    Connections {
        target: root.library
        function onDeleteConfirmationRequested(selection: bool, articleId: real) {
            if (selection)
                deleteConfirmation.askForSelection()
            else
                deleteConfirmation.askForArticle(articleId)
        }
    }

    ActivityView {
        id: shareSheet
        objectName: "shareSheet"
        parent: root.sheetParent
        anchors.centerIn: parent
        // Never below a usable width, also while the window is still being sized.
        width: parent ? Math.max(320, Math.min(560, parent.width - 2 * Theme.spacing)) : 560
        items: batchController.shareItems
        onClosed: batchController.clearShareBox()
    }

    SettingsView {
        id: settingsSheet
        parent: root.sheetParent
    }
}
