import QtQuick
import QtQuick.Controls
import Varnette

// What belongs to the whole library screen rather than to its column: the batch work with the
// selection mode, the tidy and refresh commands, the delete confirmation and the share and
// settings sheets. It sits beside the controller, outside the layout that a window resize
// rebuilds, so a switch never ends a batch or closes a sheet.
Item {
    id: root

    required property AppModel appModel
    required property Store store
    // The screen's selection and filtered list.
    property LibraryController library: null

    readonly property BatchController batch: batchController
    readonly property LibraryCommands commands: libraryCommands
    readonly property bool selectionMode: batchController.selectionMode
    // The sheets lie over the window's content; none while this item is outside a window.
    readonly property Item sheetParent: Window.window ? Window.window.contentItem : null

    function openSettings() {
        settingsSheet.open()
    }

    function confirmDelete() {
        deleteConfirmation.askForSelection()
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
        id: libraryCommands
        model: root.appModel
        store: root.store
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
