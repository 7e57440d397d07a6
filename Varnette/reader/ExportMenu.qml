import QtQuick
import QtQuick.Controls
import Varnette

// The reader's export menu: Markdown, PDF, and the article's link.
ContextMenu {
    id: root
    objectName: "exportMenu"
    required property ArticleDetailController controller

    ContextMenuItem {
        objectName: "exportMarkdownItem"
        text: "导出 Markdown（Obsidian）"
        symbol: "doc.badge.arrow.up"
        enabled: !root.controller.mdBusy
        onTriggered: root.controller.exportMarkdown()
    }
    ContextMenuItem {
        objectName: "exportPdfItem"
        text: root.controller.pdfBusy ? "生成中…" : "导出 PDF"
        symbol: "doc.richtext"
        enabled: !root.controller.pdfBusy
        onTriggered: root.controller.exportPDF()
    }
    MenuSeparator {}
    ContextMenuItem {
        objectName: "shareLinkItem"
        visible: root.controller.linkParses
        height: visible ? implicitHeight : 0
        text: "分享原文链接"
        symbol: "link"
        onTriggered: root.controller.shareLink()
    }
    ContextMenuItem {
        objectName: "openInBrowserItem"
        visible: root.controller.linkParses
        height: visible ? implicitHeight : 0
        text: "在浏览器中打开"
        symbol: "globe"
        onTriggered: root.controller.openInBrowser()
    }
    ContextMenuItem {
        objectName: "copyLinkItem"
        text: "复制链接"
        symbol: "doc.on.doc"
        onTriggered: root.controller.copyLink()
    }
}
