pragma ComponentBehavior: Bound


import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// The library column's header: title, search and the command buttons; in the compact layout
// the search field and the category chips get rows of their own.
ToolBar {
    id: root
    required property LibraryController controller
    property bool compact: false
    // Rows that receive the library commands' buttons.
    readonly property alias leading: leadingRow
    readonly property alias trailing: trailingRow
    signal moveToResults()

    objectName: "libraryToolbar"
    padding: 0
    background: Rectangle {
        color: Theme.background
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Theme.separator
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: Theme.toolbarHeight + 8
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            spacing: 10

            RowLayout {
                id: leadingRow
                objectName: "libraryToolbarLeading"
                spacing: 4
            }
            Label {
                objectName: "libraryTitle"
                Layout.fillWidth: root.compact
                text: root.controller.title
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: Theme.title3
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            Item {
                visible: !root.compact
                Layout.fillWidth: true
            }
            Repeater {
                model: root.compact ? 0 : 1
                delegate: SearchField {
                    Layout.preferredWidth: 280
                    controller: root.controller
                    onMoveToResults: root.moveToResults()
                }
            }
            // The toolbar's commands go here.
            RowLayout {
                id: trailingRow
                objectName: "libraryToolbarTrailing"
                spacing: 4
            }
        }

        // Only the compact layout has these rows.
        Repeater {
            model: root.compact ? 1 : 0
            delegate: SearchField {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.bottomMargin: 4
                controller: root.controller
                onMoveToResults: root.moveToResults()
            }
        }
        Repeater {
            model: root.compact ? 1 : 0
            delegate: CategoryChipBar {
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                controller: root.controller
            }
        }
    }
}
