import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// Asks before the whole box is pulled again. Escape and an outside click count as "取消".
Dialog {
    id: root
    required property SettingsController controller

    objectName: "resyncConfirmation"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 32 : 360)
    modal: true
    focus: true
    padding: 20
    topPadding: 22
    title: "重新同步云端文章？"

    onAccepted: controller.confirmResync()
    onClosed: controller.cancelResync()
    Connections {
        target: root.controller
        function onConfirmingResyncChanged() {
            if (root.controller.confirmingResync)
                root.open()
        }
    }

    background: Rectangle {
        color: Theme.elevated
        radius: Theme.radiusLarge
        border.width: Theme.dark ? 1 : 0
        border.color: Theme.separator
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }

    header: Label {
        text: root.title
        textFormat: Text.PlainText
        topPadding: 22
        leftPadding: 20
        rightPadding: 20
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.label
    }

    contentItem: Label {
        text: "将从云端回放全部转发记录，已收录的文章自动去重，不会产生重复。"
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.footnote
        color: Theme.secondaryLabel
    }

    footer: RowLayout {
        spacing: 10
        Item { Layout.preferredWidth: 10 }
        Button {
            id: cancelButton
            objectName: "resyncCancelButton"
            text: "取消"
            Layout.fillWidth: true
            Layout.preferredWidth: 1 // both buttons equally wide
            Layout.bottomMargin: 20
            Accessible.name: text
            onClicked: root.reject()
            background: Rectangle {
                implicitHeight: 36
                radius: Theme.radiusSmall + 2
                color: cancelButton.pressed ? Theme.tertiaryFill : Theme.fill
                FocusRing {
                    radius: parent.radius
                    visible: cancelButton.visualFocus
                }
            }
            contentItem: Label {
                text: "取消"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Theme.label
                font.pixelSize: Theme.subheadline
            }
        }
        Button {
            id: confirmButton
            objectName: "resyncConfirmButton"
            text: "重新同步"
            Layout.fillWidth: true
            Layout.preferredWidth: 1 // both buttons equally wide
            Layout.bottomMargin: 20
            Accessible.name: text
            onClicked: root.accept()
            background: Rectangle {
                implicitHeight: 36
                radius: Theme.radiusSmall + 2
                color: confirmButton.pressed ? Qt.darker(Theme.accent, 1.1) : Theme.accent
                FocusRing {
                    anchors.margins: -3
                    radius: parent.radius + 3
                    visible: confirmButton.visualFocus
                }
            }
            contentItem: Label {
                text: "重新同步"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Theme.accentForeground
                font.pixelSize: Theme.subheadline
                font.weight: Font.DemiBold
            }
        }
        Item { Layout.preferredWidth: 10 }
        DialogReturnKey {
            dialog: root
            defaultButton: confirmButton
        }
    }
}
