import QtQuick
import QtQuick.Controls
import Varnette

// The reader's export menu: Markdown, PDF, and the article's link.
Menu {
    id: root
    objectName: "exportMenu"
    required property ArticleDetailController controller

    MenuItem {
        objectName: "exportMarkdownItem"
        text: "导出 Markdown（Obsidian）"
        icon.source: Theme.icon("doc.badge.arrow.up")
        icon.color: Theme.label
        enabled: !root.controller.mdBusy
        Accessible.name: text
        onTriggered: root.controller.exportMarkdown()
    }
    MenuItem {
        objectName: "exportPdfItem"
        text: root.controller.pdfBusy ? "生成中…" : "导出 PDF"
        icon.source: Theme.icon("doc.richtext")
        icon.color: Theme.label
        enabled: !root.controller.pdfBusy
        Accessible.name: text
        onTriggered: root.controller.exportPDF()
    }
    MenuSeparator {}
    MenuItem {
        objectName: "shareLinkItem"
        visible: root.controller.linkParses
        height: visible ? implicitHeight : 0
        text: "分享原文链接"
        icon.source: Theme.icon("link")
        icon.color: Theme.label
        Accessible.name: text
        onTriggered: root.controller.shareLink()
    }
    MenuItem {
        objectName: "openInBrowserItem"
        visible: root.controller.linkParses
        height: visible ? implicitHeight : 0
        text: "在浏览器中打开"
        icon.source: Theme.icon("globe")
        icon.color: Theme.label
        Accessible.name: text
        onTriggered: root.controller.openInBrowser()
    }
    MenuItem {
        objectName: "copyLinkItem"
        text: "复制链接"
        icon.source: Theme.icon("doc.on.doc")
        icon.color: Theme.label
        Accessible.name: text
        onTriggered: root.controller.copyLink()
    }
}
