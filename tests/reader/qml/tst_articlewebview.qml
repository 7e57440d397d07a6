import QtQuick
import QtTest
import QtWebEngine
import Varnette
import VarnetteTest
import ReaderTest

// The reader page in a real web view: page scripts stay off, navigation stays on the page, the
// page script's selection, marks, font, position and appearance work through the real bridge.
Item {
    id: root
    width: 820
    height: 640

    Component {
        id: viewComponent
        ArticleWebView {
            anchors.fill: parent
        }
    }

    TestCase {
        id: tc
        name: "ArticleWebView"
        when: windowShown

        readonly property string id1: "0F8FAD5B-D9CB-469F-A165-70867728950E"
        readonly property string id2: "7C9E6679-7425-40DE-944B-E07FC1F90AE7"
        property var view: null
        property int loads: 0
        property string loadedUrl
        property var messages: []
        property var positions: []
        property var succeeded: []

        function open(html, props) {
            loads = 0
            loadedUrl = ""
            succeeded = []
            messages = []
            positions = []
            ReaderTest.clearOpened()
            const p = props || {}
            p.pageHtml = html
            view = createTemporaryObject(viewComponent, root, p)
            verify(view)
            view.webView.loadingChanged.connect(request => {
                // Refused navigations start and abort; only loads of our own pages count.
                if (request.status === WebEngineView.LoadStartedStatus && request.url.toString().startsWith("varnette-page:"))
                    tc.loads++
                if (request.status === WebEngineView.LoadSucceededStatus) {
                    tc.loadedUrl = String(request.url)
                    tc.succeeded = tc.succeeded.concat([String(request.url)])
                }
            })
            view.highlightMessage.connect((action, text, s, so, e, eo) => {
                tc.messages = tc.messages.concat([{action, text, s, so, e, eo}])
            })
            view.progressReported.connect(value => { tc.positions = tc.positions.concat([value]) })
            waitLoaded()
            return view
        }

        function waitLoaded() {
            tryVerify(() => view.controller.pageUrl.toString() !== "" && loadedUrl === view.controller.pageUrl.toString(),
                      15000, "page loaded")
            // The first script after a load can still reach the previous document.
            waitJs("typeof window.__hlApply === 'function' ? location.href : ''", view.controller.pageUrl.toString(),
                   "the new document answers, with our script")
        }

        // Runs code in our scripts' world and returns its result.
        function js(code) {
            let done = false
            let value
            view.webView.runJavaScript(code, view.controller.scriptWorld, result => { value = result; done = true })
            tryVerify(() => done, 5000, "script answered: " + code)
            return value
        }

        function waitJs(code, expected, what) {
            let last
            for (let i = 0; i < 60; ++i) {
                last = js(code)
                if (last === expected)
                    return
                wait(100)
            }
            compare(last, expected, what || code)
        }

        function rectOf(code) {
            return JSON.parse(js("(() => { const b = (" + code + ").getBoundingClientRect();"
                                 + " return JSON.stringify({x: b.left, y: b.top, w: b.width, h: b.height}) })()"))
        }

        function charRect(selector, index) {
            return rectOf("(() => { const r = document.createRange(); const t = document.querySelector('" + selector
                          + "').firstChild; r.setStart(t, " + index + "); r.setEnd(t, " + (index + 1) + "); return r })()")
        }

        function clickBar(which, shot) {
            waitJs("getComputedStyle(document.querySelector('[data-hl-bar]')).display", "block", "selection bar shown")
            if (shot) {
                wait(150)
                Shots.save(view, shot)
            }
            const bar = rectOf("document.querySelector('[data-hl-bar]')")
            const x = which === "note" ? bar.x + bar.w * 0.75 : bar.x + bar.w * 0.25
            mouseClick(view.webView, x, bar.y + bar.h / 2)
        }

        function markedText(id) {
            return js("Array.from(document.querySelectorAll('#js_content mark[data-hl-id=\"" + id + "\"]'))"
                      + ".map(m => m.textContent).join('')")
        }

        function snapshot(id, m, color) {
            return {id: id, s: m.s, so: m.so, e: m.e, eo: m.eo, text: m.text, note: "", color: color || "yellow"}
        }

        function longBody(paragraphs) {
            let body = ""
            for (let i = 0; i < paragraphs; ++i)
                body += "<p>第 " + i + " 段：阅读进度与跳转需要一个足够长的页面。</p>"
            return body + "<p id=\"last\">最后一段</p>"
        }

        function cleanup() {
            VarnetteApp.appearance = "light"
        }

        function test_outsideMarkupNeitherRunsNorNavigates() {
            open(ReaderTest.page("敌意页面", ReaderTest.fixture("hostile-body.html")))
            wait(1500) // time for a refresh, an onerror handler or a script to act
            compare(loads, 1)
            compare(String(view.webView.url), view.controller.pageUrl.toString())
            compare(js("document.title"), "")
            // Kept in the tree for the highlight positions, never shown.
            compare(js("(() => { const p = document.querySelector('#js_content noscript p');"
                       + " return p.textContent + ' ' + p.getClientRects().length })()"), "Please enable JavaScript 0")
            compare(messages.length, 0)
            compare(ReaderTest.opened, [])

            // Web links go to the desktop browser; the page stays.
            let r = rectOf("document.getElementById('out')")
            mouseClick(view.webView, r.x + r.w / 2, r.y + r.h / 2)
            tryCompare(ReaderTest, "opened", ["http://127.0.0.1:9/elsewhere?q=1"])
            r = rectOf("document.getElementById('blank')")
            mouseClick(view.webView, r.x + r.w / 2, r.y + r.h / 2)
            tryCompare(ReaderTest, "opened", ["http://127.0.0.1:9/elsewhere?q=1", "https://127.0.0.1:9/new-window"])
            r = rectOf("document.getElementById('js')")
            mouseClick(view.webView, r.x + r.w / 2, r.y + r.h / 2)
            wait(500)
            compare(ReaderTest.opened.length, 2)
            compare(js("document.title"), "")
            compare(loads, 1)
            compare(succeeded, [view.controller.pageUrl.toString()])
            compare(String(view.webView.url), view.controller.pageUrl.toString())

            // The same opener serves the screens' own "open in browser" items.
            ReaderTest.clearOpened()
            verify(UrlOpener.open("https://mp.weixin.qq.com/s/abc"))
            verify(!UrlOpener.open("file:///etc/passwd"))
            compare(ReaderTest.opened, ["https://mp.weixin.qq.com/s/abc"])
        }

        // Of all an article names, only its images are requested.
        function test_onlyImagesAreRequested() {
            const port = ReaderTest.startLogger()
            const at = "http://127.0.0.1:" + port
            const body = "<p>正文</p><img src=\"" + at + "/image.png\">"
                + "<iframe src=\"" + at + "/frame.html\"></iframe>"
                + "<iframe srcdoc=\"<meta http-equiv=refresh content='0;url=" + at + "/refresh.html'>"
                + "<img src=" + at + "/srcdoc.png>\"></iframe>"
                + "<iframe src=\"data:text/html,<img src=" + at + "/data-frame.png>\"></iframe>"
                + "<object data=\"data:text/html,<img src=" + at + "/data-object.png>\" type=\"text/html\"></object>"
                + "<embed src=\"data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg'><image href='" + at
                + "/svg-embed.png'/></svg>\" type=\"image/svg+xml\">"
                + "<object data=\"" + at + "/object.html\" type=\"text/html\"></object>"
                + "<embed src=\"" + at + "/embed.html\" type=\"text/html\">"
                + "<link rel=\"stylesheet\" href=\"" + at + "/sheet.css\">"
                + "<style>@import url(\"" + at + "/import.css\"); @font-face { font-family: Far; src: url(" + at
                + "/font.woff) } p { font-family: Far }</style>"
                + "<link rel=\"prefetch\" href=\"" + at + "/prefetch.html\">"
                + "<audio preload=\"auto\" src=\"" + at + "/audio.mp3\"></audio>"
                + "<video poster=\"" + at + "/poster.png\" src=\"" + at + "/video.mp4\"></video>"
                + "<noscript><img src=\"" + at + "/noscript.png\"><img srcset=\"" + at + "/noscript-srcset.png 2x\">"
                + "<video poster=\"" + at + "/noscript-poster.png\"></video>"
                + "<style>#js_content p { background: url(" + at + "/noscript-style.png) }</style>"
                + "<p>无脚本时的文字</p></noscript>"
                + "<p>结尾</p>"
            open(ReaderTest.page("资源", body))
            tryVerify(() => ReaderTest.requests.indexOf("/image.png") >= 0, 10000, "the image is requested")
            wait(2000) // time for frames, refreshes, media and fonts to ask
            compare(Array.from(new Set(ReaderTest.requests)), ["/image.png"])
            compare(loads, 1)
            compare(js("document.querySelector('#js_content img').naturalWidth"), 1)
        }

        // Positions count the text a <noscript> holds, as the engine builds it with page scripts
        // off: a highlight stored over text after one marks that text.
        function test_highlightAfterNoscriptMarksItsText() {
            open(ReaderTest.page("无脚本", "<p>开头段落</p><noscript><p>无脚本时的提示</p></noscript><p>目标句子在这里</p><p>结尾</p>"))
            view.applyJson = JSON.stringify([{id: id1, s: 2, so: 0, e: 2, eo: 4, text: "目标句子", note: "", color: "yellow"}])
            waitJs("document.querySelectorAll('mark').length", 1)
            compare(markedText(id1), "目标句子")
        }

        // Markup that shadows names on window, document and forms cannot switch the script off.
        function test_shadowingMarkupKeepsTheScriptWorking() {
            const body = "<div id=\"__hlInstalled\"></div><img name=\"getElementById\"><img name=\"createElement\">"
                + "<img name=\"documentElement\"><img name=\"body\"><img name=\"head\"><img name=\"styleSheets\">"
                + "<img name=\"createRange\"><img name=\"createTreeWalker\"><img name=\"addEventListener\">"
                + "<p id=\"__hl_font\">字号样式的同名段落</p><p id=\"__hl_marks\">划线样式的同名段落</p>"
                + "<form><input name=\"insertBefore\"><input name=\"nodeName\"><input name=\"removeChild\">表单里的文字</form>"
            open(ReaderTest.page("同名", body))
            compare(js("typeof __hlApply + typeof __setFont + typeof __hlScrollTo"), "functionfunctionfunction")
            // The page shadows document.getElementById and the rest here too.
            const count = js("(() => { const w = Document.prototype.createTreeWalker.call(document, document.querySelector('#js_content'), 4);"
                             + " const texts = []; for (let n = w.nextNode(); n; n = w.nextNode()) texts.push(n.data); return JSON.stringify(texts) })()")
            const texts = JSON.parse(count)
            const inForm = texts.indexOf("表单里的文字")
            verify(inForm >= 0)
            compare(js("__hlApply([{id: 'A', s: " + inForm + ", so: 0, e: " + inForm + ", eo: 2, color: 'green'},"
                       + " {id: 'B', s: 0, so: 0, e: 0, eo: 2, color: 'blue'}])"), 2)
            compare(markedText("A"), "表单")
            compare(markedText("B"), "字号")
            // Twice over: the second call first takes the marks inside the form out again.
            compare(js("__hlApply([{id: 'A', s: " + inForm + ", so: 2, e: " + inForm + ", eo: 4, color: 'green'}])"), 1)
            compare(markedText("A"), "里的")
            view.fontSize = 21
            waitJs("getComputedStyle(document.querySelector('form')).fontSize", "21px")
            compare(js("document.querySelector('#js_content #__hl_font').textContent"), "字号样式的同名段落")
            compare(js("document.querySelector('#js_content #__hl_marks').textContent"), "划线样式的同名段落")
            compare(js("getComputedStyle(document.querySelector('mark.hl-green')).backgroundColor"), "rgba(52, 199, 89, 0.4)")
        }

        function test_bridgeTakesOnlyWellFormedStrings() {
            open(ReaderTest.page("桥", "<p>x</p>"))
            // A second client on the view's channel, posting what a page could send.
            js("new QWebChannel(qt.webChannelTransport, ch => {"
               + " ch.objects.reader.postMessage(0.42);"
               + " ch.objects.reader.postMessage(' 0.3');"
               + " ch.objects.reader.postMessage('NaN');"
               + " ch.objects.reader.postMessage('0.25');"
               + " ch.objects.hl.postMessage({action: 'highlight', text: 'x', s: 0, so: 0, e: 0, eo: 1});"
               + " ch.objects.hl.postMessage('{\"action\":\"highlight\",\"text\":\"x\",\"s\":0,\"so\":0,\"e\":0,\"eo\":1.5}');"
               + " ch.objects.hl.postMessage('{\"action\":\"highlight\",\"text\":\"x\",\"s\":0,\"so\":0,\"e\":0}');"
               + " ch.objects.hl.postMessage('{\"action\":\"note\",\"text\":\"y\",\"s\":1,\"so\":2,\"e\":3.0,\"eo\":4,\"z\":0}');"
               + " }); true")
            tryCompare(tc, "positions", [0.25])
            tryVerify(() => messages.length === 1)
            wait(300)
            compare(positions, [0.25])
            compare(messages, [{action: "note", text: "y", s: 1, so: 2, e: 3, eo: 4}])
        }

        function test_mouseSelectionBecomesAMarkThatSurvives() {
            const html = ReaderTest.page("划线", "<p id=\"sel\">Hello brave new world</p><p>tail</p>")
            open(html)
            const a = charRect("#sel", 6)  // "b"
            const b = charRect("#sel", 14) // "w" of "new"
            mousePress(view.webView, a.x + 1, a.y + a.h / 2)
            mouseMove(view.webView, (a.x + b.x) / 2, a.y + a.h / 2, -1, Qt.LeftButton)
            mouseMove(view.webView, b.x + b.w - 1, b.y + b.h / 2, -1, Qt.LeftButton)
            mouseRelease(view.webView, b.x + b.w - 1, b.y + b.h / 2)
            clickBar("highlight", "reader-selection-bar")
            tryVerify(() => messages.length === 1, 5000, "selection sent")
            const m = messages[0]
            compare(m.action, "highlight")
            compare(m.text, "brave new")
            for (const k of ["s", "so", "e", "eo"])
                verify(Number.isInteger(m[k]), k)
            compare(js("getSelection().isCollapsed"), true)

            view.applyJson = JSON.stringify([snapshot(id1, m)])
            waitJs("document.querySelectorAll('mark').length > 0", true)
            compare(markedText(id1), "brave new")
            compare(js("document.querySelector('mark').className"), "hl-yellow")

            view.applyJson = JSON.stringify([snapshot(id1, m, "green")])
            waitJs("document.querySelector('mark').className", "hl-green")
            compare(markedText(id1), "brave new")
            view.applyJson = "[]"
            waitJs("document.querySelectorAll('mark').length", 0)
            view.applyJson = JSON.stringify([snapshot(id1, m, "blue")])
            waitJs("document.querySelector('mark') ? document.querySelector('mark').className : ''", "hl-blue")
            compare(loads, 1) // recolour and delete never reload

            const firstUrl = view.controller.pageUrl.toString()
            view.pageHtml = html + " " // a new page text reloads and draws the list again
            tryVerify(() => view.controller.pageUrl.toString() !== firstUrl)
            waitLoaded()
            compare(loads, 2)
            waitJs("document.querySelectorAll('mark').length > 0", true)
            compare(markedText(id1), "brave new")
        }

        function test_selectionAcrossElementsAndParagraphs() {
            open(ReaderTest.page("跨段", "<p id=\"a\">one <strong>two</strong> three</p>\n<p id=\"b\">four five</p><p>six</p>"))
            const expected = js("(() => { const r = document.createRange();"
                                + " r.setStart(document.getElementById('a').firstChild, 2);"
                                + " r.setEnd(document.getElementById('b').firstChild, 4);"
                                + " const s = getSelection(); s.removeAllRanges(); s.addRange(r); return r.toString() })()")
            compare(expected, "e two three\nfour")
            clickBar("note")
            tryVerify(() => messages.length === 1, 5000, "selection sent")
            compare(messages[0].action, "note")
            compare(messages[0].text, expected)

            // An older highlight overlapping the new one: both drawn, the newer nested inside.
            const older = {id: id2, s: messages[0].s, so: 0, e: messages[0].s, eo: 3, text: "one", note: "", color: "blue"}
            view.applyJson = JSON.stringify([snapshot(id1, messages[0]), older])
            waitJs("document.querySelectorAll('mark').length > 0", true)
            compare(markedText(id1), expected)
            compare(markedText(id2), "one")
            compare(js("!!document.querySelector('mark[data-hl-id=\"" + id2 + "\"] mark[data-hl-id=\"" + id1 + "\"]')"), true)
            // Out-of-range and empty entries are skipped, the rest drawn.
            compare(js("__hlApply([{id:'X', s: 999, so: 0, e: 999, eo: 1, color: 'green'},"
                       + " {id:'Y', s: 0, so: 2, e: 0, eo: 2, color: 'green'}, " + JSON.stringify(older) + "])"), 1)
            compare(markedText(id2), "one")
        }

        function test_fontSizeWithoutReload() {
            open(ReaderTest.page("字号", "<p id=\"small\" style=\"font-size:12px\">small</p><h2 id=\"h\">标题</h2>"))
            compare(js("getComputedStyle(document.getElementById('small')).fontSize"), "17px")
            view.fontSize = 20
            waitJs("getComputedStyle(document.getElementById('small')).fontSize", "20px")
            compare(js("getComputedStyle(document.getElementById('h')).fontSize"), "29px") // 1.45em
            compare(js("getComputedStyle(document.querySelector('.t')).fontSize"), "23px")
            compare(js("getComputedStyle(document.querySelector('.m')).fontSize"), "13px")
            view.fontSize = 13.5
            waitJs("getComputedStyle(document.getElementById('small')).fontSize", "13.5px")
            compare(loads, 1)
        }

        function test_restorePosition_data() {
            return [
                {tag: "half", position: 0.5, percent: 50},
                {tag: "threshold", position: 0.03, percent: 0},
            ]
        }

        function test_restorePosition(data) {
            open(ReaderTest.page("位置", longBody(300)), {restoreProgress: data.position})
            if (data.percent > 0) {
                waitJs("Math.round(100 * scrollY / (document.body.scrollHeight - innerHeight))", data.percent)
            } else {
                wait(1000)
                compare(js("scrollY"), 0)
            }
        }

        function test_jumpScrollsEveryTime() {
            open(ReaderTest.page("跳转", longBody(300)))
            const index = js("(() => { const w = document.createTreeWalker(document.getElementById('js_content'), NodeFilter.SHOW_TEXT);"
                             + " let i = 0, n; while ((n = w.nextNode())) { if (n.parentNode.id === 'last') return i; i++ } return -1 })()")
            verify(index > 0)
            view.applyJson = JSON.stringify([{id: id1, s: index, so: 0, e: index, eo: 4, text: "最后一段", note: "", color: "green"}])
            waitJs("document.querySelectorAll('mark').length", 1)
            view.jumpId = id1
            view.jumpSerial = 1
            waitJs("scrollY > 1000", true, "first jump")
            compare(js("document.querySelector('mark').classList.contains('hl-flash')"), true)
            js("window.scrollTo(0, 0); true")
            waitJs("scrollY", 0)
            view.fontSize = 18 // not a jump
            wait(300)
            compare(js("scrollY"), 0)
            view.jumpSerial = 2 // the same highlight again
            waitJs("scrollY > 1000", true, "second jump")
            waitJs("document.querySelectorAll('mark.hl-flash').length", 0, "flash ends")
            compare(loads, 1)
        }

        function test_progressIsThrottledAndFinite() {
            open(ReaderTest.page("进度", longBody(300)))
            const started = Date.now()
            for (let i = 1; i <= 40; ++i) {
                js("window.scrollTo(0, " + i * 60 + "); true")
                wait(10)
            }
            wait(600)
            const allowed = Math.ceil((Date.now() - started) / 250) + 1
            verify(positions.length >= 2, "reported: " + positions.length)
            verify(positions.length <= allowed, "at most four a second: " + positions.length + " > " + allowed)
            for (const p of positions)
                verify(isFinite(p) && p >= 0 && p <= 1, p)
            const last = js("scrollY / (document.body.scrollHeight - innerHeight)")
            fuzzyCompare(positions[positions.length - 1], last, 1e-9)
        }

        function test_pageOverTwoMegabytesLoads() {
            let body = ""
            const para = "<p>" + "阅读".repeat(150) + "</p>"
            for (let i = 0; i < 2400; ++i)
                body += para
            const html = ReaderTest.page("大页面", body)
            verify(html.length * 3 > 2 * 1024 * 1024)
            open(html)
            compare(js("document.getElementById('js_content').children.length"), 2400)
        }

        function test_appearanceWithoutReload() {
            open(ReaderTest.page("外观", "<p style=\"color:rgb(10,10,10)\">深色</p>"))
            compare(js("getComputedStyle(document.body).backgroundColor"), "rgb(255, 255, 255)")
            VarnetteApp.appearance = "dark"
            waitJs("getComputedStyle(document.body).backgroundColor", "rgb(17, 17, 17)")
            compare(js("getComputedStyle(document.querySelector('#js_content p')).color"), "rgb(232, 232, 232)")
            VarnetteApp.appearance = "light"
            waitJs("getComputedStyle(document.body).backgroundColor", "rgb(255, 255, 255)")
            compare(loads, 1)
        }

        // The 「划线」/「笔记」 bar stands off the page in both appearances: a dark bar on the light
        // page, a lighter one on the dark page.
        function test_selectionBarStandsOffThePage_data() {
            return [{ tag: "light", appearance: "light" }, { tag: "dark", appearance: "dark" }]
        }
        function test_selectionBarStandsOffThePage(data) {
            VarnetteApp.appearance = data.appearance
            open(ReaderTest.page("选择", "<p id=\"sel\">Hello brave new world</p>"))
            waitJs("getComputedStyle(document.body).backgroundColor",
                   data.appearance === "dark" ? "rgb(17, 17, 17)" : "rgb(255, 255, 255)")
            const a = charRect("#sel", 6)
            const b = charRect("#sel", 14)
            mousePress(view.webView, a.x + 1, a.y + a.h / 2)
            mouseMove(view.webView, b.x + b.w - 1, b.y + b.h / 2, -1, Qt.LeftButton)
            mouseRelease(view.webView, b.x + b.w - 1, b.y + b.h / 2)
            waitJs("getComputedStyle(document.querySelector('[data-hl-bar]')).display", "block", "selection bar shown")
            wait(150)
            Shots.save(view, "reader-selection-bar-" + data.appearance)
            const bar = rectOf("document.querySelector('[data-hl-bar]')")
            // The page's own coordinates: the view may sit centred in a wider item.
            const page = view.webView
            const image = grabImage(page)
            const lightness = (x, y) => {
                const c = image.pixel(Math.round(x), Math.round(y))
                return (Math.max(c.r, c.g, c.b) + Math.min(c.r, c.g, c.b)) / 2
            }
            // Between the two buttons: the bar's own colour; far below: the page.
            const barLightness = lightness(bar.x + bar.w / 2, bar.y + 3)
            const pageLightness = lightness(page.width - 10, page.height - 10)
            verify(Math.abs(barLightness - pageLightness) > 0.2, barLightness + " on " + pageLightness)
            // Its words are white: the bar is the darker one on a light page, the lighter one on a dark page.
            verify(data.appearance === "dark" ? barLightness > pageLightness : barLightness < pageLightness)
        }

        // Window grabs of an article with marks, light and dark, at two sizes (VARNETTE_SHOTS).
        function test_shots() {
            const body = ReaderTest.fixture("article-body.html")
            open(ReaderTest.page("大模型时代的产品设计：把阅读体验做好", body))
            const nodes = JSON.parse(js("(() => { const w = document.createTreeWalker(document.getElementById('js_content'), NodeFilter.SHOW_TEXT);"
                                        + " const out = []; let n; while ((n = w.nextNode())) out.push(n.length); return JSON.stringify(out) })()"))
            const lengthy = []
            for (let i = 0; i < nodes.length; ++i)
                if (nodes[i] > 40)
                    lengthy.push(i)
            verify(lengthy.length >= 3)
            view.applyJson = JSON.stringify([
                {id: id1, s: lengthy[0], so: 5, e: lengthy[0], eo: 30, text: "", note: "", color: "yellow"},
                {id: id2, s: lengthy[1], so: 0, e: lengthy[1], eo: 24, text: "", note: "", color: "green"},
                {id: "2B1E1C6A-8C55-4E5B-9F0D-3B9C5A1D2E4F", s: lengthy[2], so: 3, e: lengthy[2], eo: 20, text: "", note: "", color: "blue"},
            ])
            waitJs("document.querySelectorAll('mark').length >= 3", true)
            compare(markedText(id1).length, 25)
            wait(200)
            Shots.save(view, "reader-light-17")
            VarnetteApp.appearance = "dark"
            waitJs("getComputedStyle(document.body).backgroundColor", "rgb(17, 17, 17)")
            wait(200)
            Shots.save(view, "reader-dark-17")
            view.fontSize = 22
            waitJs("getComputedStyle(document.querySelector('#js_content p')).fontSize", "22px")
            wait(200)
            Shots.save(view, "reader-dark-22")
            VarnetteApp.appearance = "light"
            waitJs("getComputedStyle(document.body).backgroundColor", "rgb(255, 255, 255)")
            view.jumpId = id2
            view.jumpSerial = 1
            waitJs("document.querySelectorAll('mark.hl-flash').length > 0", true)
            wait(100)
            Shots.save(view, "reader-light-22-flash")
            compare(loads, 1)
        }
    }
}
