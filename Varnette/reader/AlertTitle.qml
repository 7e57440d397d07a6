import QtQuick
import QtQuick.Controls
import Varnette

// An alert's title, on the alert's own rounded card rather than a square bar.
Label {
    leftPadding: 20
    rightPadding: 20
    topPadding: 18
    horizontalAlignment: Text.AlignHCenter
    color: Theme.label
    font.pixelSize: Theme.headline
    font.weight: Font.DemiBold
    elide: Text.ElideRight
    textFormat: Text.PlainText
    background: null
}
