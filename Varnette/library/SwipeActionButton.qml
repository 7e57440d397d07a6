import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// A button revealed by swiping a row: symbol over label on a coloured tile. The swipe delegate
// takes the tile's mouse input for itself and reports clicks through its attached signal.
Rectangle {
    id: root
    property string text
    property string symbol
    property color tint: Theme.red
    signal clicked()

    implicitWidth: 76
    color: root.tint
    opacity: root.SwipeDelegate.pressed ? 0.8 : 1
    Accessible.role: Accessible.Button
    Accessible.name: root.text
    Accessible.onPressAction: root.clicked()
    SwipeDelegate.onClicked: root.clicked()

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 3
        TintedIcon {
            Layout.alignment: Qt.AlignHCenter
            symbol: root.symbol
            size: 18
            color: Theme.accentForeground
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: root.text
            textFormat: Text.PlainText
            color: Theme.accentForeground
            font.pixelSize: Theme.footnote
            font.weight: Font.DemiBold
        }
    }
}
