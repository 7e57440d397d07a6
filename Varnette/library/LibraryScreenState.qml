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
        deleteConfirmation.open()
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

    DeleteConfirmDialog {
        id: deleteConfirmation
        parent: root.sheetParent
        count: batchController.selectedCount
        onConfirmed: batchController.deleteSelected()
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
