import QtQuick
import QtQuick.Controls
import Varnette

// The application window in the Theme's colours; controls that draw from the palette follow the
// Theme too.
ApplicationWindow {
    color: Theme.background

    palette.window: Theme.background
    palette.windowText: Theme.text
    palette.base: Theme.elevated
    palette.alternateBase: Theme.surface
    palette.text: Theme.text
    palette.button: Theme.surface
    palette.buttonText: Theme.text
    palette.brightText: Theme.accentForeground
    // Qt's own controls draw their keyboard focus frame (and a focused flat button's text) in
    // this role: the accent stands out on every surface. Text fields draw their selection in
    // the light tint themselves.
    palette.highlight: Theme.accent
    // The current row of Qt's own file dialogs: normal text over a little of the highlight.
    palette.highlightedText: Theme.label
    palette.placeholderText: Theme.tertiaryLabel
    palette.toolTipBase: Theme.elevated
    palette.toolTipText: Theme.text
    palette.mid: Theme.scrollHandle
    palette.dark: Theme.secondaryLabel
    palette.light: Theme.elevated
    palette.midlight: Theme.surface
    palette.shadow: Theme.separator
    // The roles above hold for every state; disabled controls and menu entries fade.
    palette.disabled.windowText: Theme.disabledLabel
    palette.disabled.text: Theme.disabledLabel
    palette.disabled.buttonText: Theme.disabledLabel
    palette.disabled.highlightedText: Theme.disabledLabel
    palette.disabled.brightText: Theme.disabledLabel
}
