import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// The reading size for every article, applied to the page live.
Dialog {
    id: root
    objectName: "fontSheet"
    required property ArticleDetailController controller

    modal: true
    // Tab stays among its own controls.
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 2 * Theme.spacing)
    height: 180
    padding: 20
    background: SheetBackground {}

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "正文字号"
                color: Theme.label
                font.pixelSize: Theme.headline
                font.weight: Font.DemiBold
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "fontSizeValue"
                text: root.controller.fontSizeText
                textFormat: Text.PlainText
                color: Theme.secondaryLabel
                font.pixelSize: Theme.subheadline
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 14
            Label {
                text: "A"
                color: Theme.label
                font.pixelSize: Theme.footnote
            }
            Slider {
                id: slider
                objectName: "fontSlider"
                Layout.fillWidth: true
                from: 13
                to: 24
                stepSize: 0.5
                snapMode: Slider.SnapAlways
                value: root.controller.fontSize
                Accessible.name: "正文字号"
                Accessible.description: root.controller.fontSizeText
                // Only the user's own moves are remembered.
                onMoved: root.controller.userSetFontSize(value)
            }
            Label {
                text: "A"
                color: Theme.label
                font.pixelSize: Theme.title2
            }
        }
        Label {
            Layout.fillWidth: true
            text: "字号应用到所有文章 · 阅读进度自动记忆"
            color: Theme.tertiaryLabel
            font.pixelSize: Theme.caption1
            wrapMode: Text.Wrap
        }
    }
}
