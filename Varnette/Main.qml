import QtQuick
import QtQuick.Controls
import Varnette

// The one window. No title of its own: the desktop shows the application's name.
ApplicationWindow {
    id: root
    width: 1100
    height: 760
    minimumWidth: 360
    minimumHeight: 480
    visible: true
    color: Theme.background
    readonly property alias content: content
    // Set once the user chose to quit with changes that could not be saved.
    property bool discardUnsaved: false

    onClosing: close => {
        const reason = root.discardUnsaved ? "" : VarnetteApp.saveBeforeClose()
        if (reason.length === 0)
            return
        close.accepted = false
        unsavedDialog.reason = reason
        unsavedDialog.open()
    }

    // Controls that draw from the palette follow the Theme too.
    palette.window: Theme.background
    palette.windowText: Theme.text
    palette.base: Theme.elevated
    palette.alternateBase: Theme.surface
    palette.text: Theme.text
    palette.button: Theme.surface
    palette.buttonText: Theme.text
    palette.brightText: Theme.accentForeground
    // Selections (text, the rows of Qt's own file dialogs) are a light tint under normal text.
    palette.highlight: Theme.textSelection
    palette.highlightedText: Theme.label
    palette.placeholderText: Theme.tertiaryLabel
    palette.toolTipBase: Theme.elevated
    palette.toolTipText: Theme.text
    palette.mid: Theme.scrollHandle
    palette.dark: Theme.secondaryLabel
    palette.light: Theme.elevated
    palette.midlight: Theme.surface
    palette.shadow: Theme.separator

    ArticleListView {
        id: content
        anchors.fill: parent
        // Orphaned highlights go each time the content is shown.
        Component.onCompleted: VarnetteApp.startupTask()
    }

    UnsavedChangesDialog {
        id: unsavedDialog
        onRetryRequested: {
            const reason = VarnetteApp.saveBeforeClose()
            if (reason.length === 0) {
                unsavedDialog.close()
                root.close()
            } else
                unsavedDialog.reason = reason
        }
        onQuitRequested: {
            root.discardUnsaved = true
            root.close()
        }
    }

    // Over the reader and every sheet: a message flashed anywhere is seen.
    MessageCapsule {
        appModel: content.appModel
        raised: content.controller.selectionMode
        centreOn: content.stack
    }
}
