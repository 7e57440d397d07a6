import QtQuick
import QtQuick.Controls
import Varnette

// The three highlight colours, each with its swatch, and in the row's context menu the note and
// the delete as well.
ContextMenu {
    id: root
    property bool withRowActions: false
    signal chosen(string name)
    signal noteChosen()
    signal deleteChosen()

    component SwatchItem: ContextMenuItem {
        id: entry
        property color swatch
        contentItem: Row {
            spacing: 8
            Rectangle {
                objectName: "swatch"
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                radius: 7
                color: entry.swatch
                border.width: 1
                border.color: Theme.quaternaryLabel
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                textFormat: Text.PlainText
                color: entry.tint
                font: entry.font
            }
        }
    }

    SwatchItem {
        objectName: "colorYellow"
        text: "颜色：黄"
        swatch: Theme.yellow
        onTriggered: root.chosen("yellow")
    }
    SwatchItem {
        objectName: "colorGreen"
        text: "颜色：绿"
        swatch: Theme.green
        onTriggered: root.chosen("green")
    }
    SwatchItem {
        objectName: "colorBlue"
        text: "颜色：蓝"
        swatch: Theme.blue
        onTriggered: root.chosen("blue")
    }
    ContextMenuItem {
        objectName: "writeNoteItem"
        visible: root.withRowActions
        height: visible ? implicitHeight : 0
        text: "写笔记…"
        symbol: "square.and.pencil"
        onTriggered: root.noteChosen()
    }
    // The swipe's delete, for the keyboard and the mouse.
    ContextMenuItem {
        objectName: "deleteHighlightItem"
        visible: root.withRowActions
        height: visible ? implicitHeight : 0
        text: "删除"
        symbol: "trash"
        tint: Theme.red
        onTriggered: root.deleteChosen()
    }
}
