import QtQuick
import QtQuick.Templates as T

// Return and Enter in an alert: the button the keyboard moved onto, else the default button.
// Escape stays with the dialog's close policy, which runs its cancel path.
Shortcut {
    id: root
    required property T.Popup dialog
    property T.AbstractButton defaultButton: null

    sequences: ["Return", "Enter"]
    enabled: root.dialog.opened
    onActivated: {
        const focused = root.dialog.contentItem ? root.dialog.contentItem.Window.activeFocusItem : null
        const popupItem = root.dialog.contentItem ? root.dialog.contentItem.parent : null
        for (let item = focused; item; item = item.parent) {
            if (item !== popupItem)
                continue
            if (focused instanceof T.AbstractButton && focused.visualFocus && focused.enabled) {
                focused.clicked()
                return
            }
            break
        }
        if (root.defaultButton && root.defaultButton.visible && root.defaultButton.enabled)
            root.defaultButton.clicked()
    }
}
