import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// Names a new category for the article.
Dialog {
    id: root
    objectName: "newCategoryDialog"
    signal committed(string name)

    function openEmpty() {
        field.text = ""
        open()
        field.forceActiveFocus()
    }

    title: "新建分类"
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(360, (parent ? parent.width : 360) - 2 * Theme.spacing)
    background: SheetBackground {}
    standardButtons: Dialog.Ok | Dialog.Cancel
    Component.onCompleted: {
        standardButton(Dialog.Ok).text = "确定"
        standardButton(Dialog.Ok).objectName = "newCategoryOk"
        standardButton(Dialog.Cancel).text = "取消"
        standardButton(Dialog.Cancel).objectName = "newCategoryCancel"
    }
    onAccepted: committed(field.text)

    TextField {
        id: field
        objectName: "newCategoryField"
        anchors.left: parent.left
        anchors.right: parent.right
        placeholderText: "分类名称"
        Accessible.name: "分类名称"
        onAccepted: root.accept()
    }
}
