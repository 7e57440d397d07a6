import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// The note of one highlight. Only "保存" stores; cancel, Escape or a click outside store nothing.
Dialog {
    id: root
    objectName: "noteEditor"
    required property ArticleDetailController controller

    modal: true
    // Tab stays among its own controls.
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, (parent ? parent.width : 520) - 2 * Theme.spacing)
    padding: 16
    background: SheetBackground {}
    onClosed: root.controller.cancelNote()

    Connections {
        target: root.controller
        function onEditingNoteChanged() {
            if (root.controller.editingNote) {
                editor.text = root.controller.noteText
                root.open()
                editor.forceActiveFocus()
            } else {
                root.close()
            }
        }
    }

    header: SheetHeader {
        title: "笔记"
        cancelText: "取消"
        confirmText: "保存"
        confirmObjectName: "noteSave"
        cancelObjectName: "noteCancel"
        onCancelled: root.controller.cancelNote()
        onConfirmed: root.controller.saveNote(editor.text)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Label {
            objectName: "noteQuote"
            Layout.fillWidth: true
            text: root.controller.editingText
            textFormat: Text.PlainText
            color: Theme.secondaryLabel
            font.pixelSize: Theme.footnote
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 160
            Layout.minimumHeight: 120
            TextArea {
                id: editor
                objectName: "noteField"
                padding: 8
                wrapMode: TextEdit.Wrap
                color: Theme.label
                selectionColor: Theme.textSelection
                selectedTextColor: Theme.label
                Accessible.name: "笔记"
                background: Rectangle {
                    radius: 10
                    color: Theme.surface
                }
            }
        }
    }
}
