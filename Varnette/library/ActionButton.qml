import QtQuick
import QtQuick.Controls
import Varnette

// A filled button: accent with white text when prominent, a quiet fill with accent text otherwise.
Button {
    id: root
    property bool prominent: true
    property bool small: false
    property color tint: Theme.accent

    Accessible.name: root.text
    padding: root.small ? 6 : 9
    leftPadding: root.small ? 12 : 18
    rightPadding: root.small ? 12 : 18
    font.pixelSize: root.small ? Theme.footnote : Theme.subheadline
    font.weight: Font.DemiBold

    contentItem: Text {
        text: root.text
        textFormat: Text.PlainText
        font: root.font
        color: root.prominent ? Theme.accentForeground : root.tint
        opacity: root.enabled ? 1 : 0.45
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitHeight: root.small ? 28 : 36
        radius: root.small ? 7 : 9
        color: root.prominent ? root.tint : Theme.fill
        opacity: root.enabled ? (root.down ? 0.8 : 1) : 0.45
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.hover
            visible: root.hovered && root.enabled
        }
    }
    // Outside the background's opacity, so it shows also on a dimmed button.
    FocusRing {
        anchors.margins: -3
        radius: (root.small ? 7 : 9) + 3
        visible: root.visualFocus
    }
}
