pragma Singleton
import QtQuick
import Varnette

// Colours for the chosen appearance; "system" follows the desktop palette.
QtObject {
    id: root
    readonly property bool systemDark: VarnetteApp.systemDark
    readonly property bool dark: VarnetteApp.appearance === "dark"
                                 || (VarnetteApp.appearance === "system" && systemDark)
    readonly property color background: dark ? "#1c1c1e" : "#ffffff"
    readonly property color surface: dark ? "#2c2c2e" : "#f2f2f7"
    readonly property color text: dark ? "#f2f2f7" : "#1c1c1e"
    readonly property color secondaryText: dark ? "#a1a1a6" : "#6e6e73"
    readonly property color separator: dark ? "#38383a" : "#d1d1d6"
    readonly property color accent: "#07c160"
    readonly property int spacing: 12

    // Grouped surfaces: the window's side column and the cards on it.
    readonly property color groupedBackground: dark ? "#000000" : "#f2f2f7"
    readonly property color sidebar: dark ? "#232325" : "#f5f5f7"
    readonly property color elevated: dark ? "#2c2c2e" : "#ffffff"
    readonly property color fill: dark ? Qt.rgba(118 / 255, 118 / 255, 128 / 255, 0.24)
                                       : Qt.rgba(118 / 255, 118 / 255, 128 / 255, 0.12)
    readonly property color tertiaryFill: dark ? Qt.rgba(118 / 255, 118 / 255, 128 / 255, 0.18)
                                               : Qt.rgba(118 / 255, 118 / 255, 128 / 255, 0.08)
    readonly property color hover: dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04)
    readonly property color selection: Qt.rgba(7 / 255, 193 / 255, 96 / 255, 0.12)

    // Label tones over the base text colour.
    readonly property color label: text
    readonly property color secondaryLabel: Qt.rgba(labelBase.r, labelBase.g, labelBase.b, 0.6)
    readonly property color tertiaryLabel: Qt.rgba(labelBase.r, labelBase.g, labelBase.b, 0.3)
    readonly property color quaternaryLabel: Qt.rgba(labelBase.r, labelBase.g, labelBase.b, 0.18)
    readonly property color labelBase: dark ? "#ebebf5" : "#3c3c43"
    readonly property color accentForeground: "#ffffff"

    // System tints.
    readonly property color yellow: dark ? "#FFD60A" : "#FFCC00"
    readonly property color green: dark ? "#30D158" : "#34C759"
    readonly property color blue: dark ? "#0A84FF" : "#007AFF"
    readonly property color orange: dark ? "#FF9F0A" : "#FF9500"
    readonly property color red: dark ? "#FF453A" : "#FF3B30"

    // Text styles (pixel sizes), largest first.
    readonly property int largeTitle: 34
    readonly property int title1: 28
    readonly property int title2: 22
    readonly property int title3: 20
    readonly property int headline: 17
    readonly property int body: 17
    readonly property int callout: 16
    readonly property int subheadline: 15
    readonly property int footnote: 13
    readonly property int caption1: 12
    readonly property int caption2: 11

    // Spacing and shapes.
    readonly property int spacingSmall: 6
    readonly property int spacingLarge: 20
    readonly property int radiusSmall: 6
    readonly property int radius: 10
    readonly property int radiusLarge: 14
    readonly property int iconSize: 18
    readonly property int toolbarHeight: 48
    readonly property int animationDuration: 450

    // Bundled icons: qrc path of a symbol name ("tray.2" → icons/tray.2.svg); tint with icon.color.
    function icon(name) {
        return "qrc:/qt/qml/Varnette/icons/" + name + ".svg"
    }
}
