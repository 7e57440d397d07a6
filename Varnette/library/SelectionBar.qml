import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// The floating bar of selection mode: count, select all, export, delete.
Control {
    id: root
    objectName: "selectionBar"

    required property bool shown
    // The whole selection, also articles that the filter hides.
    required property int count
    required property bool allSelected
    required property bool canSelectAll
    required property bool busy

    signal selectAllClicked
    signal exportClicked
    signal deleteClicked

    leftPadding: 10
    rightPadding: 10
    topPadding: 8
    bottomPadding: 8
    visible: opacity > 0
    opacity: shown ? 1 : 0
    scale: shown ? 1 : 0.85
    Behavior on opacity { NumberAnimation { duration: Theme.animationDuration; easing.type: Easing.OutCubic } }
    Behavior on scale { NumberAnimation { duration: Theme.animationDuration; easing.type: Easing.OutCubic } }

    // A dark capsule standing in for the platform's material; in dark mode a lighter one with a
    // clear edge, so that it stands off the dark list.
    background: Rectangle {
        radius: height / 2
        color: Theme.floatingBar
        border.width: 1
        border.color: Theme.floatingBarBorder
    }

    component BarButton: ToolButton {
        id: button
        property string symbol
        implicitWidth: 50
        implicitHeight: 44
        display: AbstractButton.IconOnly
        icon.source: Theme.icon(symbol)
        icon.width: 21
        icon.height: 21
        // Drawn like the other symbols, also the destructive one.
        icon.color: Theme.floatingBarText
        opacity: enabled ? 1 : 0.35
        background: Rectangle {
            radius: height / 2
            color: Qt.rgba(1, 1, 1, button.pressed ? 0.16 : button.hovered ? 0.08 : 0)
            FocusRing {
                radius: parent.radius
                border.color: Theme.floatingBarFocus
                visible: button.visualFocus
            }
        }
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: Accessible.name
    }

    contentItem: RowLayout {
        spacing: 0

        Label {
            objectName: "selectionCount"
            text: root.count
            textFormat: Text.PlainText
            // 44 wide, or as wide as a longer number needs: it never runs into the divider.
            Layout.preferredWidth: Math.max(44, implicitWidth)
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Theme.title3
            font.bold: true
            color: Theme.floatingBarText
            Accessible.name: "已选 " + root.count + " 篇"
        }
        Rectangle {
            objectName: "selectionDivider"
            Layout.preferredWidth: 1
            Layout.preferredHeight: 24
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            color: Qt.rgba(1, 1, 1, 0.22)
        }
        BarButton {
            objectName: "selectAllButton"
            symbol: root.allSelected ? "circle" : "checkmark.circle"
            enabled: root.canSelectAll
            Accessible.name: root.allSelected ? "取消全选" : "全选"
            onClicked: root.selectAllClicked()
        }
        BarButton {
            objectName: "batchExportButton"
            symbol: root.busy ? "hourglass" : "square.and.arrow.up"
            enabled: root.count > 0 && !root.busy
            Accessible.name: "导出"
            onClicked: root.exportClicked()
        }
        BarButton {
            objectName: "batchDeleteButton"
            symbol: "trash"
            enabled: root.count > 0 && !root.busy
            Accessible.name: "删除"
            onClicked: root.deleteClicked()
        }
    }
}
