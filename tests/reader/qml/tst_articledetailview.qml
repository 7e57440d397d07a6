import QtQuick
import QtQuick.Controls
import QtTest
import Varnette
import VarnetteTest
import ReaderTest

Item {
    id: top
    width: 900
    height: 700

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: Item {}
    }

    Component {
        id: libraryComponent
        ArticleListView {
            anchors.fill: parent
        }
    }

    Component {
        id: readerComponent
        ArticleDetailView {
            appModel: ReaderFixture.appModel
            store: ReaderFixture.store
        }
    }

    TestCase {
        id: tc
        name: "ArticleDetailView"
        when: windowShown

        function init() {
            ReaderFixture.reset()
            VarnetteApp.appearance = "light"
        }
        function cleanup() {
            top.width = 900
            while (stack.depth > 1)
                stack.pop(null, StackView.Immediate)
            for (const popup of [].concat(Overlay.overlay ? Overlay.overlay.children : []))
                if (popup.close) popup.close()
        }

        function open(id) {
            const view = stack.push(readerComponent, {articleId: id}, StackView.Immediate)
            verify(view)
            tryCompare(view.StackView, "status", StackView.Active)
            return view
        }
        function child(view, name) {
            const item = findChild(view, name)
            verify(item, name)
            return item
        }
        function popupChild(name) {
            const item = findChild(stack.currentItem, name)
            verify(item, name)
            return item
        }
        function shot(name) {
            wait(50)
            Shots.save(top, name)
        }

        function test_openFromTheLibrary() {
            ReaderFixture.addArticle(-1, "ok", "<p id=\"sel\">从文章列表打开</p>", "列表里的文章", "科技")
            const library = createTemporaryObject(libraryComponent, top)
            verify(library)
            tryVerify(() => library.stack !== null)
            let row = null
            tryVerify(() => (row = findChild(library, "articleRow_-1")) !== null, 5000, "row shown")
            wait(400) // the layout settles once after the first width
            row = findChild(library, "articleRow_-1")
            mouseClick(row)
            tryVerify(() => library.stack.currentItem && library.stack.currentItem.objectName === "articleDetailView")
            const view = library.stack.currentItem
            tryCompare(library.stack, "busy", false)
            tryVerify(() => child(view, "webReader").visible)
            compare(child(view, "categoryButton").text, "科技")
            const web = findChild(view, "readerWebView")
            tryVerify(() => web.controller.pageUrl.toString() !== "", 15000)
            waitJs(web, "location.href", web.controller.pageUrl.toString(), "page loaded")
            waitJs(web, "document.getElementById('sel').textContent", "从文章列表打开")
            shot("reader-from-library")
            // Back to the list: the reader is gone and its position was saved on the way.
            view.controller.reportProgress(0.25)
            verify(child(view, "backButton").visible)
            mouseClick(child(view, "backButton"))
            tryVerify(() => library.stack.depth === 1)
            compare(ReaderFixture.progress(-1), 0.25)
        }

        function test_states_data() {
            return [
                {tag: "missing", id: -99, status: "", html: "", visible: "missingLabel"},
                {tag: "pending", id: -1, status: "pending", html: "", visible: "pendingView"},
                {tag: "failed", id: -1, status: "failed", html: "", visible: "failedView"},
                {tag: "ok without body", id: -1, status: "ok", html: "", visible: "failedView"},
                {tag: "ok", id: -1, status: "ok", html: "<p>正文</p>", visible: "webReader"},
            ]
        }
        function test_states(data) {
            if (data.status.length > 0)
                ReaderFixture.addArticle(-1, data.status, data.html, "标题", "未分类")
            ReaderFixture.holdFetches()
            const view = open(data.id)
            for (const name of ["missingLabel", "pendingView", "failedView", "webReader"])
                compare(child(view, name).visible, name === data.visible, name)
            compare(child(view, "exportButton").visible, data.status.length > 0)
            compare(child(view, "categoryButton").visible, data.status.length > 0)
            if (data.visible === "failedView")
                compare(child(view, "failureText").text, "微信可能临时限流，稍后重试即可")
            shot("reader-state-" + data.tag.replace(/ /g, "-"))
            ReaderFixture.releaseFetches()
            if (data.status.length > 0 && data.html.length === 0)
                tryVerify(() => child(view, "webReader").visible)
        }

        function test_refreshFetchesAPendingArticle() {
            ReaderFixture.addArticle(-1, "pending", "", "标题", "未分类")
            ReaderFixture.holdFetches()
            const view = open(-1)
            compare(ReaderFixture.fetchCount(), 1) // the load task
            mouseClick(child(view, "refreshButton"))
            compare(ReaderFixture.fetchCount(), 2)
            ReaderFixture.releaseFetches()
            tryVerify(() => child(view, "webReader").visible)
        }

        function test_categoryMenuAndNewCategory() {
            ReaderFixture.setCategories(["科技", "生活", "未分类"])
            ReaderFixture.addArticle(-1, "ok", "<p>正文</p>", "标题", "生活")
            const view = open(-1)
            const button = child(view, "categoryButton")
            compare(button.text, "生活")
            mouseClick(button)
            const menu = findChild(button, "categoryMenu")
            tryCompare(menu, "opened", true)
            const texts = []
            for (let i = 0; i < menu.count; ++i)
                texts.push(menu.itemAt(i).text === undefined ? "—" : menu.itemAt(i).text)
            compare(texts, ["科技", "未分类", "—", "新建分类…"])
            shot("reader-category-menu")
            mouseClick(findChild(menu.contentItem, "newCategoryItem"))
            const dialog = popupChild("newCategoryDialog")
            tryCompare(dialog, "opened", true)
            const field = findChild(dialog, "newCategoryField")
            compare(field.placeholderText, "分类名称")
            field.text = "   "
            mouseClick(findChild(dialog.footer, "newCategoryOk"))
            tryCompare(dialog, "visible", false)
            compare(ReaderFixture.category(-1), "生活")

            mouseClick(button)
            tryCompare(menu, "opened", true)
            mouseClick(findChild(menu.contentItem, "newCategoryItem"))
            tryCompare(dialog, "opened", true)
            compare(field.text, "")
            field.text = "  读书 "
            shot("reader-new-category")
            keyClick(Qt.Key_Return)
            tryCompare(ReaderFixture, "appModel", ReaderFixture.appModel)
            tryVerify(() => ReaderFixture.category(-1) === "读书")
            compare(button.text, "读书")
            compare(ReaderFixture.appModel.message, "分类已改为「读书」")
        }

        function test_fontSheetWritesOnlyUserMoves() {
            const [view, web] = openReader("<p id=\"sel\">正文</p>")
            const page = web.controller.pageUrl.toString()
            mouseClick(child(view, "fontButton"))
            const sheet = popupChild("fontSheet")
            tryCompare(sheet, "opened", true)
            compare(findChild(sheet, "fontSizeValue").text, "17")
            compare(ReaderFixture.storedFontSize(), undefined)
            const slider = findChild(sheet, "fontSlider")
            compare(slider.Accessible.name, "正文字号")
            // Far right of the track: the largest size, applied to the page without a reload.
            mouseClick(slider, slider.width - 2, slider.height / 2)
            tryCompare(view.controller, "fontSize", 24)
            compare(findChild(sheet, "fontSizeValue").text, "24")
            compare(Number(ReaderFixture.storedFontSize()), 24)
            waitJs(web, "getComputedStyle(document.getElementById('sel')).fontSize", "24px")
            compare(web.controller.pageUrl.toString(), page)
            shot("reader-font-sheet")
        }

        function test_highlightsSheet() {
            ReaderFixture.addArticle(-1, "ok", "<p>正文</p>", "标题", "未分类")
            ReaderFixture.addHighlight(-1, "较早的一条划线", "", "purple", 60)
            ReaderFixture.addHighlight(-1, "最新的划线，带着笔记", "这是我的想法", "green", 0)
            const view = open(-1)
            const badge = child(view, "highlightsBadge")
            verify(badge.visible)
            mouseClick(child(view, "highlightsButton"))
            const sheet = popupChild("highlightsSheet")
            tryCompare(sheet, "opened", true)
            compare(findChild(sheet.header, "sheetTitle").text, "划线与笔记（2）")
            const list = findChild(sheet, "highlightsList")
            tryCompare(list, "count", 2)
            tryVerify(() => list.itemAtIndex(1) !== null)
            const first = list.itemAtIndex(0)
            const second = list.itemAtIndex(1)
            compare(first.quote, "最新的划线，带着笔记")
            verify(findChild(first, "noteLine").visible)
            compare(findChild(first, "noteButton").Accessible.name, "编辑笔记")
            compare(findChild(second, "colorButton").Accessible.description, "当前黄")
            compare(findChild(second, "noteButton").Accessible.name, "添加笔记")
            shot("reader-highlights-sheet")

            // Colour from the menu.
            mouseClick(findChild(second, "colorButton"))
            const blue = findChild(second, "colorBlue")
            tryVerify(() => blue && blue.visible)
            mouseClick(blue)
            tryCompare(findChild(list.itemAtIndex(1), "colorButton").Accessible, "description", "当前蓝")

            // An empty note removes the note line.
            mouseClick(findChild(first, "noteButton"))
            const editor = popupChild("noteEditor")
            tryCompare(editor, "opened", true)
            compare(findChild(editor, "noteField").text, "这是我的想法")
            shot("reader-note-editor")
            findChild(editor, "noteField").text = ""
            mouseClick(findChild(editor.header, "noteSave"))
            tryCompare(editor, "visible", false)
            tryCompare(findChild(list.itemAtIndex(0), "noteButton").Accessible, "name", "添加笔记")
            verify(!findChild(list.itemAtIndex(0), "noteLine").visible)

            // A full swipe deletes; the last one leaves the empty state.
            for (let n = 2; n > 0; --n) {
                const row = list.itemAtIndex(0)
                const y = row.height / 2
                const width = row.width
                mousePress(row, width * 0.7, y)
                // The swipe may complete, and the row go, before the pointer stops.
                for (let step = 1; step <= 10 && row; ++step)
                    mouseMove(row, width * (0.7 - 0.065 * step), y, 20)
                if (row)
                    mouseRelease(row, width * 0.05, y)
                tryCompare(list, "count", n - 1)
            }
            compare(ReaderFixture.highlightCount(-1), 0)
            verify(findChild(sheet, "highlightsEmpty").visible)
            compare(findChild(sheet.header, "sheetTitle").text, "划线与笔记（0）")
            verify(!badge.visible)
            shot("reader-highlights-empty")
            mouseClick(findChild(sheet.header, "highlightsDone"))
            tryCompare(sheet, "visible", false)
            compare(view.controller.showNotes, false)
        }

        // Stored text is shown as typed: no markup drawn, nothing fetched.
        function test_markupInHighlightsIsShownAsText() {
            const port = ReaderTest.startLogger()
            const quote = "示例 <img src=http://127.0.0.1:" + port + "/x.png> 与 <b>粗体</b> if (a < b) 结束"
            const note = "想法 <img src=http://127.0.0.1:" + port + "/note.png> <i>斜体</i> & <u>线"
            ReaderFixture.addArticle(-1, "ok", "<p>正文</p>", "标题", "未分类")
            ReaderFixture.addHighlight(-1, quote, note, "yellow", 0)
            const view = open(-1)
            mouseClick(child(view, "highlightsButton"))
            const sheet = popupChild("highlightsSheet")
            tryCompare(sheet, "opened", true)
            const list = findChild(sheet, "highlightsList")
            tryVerify(() => list.itemAtIndex(0) !== null)
            const row = list.itemAtIndex(0)
            const probe = Qt.createQmlObject("import QtQuick; Text { opacity: 0; textFormat: Text.PlainText }", top)
            for (const [name, text] of [["quoteText", quote], ["noteText", note]]) {
                const label = findChild(row, name)
                verify(label, name)
                compare(label.text, text)
                // As wide as the text in a plain label: markup would draw an image box and drop the rest.
                probe.font = label.font
                probe.text = text
                compare(label.implicitWidth, probe.implicitWidth, name)
            }
            shot("reader-highlight-markup")

            mouseClick(findChild(row, "noteButton"))
            const editor = popupChild("noteEditor")
            tryCompare(editor, "opened", true)
            const shown = findChild(editor, "noteQuote")
            compare(shown.text, quote)
            probe.font = shown.font
            probe.text = quote
            compare(shown.implicitWidth, probe.implicitWidth)
            shot("reader-note-editor-markup")

            // The logger hears a label that does read markup; ours asked for nothing.
            const control = Qt.createQmlObject("import QtQuick; Text { opacity: 0; textFormat: Text.RichText }", top)
            control.text = "<img src=\"http://127.0.0.1:" + port + "/control.png\">"
            tryVerify(() => ReaderTest.requests.indexOf("/control.png") >= 0, 10000, "the logger hears")
            wait(300)
            compare(ReaderTest.requests, ["/control.png"])
            control.destroy()
            probe.destroy()
            keyClick(Qt.Key_Escape)
            tryCompare(editor, "visible", false)
        }

        function test_noteEditorDismissSavesNothing() {
            ReaderFixture.addArticle(-1, "ok", "<p>正文</p>", "标题", "未分类")
            const view = open(-1)
            view.controller.handleSelection("note", "选中的文字", 0, 0, 0, 5)
            const editor = popupChild("noteEditor")
            tryCompare(editor, "opened", true)
            compare(findChild(editor, "noteQuote").text, "选中的文字")
            findChild(editor, "noteField").text = "不会保存"
            keyClick(Qt.Key_Escape)
            tryCompare(editor, "visible", false)
            compare(view.controller.editingNote, false)
            compare(ReaderFixture.notes(-1), [""])
        }

        function test_exportAlertOffersTheShareSheet() {
            ReaderFixture.addArticle(-1, "ok", "<p>正文</p>", "标题", "未分类")
            verify(ReaderFixture.useFailingVault("-001-标题.md"))
            const view = open(-1)
            mouseClick(child(view, "exportButton"))
            const menu = findChild(view, "exportMenu")
            tryCompare(menu, "opened", true)
            verify(findChild(menu.contentItem, "shareLinkItem").visible)
            verify(findChild(menu.contentItem, "openInBrowserItem").visible)
            shot("reader-export-menu")
            mouseClick(findChild(menu.contentItem, "exportMarkdownItem"))
            const alert = popupChild("exportAlert")
            tryCompare(alert, "opened", true)
            verify(findChild(alert, "exportAlertMessage").text.startsWith("vault 写入失败（"))
            const share = findChild(alert.footer, "exportAlertShare")
            verify(share.visible)
            compare(findChild(alert.footer, "exportAlertDismiss").text, "取消")
            shot("reader-export-alert")
            mouseClick(share)
            const sheet = popupChild("shareSheet")
            tryCompare(sheet, "opened", true)
            compare(sheet.items.length, 1)
            verify(String(sheet.items[0]).endsWith("-001-%E6%A0%87%E9%A2%98.md") || String(sheet.items[0]).endsWith("-001-标题.md"))
            shot("reader-share-sheet")
            sheet.close()
            tryCompare(view.controller, "shareUrl", Qt.url(""))
        }

        function test_linkItems_data() {
            return [
                {tag: "web link", url: "https://mp.weixin.qq.com/s/abc?x=1", parses: true},
                {tag: "not a link", url: "mp.weixin.qq.com/s/abc", parses: false},
            ]
        }
        function test_linkItems(data) {
            ReaderFixture.addArticle(-1, "ok", "<p>正文</p>", "标题", "未分类")
            ReaderFixture.setUrl(-1, data.url)
            const view = open(-1)
            mouseClick(child(view, "exportButton"))
            const menu = findChild(view, "exportMenu")
            tryCompare(menu, "opened", true)
            compare(findChild(menu.contentItem, "shareLinkItem").visible, data.parses)
            compare(findChild(menu.contentItem, "openInBrowserItem").visible, data.parses)
            mouseClick(findChild(menu.contentItem, "copyLinkItem"))
            compare(ReaderFixture.appModel.message, "已复制原文链接")
            if (!data.parses)
                return
            tryCompare(menu, "visible", false)
            mouseClick(child(view, "exportButton"))
            tryCompare(menu, "opened", true)
            const shareItem = findChild(menu.contentItem, "shareLinkItem")
            wait(50) // a reopened menu takes clicks once its items are laid out again
            mouseClick(shareItem)
            tryCompare(view.controller, "shareUrl", Qt.url(data.url))
            const sheet = popupChild("shareSheet")
            tryCompare(sheet, "opened", true)
            compare(String(sheet.items[0]), data.url)
        }

        function test_pdfExportOpensTheShareSheet() {
            ReaderFixture.addArticle(-1, "ok", "<p>正文</p>", "标题", "未分类")
            const view = open(-1)
            mouseClick(child(view, "exportButton"))
            const menu = findChild(view, "exportMenu")
            tryCompare(menu, "opened", true)
            const item = findChild(menu.contentItem, "exportPdfItem")
            mouseClick(item)
            compare(item.text, "生成中…")
            compare(item.enabled, false)
            const sheet = popupChild("shareSheet")
            tryCompare(sheet, "opened", true, 30000)
            verify(String(sheet.items[0]).endsWith(".pdf"))
            compare(item.text, "导出 PDF")
            verify(item.enabled)
        }

        // Runs code in the reader page's script world and returns its result.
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
        function rectOf(web, code) {
            return JSON.parse(js(web, "(() => { const b = (" + code + ").getBoundingClientRect();"
                                 + " return JSON.stringify({x: b.left, y: b.top, w: b.width, h: b.height}) })()"))
        }
        function charRect(web, index) {
            return rectOf(web, "(() => { const r = document.createRange(); const t = document.getElementById('sel').firstChild;"
                          + " r.setStart(t, " + index + "); r.setEnd(t, " + (index + 1) + "); return r })()")
        }
        function openReader(body) {
            ReaderFixture.addArticle(-1, "ok", body, "划线测试", "科技")
            const view = open(-1)
            const web = findChild(view, "readerWebView")
            verify(web)
            tryVerify(() => web.controller.pageUrl.toString() !== "", 15000)
            waitJs(web, "location.href", web.controller.pageUrl.toString(), "page loaded")
            waitJs(web, "typeof window.__hlApply", "function")
            return [view, web]
        }

        function test_markFromThePageAndJumpBackToIt() {
            let body = "<p id=\"sel\">Hello brave new world</p>"
            for (let i = 0; i < 200; ++i)
                body += "<p>第 " + i + " 段：跳转需要一个足够长的页面。</p>"
            const [view, web] = openReader(body)

            // A real mouse selection and the page's own 「划线」 button.
            const a = charRect(web, 6)
            const b = charRect(web, 14)
            mousePress(web.webView, a.x + 1, a.y + a.h / 2)
            mouseMove(web.webView, (a.x + b.x) / 2, a.y + a.h / 2, -1, Qt.LeftButton)
            mouseMove(web.webView, b.x + b.w - 1, b.y + b.h / 2, -1, Qt.LeftButton)
            mouseRelease(web.webView, b.x + b.w - 1, b.y + b.h / 2)
            waitJs(web, "getComputedStyle(document.querySelector('[data-hl-bar]')).display", "block", "selection bar shown")
            const bar = rectOf(web, "document.querySelector('[data-hl-bar]')")
            mouseClick(web.webView, bar.x + bar.w * 0.25, bar.y + bar.h / 2)
            tryCompare(ReaderFixture, "appModel", ReaderFixture.appModel)
            tryVerify(() => ReaderFixture.highlightCount(-1) === 1, 5000, "highlight stored")
            waitJs(web, "Array.from(document.querySelectorAll('#js_content mark')).map(m => m.textContent).join('')", "brave new")
            compare(view.controller.editingNote, false)
            shot("reader-light-marked")

            // The row in the sheet jumps back to the mark from far down the page.
            js(web, "window.scrollTo(0, document.body.scrollHeight); true")
            waitJs(web, "scrollY > 1000", true)
            mouseClick(child(view, "highlightsButton"))
            const sheet = popupChild("highlightsSheet")
            tryCompare(sheet, "opened", true)
            const list = findChild(sheet, "highlightsList")
            tryVerify(() => list.itemAtIndex(0) !== null)
            const row = list.itemAtIndex(0)
            compare(row.quote, "brave new")
            mouseClick(row, row.width * 0.3, row.height / 2)
            tryCompare(sheet, "visible", false)
            compare(view.controller.showNotes, false)
            waitJs(web, "scrollY < 200", true, "scrolled back to the mark")
            verify(js(web, "document.querySelector('mark').getBoundingClientRect().top") >= 0)
        }

        function longBody() {
            let body = "<p id=\"sel\">开头的一段</p>"
            for (let i = 0; i < 200; ++i)
                body += "<p>第 " + i + " 段：键盘翻页需要一个足够长的页面。</p>"
            return body
        }

        // Escape, Alt+Left and the mouse's back button leave like the back button: position saved.
        // An open sheet takes Escape first.
        function test_keysLeaveTheReader_data() {
            return [
                {tag: "Escape in the page", key: Qt.Key_Escape, modifiers: Qt.NoModifier},
                {tag: "Alt+Left in the page", key: Qt.Key_Left, modifiers: Qt.AltModifier},
                {tag: "Escape on the toolbar", key: Qt.Key_Escape, modifiers: Qt.NoModifier, focus: "fontButton"},
                {tag: "Alt+Left on the toolbar", key: Qt.Key_Left, modifiers: Qt.AltModifier, focus: "exportButton"},
                {tag: "Escape closes a sheet first", key: Qt.Key_Escape, modifiers: Qt.NoModifier, sheet: true},
                {tag: "mouse back button", button: true},
            ]
        }
        function test_keysLeaveTheReader(data) {
            const [view, web] = openReader(longBody())
            tryVerify(() => web.webView.activeFocus, 5000, "the page has the keyboard once ready")
            view.controller.reportProgress(0.4)
            if (data.focus)
                child(view, data.focus).forceActiveFocus(Qt.TabFocusReason)
            if (data.sheet) {
                mouseClick(child(view, "fontButton"))
                const sheet = popupChild("fontSheet")
                tryCompare(sheet, "opened", true)
                keyClick(data.key, data.modifiers)
                tryCompare(sheet, "visible", false)
                compare(stack.depth, 2)
            }
            if (data.button)
                mouseClick(web.webView, web.webView.width / 2, 120, Qt.BackButton)
            else
                keyClick(data.key, data.modifiers)
            tryCompare(stack, "depth", 1)
            compare(ReaderFixture.progress(-1), 0.4)
            tryCompare(stack, "busy", false) // the stack takes no clicks until its transition ends
        }

        // A freshly opened article answers the paging keys without a click into it.
        function test_pageKeysScrollAFreshArticle() {
            const [view, web] = openReader(longBody())
            tryVerify(() => web.webView.activeFocus, 5000, "the page has the keyboard once ready")
            compare(js(web, "scrollY"), 0)
            keyClick(Qt.Key_PageDown)
            waitJs(web, "scrollY > 200", true, "PageDown scrolled")
            keyClick(Qt.Key_End)
            waitJs(web, "scrollY + innerHeight >= document.body.scrollHeight - 2", true, "End reached the end")
            keyClick(Qt.Key_Home)
            waitJs(web, "scrollY", 0, "Home went back")
        }

        // Whenever the reader shows again with nothing over it, the page has the keyboard: after a
        // switch of layout (the reader moves and its page is not loaded again) and after a sheet.
        function test_pageKeysWhenTheReaderShowsAgain_data() {
            return [
                {tag: "layout switch", resize: true},
                {tag: "font sheet closed", button: "fontButton", sheet: "fontSheet"},
                {tag: "highlights sheet closed", button: "highlightsButton", sheet: "highlightsSheet"},
                {tag: "export menu closed", button: "exportButton", sheet: "exportMenu"},
                // The menu's button cannot take the focus back once the reader has moved.
                {tag: "export menu open across a layout switch", resize: true, button: "exportButton", sheet: "exportMenu"},
            ]
        }
        function test_pageKeysWhenTheReaderShowsAgain(data) {
            ReaderFixture.addArticle(-1, "ok", longBody(), "键盘翻页", "科技")
            let view = null
            let library = null
            if (data.resize) {
                library = createTemporaryObject(libraryComponent, top)
                tryVerify(() => library.stack !== null)
                tryVerify(() => findChild(library, "articleRow_-1") !== null, 5000, "row shown")
                wait(400) // the layout settles once after the first width
                mouseClick(findChild(library, "articleRow_-1"))
                tryVerify(() => library.reader !== null && library.stack.currentItem === library.reader)
                tryCompare(library.stack, "busy", false)
                view = library.reader
            } else {
                view = open(-1)
            }
            const web = findChild(view, "readerWebView")
            tryVerify(() => web.controller.pageUrl.toString() !== "", 15000)
            waitJs(web, "location.href", web.controller.pageUrl.toString(), "page loaded")
            tryVerify(() => web.webView.activeFocus, 5000, "the page has the keyboard once ready")
            let sheet = null
            if (data.button) {
                mouseClick(child(view, data.button))
                sheet = findChild(view, data.sheet)
                verify(sheet, data.sheet)
                tryCompare(sheet, "opened", true)
            }
            if (data.resize) {
                const builds = library.columnBuilds
                top.width = 420
                tryCompare(library, "columnBuilds", builds + 1)
                compare(library.stack.currentItem, view)
                // The key goes to the page once it has its new size.
                waitJs(web, "innerWidth <= 420", true, "the page took the new width")
            }
            if (sheet) {
                keyClick(Qt.Key_Escape)
                tryCompare(sheet, "visible", false)
            }
            keyClick(Qt.Key_End)
            waitJs(web, "scrollY + innerHeight >= document.body.scrollHeight - 2", true, "End reached the end")
        }

        // On a wide window the text keeps a reading measure, centred.
        function test_readingMeasure_data() {
            return [
                {tag: "wide", width: 1400, narrowest: 720, widest: 760},
                {tag: "compact", width: 420, narrowest: 360, widest: 400},
            ]
        }
        function test_readingMeasure(data) {
            top.width = data.width
            const [view, web] = openReader("<p id=\"sel\">" + "A line of words that wraps at the measure. ".repeat(40) + "</p>")
            const text = js(web, "document.getElementById('js_content').getBoundingClientRect().width")
            verify(text >= data.narrowest && text <= data.widest, "text width " + text)
            const left = web.webView.mapToItem(top, 0, 0).x
            verify(Math.abs(left - (top.width - left - web.webView.width)) <= 1, "centred: " + left)
            shot("reader-measure-" + data.tag)
            top.width = 900
        }

        // The alerts: Return runs the default button, Escape the cancel one.
        function test_alertKeys_data() {
            return [
                {tag: "export Return opens the share sheet", dialog: "export", key: Qt.Key_Return},
                {tag: "export Escape cancels", dialog: "export", key: Qt.Key_Escape},
                {tag: "new category Return commits", dialog: "category", key: Qt.Key_Return},
                {tag: "new category Escape cancels", dialog: "category", key: Qt.Key_Escape},
            ]
        }
        function test_alertKeys(data) {
            ReaderFixture.addArticle(-1, "ok", "<p>正文</p>", "标题", "未分类")
            verify(ReaderFixture.useFailingVault("-001-标题.md"))
            const view = open(-1)
            if (data.dialog === "export") {
                view.controller.exportMarkdown()
                const alert = popupChild("exportAlert")
                tryCompare(alert, "opened", true)
                verify(view.controller.hasPendingShare)
                keyClick(data.key)
                tryCompare(alert, "visible", false)
                compare(view.controller.showExportFeedback, false)
                const sheet = popupChild("shareSheet")
                if (data.key === Qt.Key_Return) {
                    tryCompare(sheet, "opened", true)
                    compare(sheet.items.length, 1)
                    sheet.close()
                } else {
                    wait(100)
                    verify(!sheet.visible)
                }
            } else {
                const dialog = popupChild("newCategoryDialog")
                dialog.openEmpty()
                tryCompare(dialog, "opened", true)
                findChild(dialog, "newCategoryField").text = "读书"
                keyClick(data.key)
                tryCompare(dialog, "visible", false)
                tryCompare(view.controller, "category", data.key === Qt.Key_Return ? "读书" : "未分类")
            }
        }

        // Highlight rows: the right-click menu, the Menu key and the Delete key offer the swipe's
        // delete; the colour menu shows a swatch beside each name and stays inside the sheet.
        function test_highlightRowMenus() {
            ReaderFixture.addArticle(-1, "ok", "<p>正文</p>", "标题", "未分类")
            ReaderFixture.addHighlight(-1, "最早的一条划线", "", "blue", 120)
            ReaderFixture.addHighlight(-1, "较早的一条划线", "", "yellow", 60)
            ReaderFixture.addHighlight(-1, "最新的一条划线", "", "green", 0)
            const view = open(-1)
            view.controller.showNotes = true
            const sheet = popupChild("highlightsSheet")
            tryCompare(sheet, "opened", true)
            const list = findChild(sheet, "highlightsList")
            tryVerify(() => list.itemAtIndex(1) !== null)
            const inSheet = menu => {
                const corner = sheet.contentItem.mapToItem(null, 0, 0)
                const at = menu.contentItem.mapToItem(null, 0, 0)
                return at.x >= corner.x - 1 && at.x + menu.contentItem.width <= corner.x + sheet.contentItem.width + 1
                        && at.y >= corner.y - 1 && at.y + menu.contentItem.height <= corner.y + sheet.contentItem.height + 1
            }

            // The colour button sits at the row's right edge: its menu opens inside the sheet.
            const second = list.itemAtIndex(1)
            mouseClick(findChild(second, "colorButton"))
            const colors = findChild(second, "colorMenu")
            tryCompare(colors, "opened", true)
            const swatches = ["colorYellow", "colorGreen", "colorBlue"].map(name => findChild(findChild(colors.contentItem, name), "swatch"))
            compare(swatches.map(s => String(s.color)), [String(Theme.yellow), String(Theme.green), String(Theme.blue)])
            verify(swatches.every(s => s.visible && s.width > 0))
            verify(inSheet(colors), "colour menu inside the sheet")
            shot("reader-highlight-colour-menu")
            colors.close()
            tryCompare(colors, "visible", false)

            // Right-click near the sheet's bottom right corner.
            mouseClick(second, second.width - 4, second.height - 4, Qt.RightButton)
            const menu = findChild(second, "rowContextMenu")
            tryCompare(menu, "opened", true)
            verify(inSheet(menu), "row menu inside the sheet")
            for (let i = 0; i < menu.count; ++i)
                verify(menu.itemAt(i).implicitWidth <= menu.availableWidth + 0.5, "entry " + i + " fits")
            shot("reader-highlight-row-menu")
            mouseClick(findChild(menu.contentItem, "deleteHighlightItem"))
            tryCompare(list, "count", 2)
            compare(ReaderFixture.highlightCount(-1), 2)

            // Delete on the row the keyboard reached.
            tryVerify(() => list.itemAtIndex(1) !== null && list.itemAtIndex(1).quote === "最早的一条划线", 2000,
                      "the oldest row is second")
            const oldest = list.itemAtIndex(1)
            oldest.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Delete)
            tryCompare(list, "count", 1)
            compare(ReaderFixture.highlightCount(-1), 1)
            compare(list.itemAtIndex(0).quote, "最新的一条划线")

            // The Menu key on the row the keyboard reached.
            const first = list.itemAtIndex(0)
            first.forceActiveFocus(Qt.TabFocusReason)
            verify(findChild(first, "focusRing").visible)
            keyClick(Qt.Key_Menu)
            const keyMenu = findChild(first, "rowContextMenu")
            tryCompare(keyMenu, "opened", true)
            // Down past the three colours and the note to "删除".
            for (let i = 0; i < 5; ++i)
                keyClick(Qt.Key_Down)
            compare(keyMenu.currentIndex, 4)
            keyClick(Qt.Key_Return)
            tryCompare(list, "count", 0)
            compare(ReaderFixture.highlightCount(-1), 0)
        }

        // Menus are as wide as their longest entry and stay inside the window.
        function test_menusFitTheirEntries_data() {
            return [
                {tag: "export", button: "exportButton", menu: "exportMenu", appearance: "light"},
                {tag: "export dark", button: "exportButton", menu: "exportMenu", appearance: "dark"},
                {tag: "category", button: "categoryButton", menu: "categoryMenu", appearance: "light"},
            ]
        }
        function test_menusFitTheirEntries(data) {
            ReaderFixture.setCategories(["一个相当长的分类名称用来测试菜单宽度", "生活"])
            ReaderFixture.addArticle(-1, "ok", "<p>正文</p>", "标题", "未分类")
            VarnetteApp.appearance = data.appearance
            const view = open(-1)
            mouseClick(child(view, data.button))
            const menu = findChild(view, data.menu)
            tryCompare(menu, "opened", true)
            for (let i = 0; i < menu.count; ++i) {
                const entry = menu.itemAt(i)
                if (entry.visible && entry.text !== undefined)
                    verify(entry.implicitWidth <= menu.availableWidth + 0.5, entry.text + " fits")
            }
            const at = menu.contentItem.mapToItem(top, 0, 0)
            verify(at.x >= 0 && at.x + menu.contentItem.width <= top.width, "inside the window")
            shot("reader-menu-" + data.tag.replace(" ", "-"))
            menu.close()
            tryCompare(menu, "visible", false)
            VarnetteApp.appearance = "light"
        }

        // Grabs of the menus, sheets and alerts in the dark appearance.
        function test_darkSheets() {
            ReaderFixture.setCategories(["科技", "生活"])
            ReaderFixture.addArticle(-1, "ok", "<p>正文</p>", "标题", "未分类")
            ReaderFixture.addHighlight(-1, "暗色下的一条划线", "一条笔记", "blue", 0)
            verify(ReaderFixture.useFailingVault("-001-标题.md"))
            VarnetteApp.appearance = "dark"
            const view = open(-1)
            mouseClick(child(view, "categoryButton"))
            const menu = findChild(child(view, "categoryButton"), "categoryMenu")
            tryCompare(menu, "opened", true)
            shot("reader-dark-category-menu")
            menu.close()
            tryCompare(menu, "visible", false)
            view.controller.showNotes = true
            const sheet = popupChild("highlightsSheet")
            tryCompare(sheet, "opened", true)
            shot("reader-dark-highlights-sheet")
            view.controller.showNotes = false
            tryCompare(sheet, "visible", false)
            view.controller.exportMarkdown()
            const alert = popupChild("exportAlert")
            tryCompare(alert, "opened", true)
            shot("reader-dark-export-alert")
            VarnetteApp.appearance = "light"
        }

        function test_readerDark() {
            ReaderFixture.addArticle(-1, "ok", "<p>正文里有<b>一条划线</b>和更多的文字。</p><p>第二段。</p>", "大模型时代的产品设计：把阅读体验做好", "人工智能与产品")
            VarnetteApp.appearance = "dark"
            const view = open(-1)
            const web = findChild(view, "readerWebView")
            tryVerify(() => web.controller.pageUrl.toString() !== "", 15000)
            waitJs(web, "location.href", web.controller.pageUrl.toString(), "page loaded")
            waitJs(web, "typeof window.__hlApply", "function")
            view.controller.handleSelection("highlight", "一条划线", 1, 0, 1, 4)
            waitJs(web, "document.querySelectorAll('#js_content mark').length", 1)
            view.controller.reportProgress(0.42)
            compare(child(view, "readingProgressText").text, "42%")
            compare(child(view, "readingProgress").Accessible.description, "百分之42")
            shot("reader-dark")
            VarnetteApp.appearance = "light"
            shot("reader-light")
            top.width = 420
            wait(100)
            shot("reader-light-compact")
            top.width = 900
        }
    }
}
