import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// Asks before the selected articles and their highlights are deleted.
Dialog {
    id: root
    objectName: "deleteConfirmation"

    property int count
    // One article (the Delete key on a row) rather than the selection.
    property bool oneArticle: false
    property real articleId: 0

    signal confirmed

    function askForSelection() {
        oneArticle = false
        open()
    }
    function askForArticle(id: real) {
        oneArticle = true
        articleId = id
        open()
    }

    anchors.centerIn: parent
    width: parent ? Math.max(280, Math.min(380, parent.width - 2 * Theme.spacing)) : 380
    modal: true
    focus: true
    padding: Theme.spacingLarge
    topPadding: Theme.spacing
    // Escape and a click outside cancel, like the cancel button.
    onAccepted: confirmed()

    background: Rectangle {
        radius: Theme.radiusLarge
        color: Theme.elevated
        border.width: 1
        border.color: Theme.separator
    }

    header: Label {
        text: "删除 " + root.count + " 篇文章？"
        textFormat: Text.PlainText
        topPadding: Theme.spacingLarge
        leftPadding: Theme.spacingLarge
        rightPadding: Theme.spacingLarge
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.text
        wrapMode: Text.Wrap
    }

    contentItem: Label {
        text: "划线与笔记将一并删除。"
        wrapMode: Text.Wrap
        color: Theme.secondaryLabel
        font.pixelSize: Theme.subheadline
    }

    footer: RowLayout {
        spacing: Theme.spacingSmall
        Item { Layout.fillWidth: true }
        Button {
            objectName: "deleteCancelButton"
            text: "取消"
            Accessible.name: text
            Layout.bottomMargin: Theme.spacingLarge
            onClicked: root.reject()
        }
        DialogReturnKey {
            dialog: root
            defaultButton: confirmButton
        }
        Button {
            id: confirmButton
            objectName: "deleteConfirmButton"
            text: "删除 " + root.count + " 篇"
            contentItem: Label {
                text: confirmButton.text
                textFormat: Text.PlainText
                font: confirmButton.font
                color: confirmButton.palette.buttonText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            Accessible.name: text
            Layout.rightMargin: Theme.spacingLarge
            Layout.bottomMargin: Theme.spacingLarge
            palette.buttonText: Theme.red
            font.weight: Font.DemiBold
            onClicked: root.accept()
        }
    }
}
