pragma ComponentBehavior: Bound


import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// Regular layout: the "分类" column beside the library.
Pane {
    id: root
    required property LibraryController controller

    objectName: "categorySidebar"
    padding: 0
    background: Rectangle { color: Theme.sidebar }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            objectName: "sidebarTitle"
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.toolbarHeight + 8
            leftPadding: 20
            verticalAlignment: Text.AlignVCenter
            text: "分类"
            color: Theme.text
            font.pixelSize: Theme.title3
            font.weight: Font.Bold
        }

        ListView {
            id: list
            objectName: "sidebarList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 2
            model: root.controller.sidebarEntries

            delegate: ItemDelegate {
                id: row
                required property var modelData
                readonly property bool current: row.modelData.value === root.controller.filter

                objectName: "sidebarRow_" + row.modelData.value
                x: 10
                width: list.width - 20
                height: 36
                hoverEnabled: true
                // Reached by Tab like the other controls; Return or Space chooses.
                focusPolicy: Qt.StrongFocus
                Keys.onReturnPressed: row.clicked()
                Keys.onEnterPressed: row.clicked()
                Accessible.name: row.modelData.label
                leftPadding: 10
                rightPadding: 12
                topPadding: 0
                bottomPadding: 0
                onClicked: root.controller.filter = row.modelData.value

                background: Rectangle {
                    radius: Theme.radiusSmall + 2
                    color: row.current ? Theme.selection : (row.hovered ? Theme.hover : "transparent")
                    FocusRing {
                        radius: parent.radius
                        visible: row.visualFocus
                    }
                }
                contentItem: RowLayout {
                    spacing: 8
                    // Rows without a symbol keep its room, so that all labels line up.
                    TintedIcon {
                        Layout.alignment: Qt.AlignVCenter
                        Layout.preferredWidth: 17
                        Layout.preferredHeight: 17
                        symbol: row.modelData.icon
                        size: 17
                        color: Theme.accent
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        text: row.modelData.label
                        color: Theme.text
                        font.pixelSize: Theme.subheadline
                        font.weight: row.current ? Font.DemiBold : Font.Normal
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Label {
                        objectName: "sidebarCount"
                        Layout.alignment: Qt.AlignVCenter
                        text: row.modelData.count
                        textFormat: Text.PlainText
                        color: Theme.tertiaryLabel
                        font.pixelSize: Theme.footnote
                    }
                }
            }
        }
    }
}
