import QtQuick
import QtQuick.Controls
import Varnette

// A flat bar or row button: no plate until hovered or pressed.
ToolButton {
    id: control
    background: Rectangle {
        implicitWidth: 32
        implicitHeight: 32
        radius: Theme.radiusSmall
        color: control.down ? Theme.fill : control.hovered ? Theme.hover : "transparent"
        FocusRing { visible: control.visualFocus }
    }
}
