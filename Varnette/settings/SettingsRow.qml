import QtQuick
import QtQuick.Layouts
import Varnette

// A row of a settings card: content with the card's insets, and a hairline above every row but
// the first.
Item {
    id: root
    property bool first: false
    default property alias content: box.data
    property int minimumHeight: 44

    Layout.fillWidth: true
    implicitHeight: Math.max(minimumHeight, box.implicitHeight + 20)

    Rectangle {
        visible: !root.first
        height: 1
        color: Theme.separator
        opacity: 0.7
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: parent.right
    }

    Item {
        id: box
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        implicitHeight: childrenRect.height
        height: implicitHeight
    }
}
