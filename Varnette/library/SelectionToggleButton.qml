import QtQuick
import QtQuick.Controls
import Varnette

// The toolbar's leading switch between browsing and selecting.
ToolButton {
    id: root
    objectName: "selectionToggle"

    required property bool selectionMode

    text: selectionMode ? "完成" : "选择"
    Accessible.name: text
    font.pixelSize: Theme.body
    font.weight: selectionMode ? Font.DemiBold : Font.Normal
    palette.buttonText: Theme.accent
    palette.windowText: Theme.accent
    background: Rectangle {
        implicitHeight: 36
        radius: Theme.radiusSmall
        color: root.pressed ? Theme.fill : root.hovered ? Theme.hover : "transparent"
        FocusRing { visible: root.visualFocus }
    }
}
