pragma Singleton
import QtQuick
import Varnette

// Colours for the chosen appearance; "system" follows the desktop palette.
QtObject {
    id: root
    readonly property bool systemDark: {
        const c = Qt.application.palette ? Qt.application.palette.window : "#ffffff"
        return (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) < 0.5
    }
    readonly property bool dark: VarnetteApp.appearance === "dark"
                                 || (VarnetteApp.appearance === "system" && systemDark)
    readonly property color background: dark ? "#1c1c1e" : "#ffffff"
    readonly property color surface: dark ? "#2c2c2e" : "#f2f2f7"
    readonly property color text: dark ? "#f2f2f7" : "#1c1c1e"
    readonly property color secondaryText: dark ? "#a1a1a6" : "#6e6e73"
    readonly property color separator: dark ? "#38383a" : "#d1d1d6"
    readonly property color accent: "#07c160"
    readonly property int spacing: 12
}
