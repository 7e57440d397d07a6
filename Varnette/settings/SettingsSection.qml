import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// One group of the settings form: a caption above, a card of rows, a wrapped footnote below.
ColumnLayout {
    id: root
    property string title
    property string footer
    default property alias rows: card.data

    spacing: Theme.spacingSmall
    Layout.fillWidth: true
    Accessible.role: Accessible.Grouping
    Accessible.name: root.title

    Label {
        text: root.title
        textFormat: Text.PlainText
        visible: root.title.length > 0
        color: Theme.secondaryLabel
        font.pixelSize: Theme.footnote
        Layout.leftMargin: 16
        Layout.fillWidth: true
    }

    Rectangle {
        color: Theme.elevated
        radius: Theme.radius
        border.width: Theme.dark ? 0 : 1
        border.color: Theme.quaternaryLabel
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight

        ColumnLayout {
            id: card
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
        }
    }

    Label {
        text: root.footer
        textFormat: Text.PlainText
        visible: root.footer.length > 0
        color: Theme.secondaryLabel
        font.pixelSize: Theme.footnote
        wrapMode: Text.Wrap
        lineHeight: 1.15
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.fillWidth: true
    }
}
