import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// The outcome of a Markdown export; after a failed vault write it offers the share sheet.
Dialog {
    id: root
    objectName: "exportAlert"
    required property ArticleDetailController controller

    title: "导出"
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, (parent ? parent.width : 400) - 2 * Theme.spacing)
    background: SheetBackground {}
    header: AlertTitle { text: root.title }
    // Escape or a click outside is the cancel-role button.
    onClosed: if (controller.showExportFeedback) controller.dismissExportFeedback()

    Connections {
        target: root.controller
        function onExportFeedbackChanged() {
            if (root.controller.showExportFeedback)
                root.open()
            else
                root.close()
        }
    }

    Label {
        objectName: "exportAlertMessage"
        anchors.left: parent.left
        anchors.right: parent.right
        text: root.controller.exportFeedback
        textFormat: Text.PlainText
        color: Theme.label
        wrapMode: Text.Wrap
    }

    footer: RowLayout {
        spacing: 8
        DialogReturnKey {
            dialog: root
            defaultButton: root.controller.hasPendingShare ? shareButton : dismissButton
        }
        ActionButton {
            id: shareButton
            objectName: "exportAlertShare"
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.rightMargin: 0
            visible: root.controller.hasPendingShare
            text: "打开分享面板"
            onClicked: root.controller.acceptPendingShare()
        }
        ActionButton {
            id: dismissButton
            objectName: "exportAlertDismiss"
            Layout.fillWidth: true
            Layout.margins: 12
            prominent: false
            text: root.controller.hasPendingShare ? "取消" : "好"
            onClicked: root.controller.dismissExportFeedback()
        }
    }
}
