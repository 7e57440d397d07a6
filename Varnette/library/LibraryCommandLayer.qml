import QtQuick
import QtQuick.Controls
import Varnette

// Everything the library column carries besides its list: the toolbar buttons (placed into the
// host's toolbar rows), the selection bar, the message capsule, the delete confirmation, the
// share and settings sheets, and the column's start-up and activation tasks.
Item {
    id: root

    required property AppModel appModel
    required property Store store
    // The host's toolbar rows that receive the buttons.
    property Item toolbarLeading
    property Item toolbarTrailing

    readonly property BatchController batch: batchController
    readonly property bool selectionMode: batchController.selectionMode

    function openSettings() {
        settingsSheet.open()
    }

    BatchController {
        id: batchController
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
        onDeleteClicked: deleteConfirmation.open()
    }

    MessageCapsule {
        message: root.appModel ? root.appModel.message : undefined
        raised: batchController.selectionMode
        onDismissed: commands.clearMessage()
    }

    DeleteConfirmDialog {
        id: deleteConfirmation
        count: batchController.selectedCount
        onConfirmed: batchController.deleteSelected()
    }

    ActivityView {
        id: shareSheet
        objectName: "shareSheet"
        parent: Overlay.overlay
        items: batchController.shareItems
        onClosed: batchController.clearShareBox()
    }

    SettingsView {
        id: settingsSheet
    }
}
