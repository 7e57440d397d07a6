import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Varnette

// The application window in the Theme's colours; controls that draw from the palette follow the
// Theme too.
ApplicationWindow {
    id: root
    color: Theme.background

    palette.window: Theme.background
    palette.base: Theme.elevated
    palette.alternateBase: Theme.surface
    palette.button: Theme.surface
    // Qt's own controls draw their keyboard focus frame (and a focused flat button's text) in
    // this role: the accent stands out on every surface. Text fields draw their selection in
    // the light tint themselves.
    palette.highlight: Theme.accent
    palette.placeholderText: Theme.tertiaryLabel
    palette.toolTipBase: Theme.elevated
    palette.toolTipText: Theme.text
    palette.mid: Theme.scrollHandle
    palette.dark: Theme.secondaryLabel
    palette.light: Theme.elevated
    palette.midlight: Theme.surface
    palette.shadow: Theme.separator

    // Text roles state by state, so that disabled controls and menu entries fade: a role set for
    // all states at once overrode the disabled one once the window was shown (Qt 6.4).
    palette.active.windowText: Theme.text
    palette.inactive.windowText: Theme.text
    palette.disabled.windowText: Theme.disabledLabel
    palette.active.text: Theme.text
    palette.inactive.text: Theme.text
    palette.disabled.text: Theme.disabledLabel
    palette.active.buttonText: Theme.text
    palette.inactive.buttonText: Theme.text
    palette.disabled.buttonText: Theme.disabledLabel
    palette.active.brightText: Theme.accentForeground
    palette.inactive.brightText: Theme.accentForeground
    palette.disabled.brightText: Theme.disabledLabel
    // The current row of Qt's own file dialogs: normal text over a little of the highlight.
    palette.active.highlightedText: Theme.label
    palette.inactive.highlightedText: Theme.label
    palette.disabled.highlightedText: Theme.disabledLabel

    // Qt's own file and folder dialogs, shown where the desktop offers none, select text in the
    // highlight role, which frames the focus and does not carry normal text: their fields take
    // the light tint of ours. They are in the overlay while shown.
    function tintSelections(item: Item) {
        if (item instanceof T.TextField) {
            const field = item as T.TextField
            field.selectionColor = Qt.binding(() => Theme.textSelection)
            field.selectedTextColor = Qt.binding(() => Theme.label)
        }
        for (let i = 0; i < item.children.length; ++i)
            tintSelections(item.children[i])
    }
    Connections {
        target: root.Overlay.overlay
        function onChildrenChanged() {
            root.tintSelections(root.Overlay.overlay)
        }
    }
}
