import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// The binding with the chat bot and the cloud inbox's actions.
SettingsSection {
    id: root
    required property SettingsController controller
    readonly property bool bound: controller.bindState === SettingsController.Bound
    readonly property bool showingCode: controller.bindState === SettingsController.ShowingCode
    readonly property bool generating: controller.bindState === SettingsController.GeneratingCode
    readonly property bool noEndpoint: controller.bindState === SettingsController.NoEndpoint

    title: "公众号同步"
    footer: root.controller.bindFooter

    SettingsValueRow {
        objectName: "bindStatusRow"
        first: true
        label: "状态"
        value: root.bound ? "已绑定" : "未绑定"
    }
    SettingsValueRow {
        objectName: "lastSyncRow"
        visible: root.bound
        label: "上次成功同步"
        value: root.controller.lastSyncText
    }

    // Bound
    SettingsButtonRow {
        objectName: "syncNowButton"
        visible: root.bound
        symbol: "arrow.triangle.2.circlepath"
        text: root.controller.syncButtonText
        enabled: !root.controller.refreshing
        onClicked: root.controller.syncNow()
    }
    SettingsButtonRow {
        objectName: "resyncButton"
        visible: root.bound
        symbol: "arrow.clockwise.circle"
        text: root.controller.resyncButtonText
        enabled: !root.controller.refreshing
        onClicked: root.controller.requestResync()
    }

    // Not bound, with a code
    SettingsRow {
        visible: root.showingCode
        minimumHeight: 56
        Label {
            objectName: "bindCodeText"
            width: parent.width
            topPadding: 2
            bottomPadding: 2
            text: root.controller.bindCode
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.family: "monospace"
            font.pixelSize: Theme.title2
            font.weight: Font.DemiBold
            font.letterSpacing: 2
            color: Theme.label
            Accessible.role: Accessible.StaticText
            Accessible.name: "绑定码 " + root.controller.bindCode
        }
    }
    SettingsButtonRow {
        objectName: "copyBindCodeButton"
        visible: root.showingCode
        symbol: "doc.on.doc"
        text: "复制绑定码"
        onClicked: root.controller.copyBindCode()
    }
    SettingsButtonRow {
        objectName: "newBindCodeButton"
        visible: root.showingCode
        symbol: "arrow.clockwise"
        text: "换一个码"
        onClicked: root.controller.regenerateBindCode()
    }

    // Not bound, no code yet
    SettingsRow {
        objectName: "generatingCodeRow"
        visible: root.generating
        Accessible.role: Accessible.StaticText
        Accessible.name: "正在生成绑定码…"
        RowLayout {
            width: parent.width
            Label {
                text: "正在生成绑定码…"
                color: Theme.secondaryLabel
                font.pixelSize: Theme.subheadline
                Layout.fillWidth: true
            }
            SettingsSpinner {
                objectName: "generatingSpinner"
                running: parent.visible
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
                }
        }
    }
    SettingsButtonRow {
        objectName: "retryBindCodeButton"
        visible: root.generating
        symbol: "arrow.clockwise"
        text: "重试生成"
        enabled: !root.controller.refreshing
        onClicked: root.controller.retryBindCode()
    }

    // Not bound, and nothing to bind through
    SettingsNoteRow {
        objectName: "noEndpointRow"
        visible: root.noEndpoint
        symbol: "exclamationmark.triangle"
        text: root.controller.noEndpointText
    }

    // Below the buttons: a line that comes and goes never moves a button under the pointer.
    SettingsNoteRow {
        objectName: "syncErrorLine"
        visible: root.controller.syncError.length > 0
        symbol: "exclamationmark.triangle.fill"
        text: root.controller.syncError
        color: Theme.orange
    }

    ResyncConfirmation {
        controller: root.controller
    }
}
