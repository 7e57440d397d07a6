import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Varnette

// The reader for one article; the library pushes it with the article's id.
Page {
    id: root
    objectName: "articleDetailView"

    property real articleId: 0
    property AppModel appModel: VarnetteApp.appModel
    property Store store: VarnetteApp.store
    readonly property ArticleDetailController controller: ArticleDetailController {
        appModel: root.appModel
        store: root.store
        articleId: root.articleId
    }
    readonly property bool found: controller.viewState !== ArticleDetailController.Missing

    // Back to the library, the same way as the header's back button (the position is saved on
    // the way out).
    function goBack() {
        if (root.StackView.view && root.StackView.index > 0 && root.StackView.status === StackView.Active)
            root.StackView.view.pop()
    }

    function showShareSheet() {
        if (String(controller.shareUrl).length === 0)
            return
        shareSheet.items = [controller.shareUrl]
        shareSheet.open()
    }

    title: "文章"
    background: Rectangle { color: Theme.background }
    // Menus, sheets and alerts take their colours from here, light or dark.
    palette.window: Theme.elevated
    palette.base: Theme.surface
    palette.alternateBase: Theme.surface
    palette.button: Theme.fill
    palette.light: Theme.elevated
    palette.midlight: Theme.fill
    palette.mid: Theme.separator
    palette.dark: Theme.separator
    // Focus frames of Qt's own controls; text fields draw their selection in the light tint.
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.label
    // State by state, as in the window, so that disabled controls fade.
    palette.active.windowText: Theme.label
    palette.inactive.windowText: Theme.label
    palette.disabled.windowText: Theme.disabledLabel
    palette.active.text: Theme.label
    palette.inactive.text: Theme.label
    palette.disabled.text: Theme.disabledLabel
    palette.active.buttonText: Theme.label
    palette.inactive.buttonText: Theme.label
    palette.disabled.buttonText: Theme.disabledLabel

    // Taken off a stack: closed, or moved into the stack of another layout.
    signal removedFromStack()

    // Whenever the reader is the shown top again with nothing over it (moved into another
    // layout's stack, which does not load the page again, or a sheet or menu closed), the page
    // has the keyboard, as it had once loaded.
    function focusPage() {
        const page = pageLoader.item as ArticleWebView
        if (root.StackView.status === StackView.Active && page)
            page.takeFocus()
    }

    // Shown and left: the position reported since the last save survives either way.
    StackView.onActivated: {
        controller.appear()
        focusPage()
    }
    // A push without transition shows the reader only after activating it.
    onVisibleChanged: if (visible) focusPage()
    StackView.onDeactivated: controller.disappear()
    StackView.onRemoved: {
        controller.disappear()
        root.removedFromStack()
    }
    Component.onDestruction: controller.disappear()

    header: ReaderToolBar {
        controller: root.controller
        title: root.title
        found: root.found
        canGoBack: root.StackView.index > 0
        onBackRequested: root.goBack()
        onNewCategoryRequested: newCategoryDialog.openEmpty()
        onHighlightsRequested: root.controller.showNotes = true
        onFontRequested: fontSheet.open()
        // Its button may no longer take the focus back (the reader moved meanwhile).
        onMenuClosed: root.focusPage()
    }

    // Escape and Alt+Left wherever the focus is in the reader; an open sheet or menu takes them
    // first. Keys the page leaves unused arrive through backKeyPressed.
    Shortcut {
        sequences: ["Escape", "Alt+Left", "Back"]
        enabled: root.StackView.status === StackView.Active
        onActivated: root.goBack()
    }
    // The mouse's back button, also over the page.
    TapHandler {
        acceptedButtons: Qt.BackButton
        gesturePolicy: TapHandler.WithinBounds
        onTapped: root.goBack()
    }

    Label {
        objectName: "missingLabel"
        anchors.centerIn: parent
        visible: !root.found
        text: "文章不存在"
        color: Theme.secondaryLabel
        font.pixelSize: Theme.body
    }

    ColumnLayout {
        objectName: "pendingView"
        anchors.centerIn: parent
        visible: root.controller.viewState === ArticleDetailController.Pending
        spacing: 14

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            running: parent.visible
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "正文抓取中…"
            color: Theme.secondaryLabel
            font.pixelSize: Theme.subheadline
        }
        ActionButton {
            objectName: "refreshButton"
            prominent: false
            Layout.alignment: Qt.AlignHCenter
            text: "刷新"
            Accessible.name: text
            onClicked: root.controller.refresh()
        }
    }

    ColumnLayout {
        objectName: "failedView"
        anchors.centerIn: parent
        width: Math.min(parent.width, 520)
        visible: root.controller.viewState === ArticleDetailController.Failed
        spacing: 14

        TintedIcon {
            Layout.alignment: Qt.AlignHCenter
            symbol: "exclamationmark.triangle"
            color: Theme.orange
            size: Theme.largeTitle
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "抓取失败"
            color: Theme.label
            font.pixelSize: Theme.headline
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "failureText"
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.controller.failureText
            textFormat: Text.PlainText
            color: Theme.secondaryLabel
            font.pixelSize: Theme.footnote
        }
        ActionButton {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            text: "重试"
            onClicked: root.controller.retry()
        }
    }

    ColumnLayout {
        objectName: "damagedView"
        anchors.centerIn: parent
        width: Math.min(parent.width, 520)
        visible: root.controller.viewState === ArticleDetailController.Damaged
        spacing: 14

        TintedIcon {
            Layout.alignment: Qt.AlignHCenter
            symbol: "exclamationmark.triangle"
            color: Theme.red
            size: Theme.largeTitle
        }
        Label {
            objectName: "damagedText"
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: "本地副本已损坏，无法读取正文"
            color: Theme.label
            font.pixelSize: Theme.headline
        }
    }

    ColumnLayout {
        objectName: "webReader"
        anchors.fill: parent
        visible: root.controller.viewState === ArticleDetailController.Reader
        spacing: 0

        // Made only for a fetched body, so the other views cost no web page.
        Loader {
            id: pageLoader
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: root.controller.viewState === ArticleDetailController.Reader
            sourceComponent: webPage
        }
        ReadingProgressBar {
            Layout.fillWidth: true
            fraction: root.controller.progressFraction
            percent: root.controller.progressPercent
        }
    }

    // Not a bound component: a 6.4 Loader refuses to create those. Its ids resolve all the same.
    // qmllint disable unqualified
    Component {
        id: webPage
        ArticleWebView {
            objectName: "readerWebView"
            pageHtml: root.controller.pageHtml
            applyJson: root.controller.highlightsJson
            jumpId: root.controller.jumpId
            jumpSerial: root.controller.jumpSerial
            fontSize: root.controller.fontSize
            restoreProgress: root.controller.restoreProgress
            onHighlightMessage: (action, text, s, so, e, eo) => root.controller.handleSelection(action, text, s, so, e, eo)
            onProgressReported: value => root.controller.reportProgress(value)
            onBackRequested: root.goBack()
        }
    }
    // qmllint enable unqualified

    FontSizeSheet {
        id: fontSheet
        controller: root.controller
        onClosed: root.focusPage()
    }
    HighlightsSheet {
        controller: root.controller
        onClosed: root.focusPage()
    }
    NoteEditorDialog {
        controller: root.controller
        onClosed: root.focusPage()
    }
    NewCategoryDialog {
        id: newCategoryDialog
        onCommitted: name => root.controller.commitNewCategory(name)
        onClosed: root.focusPage()
    }
    ExportFeedbackDialog {
        controller: root.controller
        onClosed: root.focusPage()
    }
    ActivityView {
        id: shareSheet
        objectName: "shareSheet"
        onClosed: {
            root.controller.clearShare()
            root.focusPage()
        }
    }
    Connections {
        target: root.controller
        function onShareUrlChanged() {
            root.showShareSheet()
        }
    }
}
