pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Varnette

// The share sheet of this desktop: one row per item with what can be done with it here.
// Files can be saved elsewhere, shown in their folder or have their path copied; links can be
// copied or opened in the browser.
Dialog {
    id: root

    property list<url> items
    // The outcome of the last action, shown under the rows.
    property string status: ""
    readonly property ShareActions actions: ShareActions {
        onSaveFinished: (file, target, result, error) => {
            if (result === ShareActions.TargetExists) {
                replaceDialog.file = file
                replaceDialog.target = target
                replaceDialog.open()
            } else if (result === ShareActions.Saved) {
                root.status = "已保存到 " + root.actions.clipboardText(target)
            } else {
                root.status = "保存失败：" + error
            }
        }
        onSaveTargetReady: (file, folder, target) => {
            saveDialog.file = file
            saveDialog.currentFolder = folder
            saveDialog.selectedFile = target
            saveDialog.open()
        }
    }

    function saveAs(file: url) {
        actions.suggestTarget(file)
    }
    function showFolder(file: url) {
        if (!actions.openContainingFolder(file))
            status = "无法打开文件夹"
    }
    function copyText(item: url, done: string) {
        actions.copyToClipboard(actions.clipboardText(item))
        status = done
    }
    function openInBrowser(link: url) {
        if (!actions.openInBrowser(link))
            status = "无法打开链接"
    }

    title: "分享"
    modal: true
    // Tab stays among its own buttons.
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, (parent ? parent.width : 560) - 2 * Theme.spacing)
    standardButtons: Dialog.Close
    Component.onCompleted: standardButton(Dialog.Close).text = "关闭"
    onAboutToShow: status = ""

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacing

        ListView {
            id: shareRows
            objectName: "shareRows"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 360)
            clip: true
            spacing: Theme.spacing
            model: root.items
            delegate: ColumnLayout {
                id: row
                required property url modelData
                readonly property bool file: root.actions.isFile(modelData)
                width: ListView.view.width
                spacing: 4

                Label {
                    Layout.fillWidth: true
                    text: root.actions.displayName(row.modelData)
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.bold: true
                    color: Theme.text
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8

                    Button {
                        visible: row.file
                        text: "另存为…"
                        onClicked: root.saveAs(row.modelData)
                    }
                    Button {
                        visible: row.file
                        text: "打开所在文件夹"
                        onClicked: root.showFolder(row.modelData)
                    }
                    Button {
                        visible: row.file
                        text: "复制路径"
                        onClicked: root.copyText(row.modelData, "已复制路径")
                    }
                    Button {
                        visible: !row.file
                        text: "复制链接"
                        onClicked: root.copyText(row.modelData, "已复制链接")
                    }
                    Button {
                        visible: !row.file
                        enabled: root.actions.canOpenInBrowser(row.modelData)
                        text: "在浏览器中打开"
                        onClicked: root.openInBrowser(row.modelData)
                    }
                }
            }
        }
        // Tab through many files: the focused button scrolls into view.
        KeepFocusVisible {
            flickable: shareRows
        }

        Label {
            Layout.fillWidth: true
            visible: text.length > 0
            text: root.status
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondaryText
        }
    }

    FileDialog {
        id: saveDialog
        property url file
        objectName: "saveAsDialog"
        title: "另存为"
        fileMode: FileDialog.SaveFile
        acceptLabel: "保存"
        rejectLabel: "取消"
        // Replacing is confirmed below, the same way whichever dialog the desktop provides.
        // The enum is missing from the 6.4 type information; it resolves at run time.
        options: FileDialog.DontConfirmOverwrite // qmllint disable type property
        onAccepted: root.actions.saveCopy(file, selectedFile, false)
    }

    Dialog {
        id: replaceDialog
        property url file
        property url target
        title: "替换文件？"
        modal: true
        focus: true
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, root.width)
        standardButtons: Dialog.Ok | Dialog.Cancel
        Component.onCompleted: {
            standardButton(Dialog.Ok).text = "替换"
            standardButton(Dialog.Cancel).text = "取消"
            returnKey.defaultButton = standardButton(Dialog.Ok)
        }
        readonly property DialogReturnKey returnKey: DialogReturnKey {
            dialog: replaceDialog
        }
        onAccepted: root.actions.saveCopy(file, target, true)

        contentItem: Label {
            text: "“" + root.actions.displayName(replaceDialog.target) + "”已存在，要替换它吗？"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.text
        }
    }
}
