pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Varnette

// Invites binding to the chat bot and offers the bind code; the whole row copies it.
ItemDelegate {
    id: root
    required property LibraryController controller

    objectName: "bindBanner"
    Accessible.name: "绑定公众号，开启收藏通道"
    Accessible.description: root.controller.bindBannerDetail
    hoverEnabled: true
    padding: 14
    topPadding: 10
    bottomPadding: 10

    onClicked: root.controller.copyBindCode()
    onPressAndHold: menu.popup(root, root.width / 3, root.height / 2)
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: mouse => menu.popup(root, mouse.x, mouse.y)
    }

    ContextMenu {
        id: menu
        objectName: "bindBannerMenu"
        ContextMenuItem {
            objectName: "regenerateBindCodeItem"
            text: "重新生成绑定码"
            symbol: "arrow.clockwise"
            onTriggered: root.controller.regenerateBindCode()
        }
    }

    background: Rectangle {
        radius: Theme.radius
        color: Theme.elevated
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, root.hovered ? 0.14 : 0.09)
        }
        FocusRing {
            radius: parent.radius
            visible: root.visualFocus
        }
    }
    contentItem: BannerContent {
        symbol: "personalhotspot"
        heading: "绑定公众号，开启收藏通道"
        detail: root.controller.bindBannerDetail
        monospacedDetail: root.controller.canCopyBindCode
        buttonText: "复制"
        buttonName: "copyBindCodeButton"
        buttonEnabled: root.controller.canCopyBindCode
        onButtonClicked: root.controller.copyBindCode()
    }
}
