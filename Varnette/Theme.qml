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
    // Text, icons and fills of the accent: deeper in light, brighter in dark, so that it reads.
    readonly property color accent: dark ? "#1fd072" : "#057238"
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
    readonly property color selection: Qt.rgba(accent.r, accent.g, accent.b, dark ? 0.16 : 0.12)

    // Label tones over the base text colour. Every text tone reads at 4.5:1 or more on each
    // surface; only disabled controls and hairlines are fainter.
    readonly property color label: text
    readonly property color secondaryLabel: Qt.rgba(labelBase.r, labelBase.g, labelBase.b, dark ? 0.65 : 0.8)
    readonly property color tertiaryLabel: Qt.rgba(labelBase.r, labelBase.g, labelBase.b, dark ? 0.58 : 0.74)
    readonly property color quaternaryLabel: Qt.rgba(labelBase.r, labelBase.g, labelBase.b, 0.18)
    readonly property color disabledLabel: Qt.rgba(labelBase.r, labelBase.g, labelBase.b, 0.3)
    readonly property color labelBase: dark ? "#ebebf5" : "#3c3c43"
    // Text and symbols on a filled accent, red or orange tile.
    readonly property color accentForeground: dark ? "#1c1c1e" : "#ffffff"

    // System tints, deep enough in light and bright enough in dark to carry text.
    readonly property color yellow: dark ? "#FFD60A" : "#FFCC00"
    readonly property color green: dark ? "#30D158" : "#1d7a34"
    readonly property color blue: dark ? "#409CFF" : "#0040DD"
    readonly property color orange: dark ? "#FF9F0A" : "#B83000"
    readonly property color red: dark ? "#FF6961" : "#D70015"

    // Floating bars (selection bar, message capsule): lifted off the window in dark mode too.
    readonly property color floatingBar: dark ? "#545458" : Qt.rgba(0.07, 0.07, 0.08, 0.92)
    readonly property color floatingBarBorder: dark ? "#8e8e93" : Qt.rgba(1, 1, 1, 0.16)
    readonly property color floatingBarText: "#ffffff"
    // The keyboard-focus ring on the bar: the accent is too dark on the light appearance's bar.
    readonly property color floatingBarFocus: "#ffffff"
    readonly property color capsule: dark ? "#3a3a3c" : Qt.rgba(1, 1, 1, 0.92)
    readonly property color capsuleBorder: dark ? "#7c7c80" : separator
    // The appearance picker's chosen segment.
    readonly property color segmentSelected: dark ? "#636366" : elevated
    // Scroll bar handles (and other outlines drawn from the palette) over any surface.
    readonly property color scrollHandle: dark ? "#aeaeb2" : "#636366"
    // Selected text and rows under normal text.
    readonly property color textSelection: dark ? "#1e6b43" : "#b4d7c4"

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
