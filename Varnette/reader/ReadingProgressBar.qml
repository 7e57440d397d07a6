import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// How far the page has been read: a thin bar and the percentage, one element for a screen reader.
Item {
    id: root
    objectName: "readingProgress"
    property real fraction: 0
    property int percent: 0

    implicitHeight: row.implicitHeight + 12
    Accessible.role: Accessible.ProgressBar
    Accessible.name: "阅读进度"
    Accessible.description: "百分之" + percent

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.separator
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 10

        ProgressBar {
            objectName: "readingProgressBar"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            from: 0
            to: 1
            value: root.fraction
            Accessible.ignored: true
            background: Rectangle {
                implicitHeight: 3
                radius: 1.5
                color: Theme.fill
            }
            contentItem: Item {
                implicitHeight: 3
                Rectangle {
                    width: parent.width * root.fraction
                    height: parent.height
                    radius: 1.5
                    color: Theme.accent
                }
            }
        }
        Label {
            objectName: "readingProgressText"
            Layout.minimumWidth: 36
            horizontalAlignment: Text.AlignRight
            text: root.percent + "%"
            textFormat: Text.PlainText
            color: Theme.tertiaryLabel
            font.pixelSize: Theme.caption2
            Accessible.ignored: true
        }
    }
}
