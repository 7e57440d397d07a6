import QtQuick
import QtQuick.Controls
import Varnette

// Asks before the selected articles and their highlights are deleted.
Dialog {
    id: root
    objectName: "deleteConfirmation"

    property int count

    signal confirmed

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 2 * Theme.spacing : 360)
    modal: true
    title: "删除 " + count + " 篇文章？"
    standardButtons: Dialog.Ok | Dialog.Cancel
    // Escape and a click outside cancel, like the cancel button.
    onAccepted: confirmed()

    function relabel() {
        const remove = standardButton(Dialog.Ok)
        remove.text = "删除 " + count + " 篇"
        remove.objectName = "deleteConfirmButton"
        remove.Accessible.name = remove.text
        remove.palette.buttonText = Theme.red
        const cancel = standardButton(Dialog.Cancel)
        cancel.text = "取消"
        cancel.objectName = "deleteCancelButton"
        cancel.Accessible.name = cancel.text
    }
    Component.onCompleted: relabel()
    onCountChanged: relabel()

    contentItem: Label {
        text: "划线与笔记将一并删除。"
        wrapMode: Text.Wrap
        color: Theme.secondaryLabel
        font.pixelSize: Theme.subheadline
    }
}
