import QtQuick
import QtQuick.Controls
import Varnette

// The library search: filters on every keystroke, the text used exactly as typed.
TextField {
    id: root
    required property LibraryController controller

    objectName: "searchField"
    placeholderText: "搜索标题 / 摘要 / 来源"
    Accessible.name: "搜索标题 / 摘要 / 来源"
    text: root.controller.keyword
    onTextChanged: root.controller.keyword = root.text
    selectByMouse: true
    font.pixelSize: Theme.subheadline
    color: Theme.text
    placeholderTextColor: Theme.tertiaryLabel
    selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
    selectedTextColor: Theme.text
    leftPadding: 32
    rightPadding: clearButton.visible ? 30 : 10
    topPadding: 7
    bottomPadding: 7
    Keys.onEscapePressed: root.controller.clearSearch()
    // From the search straight into the results.
    Keys.onDownPressed: root.moveToResults()
    signal moveToResults()

    Shortcut {
        sequence: "Ctrl+F"
        onActivated: root.forceActiveFocus()
    }

    background: Rectangle {
        implicitWidth: 240
        implicitHeight: 34
        radius: 9
        color: Theme.fill
        border.width: root.activeFocus ? 2 : 0
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6)
    }

    TintedIcon {
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        symbol: "magnifyingglass"
        size: 15
        color: Theme.secondaryLabel
    }
    AbstractButton {
        id: clearButton
        objectName: "searchClearButton"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        visible: root.text.length > 0
        Accessible.name: "清除搜索关键词"
        onClicked: root.controller.clearSearch()
        contentItem: TintedIcon {
            symbol: "xmark.circle.fill"
            size: 16
            color: Theme.tertiaryLabel
        }
    }
}
