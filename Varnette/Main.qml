import QtQuick
import Varnette

// The one window. No title of its own: the desktop shows the application's name.
ThemedWindow {
    id: root
    width: 1100
    height: 760
    minimumWidth: 360
    minimumHeight: 480
    visible: true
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
