import QtQuick
import QtQuick.Controls
import Varnette

// The three highlight colours, and in the row's context menu the note as well.
Menu {
    id: root
    property bool withNote: false
    signal chosen(string name)
    signal noteChosen()

    MenuItem {
        objectName: "colorYellow"
        text: "颜色：黄"
        Accessible.name: text
        onTriggered: root.chosen("yellow")
    }
    MenuItem {
        objectName: "colorGreen"
        text: "颜色：绿"
        Accessible.name: text
        onTriggered: root.chosen("green")
    }
    MenuItem {
        objectName: "colorBlue"
        text: "颜色：蓝"
        Accessible.name: text
        onTriggered: root.chosen("blue")
    }
    MenuItem {
        objectName: "writeNoteItem"
        visible: root.withNote
        height: visible ? implicitHeight : 0
        text: "写笔记…"
        Accessible.name: text
        onTriggered: root.noteChosen()
    }
}
