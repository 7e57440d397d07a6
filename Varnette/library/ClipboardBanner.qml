pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Varnette

// Offers to import the link found on the clipboard; swiping it away (fully or by "忽略") dismisses it.
SwipeDelegate {
    id: root
    required property LibraryController controller

    objectName: "clipboardBanner"
    Accessible.name: "检测到文章链接"
    Accessible.description: "来自剪贴板 · 导入并抓取正文"
    hoverEnabled: true
    clip: true
    padding: 14
    topPadding: 10
    bottomPadding: 10

    onClicked: {
        if (root.swipe.position !== 0) {
            root.swipe.close()
            return
        }
        root.controller.importClipboard()
    }
    swipe.onCompleted: root.controller.dismissClipboardBanner()
    // A later link finds the banner whole again, not still swiped away.
    onVisibleChanged: if (!root.visible) root.swipe.close()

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
        symbol: "link.badge.plus"
        heading: "检测到文章链接"
        detail: "来自剪贴板 · 导入并抓取正文"
        buttonText: "导入"
        buttonName: "importClipboardButton"
        onButtonClicked: root.controller.importClipboard()
    }

    swipe.right: SwipeActionButton {
        objectName: "dismissClipboardAction"
        anchors.right: parent.right
        height: parent.height
        text: "忽略"
        symbol: "xmark"
        tint: Theme.red
        onClicked: root.controller.dismissClipboardBanner()
    }
}
