import QtQuick
import QtQuick.Controls
import Varnette

// The message line, drawn over everything in the window so that a message flashed from the
// reader or under a sheet is seen. Declare it in the window itself: Overlay.overlay is read once,
// when the capsule is made. A tap clears the message.
Control {
    id: root
    objectName: "messageCapsule"

    required property AppModel appModel
    // In selection mode it sits above the selection bar.
    property bool raised: false
    // Centred over this item (the library's column area, where the selection bar is), else over
    // the window.
    property Item centreOn: null

    // The text, or undefined for none.
    readonly property var message: appModel ? appModel.message : undefined
    readonly property bool shown: typeof message === "string"

    parent: Overlay.overlay
    z: 10000
    visible: shown
    x: {
        if (!parent)
            return 0
        if (!centreOn || centreOn.width <= 0)
            return Math.round((parent.width - width) / 2)
        // The widths read here place it anew when the divider moves or the window is resized.
        const centre = centreOn.mapToItem(parent, centreOn.width / 2, 0).x
        return Math.round(Math.max(0, Math.min(parent.width - width, centre - width / 2)))
    }
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: raised ? 158 : 96
    Behavior on anchors.bottomMargin { NumberAnimation { duration: Theme.animationDuration; easing.type: Easing.OutCubic } }

    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    width: Math.min(implicitWidth, parent ? parent.width - 2 * Theme.spacingLarge : implicitWidth)

    Accessible.role: Accessible.StaticText
    Accessible.name: shown ? message : ""

    contentItem: Label {
        objectName: "messageText"
        text: root.shown ? root.message : ""
        // Shown as it is: messages carry titles and paths that must not be read as markup.
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: Theme.footnote
        color: Theme.label
    }

    background: Rectangle {
        // A soft drop shadow keeps the capsule apart from a sheet of the same colour.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.4 : 0.1)
        }
        radius: Math.min(height / 2, 20)
        color: Qt.rgba(Theme.elevated.r, Theme.elevated.g, Theme.elevated.b, 0.92)
        border.width: 1
        border.color: Theme.separator
    }

    LibraryCommands {
        id: commands
        model: root.appModel
    }

    TapHandler {
        onTapped: commands.clearMessage()
    }
}
