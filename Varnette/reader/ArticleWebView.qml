import QtQuick
import QtQuick.Controls
import QtWebEngine
import Varnette

// The reader's page. ReaderWebController decides what to load and which calls to send; this view
// carries them out, refuses every navigation away from the page and hands web links to the
// desktop browser. Page JavaScript is off: only our scripts run, in the application world.
Item {
    id: root
    objectName: "articleWebView"

    property string pageHtml
    property string applyJson: "[]"
    property string jumpId
    property int jumpSerial
    property real fontSize: 17
    property real restoreProgress: 0

    property alias webView: view
    readonly property alias controller: controller

    // About 740 px of text on a wide window, plus the page's own 18 px sides.
    readonly property real readingWidth: 776

    signal highlightMessage(string action, string text, real s, real so, real e, real eo)
    signal progressReported(real value)
    // Escape or Alt+Left that the page left unused, or the mouse's back button over the page.
    signal backRequested()

    // Whether an open sheet, menu or alert holds the keyboard: the page never takes it from one.
    function popupHasFocus(): bool {
        const overlay = root.Overlay.overlay
        for (let item = root.Window.activeFocusItem; item; item = item.parent) {
            if (item === overlay)
                return true
        }
        return false
    }

    // The page takes the keyboard, unless a sheet, menu or alert holds it.
    function takeFocus() {
        if (root.visible && !root.popupHasFocus())
            view.forceActiveFocus()
    }

    // Keys the page leaves unused come back to the view's parent.
    Keys.onPressed: event => {
        const altLeft = event.key === Qt.Key_Left && event.modifiers === Qt.AltModifier
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || altLeft) {
            event.accepted = true
            root.backRequested()
        }
    }

    ReaderWebController {
        id: controller
        pageHtml: root.pageHtml
        applyJson: root.applyJson
        jumpId: root.jumpId
        jumpSerial: root.jumpSerial
        fontSize: root.fontSize
        restoreProgress: root.restoreProgress
        dark: Theme.dark

        onLoadRequested: url => view.url = url
        onScriptRequested: (code, logLabel) => {
            view.runJavaScript(code, controller.scriptWorld, result => {
                if (logLabel.length > 0)
                    controller.scriptFinished(logLabel, result)
            })
        }
        onHighlightMessage: (action, text, s, so, e, eo) => root.highlightMessage(action, text, s, so, e, eo)
        onProgressReported: value => root.progressReported(value)
    }

    WebEngineView {
        id: view
        objectName: "readerWebEngineView"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, root.readingWidth)
        profile: ReaderProfile.profile // qmllint disable type
        backgroundColor: Theme.background
        webChannel: controller.channel // qmllint disable type
        webChannelWorld: controller.scriptWorld // qmllint disable type

        settings.javascriptEnabled: false
        settings.javascriptCanOpenWindows: false
        settings.javascriptCanAccessClipboard: false
        settings.localContentCanAccessRemoteUrls: false
        settings.localContentCanAccessFileUrls: false
        settings.pluginsEnabled: false
        settings.localStorageEnabled: false
        settings.focusOnNavigationEnabled: false
        settings.autoLoadImages: true

        onNavigationRequested: request => {
            const linkClicked = request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation
            if (controller.acceptNavigation(request.url, linkClicked, request.isMainFrame))
                request.accept()
            else
                request.reject()
        }
        // Never a second view: web links go to the desktop browser, the rest nowhere.
        onNewWindowRequested: request => controller.newWindowRequested(request.requestedUrl)
        // No engine menu; the page's own bar offers the selection actions.
        onContextMenuRequested: request => request.accepted = true
        onLoadingChanged: loadRequest => {
            if (loadRequest.status === WebEngineView.LoadSucceededStatus) {
                controller.loadSucceeded(loadRequest.url)
                // The page scrolls by keyboard at once; it never takes focus on its own.
                root.takeFocus()
            }
        }
    }

    // Over the page, which would take every button itself; the other buttons pass through.
    Item {
        anchors.fill: view
        TapHandler {
            acceptedButtons: Qt.BackButton
            onTapped: root.backRequested()
        }
    }
}
