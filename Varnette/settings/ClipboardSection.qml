import QtQuick
import Varnette

// Links from the clipboard, on demand.
SettingsSection {
    id: root
    required property SettingsController controller

    title: "快捷导入"

    SettingsButtonRow {
        objectName: "clipboardImportButton"
        first: true
        symbol: "doc.on.clipboard"
        text: root.controller.importBusy ? "导入中…" : "从剪贴板导入链接"
        enabled: !root.controller.importBusy
        onClicked: root.controller.importFromClipboard()
    }
}
