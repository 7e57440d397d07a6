import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Varnette

// A flat bar or row button: no plate until hovered or pressed. Its own content, so a text such as
// a category name is shown as plain text (Qt's label would read it as markup).
ToolButton {
    id: control
    readonly property bool showsIcon: String(control.icon.source).length > 0 && control.display !== AbstractButton.TextOnly
    readonly property bool showsText: control.text.length > 0 && control.display !== AbstractButton.IconOnly

    // Measured here: the label's own width follows the room it is given.
    TextMetrics {
        id: metrics
        font: control.font
        text: control.text
    }
    contentItem: Item {
        implicitWidth: (control.showsIcon ? control.icon.width : 0) + (control.showsIcon && control.showsText ? control.spacing : 0)
                       + (control.showsText ? Math.ceil(metrics.advanceWidth) : 0)
        implicitHeight: Math.max(control.showsIcon ? control.icon.height : 0, control.showsText ? Math.ceil(metrics.height) : 0)
        Row {
            anchors.centerIn: parent
            spacing: control.showsIcon && control.showsText ? control.spacing : 0
            IconImage {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.showsIcon
                source: control.icon.source
                sourceSize.width: control.icon.width
                sourceSize.height: control.icon.height
                color: control.icon.color
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                visible: control.showsText
                width: Math.max(0, Math.min(implicitWidth,
                                            control.availableWidth - (control.showsIcon ? control.icon.width + control.spacing : 0)))
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.palette.buttonText
                elide: Text.ElideRight
            }
        }
    }
    background: Rectangle {
        implicitWidth: 32
        implicitHeight: 32
        radius: Theme.radiusSmall
        color: control.down ? Theme.fill : control.hovered ? Theme.hover : "transparent"
        FocusRing { visible: control.visualFocus }
    }
}
