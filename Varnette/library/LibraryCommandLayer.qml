import QtQuick
import QtQuick.Controls
import Varnette

// What the library column shows of the screen's commands: the toolbar buttons (placed into the
// host's toolbar rows) and the selection bar, and the column's start-up and activation tasks.
// The work, the selection mode and the sheets live in the screen state, which outlives the
// column; the message capsule belongs to the window.
Item {
    id: root

    required property LibraryScreenState screen
    // The host's toolbar rows that receive the buttons.
    property Item toolbarLeading
    property Item toolbarTrailing

    readonly property BatchController batch: root.screen.batch
    readonly property bool selectionMode: root.screen.selectionMode

    // Made and ended with the column: a layout switch runs the start-up work again.
    ActivationCycle {
        model: root.screen.appModel
        store: root.screen.store
    }

    SelectionToggleButton {
        parent: root.toolbarLeading
        visible: parent !== null
        selectionMode: root.batch.selectionMode
        onClicked: root.batch.toggleSelectionMode()
    }

    LibraryToolbarButtons {
        parent: root.toolbarTrailing
        visible: parent !== null
        syncing: root.screen.appModel ? root.screen.appModel.syncing : false
        refreshing: root.screen.appModel ? root.screen.appModel.refreshingInbox : false
        onTidyExportRequested: root.screen.commands.tidyExport()
        onRefreshRequested: root.screen.commands.refreshInbox()
        onSettingsRequested: root.screen.openSettings()
    }

    SelectionBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 90
        z: 10
        shown: root.batch.selectionMode
        count: root.batch.selectedCount
        allSelected: root.batch.allFilteredSelected
        canSelectAll: !root.batch.filteredEmpty
        busy: root.batch.batchBusy
        onSelectAllClicked: root.batch.toggleSelectAll()
        onExportClicked: root.batch.exportSelected()
        onDeleteClicked: root.screen.confirmDelete()
    }
}
