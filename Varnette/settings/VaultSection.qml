import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Varnette

// The vault folder: grant it, export every article into it.
SettingsSection {
    id: root
    required property SettingsController controller

    title: "Obsidian"
    footer: "推荐选择 Obsidian 库所在的文件夹（例如同步盘中的库）。凡是在文件选择中实际可写的文件夹都可以使用。"

    SettingsButtonRow {
        objectName: "vaultFolderButton"
        first: true
        symbol: "folder.badge.gearshape"
        text: root.controller.folderButtonText
        Accessible.name: root.controller.folderAccessibleName
        busy: root.controller.vaultBusy
        enabled: !root.controller.vaultBusy
        onClicked: root.controller.pickFolder()
    }
    SettingsNoteRow {
        objectName: "vaultSuccessLine"
        visible: root.controller.vaultSuccess.length > 0
        text: root.controller.vaultSuccess
        color: Theme.green
    }
    SettingsNoteRow {
        objectName: "vaultErrorLine"
        visible: root.controller.vaultError.length > 0
        text: root.controller.vaultError
        color: Theme.red
    }
    SettingsButtonRow {
        objectName: "exportAllButton"
        symbol: "square.and.arrow.up.on.square"
        text: root.controller.exportButtonText
        enabled: root.controller.exportEnabled
        onClicked: root.controller.exportAll()
    }
    SettingsRow {
        visible: root.controller.exporting
        minimumHeight: 24
        ProgressBar {
            objectName: "exportProgressBar"
            width: parent.width
            from: 0
            to: 1
            value: root.controller.exportProgress
            Accessible.name: "导出进度"
            Accessible.description: "百分之" + Math.round(root.controller.exportProgress * 100)
            background: Rectangle {
                implicitHeight: 4
                radius: 2
                color: Theme.fill
            }
            contentItem: Item {
                implicitHeight: 4
                Rectangle {
                    width: parent.width * root.controller.exportProgress
                    height: parent.height
                    radius: 2
                    color: Theme.accent
                }
            }
        }
    }
    SettingsNoteRow {
        objectName: "exportResultLine"
        visible: root.controller.exportResult.length > 0
        text: root.controller.exportResult
    }

    function chooseCurrentFolder() {
        folderDialog.selectedFolder = folderDialog.currentFolder
        const list = root.fallbackFolderList(Overlay.overlay)
        if (list)
            list.currentIndex = -1
    }
    // The folder list of Qt's own dialog, when that is the one shown.
    function fallbackFolderList(item) {
        if (!item)
            return null
        if (item.objectName === "folderDialogListView" && item.visible)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = root.fallbackFolderList(item.children[i])
            if (found)
                return found
        }
        return null
    }

    FolderDialog {
        id: folderDialog
        objectName: "vaultFolderDialog"
        title: "选择 Obsidian vault 文件夹"
        acceptLabel: "选择"
        rejectLabel: "取消"
        currentFolder: root.controller.pickerStartFolder
        // Qt's own dialog, used where the desktop offers none, chooses nothing in an empty folder
        // just gone into and the first folder in any other: the folder gone into is the choice,
        // with no row marked, until the user clicks a folder in it.
        onCurrentFolderChanged: {
            if (visible)
                root.chooseCurrentFolder()
        }
        onVisibleChanged: {
            if (visible)
                root.chooseCurrentFolder()
        }
        onAccepted: root.controller.handlePickedFolder(folderDialog.selectedFolder)
        onRejected: root.controller.cancelPicking()
    }
    Connections {
        target: root.controller
        function onPickingFolderChanged() {
            if (root.controller.pickingFolder)
                folderDialog.open()
        }
    }
}
