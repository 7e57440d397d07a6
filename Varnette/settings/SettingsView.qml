import QtQuick
import QtQuick.Controls
import Varnette

// The settings sheet, opened from the library's toolbar: centred at regular width, the whole
// window at compact width. Escape or a click outside closes it like "完成".
Dialog {
    id: root
    objectName: "settingsSheet"
    readonly property bool compact: parent ? parent.width < 700 : false

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: parent ? (compact ? parent.width : Math.min(540, parent.width - 40)) : 540
    height: parent ? (compact ? parent.height : Math.min(620, parent.height - 40)) : 620
    padding: 0
    title: "设置"

    background: Rectangle {
        color: Theme.groupedBackground
        radius: root.compact ? 0 : Theme.radiusLarge
        border.width: Theme.dark && !root.compact ? 1 : 0
        border.color: Theme.separator
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.5 : 0.3) }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160; easing.type: Easing.OutCubic }
        NumberAnimation { property: "scale"; from: root.compact ? 1 : 0.97; to: 1; duration: 200; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 120 }
    }

    header: Item {
        implicitHeight: Theme.toolbarHeight + 4
        Label {
            anchors.centerIn: parent
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            color: Theme.label
        }
        ToolButton {
            id: done
            objectName: "settingsDone"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: "完成"
            Accessible.name: text
            onClicked: root.close()
            contentItem: Label {
                text: done.text
                textFormat: Text.PlainText
                color: Theme.accent
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
            }
            background: Rectangle {
                implicitWidth: 56
                implicitHeight: 32
                radius: Theme.radiusSmall
                color: done.pressed ? Theme.fill : (done.hovered ? Theme.hover : "transparent")
                FocusRing { visible: done.visualFocus }
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.separator
            opacity: 0.6
        }
    }

    // A new form, and with it a new controller, for each presentation; work it started
    // finishes without it.
    Loader {
        objectName: "settingsForm"
        anchors.fill: parent
        active: root.visible
        sourceComponent: SettingsPage {}
    }
}
