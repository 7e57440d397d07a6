pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// Every highlight of the article, newest first: jump to it, recolour it, write its note, delete it.
Dialog {
    id: root
    objectName: "highlightsSheet"
    required property ArticleDetailController controller
    readonly property int count: controller.highlights.count

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(560, (parent ? parent.width : 560) - 2 * Theme.spacing)
    height: Math.max(320, (parent ? parent.height : 600) * 0.6)
    padding: 0
    topPadding: 0
    background: SheetBackground {}
    onClosed: root.controller.showNotes = false

    Connections {
        target: root.controller
        function onShowNotesChanged() {
            if (root.controller.showNotes)
                root.open()
            else
                root.close()
        }
    }

    header: SheetHeader {
        title: "划线与笔记（" + root.count + "）"
        confirmText: "完成"
        confirmObjectName: "highlightsDone"
        onConfirmed: root.controller.showNotes = false
    }

    ColumnLayout {
        objectName: "highlightsEmpty"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: root.count === 0
        spacing: 8
        Accessible.role: Accessible.Grouping
        Accessible.name: "还没有划线"

        TintedIcon {
            Layout.alignment: Qt.AlignHCenter
            symbol: "highlighter"
            color: Theme.secondaryLabel
            size: 40
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "还没有划线"
            color: Theme.label
            font.pixelSize: Theme.title3
            font.weight: Font.DemiBold
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "在正文中选中文字，点「划线」或「笔记」"
            color: Theme.secondaryLabel
            font.pixelSize: Theme.subheadline
            wrapMode: Text.Wrap
        }
    }

    ListView {
        id: list
        objectName: "highlightsList"
        anchors.fill: parent
        visible: root.count > 0
        clip: true
        model: root.controller.highlights
        ScrollBar.vertical: ScrollBar {}
        delegate: HighlightRowDelegate {
            width: list.width
            controller: root.controller
        }
    }
    KeepFocusVisible {
        flickable: list
    }
}
