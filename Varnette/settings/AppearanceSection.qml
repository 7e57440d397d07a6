import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// The window's colour scheme; a choice is stored and applies at once.
SettingsSection {
    id: root

    title: "外观"
    footer: "选择浅色、深色或跟随系统的外观设置，立即生效。"

    SettingsRow {
        first: true
        minimumHeight: 52
        Rectangle {
            objectName: "appearancePicker"
            width: parent.width
            implicitHeight: 32
            radius: 8
            color: Theme.fill
            Accessible.role: Accessible.PageTabList
            Accessible.name: "外观"

            RowLayout {
                anchors.fill: parent
                anchors.margins: 2
                spacing: 2
                Repeater {
                    model: [
                        { raw: "system", label: "跟随系统", name: "appearanceSystem" },
                        { raw: "light", label: "浅色", name: "appearanceLight" },
                        { raw: "dark", label: "深色", name: "appearanceDark" }
                    ]
                    delegate: AbstractButton {
                        id: segment
                        required property var modelData
                        objectName: modelData.name
                        text: modelData.label
                        // Follows the stored choice; never toggled by the click itself.
                        checked: VarnetteApp.appearance === modelData.raw
                        hoverEnabled: true
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1 // equal segments
                        Layout.fillHeight: true
                        Accessible.role: Accessible.PageTab
                        Accessible.name: text
                        onClicked: VarnetteApp.appearance = modelData.raw
                        background: Rectangle {
                            radius: 7
                            color: segment.checked ? (Theme.dark ? Theme.tertiaryLabel : Theme.elevated)
                                                   : (segment.hovered ? Theme.hover : "transparent")
                            border.width: segment.checked && !Theme.dark ? 1 : 0
                            border.color: Theme.quaternaryLabel
                            FocusRing {
                                anchors.margins: 0
                                radius: parent.radius
                                visible: segment.visualFocus
                            }
                        }
                        contentItem: Label {
                            text: segment.text
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: Theme.footnote
                            font.weight: segment.checked ? Font.DemiBold : Font.Normal
                            color: Theme.label
                        }
                    }
                }
            }
        }
    }
}
