pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Varnette

// Compact layout only: one chip per filter value under the toolbar.
ListView {
    id: root
    required property LibraryController controller

    objectName: "categoryChipBar"
    orientation: ListView.Horizontal
    spacing: 8
    leftMargin: 16
    rightMargin: 16
    implicitHeight: 44
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: root.controller.categoryOptions

    delegate: AbstractButton {
        id: chip
        required property string modelData
        readonly property bool current: chip.modelData === root.controller.filter

        objectName: "categoryChip_" + chip.modelData
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        text: chip.modelData
        checked: chip.current
        Accessible.name: chip.modelData
        hoverEnabled: true
        leftPadding: 14
        rightPadding: 14
        topPadding: 6
        bottomPadding: 6
        onClicked: root.controller.filter = chip.modelData

        contentItem: Text {
            text: chip.text
            font.pixelSize: Theme.footnote
            font.weight: chip.current ? Font.DemiBold : Font.Normal
            color: chip.current ? Theme.accentForeground : Theme.text
            textFormat: Text.PlainText
        }
        background: Rectangle {
            radius: height / 2
            color: chip.current ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.9)
                                : (chip.hovered ? Theme.fill : Theme.tertiaryFill)
            FocusRing {
                anchors.margins: 0
                radius: parent.radius
                visible: chip.visualFocus
            }
        }
    }
}
