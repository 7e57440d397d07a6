import QtQuick
import QtQuick.Controls.impl
import Varnette

// A bundled symbol drawn in one colour of the Theme.
IconImage {
    id: root
    property string symbol
    property int size: Theme.iconSize
    source: root.symbol.length > 0 ? Theme.icon(root.symbol) : ""
    sourceSize.width: root.size
    sourceSize.height: root.size
    width: root.size
    height: root.size
    color: Theme.text
}
