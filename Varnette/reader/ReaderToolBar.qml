pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// The reader's top bar: back to the library, the title, and for a found article the category
// menu, the highlights, the font size and the export menu.
ToolBar {
    id: root
    required property ArticleDetailController controller
    property string title
    property bool found: true
    property bool canGoBack: false

    signal backRequested()
    signal newCategoryRequested()
    signal highlightsRequested()
    signal fontRequested()
    // A menu of the bar closed (chosen or dismissed).
    signal menuClosed()

    implicitHeight: Theme.toolbarHeight
    background: Rectangle {
        color: Theme.background
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.separator
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 8
        spacing: 2

        BarButton {
            objectName: "backButton"
            visible: root.canGoBack
            icon.source: Theme.icon("chevron.left")
            icon.color: Theme.accent
            Accessible.name: "文章知识库"
            onClicked: root.backRequested()
        }
        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            text: root.title
            textFormat: Text.PlainText
            color: Theme.label
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }

        BarButton {
            id: categoryButton
            objectName: "categoryButton"
            visible: root.found
            Layout.maximumWidth: 180
            icon.source: Theme.icon("tag")
            icon.color: Theme.accent
            icon.width: 15
            icon.height: 15
            text: root.controller.category
            font.pixelSize: Theme.footnote
            palette.buttonText: Theme.accent
            display: AbstractButton.TextBesideIcon
            Accessible.name: "分类：" + text
            onClicked: categoryMenu.popup(categoryButton, 0, categoryButton.height)

            // The choices ahead of the divider, rebuilt when they change.
            function rebuildChoices() {
                while (categoryMenu.count > 2)
                    categoryMenu.takeItem(0).destroy()
                const names = root.controller.categoryChoices
                for (let i = 0; i < names.length; ++i)
                    categoryMenu.insertItem(i, choiceItem.createObject(null, {name: names[i]}))
            }
            Component.onCompleted: rebuildChoices()
            Connections {
                target: root.controller
                function onCategoryChoicesChanged() { categoryButton.rebuildChoices() }
            }

            Component {
                id: choiceItem
                ContextMenuItem {
                    id: choice
                    required property string name
                    text: name
                    onTriggered: root.controller.chooseCategory(name)
                    // A category name is outside text: never read as markup.
                    contentItem: Label {
                        text: choice.text
                        textFormat: Text.PlainText
                        font: choice.font
                        color: choice.tint
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }

            ContextMenu {
                id: categoryMenu
                objectName: "categoryMenu"
                onClosed: root.menuClosed()
                MenuSeparator {}
                ContextMenuItem {
                    objectName: "newCategoryItem"
                    text: "新建分类…"
                    symbol: "plus"
                    onTriggered: root.newCategoryRequested()
                }
            }
        }

        BarButton {
            id: highlightsButton
            objectName: "highlightsButton"
            visible: root.found
            icon.source: Theme.icon("highlighter")
            icon.color: Theme.accent
            Accessible.name: "划线与笔记"
            Accessible.description: root.controller.highlights.count > 0 ? String(root.controller.highlights.count) : ""
            onClicked: root.highlightsRequested()

            Rectangle {
                objectName: "highlightsBadge"
                visible: root.controller.highlights.count > 0
                x: parent.width - width + 2
                y: 2
                width: Math.max(height, badgeText.implicitWidth + 8)
                height: badgeText.implicitHeight + 8
                radius: height / 2
                color: Theme.accent
                Label {
                    id: badgeText
                    anchors.centerIn: parent
                    text: root.controller.highlights.count
                    textFormat: Text.PlainText
                    color: Theme.accentForeground
                    font.pixelSize: Theme.caption2
                    font.bold: true
                }
            }
        }

        BarButton {
            objectName: "fontButton"
            visible: root.found
            icon.source: Theme.icon("textformat.size")
            icon.color: Theme.accent
            Accessible.name: "正文字号"
            onClicked: root.fontRequested()
        }

        BarButton {
            id: exportButton
            objectName: "exportButton"
            visible: root.found
            icon.source: Theme.icon("square.and.arrow.up")
            icon.color: Theme.accent
            Accessible.name: "导出"
            onClicked: exportMenu.popup(exportButton, exportButton.width - exportMenu.width, exportButton.height)

            ExportMenu {
                id: exportMenu
                controller: root.controller
                onClosed: root.menuClosed()
            }
        }
    }
}
