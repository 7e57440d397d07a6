import QtQuick
import QtQuick.Controls
import Varnette

// The toolbar's trailing group: tidy export, inbox refresh, settings.
Row {
    id: root

    required property bool syncing
    required property bool refreshing

    signal tidyExportRequested
    signal refreshRequested
    signal settingsRequested

    spacing: 2

    component ToolbarIcon: ToolButton {
        id: button
        property string symbol
        display: AbstractButton.IconOnly
        icon.source: symbol.length > 0 ? Theme.icon(symbol) : ""
        icon.width: Theme.iconSize
        icon.height: Theme.iconSize
        icon.color: enabled ? Theme.accent : Theme.disabledLabel
        implicitWidth: 36
        implicitHeight: 36
        background: Rectangle {
            radius: Theme.radiusSmall
            color: button.pressed ? Theme.fill : button.hovered ? Theme.hover : "transparent"
            FocusRing { visible: button.visualFocus }
        }
        ToolTip.visible: hovered && Accessible.name.length > 0
        ToolTip.delay: 600
        ToolTip.text: Accessible.name
    }

    ToolbarIcon {
        objectName: "tidyExportButton"
        symbol: "wand.and.stars"
        enabled: !root.syncing
        Accessible.name: "整理导出"
        onClicked: root.tidyExportRequested()
    }

    ToolbarIcon {
        objectName: "refreshInboxButton"
        // Also spins during the automatic polling rounds: they hold the same flag.
        symbol: root.refreshing ? "" : "arrow.triangle.2.circlepath"
        enabled: !root.refreshing
        Accessible.name: "同步收件箱"
        onClicked: root.refreshRequested()

        BusyIndicator {
            objectName: "refreshSpinner"
            anchors.centerIn: parent
            width: 20
            height: 20
            padding: 0
            running: root.refreshing
            visible: running
            palette.dark: Theme.accent
        }
    }

    ToolbarIcon {
        objectName: "settingsButton"
        symbol: "gearshape"
        Accessible.name: "设置"
        onClicked: root.settingsRequested()
    }
}
