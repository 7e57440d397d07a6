import QtQuick
import Varnette

// The keyboard-focus mark of a control: an accent outline over its background, shown while the
// control has focus from the keyboard (Tab, arrows), never after a click.
Rectangle {
    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: 1
    radius: Theme.radiusSmall
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
}
