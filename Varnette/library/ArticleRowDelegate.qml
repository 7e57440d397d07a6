pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// One article of the library list. Normal mode: open, context menu, swipe to delete or retry
// (a full swipe only leaves the buttons open). Selection mode: a click toggles the check mark.
SwipeDelegate {
    id: root
    required property LibraryController controller
    required property int index
    required property real articleId
    required property string displayTitle
    required property string statusBadge
    required property string digest
    required property string account
    required property string category
    required property string createdAt
    required property bool unread
    required property bool selected
    required property bool canRetry
    property bool first: index === 0
    property bool last: ListView.view ? index === ListView.view.count - 1 : true

    property bool keyboardCurrent: false
    // Hover is known again only when the pointer moves: a row moved away from under it by rows
    // inserted above keeps hovered set, so it is not highlighted until the pointer moves.
    property bool hoverStale: false
    signal openArticle(real id)

    // Right-click, press-and-hold and the Menu key open the same menu.
    function openMenu(x: real, y: real) {
        if (!root.controller.selectionMode)
            menu.popup(root, x, y)
    }

    function activate() {
        if (root.controller.selectionMode)
            root.controller.toggleSelection(root.articleId)
        else
            root.openArticle(root.articleId)
    }

    objectName: "articleRow_" + root.articleId
    Accessible.name: root.displayTitle
    hoverEnabled: true
    // The list is one Tab stop; the arrow keys move between its rows.
    focusPolicy: Qt.NoFocus
    // A swiped row slides under its neighbours' margins, not over them.
    clip: true
    padding: 0
    topPadding: 12
    bottomPadding: 12
    leftPadding: 16
    rightPadding: 16
    swipe.enabled: !root.controller.selectionMode
    onYChanged: root.hoverStale = true

    HoverHandler {
        onPointChanged: root.hoverStale = false
    }

    onClicked: {
        if (root.swipe.position !== 0) {
            root.swipe.close()
            return
        }
        root.activate()
    }
    onPressAndHold: root.openMenu(root.width / 3, root.height / 2)

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        enabled: !root.controller.selectionMode
        onClicked: mouse => root.openMenu(mouse.x, mouse.y)
    }

    ContextMenu {
        id: menu
        objectName: "articleRowMenu"
        ContextMenuItem {
            objectName: "enterSelectionItem"
            text: "选择（进入多选）"
            symbol: "checkmark.circle"
            onTriggered: root.controller.enterSelection(root.articleId)
        }
        // The swipe's actions, for the keyboard and the mouse alike.
        ContextMenuItem {
            objectName: "deleteItem"
            text: "删除"
            symbol: "trash"
            tint: Theme.red
            enabled: !root.controller.batchBusy
            onTriggered: root.controller.deleteArticle(root.articleId)
        }
        ContextMenuItem {
            objectName: "retryItem"
            visible: root.canRetry
            height: visible ? implicitHeight : 0
            text: "重试"
            symbol: "arrow.clockwise"
            onTriggered: root.controller.refetchArticle(root.articleId)
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: Theme.radius
            color: Theme.elevated
        }
        // Square off the corners shared with the neighbouring rows.
        Rectangle {
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: Theme.radius
            color: Theme.elevated
            visible: !root.first
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: Theme.radius
            color: Theme.elevated
            visible: !root.last
        }
        Rectangle {
            objectName: "hoverHighlight"
            anchors.fill: parent
            radius: Theme.radius
            color: root.pressed ? Theme.fill : Theme.hover
            visible: root.pressed || (root.hovered && !root.hoverStale)
        }
        FocusRing {
            radius: Theme.radius
            visible: root.keyboardCurrent
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 16 }
            height: 1
            color: Theme.separator
            visible: !root.last
        }
    }

    contentItem: RowLayout {
        spacing: 10

        TintedIcon {
            objectName: "selectionMark"
            visible: root.controller.selectionMode
            opacity: visible ? 1 : 0
            Behavior on opacity {
                NumberAnimation { duration: Theme.animationDuration; easing.type: Easing.OutCubic }
            }
            Layout.alignment: Qt.AlignVCenter
            symbol: root.selected ? "checkmark.circle.fill" : "circle"
            size: 22
            color: root.selected ? Theme.accent : Theme.secondaryLabel
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    objectName: "unreadDot"
                    visible: root.unread
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 7
                    // Sized through the layout, which goes by implicit sizes: with a plain
                    // width it could lay the dot out 0 wide.
                    Layout.preferredWidth: 7
                    Layout.preferredHeight: 7
                    radius: 3.5
                    color: Theme.accent
                }
                Label {
                    objectName: "rowTitle"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    text: root.displayTitle
                    color: Theme.text
                    font.pixelSize: root.unread ? Theme.headline : Theme.subheadline
                    font.weight: root.unread ? Font.DemiBold : Font.Normal
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                Label {
                    objectName: "statusBadge"
                    visible: root.statusBadge.length > 0
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    text: root.statusBadge
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption2
                    color: root.statusBadge === "失败" ? Theme.orange : Theme.secondaryLabel
                    leftPadding: 6
                    rightPadding: 6
                    topPadding: 2
                    bottomPadding: 2
                    background: Rectangle {
                        radius: height / 2
                        color: root.statusBadge === "失败"
                               ? Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.15)
                               : Theme.tertiaryFill
                    }
                }
            }

            Label {
                objectName: "rowDigest"
                Layout.fillWidth: true
                visible: root.digest.length > 0
                text: root.digest
                color: Theme.secondaryLabel
                font.pixelSize: Theme.subheadline
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Label {
                    objectName: "rowCategory"
                    text: root.category
                    color: Theme.accent
                    font.pixelSize: Theme.caption1
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 2
                    bottomPadding: 2
                    textFormat: Text.PlainText
                    background: Rectangle {
                        radius: height / 2
                        color: Theme.selection
                    }
                }
                Label {
                    objectName: "rowAccount"
                    visible: root.account.length > 0
                    Layout.maximumWidth: 220
                    text: root.account
                    color: Theme.secondaryLabel
                    font.pixelSize: Theme.caption1
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                Label {
                    objectName: "rowCreatedAt"
                    visible: root.createdAt.length > 0
                    text: root.createdAt
                    textFormat: Text.PlainText
                    color: Theme.tertiaryLabel
                    font.pixelSize: Theme.caption1
                }
                Item { Layout.fillWidth: true }
            }
        }
    }

    // The first action sits at the outer edge. A row being taken down unparents its children
    // first, so the parent can be gone.
    swipe.right: Row {
        anchors.right: parent?.right
        height: parent?.height ?? 0
        layoutDirection: Qt.RightToLeft

        SwipeActionButton {
            objectName: "deleteAction"
            text: "删除"
            symbol: "trash"
            tint: Theme.red
            height: parent.height
            onClicked: {
                root.swipe.close()
                root.controller.deleteArticle(root.articleId)
            }
        }
        SwipeActionButton {
            objectName: "retryAction"
            visible: root.canRetry
            text: "重试"
            symbol: "arrow.clockwise"
            tint: Theme.orange
            height: parent.height
            onClicked: {
                root.swipe.close()
                root.controller.refetchArticle(root.articleId)
            }
        }
    }
}
