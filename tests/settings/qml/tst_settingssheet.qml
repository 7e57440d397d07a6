import QtQuick
import QtQuick.Controls
import QtTest
import QtWebEngine
import Varnette
import VarnetteTest
import SettingsTest

// The real settings sheet in a window like the app's: what the user sees and what ends up stored.
Item {
    id: host
    width: 10
    height: 10

    ThemedWindow {
        id: window
        width: 1100
        height: 760
        visible: true
        ArticleWebView {
            id: reader
            anchors.fill: parent
            visible: pageHtml.length > 0
        }
        SettingsView { id: settingsSheet }
    }

    TestCase {
        id: test
        name: "SettingsSheet"
        when: windowShown

        // Looked up in the current presentation's form (a closed one may linger until deleted),
        // then among the sheet's own objects (its header).
        function item(name) {
            const form = findChild(settingsSheet.contentItem, "settingsForm")
            const found = (form && form.item && findChild(form.item, name)) || findChild(settingsSheet, name)
            verify(found, "no item " + name)
            return found
        }
        function controller() {
            return item("settingsController")
        }
        // Scrolls the form so that target is on screen, as a user would before clicking it.
        function reveal(target) {
            const form = findChild(settingsSheet.contentItem, "settingsForm")
            const flick = form && form.item ? form.item.contentItem : null
            if (!flick || !flick.contentItem || !target.mapToItem)
                return
            const p = target.mapToItem(flick.contentItem, 0, 0)
            if (p.y < flick.contentY || p.y + target.height > flick.contentY + flick.height) {
                flick.contentY = Math.max(0, Math.min(p.y - 24, flick.contentHeight - flick.height))
                wait(20)
            }
        }
        function click(name) {
            const target = item(name)
            verify(target.visible && target.enabled, name + " is not clickable")
            reveal(target)
            mouseClick(target)
        }
        function open() {
            settingsSheet.open()
            tryVerify(() => settingsSheet.opened)
            wait(30) // one frame for the rows to settle before any grab
        }
        function close() {
            settingsSheet.close()
            tryVerify(() => !settingsSheet.visible)
        }
        function shot(name) {
            Shots.save(window.contentItem, "settings-" + name + (Theme.dark ? "-dark" : "-light"))
        }
        function setAppearance(raw) {
            VarnetteApp.appearance = raw
        }

        function init() {
            failOnWarning(/./) // a binding error in the sheet is a fault, not noise
            window.width = 1100
            window.height = 760
            setAppearance("light")
            window.requestActivate() // keys go to the active window
            tryVerify(() => window.active)
        }
        function cleanup() {
            if (settingsSheet.visible) {
                const folderDialog = item("vaultFolderDialog")
                if (folderDialog.visible)
                    folderDialog.reject()
                close()
            }
            SettingsTest.setInbox(false, "", false, "", false)
            SettingsTest.setEndpoint("working")
        }

        function test_sheetSize_data() {
            return [
                { tag: "regular", width: 1100, sheetWidth: 540, sheetHeight: 620 },
                { tag: "compact", width: 420, sheetWidth: 420, sheetHeight: 760 }
            ]
        }
        function test_sheetSize(data) {
            window.width = data.width
            SettingsTest.setInbox(true, "", false, "", true)
            open()
            compare(settingsSheet.width, data.sheetWidth)
            compare(settingsSheet.height, data.sheetHeight)
            compare(settingsSheet.x, Math.round((data.width - data.sheetWidth) / 2))
            compare(settingsSheet.y, Math.round((760 - data.sheetHeight) / 2))
            compare(item("versionRowValue").text, "1.0")
            compare(item("flowRowValue").text, "收藏 → 抓取 → 阅读 → 导出")
            for (const raw of ["light", "dark"]) {
                setAppearance(raw)
                wait(20)
                shot("bound-" + data.tag)
            }
            // "完成" and Escape both close it.
            click("settingsDone")
            tryVerify(() => !settingsSheet.visible)
            open()
            keyClick(Qt.Key_Escape)
            tryVerify(() => !settingsSheet.visible)
        }

        // Not bound, no code, nothing running: coming up starts exactly one refresh, whose code
        // then replaces the generating row.
        function test_notBoundStartsOneRefresh() {
            SettingsTest.setInbox(false, "", false, "", false)
            open()
            compare(SettingsTest.refreshStarts, 1)
            compare(item("bindStatusRowValue").text, "未绑定")
            tryVerify(() => item("bindCodeText").visible && item("bindCodeText").text.length > 0)
            compare(item("bindCodeText").Accessible.name, "绑定码 " + VarnetteApp.appModel.bindCode)
            verify(!item("generatingCodeRow").visible)
            verify(item("copyBindCodeButton").enabled && item("newBindCodeButton").enabled)
            verify(!item("syncNowButton").visible && !item("lastSyncRow").visible)
            for (const raw of ["light", "dark"]) {
                setAppearance(raw)
                wait(20)
                shot("notbound-regular")
            }
            window.width = 420
            wait(20)
            shot("notbound-compact")
            setAppearance("light")
            shot("notbound-compact")
            compare(SettingsTest.refreshStarts, 1)

            click("copyBindCodeButton")
            compare(VarnetteApp.appModel.message, "已复制 " + VarnetteApp.appModel.bindCode + "，去微信发给 ZEV-BOT")
        }

        // A poll already refreshing: nothing starts, and retry waits for that refresh to end.
        function test_generatingWhileAPollRuns() {
            SettingsTest.setInbox(false, "", true, "网络不可用，稍后自动重试", false)
            open()
            compare(SettingsTest.refreshStarts, 0)
            verify(item("generatingCodeRow").visible)
            const spinner = item("generatingSpinner")
            verify(spinner.visible && spinner.running && spinner.width > 0, spinner.width + " " + spinner.x)
            verify(!item("retryBindCodeButton").enabled)
            verify(item("syncErrorLine").visible)
            compare(item("syncErrorLine").text, "网络不可用，稍后自动重试")
            wait(400) // the spinner fades in
            shot("generating")
            setAppearance("dark")
            wait(50)
            shot("generating")
            SettingsTest.setRefreshing(false)
            verify(item("retryBindCodeButton").enabled)
            compare(SettingsTest.refreshStarts, 0)
            click("retryBindCodeButton")
            compare(SettingsTest.refreshStarts, 1)
        }

        // No endpoint: the section says so and where to set it, in place of a code that can never
        // come; its retry would do nothing, so there is none, and a stale error is not shown.
        function test_noEndpoint() {
            SettingsTest.setInbox(false, "", false, "绑定码生成失败：网络或服务暂不可达，稍后自动重试，也可在设置中手动重试", false)
            SettingsTest.setEndpoint("none")
            open()
            compare(item("bindStatusRowValue").text, "未绑定")
            const note = item("noEndpointRow")
            verify(note.visible)
            verify(/^未配置云端收件箱，无法绑定。在 .+ 中设置 inboxFnUrl（绑定云函数的 https 地址）后重启 Varnette，详见 README。$/
                   .test(note.text), note.text)
            compare(note.Accessible.name, note.text)
            verify(!item("generatingCodeRow").visible && !item("retryBindCodeButton").visible)
            verify(!item("bindCodeText").visible && !item("syncErrorLine").visible)
            // Coming up looked again and stayed quiet.
            compare(SettingsTest.refreshStarts, 1)
            compare(VarnetteApp.appModel.message, undefined)
            for (const raw of ["light", "dark"]) {
                setAppearance(raw)
                wait(20)
                shot("no-endpoint")
            }
            window.width = 420
            wait(20)
            shot("no-endpoint-compact")
        }

        // An endpoint that cannot be reached: the failed registration's error stays in the
        // section, and retrying fails the same way.
        function test_unreachableEndpoint() {
            SettingsTest.setEndpoint("unreachable")
            SettingsTest.setInbox(false, "", false, "", false)
            open()
            compare(SettingsTest.refreshStarts, 1)
            tryCompare(VarnetteApp.appModel, "refreshingInbox", false)
            const mintFailed = "绑定码生成失败：网络或服务暂不可达，稍后自动重试，也可在设置中手动重试"
            compare(item("syncErrorLine").text, mintFailed)
            verify(item("syncErrorLine").visible && item("generatingCodeRow").visible)
            verify(!item("noEndpointRow").visible)
            click("retryBindCodeButton")
            compare(SettingsTest.refreshStarts, 2)
            tryCompare(VarnetteApp.appModel, "refreshingInbox", false)
            compare(item("syncErrorLine").text, mintFailed)
            compare(VarnetteApp.appModel.message, undefined)
            shot("unreachable")
        }

        // An error line that comes or goes never moves a button of the section.
        function test_errorLineMovesNoButton_data() {
            return [
                { tag: "bound", bound: true, buttons: ["syncNowButton", "resyncButton"] },
                { tag: "generating", bound: false, buttons: ["retryBindCodeButton"] }
            ]
        }
        function test_errorLineMovesNoButton(data) {
            SettingsTest.setInbox(data.bound, "", true, "", true) // refreshing: nothing starts
            open()
            // Places in the section's card, which lays its rows out one under the other.
            const place = name => item(name).y
            wait(50)
            const before = data.buttons.map(place)
            SettingsTest.setInbox(data.bound, "", false, "同步失败：网络错误", true)
            const line = item("syncErrorLine")
            tryVerify(() => line.visible && line.height > 0)
            wait(50) // one layout pass
            compare(data.buttons.map(place), before)
            for (const name of data.buttons)
                verify(line.y > item(name).y, name)
            reveal(line)
            shot("error-line-" + data.tag)
        }

        function test_boundRowsAndResyncConfirmation() {
            SettingsTest.setInbox(true, "", false, "", false)
            open()
            compare(SettingsTest.refreshStarts, 0)
            compare(item("bindStatusRowValue").text, "已绑定")
            compare(item("lastSyncRowValue").text, "还没有成功过")
            verify(!item("syncErrorLine").visible)
            verify(!item("bindCodeText").visible && !item("retryBindCodeButton").visible)

            SettingsTest.setRefreshing(true)
            compare(item("syncNowButton").text, "同步中…")
            compare(item("resyncButton").text, "处理中…")
            verify(!item("syncNowButton").enabled && !item("resyncButton").enabled)
            SettingsTest.setRefreshing(false)
            compare(item("syncNowButton").text, "手动同步")

            // "取消" starts nothing.
            SettingsTest.setInbox(true, "", false, "", true)
            click("resyncButton")
            const confirmation = item("resyncConfirmation")
            tryVerify(() => confirmation.opened)
            shot("resync-confirmation")
            click("resyncCancelButton")
            tryVerify(() => !confirmation.visible)
            wait(50)
            compare(SettingsTest.refreshStarts, 0)
            verify(!controller().confirmingResync)

            // Escape counts as "取消" too.
            click("resyncButton")
            tryVerify(() => confirmation.opened)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !confirmation.visible)
            verify(settingsSheet.opened)
            compare(SettingsTest.refreshStarts, 0)

            // Return is "重新同步", the default.
            click("resyncButton")
            tryVerify(() => confirmation.opened)
            keyClick(Qt.Key_Return)
            tryVerify(() => !confirmation.visible)
            tryCompare(SettingsTest, "refreshStarts", 1)
            verify(settingsSheet.opened)
            tryVerify(() => !VarnetteApp.appModel.refreshingInbox, 10000, "the resync ended")
            SettingsTest.setInbox(true, "", false, "", true)

            click("resyncButton")
            tryVerify(() => confirmation.opened)
            click("resyncConfirmButton")
            tryVerify(() => !confirmation.visible)
            tryCompare(SettingsTest, "refreshStarts", 1)
            tryVerify(() => VarnetteApp.appModel.message !== undefined)
        }

        // Tab reaches the sheet's controls in order, each with its focus ring, and a control
        // below the fold is scrolled into view.
        function test_tabScrollsTheFocusedControlIntoView_data() {
            return [
                { tag: "light", appearance: "light" },
                { tag: "dark", appearance: "dark" }
            ]
        }
        function test_tabScrollsTheFocusedControlIntoView(data) {
            setAppearance(data.appearance)
            window.height = 480
            SettingsTest.setInbox(true, "", false, "", true)
            open()
            const flick = findChild(settingsSheet.contentItem, "settingsForm").item.contentItem
            verify(flick.contentHeight > flick.height + 100, "the form scrolls")
            item("settingsDone").forceActiveFocus(Qt.TabFocusReason)
            const order = []
            for (let i = 0; i < 12 && order.indexOf("appearanceDark") < 0; ++i) {
                keyClick(Qt.Key_Tab)
                const focused = window.activeFocusItem
                verify(focused, "something has the focus")
                order.push(focused.objectName)
                const ring = findChild(focused, "focusRing")
                verify(ring && ring.visible, focused.objectName + " shows its focus ring")
                if (focused.objectName === "settingsDone")
                    continue
                tryVerify(() => {
                    const y = focused.mapToItem(flick, 0, 0).y
                    return y >= 0 && y + focused.height <= flick.height
                }, 1000, focused.objectName + " is in view")
            }
            // Every row button in form order ("导出全部" only while there is something to export).
            compare(order.filter(name => name !== "exportAllButton"),
                    ["vaultFolderButton", "clipboardImportButton", "syncNowButton", "resyncButton",
                     "appearanceSystem", "appearanceLight", "appearanceDark"])
            verify(flick.contentY > 0)
            shot("focus-below-the-fold")
        }

        function test_vaultGrantAndExportAll() {
            SettingsTest.setInbox(true, "", false, "", true)
            SettingsTest.forgetVault()
            SettingsTest.addArticles(240)
            open()
            const n = controller().articleCount
            verify(n >= 240)
            compare(item("vaultFolderButton").text, "选择 Obsidian vault 文件夹")
            compare(item("exportAllButton").text, "全部导出到 Obsidian（" + n + " 篇）")

            // No folder yet: the export says so and writes nothing.
            click("exportAllButton")
            tryCompare(item("exportResultLine"), "text", "尚未选择可用的 vault 文件夹，请先在上方选择并授权")
            verify(!item("exportProgressBar").visible)

            // The folder dialog: cancelling it leaves both lines empty.
            const dialog = item("vaultFolderDialog")
            click("vaultFolderButton")
            tryVerify(() => dialog.visible)
            dialog.reject()
            tryVerify(() => !controller().pickingFolder)
            verify(!item("vaultSuccessLine").visible && !item("vaultErrorLine").visible)

            // A folder nobody may write to is refused, and nothing is stored.
            click("vaultFolderButton")
            tryVerify(() => dialog.visible)
            dialog.selectedFolder = "file:///proc"
            dialog.accept()
            tryVerify(() => item("vaultErrorLine").visible)
            compare(item("vaultErrorLine").text, "该文件夹不允许写入：请确认你对它有写入权限，或改选其他可写的库")
            compare(item("vaultFolderButton").text, "选择 Obsidian vault 文件夹")

            const vault = SettingsTest.newFolder("读书笔记")
            click("vaultFolderButton")
            verify(!item("vaultErrorLine").visible)
            tryVerify(() => dialog.visible)
            wait(300)
            shot("folder-dialog")
            dialog.selectedFolder = vault
            dialog.accept()
            tryVerify(() => item("vaultSuccessLine").visible)
            compare(item("vaultSuccessLine").text, "文件夹已授权，可以导出")
            compare(item("vaultFolderButton").text, "vault：读书笔记")
            compare(item("vaultFolderButton").Accessible.name, "vault 文件夹：读书笔记")

            // The sheet mid-run, caught from the progress itself so a fast run cannot slip by.
            const c = controller()
            let seen = null
            const onProgress = () => {
                if (seen || c.exportProgress <= 0.2)
                    return
                seen = { text: item("exportAllButton").text, bar: item("exportProgressBar").visible,
                         enabled: item("exportAllButton").enabled }
                shot("exporting-" + (settingsSheet.compact ? "compact" : "regular"))
            }
            c.exportProgressChanged.connect(onProgress)
            for (const pass of [{ raw: "light", width: 1100 }, { raw: "dark", width: 1100 },
                                { raw: "dark", width: 420 }, { raw: "light", width: 420 }]) {
                setAppearance(pass.raw)
                window.width = pass.width
                seen = null
                click("exportAllButton")
                tryCompare(item("exportResultLine"), "text", "导出完成：成功 " + n + "，失败 0", 20000)
                verify(seen, "no progress seen")
                verify(new RegExp("^导出 \\d+/" + n + "…$").test(seen.text), seen.text)
                verify(seen.bar && !seen.enabled)
                verify(!item("exportProgressBar").visible)
                compare(SettingsTest.markdownFiles(vault), n)
            }
            c.exportProgressChanged.disconnect(onProgress)
            shot("exported")

            // Opening the sheet again starts from the initial lines but keeps the folder.
            close()
            open()
            verify(!item("vaultSuccessLine").visible && !item("exportResultLine").visible)
            compare(item("vaultFolderButton").text, "vault：读书笔记")
        }

        // Items of Qt's own (fallback) dialogs, which live in the window's overlay.
        function overlayItem(test) {
            const search = item => {
                if (test(item))
                    return item
                for (let i = 0; i < item.children.length; ++i) {
                    const found = search(item.children[i])
                    if (found)
                        return found
                }
                return null
            }
            return search(window.contentItem.parent)
        }
        function visibleButton(text) {
            return overlayItem(i => i.visible && i.text === text && i.clicked !== undefined && i.width > 0)
        }

        // Qt's fallback folder dialog: the folder the user went into is the one chosen, also when
        // it is empty; a child folder clicked once is chosen instead.
        function test_vaultFolderChosenAfterGoingIntoIt_data() {
            return [
                { tag: "an empty folder", children: [], clickChild: "", chosen: "空库" },
                { tag: "a folder with folders in it", children: ["附件", "模板"], clickChild: "", chosen: "笔记库" },
                { tag: "a child clicked once", children: ["附件", "模板"], clickChild: "模板", chosen: "模板" }
            ]
        }
        function test_vaultFolderChosenAfterGoingIntoIt(data) {
            SettingsTest.setInbox(true, "", false, "", true)
            SettingsTest.forgetVault()
            const outer = SettingsTest.newFolder("库们")
            const name = data.children.length ? "笔记库" : "空库"
            const target = SettingsTest.newFolderIn(outer, name)
            for (const child of data.children)
                SettingsTest.newFolderIn(target, child)
            open()
            const dialog = item("vaultFolderDialog")
            dialog.currentFolder = outer
            click("vaultFolderButton")
            tryVerify(() => dialog.visible)
            const list = overlayItem(i => i.objectName === "folderDialogListView" && i.visible)
            verify(list, "no folder list")
            // Its path field selects in the light tint: the highlight role frames the focus.
            const pathField = overlayItem(i => i instanceof TextField)
            verify(pathField, "no path field")
            compare(String(pathField.selectionColor), String(Theme.textSelection))
            const row = name => {
                const rows = list.contentItem.children
                for (let i = 0; i < rows.length; ++i)
                    if (rows[i].fileName === name && rows[i].visible)
                        return rows[i]
                return null
            }
            tryVerify(() => row(name) !== null)
            mouseDoubleClickSequence(row(name))
            tryVerify(() => String(dialog.currentFolder) === String(target), 3000, "went into " + dialog.currentFolder)
            if (data.clickChild.length > 0) {
                tryVerify(() => row(data.clickChild) !== null)
                mouseClick(row(data.clickChild))
                tryCompare(list.currentItem, "fileName", data.clickChild)
            } else {
                // No row is marked as chosen when the folder itself is.
                wait(100)
                compare(list.currentIndex, -1)
            }
            wait(200)
            shot("folder-dialog-inside-" + data.children.length + "-" + (data.clickChild.length > 0 ? "clicked" : "entered"))
            const choose = visibleButton("选择")
            verify(choose, "no 选择 button")
            verify(choose.enabled, "选择 is disabled")
            mouseClick(choose)
            tryVerify(() => !dialog.visible)
            tryVerify(() => item("vaultSuccessLine").visible)
            compare(item("vaultFolderButton").text, "vault：" + data.chosen)
        }

        // Closing the sheet does not stop its work.
        function test_exportFinishesAfterClose() {
            SettingsTest.setInbox(true, "", false, "", true)
            SettingsTest.addArticles(30)
            const vault = SettingsTest.newFolder("vault")
            open()
            click("vaultFolderButton")
            const dialog = item("vaultFolderDialog")
            tryVerify(() => dialog.visible)
            dialog.selectedFolder = vault
            dialog.accept()
            tryVerify(() => item("vaultSuccessLine").visible)
            const count = controller().articleCount
            verify(count > 0)
            click("exportAllButton")
            close()
            verify(!settingsSheet.visible)
            tryVerify(() => SettingsTest.markdownFiles(vault) === count, 20000)
        }

        function test_clipboardImport_data() {
            return [
                { tag: "empty", clipboard: "", message: "剪贴板是空的" },
                { tag: "only words", clipboard: "明天再读", message: "剪贴板里没有链接" },
                // Stored already: nothing is fetched, and the count shows 0.
                { tag: "a stored link", stored: true, message: "剪贴板导入：新增 0 篇（本地抓取）" }
            ]
        }
        function test_clipboardImport(data) {
            SettingsTest.setInbox(true, "", false, "", true)
            SettingsTest.setClipboard(data.stored ? "看看 " + SettingsTest.addArticles(1) + " 。" : data.clipboard)
            open()
            click("clipboardImportButton")
            tryCompare(VarnetteApp.appModel, "message", data.message)
            compare(item("clipboardImportButton").text, "从剪贴板导入链接")
            verify(item("clipboardImportButton").enabled)
        }

        // Runs code in the reader page's script world and returns its result.
        function pageScript(code) {
            let done = false
            let value
            reader.webView.runJavaScript(code, reader.controller.scriptWorld, result => { value = result; done = true })
            tryVerify(() => done, 5000, "script answered: " + code)
            return value
        }
        function waitPage(code, expected, tries) {
            let last
            for (let i = 0; i < (tries || 60) && last !== expected; ++i) {
                if (i > 0)
                    wait(100)
                last = pageScript(code)
            }
            compare(last, expected, code)
        }

        // With a reader page open beneath the sheet, the choice reaches the page without a reload.
        // Counted by finished loads of the page's own address: a load start is not reported when
        // it replaces one still running (the blank page a theme change before this test began).
        function test_appearanceReachesAnOpenReaderPage() {
            // The blank page the view starts with may still be loading; its end is not counted.
            tryVerify(() => !reader.webView.loading, 15000)
            const loaded = []
            const countLoads = request => {
                if (request.status === WebEngineView.LoadSucceededStatus)
                    loaded.push(request.url.toString())
            }
            reader.webView.loadingChanged.connect(countLoads)
            const before = reader.controller.pageUrl.toString()
            reader.pageHtml = SettingsTest.readerPage("<p>深色的夜里读一篇文章。</p>")
            tryVerify(() => reader.controller.pageUrl.toString() !== before, 15000)
            const page = reader.controller.pageUrl.toString()
            // Generous: beside other web views on a busy machine a first load can take seconds.
            waitPage("location.href", page, 300)
            tryVerify(() => loaded.includes(page), 30000, "page finished loading")
            waitPage("getComputedStyle(document.body).backgroundColor", "rgb(255, 255, 255)")
            SettingsTest.setInbox(true, "", false, "", true)
            open()
            click("appearanceDark")
            waitPage("getComputedStyle(document.body).backgroundColor", "rgb(17, 17, 17)")
            shot("over-reader")
            click("appearanceLight")
            waitPage("getComputedStyle(document.body).backgroundColor", "rgb(255, 255, 255)")
            wait(200) // room for a reload to show, were there one
            compare(reader.controller.pageUrl.toString(), page)
            compare(loaded.filter(url => url === page).length, 1)
            compare(loaded[loaded.length - 1], page)
            reader.webView.loadingChanged.disconnect(countLoads)
            reader.pageHtml = ""
        }

        function test_appearanceAppliesAtOnceAndIsStored() {
            SettingsTest.setInbox(true, "", false, "", true)
            open()
            verify(item("appearanceLight").checked)
            click("appearanceDark")
            verify(Theme.dark)
            verify(item("appearanceDark").checked && !item("appearanceLight").checked)
            compare(String(window.color), String(Theme.background))
            verify(Qt.colorEqual(window.color, "#1c1c1e"))
            compare(SettingsTest.storedAppearance(), "dark")
            click("appearanceSystem")
            compare(VarnetteApp.appearance, "system")
            compare(SettingsTest.storedAppearance(), "system")
            click("appearanceLight")
            verify(!Theme.dark)
            verify(Qt.colorEqual(window.color, "#ffffff"))
            shot("appearance")
            click("appearanceDark")
            shot("appearance")
        }
    }
}
