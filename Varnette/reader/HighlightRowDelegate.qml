pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// One highlight in the list. Swiping left offers "删除"; a full swipe deletes at once.
SwipeDelegate {
    id: root
    objectName: "highlightRow"
    required property ArticleDetailController controller
    required property string highlightId
    required property string quote
    required property string note
    required property string colorKey
    required property string colorName
    required property string created
    required property int index

    readonly property color tint: colorKey === "green" ? Theme.green : colorKey === "blue" ? Theme.blue : Theme.yellow

    function setColor(name: string) {
        controller.setColor(highlightId, name)
    }

    padding: 0
    leftPadding: 14
    rightPadding: 10
    topPadding: 10
    bottomPadding: 10
    hoverEnabled: true
    // Reached by Tab; Space or Return jumps, the Menu key opens the row's menu, Delete deletes
    // as the menu's "删除" does.
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onDeletePressed: root.controller.deleteHighlight(root.highlightId)
    Accessible.name: quote
    Accessible.description: "关闭列表并跳到正文中的这条划线"
    onClicked: if (swipe.position === 0) controller.jump(highlightId)
    background: Rectangle {
        color: root.hovered ? Theme.hover : "transparent"
        FocusRing { visible: root.visualFocus }
        Rectangle {
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.separator
        }
    }

    // Qt reveals the whole row behind a swipe; the action sits at its trailing end.
    swipe.right: Rectangle {
        objectName: "deleteAction"
        width: root.width
        height: root.height
        color: Theme.red
        Accessible.role: Accessible.Button
        Accessible.name: "删除"
        Column {
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            TintedIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: "trash"
                color: Theme.accentForeground
            }
            Label {
                text: "删除"
                color: Theme.accentForeground
                font.pixelSize: Theme.footnote
            }
        }
        TapHandler {
            onTapped: root.controller.deleteHighlight(root.highlightId)
        }
    }
    // Dragged all the way across: delete without a second tap.
    swipe.onCompleted: controller.deleteHighlight(highlightId)

    contentItem: RowLayout {
        spacing: 10

        Rectangle {
            objectName: "colorBar"
            Layout.preferredWidth: 4
            Layout.fillHeight: true
            radius: 2
            color: root.tint
        }
        // The row itself is the jump button: a control here would keep the press from the swipe.
        ColumnLayout {
            objectName: "jumpArea"
            Layout.fillWidth: true
            spacing: 4
            Label {
                objectName: "quoteText"
                Layout.fillWidth: true
                text: root.quote
                textFormat: Text.PlainText
                color: Theme.label
                font.pixelSize: Theme.subheadline
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            RowLayout {
                objectName: "noteLine"
                Layout.fillWidth: true
                visible: root.note.length > 0
                spacing: 4
                TintedIcon {
                    Layout.alignment: Qt.AlignTop
                    symbol: "note.text"
                    color: Theme.secondaryLabel
                    size: 13
                }
                Label {
                    objectName: "noteText"
                    Layout.fillWidth: true
                    text: root.note
                    textFormat: Text.PlainText
                    color: Theme.secondaryLabel
                    font.pixelSize: Theme.caption1
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
            Label {
                text: root.created
                textFormat: Text.PlainText
                color: Theme.tertiaryLabel
                font.pixelSize: Theme.caption2
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignVCenter
            spacing: 14
            BarButton {
                objectName: "noteButton"
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                padding: 4
                icon.source: Theme.icon(root.note.length > 0 ? "note.text" : "square.and.pencil")
                icon.color: Theme.accent
                icon.width: Theme.subheadline
                icon.height: Theme.subheadline
                Accessible.name: root.note.length > 0 ? "编辑笔记" : "添加笔记"
                onClicked: root.controller.editNote(root.highlightId)
            }
            BarButton {
                objectName: "colorButton"
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                Accessible.name: "划线颜色"
                Accessible.description: "当前" + root.colorName
                onClicked: colorMenu.openAt(parent, parent.width - colorMenu.width, parent.height)
                contentItem: Item {
                    Rectangle {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        radius: 8
                        color: root.tint
                        border.width: 1
                        border.color: Theme.quaternaryLabel
                    }
                }
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => contextMenu.openAt(root, eventPoint.position.x, eventPoint.position.y)
    }
    onPressAndHold: contextMenu.openAt(root, root.width / 3, root.height / 2)
    Keys.onMenuPressed: contextMenu.openAt(root, root.width / 3, root.height / 2)
    // Both menus stay inside the sheet's list.
    ColorMenu {
        id: colorMenu
        objectName: "colorMenu"
        bounds: root.ListView.view
        onChosen: name => root.setColor(name)
    }
    ColorMenu {
        id: contextMenu
        objectName: "rowContextMenu"
        bounds: root.ListView.view
        withRowActions: true
        onChosen: name => root.setColor(name)
        onNoteChosen: root.controller.editNote(root.highlightId)
        onDeleteChosen: root.controller.deleteHighlight(root.highlightId)
    }
}
