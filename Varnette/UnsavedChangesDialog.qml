import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// Shown when the window is closed while a change still cannot be saved: retry, or quit and lose it.
Dialog {
    id: root
    objectName: "unsavedChangesDialog"

    property string reason

    signal retryRequested
    signal quitRequested

    anchors.centerIn: parent
    width: parent ? Math.max(280, Math.min(420, parent.width - 2 * Theme.spacing)) : 420
    modal: true
    // Tab stays among its own buttons; Escape closes it and the window stays.
    focus: true
    padding: Theme.spacingLarge
    topPadding: Theme.spacing

    background: Rectangle {
        radius: Theme.radiusLarge
        color: Theme.elevated
        border.width: 1
        border.color: Theme.separator
    }

    header: Label {
        text: "有更改未能保存"
        topPadding: Theme.spacingLarge
        leftPadding: Theme.spacingLarge
        rightPadding: Theme.spacingLarge
        font.pixelSize: Theme.headline
        font.weight: Font.DemiBold
        color: Theme.text
        wrapMode: Text.Wrap
    }

    contentItem: Label {
        objectName: "unsavedChangesText"
        textFormat: Text.PlainText
        text: "保存失败：" + root.reason + "\n现在退出，这些更改将会丢失。"
        wrapMode: Text.Wrap
        color: Theme.secondaryLabel
        font.pixelSize: Theme.subheadline
    }

    footer: RowLayout {
        spacing: Theme.spacingSmall
        Item { Layout.fillWidth: true }
        Button {
            objectName: "quitAnywayButton"
            text: "仍然退出"
            Accessible.name: text
            Layout.bottomMargin: Theme.spacingLarge
            palette.buttonText: Theme.red
            onClicked: {
                root.close()
                root.quitRequested()
            }
        }
        // Return: the button the keyboard moved onto, else the safe choice.
        DialogReturnKey {
            dialog: root
            defaultButton: retryButton
        }
        Button {
            id: retryButton
            objectName: "retrySaveButton"
            text: "重试"
            Accessible.name: text
            Layout.rightMargin: Theme.spacingLarge
            Layout.bottomMargin: Theme.spacingLarge
            font.weight: Font.DemiBold
            onClicked: root.retryRequested()
        }
    }
}
