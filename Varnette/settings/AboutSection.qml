import QtQuick
import Varnette

SettingsSection {
    id: root
    required property SettingsController controller

    title: "关于"

    SettingsValueRow {
        objectName: "versionRow"
        first: true
        label: "版本"
        value: root.controller.version
    }
    SettingsValueRow {
        objectName: "flowRow"
        label: "流程"
        value: "收藏 → 抓取 → 阅读 → 导出"
    }
}
