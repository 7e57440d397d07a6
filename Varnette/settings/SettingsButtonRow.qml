import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Varnette

// A tappable row of a settings card: tinted symbol and text, a small spinner while busy.
AbstractButton {
    id: root
    property bool first: false
    property string symbol
    property bool busy: false

    Layout.fillWidth: true
    implicitHeight: 44
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: root.text

    readonly property color tint: root.enabled ? Theme.accent : Theme.tertiaryLabel

    background: Rectangle {
        color: root.pressed ? Theme.fill : (root.hovered && root.enabled ? Theme.hover : "transparent")
        radius: Theme.radius
        Rectangle {
            visible: !root.first
            height: 1
            color: Theme.separator
            opacity: 0.7
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: parent.right
        }
        FocusRing {
            visible: root.visualFocus
            anchors.margins: 2
            radius: Theme.radius - 2
        }
    }

    contentItem: RowLayout {
        spacing: 10
        IconImage {
            source: root.symbol.length > 0 ? Theme.icon(root.symbol) : ""
            color: root.tint
            sourceSize.width: Theme.iconSize
            sourceSize.height: Theme.iconSize
            Layout.preferredWidth: Theme.iconSize
            Layout.preferredHeight: Theme.iconSize
        }
        Label {
            text: root.text
            textFormat: Text.PlainText
            color: root.tint
            font.pixelSize: Theme.subheadline
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        SettingsSpinner {
            visible: root.busy
            running: root.busy
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
        }
    }
    leftPadding: 16
    rightPadding: 16
}
