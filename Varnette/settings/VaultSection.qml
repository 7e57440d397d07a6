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

    FolderDialog {
        id: folderDialog
        objectName: "vaultFolderDialog"
        title: "选择 Obsidian vault 文件夹"
        acceptLabel: "选择"
        rejectLabel: "取消"
        currentFolder: root.controller.pickerStartFolder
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
