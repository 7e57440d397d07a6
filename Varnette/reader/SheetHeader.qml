import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// A sheet's top bar: cancel on the left, the title, confirm on the right.
ToolBar {
    id: root
    property string title
    property string cancelText
    property string confirmText
    property string cancelObjectName
    property string confirmObjectName
    signal cancelled()
    signal confirmed()

    background: Item {}
    leftPadding: 8
    rightPadding: 8
    topPadding: 6

    RowLayout {
        anchors.fill: parent
        BarButton {
            objectName: root.cancelObjectName
            visible: root.cancelText.length > 0
            text: root.cancelText
            palette.buttonText: Theme.accent
            Accessible.name: text
            onClicked: root.cancelled()
        }
        Label {
            objectName: "sheetTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            color: Theme.label
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        BarButton {
            objectName: root.confirmObjectName
            text: root.confirmText
            palette.buttonText: Theme.accent
            font.weight: Font.DemiBold
            Accessible.name: text
            onClicked: root.confirmed()
        }
    }
}
