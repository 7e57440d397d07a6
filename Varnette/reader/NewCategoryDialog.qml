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
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(360, (parent ? parent.width : 360) - 2 * Theme.spacing)
    background: SheetBackground {}
    header: AlertTitle { text: root.title }
    onAccepted: committed(field.text)

    footer: RowLayout {
        spacing: 8
        ActionButton {
            objectName: "newCategoryCancel"
            Layout.fillWidth: true
            Layout.margins: 12
            Layout.rightMargin: 0
            prominent: false
            text: "取消"
            onClicked: root.reject()
        }
        DialogReturnKey {
            dialog: root
            defaultButton: okButton
        }
        ActionButton {
            id: okButton
            objectName: "newCategoryOk"
            Layout.fillWidth: true
            Layout.margins: 12
            text: "确定"
            onClicked: root.accept()
        }
    }

    TextField {
        id: field
        objectName: "newCategoryField"
        anchors.left: parent.left
        anchors.right: parent.right
        placeholderText: "分类名称"
        color: Theme.label
        placeholderTextColor: Theme.tertiaryLabel
        selectionColor: Theme.textSelection
        selectedTextColor: Theme.label
        verticalAlignment: TextInput.AlignVCenter
        background: Rectangle {
            implicitHeight: 36
            radius: 8
            color: Theme.surface
            border.width: field.activeFocus ? 1 : 0
            border.color: Theme.accent
        }
        Accessible.name: "分类名称"
        onAccepted: root.accept()
    }
}
