import QtQuick
import QtTest
import Varnette
import VarnetteTest
import ReaderTest

// The reader page under a Chinese locale, as its readers run it: there the generic font families
// resolve to the CJK face, whose apostrophes and quotes are full width.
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
        name: "ReaderPageChinese"
        when: windowShown

        property var view: null

        function js(code) {
            let done = false
            let value
            view.webView.runJavaScript(code, view.controller.scriptWorld, result => { value = result; done = true })
            tryVerify(() => done, 5000, "script answered: " + code)
            return value
        }

        // The drawn width of an element's text.
        function textWidth(id) {
            return js("(() => { const r = document.createRange(); r.selectNodeContents(document.getElementById('" + id
                      + "')); return r.getBoundingClientRect().width })()")
        }

        function cleanup() {
            VarnetteApp.appearance = "light"
        }

        function test_latinPunctuationIsProportional() {
            const body = "<p><span id=\"apostrophe\">aren’t</span> <span id=\"plain\">arent</span></p>"
                + "<p><span id=\"generic\" style=\"font-family: sans-serif\">aren’t</span></p>"
                + "<p><code id=\"code\">aren’t</code> <code id=\"codePlain\">arent</code></p>"
                + "<p><span id=\"chinese\">中文，</span>This year’s “reading” list aren’t short. 今年的书单并不短。</p>"
            view = createTemporaryObject(viewComponent, root, {pageHtml: ReaderTest.page("Reading “well” isn’t 读得好", body)})
            verify(view)
            tryVerify(() => view.webView.loadProgress === 100 && !view.webView.loading, 15000, "page loaded")
            tryVerify(() => js("typeof window.__hlApply === 'function' && document.fonts.status === 'loaded'"), 5000)

            const plain = textWidth("plain")
            // The locale is in force: the generic family draws the apostrophe full width.
            verify(textWidth("generic") - plain > 10, "generic " + textWidth("generic") + " against " + plain)
            // The page's own faces draw it narrow, in the text and in code.
            const apostrophe = textWidth("apostrophe") - plain
            verify(apostrophe > 0 && apostrophe < 6, "apostrophe " + apostrophe)
            // One cell of the monospace face, not the two of a full-width glyph.
            const codePlain = textWidth("codePlain")
            fuzzyCompare(textWidth("code") - codePlain, codePlain / 5, 0.5)
            // Chinese text keeps its full-width face.
            fuzzyCompare(textWidth("chinese"), 3 * 17, 0.5)

            Shots.save(view, "reader-chinese-locale-light")
            VarnetteApp.appearance = "dark"
            tryVerify(() => js("getComputedStyle(document.body).backgroundColor") === "rgb(17, 17, 17)")
            wait(150)
            Shots.save(view, "reader-chinese-locale-dark")
        }
    }
}
