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

    // The open sheet or dialog on top, if any: the capsule then belongs to it. Tool tips and
    // small menus do not count.
    readonly property Item sheet: {
        if (!parent)
            return null
        const items = parent.children
        for (let i = items.length - 1; i >= 0; --i) {
            const item = items[i]
            if (item !== root && item.visible && item.opacity > 0 && item.width >= 240 && item.height >= 120
                    && String(item).startsWith("QQuickPopupItem"))
                return item
        }
        return null
    }
    // Under the sheet when there is room, else above it, else over its title line, narrow enough
    // to leave the buttons at both ends of its header free.
    readonly property real headerButtonRoom: 88
    readonly property bool overSheetTitle: sheet !== null && sheetOutsideY < 0
    readonly property real sheetOutsideY: {
        if (!sheet || !parent)
            return -1
        const margin = 12
        const below = sheet.y + sheet.height + margin
        if (below + implicitHeight <= parent.height - margin)
            return below
        const above = sheet.y - margin - implicitHeight
        return above >= margin ? above : -1
    }

    x: {
        if (!parent)
            return 0
        const over = sheet ? sheet : centreOn
        if (!over || over.width <= 0)
            return Math.round((parent.width - width) / 2)
        // The widths read here place it anew when the divider moves or the window is resized;
        // placement, when the sheet moves.
        const centre = over.mapToItem(parent, over.width / 2, placement).x
        return Math.round(Math.max(0, Math.min(parent.width - width, centre - width / 2)))
    }
    y: {
        if (!parent)
            return 0
        if (sheet)
            return overSheetTitle ? sheet.y + 8 : sheetOutsideY
        return parent.height - height - bottomOffset
    }
    // A sheet still moving into place (centred once it opened) takes the capsule along. Placed
    // anew on the next turn: a binding on the sheet's own x, read while Qt opens the sheet,
    // crashed Qt 6.4.
    property int placement: 0
    Connections {
        target: root.sheet
        function onXChanged() { placeAgain.restart() }
    }
    Timer {
        id: placeAgain
        interval: 0
        onTriggered: root.placement = (root.placement + 1) % 2
    }
    property real bottomOffset: raised ? 158 : 96
    Behavior on bottomOffset { NumberAnimation { duration: Theme.animationDuration; easing.type: Easing.OutCubic } }

    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    width: Math.min(implicitWidth, overSheetTitle ? sheet.width - 2 * headerButtonRoom
                                                  : parent ? parent.width - 2 * Theme.spacingLarge : implicitWidth)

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
        color: Theme.capsule
        border.width: 1
        border.color: Theme.capsuleBorder
    }

    LibraryCommands {
        id: commands
        model: root.appModel
    }

    TapHandler {
        onTapped: commands.clearMessage()
    }
}
