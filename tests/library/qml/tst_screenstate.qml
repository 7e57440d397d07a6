import QtQuick
import QtQuick.Controls
import QtTest
import Varnette
import VarnetteTest

// The whole screen across the 700 px threshold: the layout is rebuilt, what the user started or
// opened is not.
TestCase {
    id: tc
    name: "ScreenState"
    when: windowShown
    width: 100
    height: 100

    Component {
        id: mainComponent
        Main { }
    }

    property var win: null

    function openWindow(w, h) {
        LibraryFixture.reset()
        LibraryFixture.setBinding(true, "")
        win = createTemporaryObject(mainComponent, tc, {width: w, height: h})
        verify(win)
        win.content.store = LibraryFixture.store
        win.content.appModel = LibraryFixture.appModel
        tryVerify(() => item("libraryColumn") !== null)
        return win
    }

    function item(name) { return findChild(win.contentItem, name) }
    function library() { return win.content.controller }
    function batch() { return win.content.screenState.batch }

    function click(target, button) {
        verify(target)
        tryVerify(() => target.visible && target.width > 0)
        waitForRendering(win.contentItem)
        mouseClick(target, target.width / 2, target.height / 2, button === undefined ? Qt.LeftButton : button)
    }

    // Across the threshold and settled: the other layout is built and shown.
    function switchTo(regular) {
        const builds = win.content.columnBuilds
        win.width = regular ? 1100 : 560
        tryVerify(() => win.content.columnBuilds === builds + 1 && win.content.stack !== null, 3000,
                  "rebuilt as " + (regular ? "regular" : "compact"))
        verify((item("categorySidebar") !== null) === regular)
    }

    function init() {
        // Any complaint fails, but the web engine's notes when it loads (harmless offscreen).
        failOnWarning(/^(?!.*(is neither a QObject, nor default- and copy-constructible|No suitable graphics backend found)).*/)
    }

    function cleanup() {
        VarnetteApp.appearance = "system"
        for (const popup of [].concat(Overlay.overlay ? Overlay.overlay.children : []))
            if (popup.close) popup.close()
    }

    function test_launchBuildsTheColumnOnce_data() {
        return [{tag: "regular", width: 1100, regular: true}, {tag: "compact", width: 420, regular: false}]
    }

    function test_launchBuildsTheColumnOnce(data) {
        openWindow(data.width, 700)
        wait(400) // longer than a settling switch
        compare(win.content.columnBuilds, 1)
        compare(item("categorySidebar") !== null, data.regular)
        // A resize within the class builds nothing; one across it builds once.
        win.width = data.width + 40
        wait(400)
        compare(win.content.columnBuilds, 1)
        switchTo(!data.regular)
        wait(300)
        compare(win.content.columnBuilds, 2)
    }

    function test_batchDeleteRunsOnAcrossSwitches() {
        openWindow(1100, 720)
        win.content.layoutClass.debounce = 0
        LibraryFixture.addArticle({id: -1, title: "留下的文章", category: "科技", createdAt: "2024-05-09 10:00"})
        LibraryFixture.addArticles(-1000, 300, "批量")
        library().filter = "批量"
        tryCompare(library().articles, "count", 300)
        click(item("selectionToggle"))
        batch().toggleSelectAll()
        compare(batch().selectedCount, 300)
        const bar = item("selectionBar")
        tryCompare(bar, "opacity", 1)
        click(findChild(bar, "batchDeleteButton"))
        const confirm = findChild(win.content.screenState, "deleteConfirmation")
        tryCompare(confirm, "opened", true)
        compare(confirm.header.text, "删除 300 篇文章？")
        mouseClick(findChild(confirm.footer, "deleteConfirmButton"))
        verify(batch().batchBusy)

        // Both ways, while the deletion runs.
        switchTo(false)
        verify(batch().batchBusy, "still deleting after the first switch")
        verify(LibraryFixture.articleCount() > 1)
        switchTo(true)
        switchTo(false)
        switchTo(true)
        tryCompare(batch(), "batchBusy", false, 20000)
        compare(LibraryFixture.articleCount(), 1)
        compare(LibraryFixture.appModel.message, "已删除 300 篇")
        verify(!batch().selectionMode)
        compare(library().selectedCount, 0)
        compare(item("selectionToggle").text, "选择")
        tryCompare(item("selectionBar"), "visible", false)
        const capsule = findChild(win.contentItem.parent, "messageCapsule")
        tryVerify(() => capsule.visible)
        compare(findChild(capsule, "messageText").text, "已删除 300 篇")
        Shots.save(win.contentItem, "screen-after-batch-delete")
    }

    function test_openSheetsStayOpen_data() {
        return [
            {tag: "settings", button: "settingsButton", sheet: "settingsSheet"},
            {tag: "delete confirmation", button: "", sheet: "deleteConfirmation"}
        ]
    }

    function test_openSheetsStayOpen(data) {
        openWindow(1100, 720)
        LibraryFixture.addArticle({id: -1, title: "一篇文章", createdAt: "2024-05-01 10:00"})
        tryVerify(() => item("articleRow_-1") !== null)
        if (data.button.length > 0) {
            click(item(data.button))
        } else {
            click(item("selectionToggle"))
            click(item("articleRow_-1"))
            click(findChild(item("selectionBar"), "batchDeleteButton"))
        }
        const sheet = findChild(win.content.screenState, data.sheet)
        tryCompare(sheet, "opened", true)
        for (const regular of [false, true, false]) {
            switchTo(regular)
            wait(50)
            verify(sheet.opened, data.sheet + " open after the switch")
            verify(sheet.visible)
        }
        Shots.save(win.contentItem, "screen-" + data.tag.replace(" ", "-") + "-compact")
        compare(LibraryFixture.articleCount(), 1)
        if (data.tag === "delete confirmation")
            compare(sheet.header.text, "删除 1 篇文章？")
    }

    function js(web, code) {
        let done = false
        let value
        web.webView.runJavaScript(code, web.controller.scriptWorld, result => { value = result; done = true })
        tryVerify(() => done, 5000, "script answered: " + code)
        return value
    }

    function waitJs(web, code, expected, what) {
        let last
        for (let i = 0; i < 60; ++i) {
            last = js(web, code)
            if (last === expected)
                return
            wait(100)
        }
        compare(last, expected, what || code)
    }

    // The paragraph at the top edge of the reader's page.
    function topParagraph(web) {
        return js(web, "(() => { const p = Array.from(document.querySelectorAll('#js_content p'))"
                  + ".find(e => e.getBoundingClientRect().bottom > 4); return p ? p.id : '' })()")
    }

    function test_readerStaysOpenAtItsPosition() {
        openWindow(1100, 720)
        let body = ""
        for (let i = 0; i < 160; ++i)
            body += "<p id=\"p" + i + "\">第 " + i + " 段：窗口变窄再变宽时，读者应当仍停在这一段附近。</p>"
        LibraryFixture.addArticle({id: -2, title: "另一篇", createdAt: "2024-05-02 10:00"})
        LibraryFixture.addArticle({id: -1, title: "长文", category: "科技", createdAt: "2024-05-01 10:00", html: body})
        tryVerify(() => item("articleRow_-1") !== null)
        click(item("articleRow_-1"))
        tryVerify(() => win.content.reader !== null && win.content.stack.currentItem === win.content.reader)
        const reader = win.content.reader
        compare(reader.articleId, -1)
        tryCompare(win.content.stack, "busy", false)
        const web = findChild(reader, "readerWebView")
        tryVerify(() => web !== null && web.controller.pageUrl.toString() !== "", 15000)
        waitJs(web, "location.href", web.controller.pageUrl.toString(), "page loaded")
        waitJs(web, "typeof window.__hlApply", "function")
        js(web, "document.getElementById('p80').scrollIntoView(); true")
        tryVerify(() => reader.controller.liveProgress > 0.3, 5000, "position reported")
        const paragraph = topParagraph(web)
        verify(paragraph.length > 0)

        for (const regular of [false, true, false, true]) {
            switchTo(regular)
            compare(win.content.reader, reader)
            compare(win.content.stack.currentItem, reader)
            tryCompare(win.content.stack, "busy", false)
            verify(reader.visible)
            compare(reader.articleId, -1)
            compare(findChild(reader, "readerWebView"), web)
            waitJs(web, "location.href", web.controller.pageUrl.toString(), "the same page")
            // Chromium keeps the text in place while it reflows to the new width.
            tryVerify(() => Math.abs(Number(topParagraph(web).slice(1)) - Number(paragraph.slice(1))) <= 1, 3000,
                      "near " + paragraph + " after the switch")
            verify(findChild(reader, "backButton").visible)
            if (!regular)
                Shots.save(win.contentItem, "screen-reader-compact")
        }
        verify(item("categorySidebar").visible)
        Shots.save(win.contentItem, "screen-reader-regular")

        // Back to the list: the reader closes for good and the position is stored.
        click(findChild(reader, "backButton"))
        tryCompare(win.content.stack, "depth", 1)
        tryVerify(() => win.content.reader === null)
        verify(LibraryFixture.readProgress(-1) > 0.3)
        // A row opens a new reader in the rebuilt layout.
        click(item("articleRow_-2"))
        tryVerify(() => win.content.reader !== null && win.content.reader.articleId === -2)
    }

    // Back from the reader by the keyboard, the list has it again: also when the layout was
    // rebuilt while the reader was open, so that the new list never had it.
    function test_keyboardComesBackToTheList_data() {
        return [{tag: "same layout", switched: false}, {tag: "after a layout switch", switched: true}]
    }
    function test_keyboardComesBackToTheList(data) {
        openWindow(1100, 720)
        win.requestActivate()
        tryVerify(() => win.active)
        LibraryFixture.addArticle({id: -2, title: "另一篇", createdAt: "2024-05-02 10:00"})
        LibraryFixture.addArticle({id: -1, title: "用键盘打开", createdAt: "2024-05-01 10:00", html: "<p>正文</p>"})
        tryVerify(() => item("articleRow_-1") !== null)
        let list = item("articleList")
        list.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(() => list.activeFocus)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        tryVerify(() => win.content.reader !== null && win.content.stack.currentItem === win.content.reader)
        tryCompare(win.content.stack, "busy", false)
        const web = findChild(win.content.reader, "readerWebView")
        tryVerify(() => web.webView.activeFocus, 15000, "the page has the keyboard once ready")
        if (data.switched) {
            switchTo(false)
            tryCompare(win.content.stack, "busy", false)
            tryVerify(() => web.webView.activeFocus, 5000, "the moved page has the keyboard")
        }
        keyClick(Qt.Key_Escape)
        tryCompare(win.content.stack, "depth", 1)
        tryCompare(win.content.stack, "busy", false)
        list = item("articleList")
        tryVerify(() => list.activeFocus, 3000, "the list has the keyboard")
        verify(findChild(list.currentItem, "focusRing").visible, "its current row is marked")
        const before = list.currentIndex
        keyClick(before > 0 ? Qt.Key_Up : Qt.Key_Down)
        tryVerify(() => list.currentIndex !== before, 3000, "arrows move in the list")
    }

    function sidebarRow(value) { return findChild(item("sidebarList"), "sidebarRow_" + value) }
    function rowCount(value) { return findChild(sidebarRow(value), "sidebarCount").text }

    function test_sidebarRowsCountAndFilter() {
        openWindow(1100, 720)
        LibraryFixture.addArticle({id: -1, title: "旧读书", category: "读书", createdAt: "2024-05-01 10:00", read: true})
        LibraryFixture.addArticle({id: -2, title: "科技一", category: "科技", createdAt: "2024-05-02 10:00"})
        LibraryFixture.addArticle({id: -3, title: "科技二", category: "科技", createdAt: "2024-05-03 10:00"})
        LibraryFixture.addArticle({id: -4, title: "生活", category: "生活", createdAt: "2024-05-04 10:00", read: true})
        tryVerify(() => sidebarRow("生活") !== null)
        const labels = () => {
            const rows = []
            const children = item("sidebarList").contentItem.children
            for (let i = 0; i < children.length; ++i)
                if (children[i].objectName.startsWith("sidebarRow_"))
                    rows.push(children[i])
            return rows.sort((a, b) => a.y - b.y).map(r => r.Accessible.name + "=" + findChild(r, "sidebarCount").text)
        }
        compare(labels(), ["全部=4", "未读=2", "生活=1", "科技=2", "读书=1"])
        verify(sidebarRow("全部").current)
        Shots.save(win.contentItem, "screen-sidebar")

        click(sidebarRow("科技"))
        compare(library().filter, "科技")
        verify(sidebarRow("科技").current)
        verify(!sidebarRow("全部").current)
        tryCompare(library().articles, "count", 2)
        click(sidebarRow("未读"))
        compare(library().filter, "未读")
        verify(sidebarRow("未读").current)
        tryVerify(() => item("articleRow_-2") !== null && item("articleRow_-1") === null)

        // Counts follow a delete, a new category and a first reading.
        library().deleteArticle(-2)
        // The rows are made anew for each change: look them up again.
        tryVerify(() => sidebarRow("科技") && rowCount("科技") === "1")
        compare(rowCount("全部"), "3")
        compare(rowCount("未读"), "1")
        LibraryFixture.setCategory(-3, "读书")
        tryVerify(() => sidebarRow("科技") === null)
        compare(rowCount("读书"), "2")
        LibraryFixture.markRead(-3)
        tryVerify(() => rowCount("未读") === "0")
        compare(labels(), ["全部=3", "未读=0", "读书=2", "生活=1"])
        Shots.save(win.contentItem, "screen-sidebar-after-changes")
    }

    // A filter chosen in one layout is marked in the other.
    function test_filterMarkedInBothLayouts() {
        openWindow(420, 720)
        win.content.layoutClass.debounce = 0
        LibraryFixture.addArticle({id: -1, title: "未读的", category: "科技", createdAt: "2024-05-01 10:00"})
        LibraryFixture.addArticle({id: -2, title: "读过的", category: "读书", createdAt: "2024-05-02 10:00", read: true})
        const chips = item("categoryChipBar")
        tryVerify(() => findChild(chips, "categoryChip_未读") !== null)
        click(findChild(chips, "categoryChip_未读"))
        switchTo(true)
        tryVerify(() => sidebarRow("未读") !== null)
        verify(sidebarRow("未读").current)
        verify(!sidebarRow("全部").current)
        click(sidebarRow("读书"))
        switchTo(false)
        verify(findChild(item("categoryChipBar"), "categoryChip_读书").current)
        tryVerify(() => item("articleRow_-2") !== null && item("articleRow_-1") === null)
        Shots.save(win.contentItem, "screen-compact-filter")
    }
}
