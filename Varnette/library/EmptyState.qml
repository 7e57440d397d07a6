import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// A centred message for a view with nothing to show: symbol, title, description and actions.
ColumnLayout {
    id: root
    property string symbol
    property string title
    property string description
    property string hint
    default property alias actions: actionRow.data

    spacing: 10
    Accessible.role: Accessible.Grouping
    Accessible.name: root.title
    Accessible.description: root.hint

    TintedIcon {
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: 4
        symbol: root.symbol
        size: 44
        color: Theme.secondaryLabel
    }
    Label {
        objectName: "emptyStateTitle"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 460
        text: root.title
        textFormat: Text.PlainText
        color: Theme.text
        font.pixelSize: Theme.title2
        font.weight: Font.Bold
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Label {
        objectName: "emptyStateDescription"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 460
        visible: text.length > 0
        text: root.description
        textFormat: Text.PlainText
        color: Theme.secondaryLabel
        font.pixelSize: Theme.subheadline
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        lineHeight: 1.15
    }
    Row {
        id: actionRow
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        spacing: 10
    }
}
