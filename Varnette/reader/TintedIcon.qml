import QtQuick
import QtQuick.Controls
import Varnette

// A symbol of the bundled icon set in a theme colour; decoration only.
ToolButton {
    id: root
    required property string symbol
    property color tint: Theme.label
    property int size: Theme.iconSize

    padding: 0
    enabled: false
    hoverEnabled: false
    focusPolicy: Qt.NoFocus
    background: null
    icon.source: Theme.icon(symbol)
    icon.color: tint
    icon.width: size
    icon.height: size
    Accessible.role: Accessible.Graphic
    Accessible.ignored: true
}
