pragma ComponentBehavior: Bound

import QtQuick
import Varnette

// The library without a single article: how to get the first one in.
Item {
    id: root
    required property LibraryController controller

    EmptyState {
        objectName: "emptyLibraryState"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -40
        width: Math.min(parent.width - 48, 480)
        symbol: "tray"
        title: "还没有收藏"
        description: root.controller.emptyLibraryDescription

        Repeater {
            model: root.controller.emptyLibraryActions
            delegate: ActionButton {
                required property var modelData
                objectName: "emptyAction_" + modelData.action
                text: modelData.text
                Accessible.name: modelData.accessibleName
                prominent: modelData.prominent
                enabled: modelData.enabled
                onClicked: root.controller.runAction(modelData.action)
            }
        }
    }
}
