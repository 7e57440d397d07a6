import QtQuick
import QtQuick.Controls
import QtTest
import Varnette
import VarnetteTest

TestCase {
    id: tc
    name: "LibraryScreen"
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
        win = createTemporaryObject(mainComponent, tc, {width: w, height: h})
        verify(win)
        win.content.store = LibraryFixture.store
        win.content.appModel = LibraryFixture.appModel
        tryVerify(() => item("libraryColumn") !== null)
        return win
    }

    function item(name) { return findChild(win.contentItem, name) }
    function library() { return win.content.controller }

    function showcase() {
        const rows = [
            {id: -1, title: "向量数据库入门：从索引结构到召回率的取舍", digest: "用一个周末把 HNSW、IVF 和 PQ 的原理和适用场景讲清楚，附带一份选型清单。", account: "极客时间", category: "科技", createdAt: "2024-05-08 21:14"},
            {id: -2, title: "", status: "pending", createdAt: "2024-05-08 22:40"},
            {id: -3, title: "城市与河流：周末读书笔记", digest: "从《河流之歌》出发，聊聊城市如何被一条河塑造。", account: "看理想", category: "读书", createdAt: "2024-05-07 09:30", read: true},
            {id: -4, title: "", status: "failed", category: "未分类", createdAt: "2024-05-06 18:02"},
            {id: -5, title: "一次线上故障的复盘：缓存雪崩是怎样发生的", digest: "凌晨两点的告警、被打满的数据库连接池，以及我们之后做的五件事。", account: "技术团队博客", category: "科技", status: "failed", createdAt: "2024-05-05 08:45"},
            {id: -6, title: "只有标题的文章", category: "生活", createdAt: ""}
        ]
        for (const r of rows)
            LibraryFixture.addArticle(r)
    }

    // Clicks once the item is laid out and drawn, as a user would.
    function click(target, button) {
        verify(target)
        tryVerify(() => target.visible && target.width > 0)
        waitForRendering(win.contentItem)
        mouseClick(target, target.width / 2, target.height / 2, button === undefined ? Qt.LeftButton : button)
    }

    function swipeOpen(row) {
        mouseDrag(row, row.width - 30, row.height / 2, -180, 0)
        tryVerify(() => row.swipe.complete)
    }

    function init() {
        // Any complaint of the QML engine means some part of the screen is wrong (the web
        // engine's own notes on its value types, printed once when it loads, aside).
        failOnWarning(/^(?!.*is neither a QObject, nor default- and copy-constructible).*/)
    }

    function cleanup() {
        VarnetteApp.appearance = "system"
    }

    function test_layoutSwitchKeepsFilterAndSearch() {
        openWindow(420, 720)
        showcase()
        tryVerify(() => item("categoryChipBar") !== null)
        compare(item("categorySidebar"), null)
        const chips = item("categoryChipBar")
        tryVerify(() => findChild(chips, "categoryChip_科技") !== null)
        Shots.save(win.contentItem, "library-compact")
        const chip = findChild(chips, "categoryChip_科技")
        click(chip)
        compare(library().filter, "科技")
        // Typed text arrives as an edit of the field (key events go to the test's own window).
        const search = item("searchField")
        search.insert(0, "a ")
        compare(library().keyword, "a ")
        tryCompare(library().articles, "count", 0)

        win.width = 1100
        tryVerify(() => item("categorySidebar") !== null)
        compare(item("categoryChipBar"), null)
        compare(library().filter, "科技")
        compare(item("searchField").text, "a ")
        // The sidebar has no row for this filter: its all-articles row is not marked.
        verify(!findChild(item("sidebarList"), "sidebarRow_全部").current)

        win.width = 600
        // A drag across the threshold settles before the column is rebuilt.
        verify(item("categorySidebar") !== null)
        tryVerify(() => item("categoryChipBar") !== null)
        compare(item("searchField").text, "a ")
    }

    function test_rowTexts_data() {
        return [
            {tag: "pending", status: "pending", title: "", shown: "（正文抓取中…）", badge: "抓取中", retry: true},
            {tag: "failed", status: "failed", title: "", shown: "（正文抓取中…）", badge: "失败", retry: true},
            {tag: "ok", status: "ok", title: "读书笔记", shown: "读书笔记", badge: "", retry: false}
        ]
    }

    function test_rowTexts(data) {
        openWindow(1100, 700)
        LibraryFixture.setBinding(true, "")
        LibraryFixture.addArticle({id: -1, title: data.title, status: data.status, createdAt: "2024-05-01 10:00"})
        tryVerify(() => item("articleRow_-1") !== null)
        const row = item("articleRow_-1")
        compare(findChild(row, "rowTitle").text, data.shown)
        compare(findChild(row, "statusBadge").visible, data.badge.length > 0)
        compare(findChild(row, "statusBadge").text, data.badge)
        verify(findChild(row, "unreadDot").visible)
        compare(findChild(row, "rowCategory").text, "未分类")
        verify(!findChild(row, "rowDigest").visible)
        verify(!findChild(row, "rowAccount").visible)

        swipeOpen(row)
        const del = findChild(row, "deleteAction")
        verify(del && del.visible)
        const retry = findChild(row, "retryAction")
        compare(retry !== null && retry.visible, data.retry)
        if (data.retry) {
            // "删除" first, at the outer edge; "重试" inside it.
            verify(del.x > retry.x, del.x + " / " + retry.x)
            compare(del.mapToItem(row, del.width, 0).x, row.width)
            click(retry)
            tryCompare(LibraryFixture, "fetches", 1)
            verify(LibraryFixture.hasArticle(-1))
        } else {
            click(del)
            tryVerify(() => !LibraryFixture.hasArticle(-1))
            tryCompare(library().articles, "count", 0)
        }
    }

    function test_fullSwipeOnRowOnlyOpensIt() {
        openWindow(1100, 700)
        LibraryFixture.addArticle({id: -1, title: "失败的文章", status: "failed", createdAt: "2024-05-01 10:00"})
        tryVerify(() => item("articleRow_-1") !== null)
        const row = item("articleRow_-1")
        mouseDrag(row, row.width - 10, row.height / 2, -row.width + 20, 0)
        wait(300)
        verify(LibraryFixture.hasArticle(-1))
        compare(LibraryFixture.fetches, 0)
        verify(findChild(row, "deleteAction").visible)
    }

    function checkUnreadDot(name) {
        const row = item(name)
        const dot = findChild(row, "unreadDot")
        const title = findChild(row, "rowTitle")
        verify(dot.visible, name + " dot shown")
        compare(dot.width, 7)
        compare(dot.height, 7)
        verify(title.mapToItem(row, 0, 0).x >= dot.mapToItem(row, 0, 0).x + 7 + 6, "title beside the dot")
    }

    function test_firstRowKeepsItsUnreadDot() {
        openWindow(1100, 700)
        win.content.layoutClass.debounce = 0
        LibraryFixture.setBinding(true, "")
        LibraryFixture.addArticle({id: -1, title: "第一篇", createdAt: "2024-05-03 10:00"})
        LibraryFixture.addArticle({id: -2, title: "第二篇", createdAt: "2024-05-02 10:00"})
        tryVerify(() => item("articleRow_-2") !== null)
        waitForRendering(win.contentItem)
        checkUnreadDot("articleRow_-1")
        for (const w of [560, 1100, 560]) {
            win.width = w
            tryVerify(() => (item("categorySidebar") !== null) === (w > 700) && item("articleRow_-1") !== null)
            waitForRendering(win.contentItem)
            checkUnreadDot("articleRow_-1")
            checkUnreadDot("articleRow_-2")
        }
    }

    // A row that moves away from under a resting pointer loses its highlight.
    function test_hoverLeavesAMovedRow() {
        openWindow(1100, 700)
        LibraryFixture.setBinding(true, "")
        LibraryFixture.addArticle({id: -1, title: "第一篇", createdAt: "2024-05-03 10:00"})
        LibraryFixture.addArticle({id: -2, title: "第二篇", createdAt: "2024-05-02 10:00"})
        tryVerify(() => item("articleRow_-2") !== null)
        const row = item("articleRow_-1")
        waitForRendering(win.contentItem)
        mouseMove(row, row.width / 2, row.height / 2)
        tryVerify(() => findChild(row, "hoverHighlight").visible)
        LibraryFixture.addArticle({id: -3, title: "更新的一篇", createdAt: "2024-05-04 10:00"})
        tryVerify(() => item("articleRow_-3") !== null && row.y > item("articleRow_-3").y)
        waitForRendering(win.contentItem)
        wait(50)
        verify(!findChild(row, "hoverHighlight").visible, "the moved row is not highlighted")
    }

    // A swiped row that leaves the list goes without a complaint.
    function test_swipedRowLeavesQuietly_data() {
        return [{tag: "filtered away", how: "filter"}, {tag: "deleted", how: "delete"}]
    }

    function test_swipedRowLeavesQuietly(data) {
        openWindow(1100, 700)
        LibraryFixture.setBinding(true, "")
        LibraryFixture.addArticle({id: -1, title: "失败的文章", category: "科技", status: "failed", createdAt: "2024-05-03 10:00"})
        LibraryFixture.addArticle({id: -2, title: "读书", category: "读书", createdAt: "2024-05-02 10:00"})
        tryVerify(() => item("articleRow_-2") !== null)
        waitForRendering(win.contentItem)
        swipeOpen(item("articleRow_-1"))
        if (data.how === "filter")
            library().filter = "读书"
        else
            click(findChild(item("articleRow_-1"), "deleteAction"))
        tryVerify(() => item("articleRow_-1") === null)
        wait(200) // the row is taken down after it leaves
    }

    function test_bindBanner() {
        openWindow(1100, 700)
        LibraryFixture.setEndpoint("unreachable")
        LibraryFixture.addArticle({id: -1, title: "一篇文章", createdAt: "2024-05-01 10:00"})
        const banner = item("bindBanner")
        tryVerify(() => banner.visible)
        compare(findChild(banner, "copyBindCodeButtonDetail").text, "正在生成绑定码…")
        const copy = findChild(banner, "copyBindCodeButton")
        verify(!copy.enabled)
        // Drawn as a button that cannot be pressed: grey, not the accent, in both appearances.
        for (const raw of ["dark", "light"]) {
            VarnetteApp.appearance = raw
            verify(!Qt.colorEqual(copy.background.color, Theme.accent), raw)
            Shots.save(win.contentItem, "library-bind-banner-disabled-" + raw)
        }
        click(banner)
        compare(LibraryFixture.clipboard, undefined)

        LibraryFixture.setBinding(false, "K7Q2M9")
        compare(findChild(banner, "copyBindCodeButtonDetail").text, "绑定码 K7Q2M9 · 微信发给 ZEV-BOT")
        verify(copy.enabled)
        LibraryFixture.appModel.pasteDetected = true
        Shots.save(win.contentItem, "library-banners")
        click(copy)
        compare(LibraryFixture.clipboard, "K7Q2M9")

        // The row's menu asks for a new code: the old one goes at once.
        click(banner, Qt.RightButton)
        const regenerate = findChild(banner, "regenerateBindCodeItem")
        tryVerify(() => regenerate.visible)
        click(regenerate)
        tryCompare(findChild(banner, "copyBindCodeButtonDetail"), "text", "正在生成绑定码…")
        verify(!copy.enabled)

        LibraryFixture.setBinding(true, "K7Q2M9")
        tryVerify(() => !banner.visible)
    }

    function test_clipboardBannerFullSwipeDismisses() {
        openWindow(1100, 700)
        LibraryFixture.setBinding(true, "")
        LibraryFixture.addArticle({id: -1, title: "一篇文章", createdAt: "2024-05-01 10:00"})
        LibraryFixture.appModel.pasteDetected = true
        const banner = item("clipboardBanner")
        tryVerify(() => banner.visible)
        mouseDrag(banner, banner.width - 10, banner.height / 2, -banner.width + 20, 0)
        tryCompare(LibraryFixture.appModel, "pasteDetected", false)
        tryVerify(() => !banner.visible)
        compare(LibraryFixture.clipboard, undefined) // nothing read or written
        compare(findChild(banner, "dismissClipboardAction").Accessible.name, "忽略")
        LibraryFixture.appModel.pasteDetected = true
        tryVerify(() => banner.visible)
        tryCompare(banner.swipe, "position", 0)
    }

    function test_emptyLibrary() {
        openWindow(1100, 700)
        LibraryFixture.setEndpoint("unreachable")
        LibraryFixture.appModel.pasteDetected = true
        tryVerify(() => item("emptyLibraryState").visible)
        // Not bound: only the copy-code button, even with a link on the clipboard.
        verify(item("emptyAction_copyBindCode") !== null)
        compare(item("emptyAction_copyBindCode").text, "正在生成绑定码…")
        verify(!item("emptyAction_copyBindCode").enabled)
        compare(item("emptyAction_importClipboard"), null)
        verify(!item("clipboardBanner") || !item("clipboardBanner").visible || !item("articleList").visible)
        Shots.save(win.contentItem, "library-empty")

        LibraryFixture.setBinding(true, "")
        tryVerify(() => item("emptyAction_importClipboard") !== null)
        verify(item("emptyAction_refreshInbox") !== null)
        compare(item("emptyAction_refreshInbox").Accessible.name, "同步收件箱")
        LibraryFixture.clipboard = "看看这篇 https://mp.weixin.qq.com/s/abc"
        click(item("emptyAction_importClipboard"))
        verify(!LibraryFixture.appModel.pasteDetected)
        // The stored link replaces the empty state with the list.
        tryVerify(() => item("articleList").visible)
        verify(!item("emptyLibraryState").visible)
        tryVerify(() => item("articleList").count === 1)
    }

    // No endpoint, one that cannot be reached, a working one; an empty library and one with
    // articles: the banner, the empty state, and what the toolbar's refresh reports.
    function test_inboxEndpointStates_data() {
        const rows = []
        for (const endpoint of ["none", "unreachable", "working"])
            for (const articles of [false, true])
                rows.push({tag: endpoint + (articles ? ", articles" : ", empty"), endpoint: endpoint, articles: articles})
        return rows
    }

    function test_inboxEndpointStates(data) {
        openWindow(1100, 700)
        const model = LibraryFixture.appModel
        const none = data.endpoint === "none"
        LibraryFixture.clipboard = "看看这篇 https://mp.weixin.qq.com/s/new"
        LibraryFixture.setEndpoint(data.endpoint)
        if (data.articles)
            LibraryFixture.addArticle({id: -1, title: "一篇文章", createdAt: "2024-05-01 10:00"})
        model.pasteDetected = true
        const detail = () => findChild(item("bindBanner"), "copyBindCodeButtonDetail").text
        const empty = item("emptyLibraryState")
        if (data.articles) {
            tryVerify(() => item("articleRow_-1") !== null)
            tryCompare(item("bindBanner"), "visible", !none)
            verify(item("clipboardBanner").visible)
            if (!none)
                compare(detail(), "正在生成绑定码…")
        } else {
            tryVerify(() => empty.visible)
            compare(findChild(empty, "emptyStateTitle").text, "还没有收藏")
            compare(findChild(empty, "emptyStateDescription").text, none ? "复制文章链接后即可导入。"
                    : "绑定公众号后，将文章转发给 ZEV-BOT，\n即可同步到这台电脑。也可复制文章链接后导入。")
            compare(item("emptyAction_refreshInbox"), null)
            compare(item("emptyAction_importClipboard") !== null, none)
            compare(item("emptyAction_copyBindCode") !== null, !none)
            if (none) {
                verify(item("emptyAction_importClipboard").prominent && item("emptyAction_importClipboard").enabled)
                for (const appearance of ["light", "dark"]) {
                    VarnetteApp.appearance = appearance
                    waitForRendering(win.contentItem)
                    Shots.save(win.contentItem, "library-empty-no-endpoint-" + appearance)
                }
                VarnetteApp.appearance = "system"
            }
        }

        click(item("refreshInboxButton"))
        if (!none)
            tryVerify(() => LibraryFixture.inboxRequests() > 0)
        tryCompare(model, "refreshingInbox", false, 10000)
        const capsule = findChild(win.contentItem.parent, "messageCapsule")
        if (none) {
            tryVerify(() => capsule.visible)
            compare(findChild(capsule, "messageText").text, "未配置云端收件箱：见 README")
            compare(LibraryFixture.inboxRequests(), 0)
            if (data.articles) {
                Shots.save(win.contentItem, "library-no-endpoint-refresh")
                return
            }
            // The first article comes from the clipboard, from the first screen.
            click(item("emptyAction_importClipboard"))
            tryVerify(() => item("articleList").visible)
            tryVerify(() => item("articleList").count === 1)
            return
        }
        compare(model.message, undefined)
        if (data.endpoint === "unreachable") {
            compare(model.inboxSyncError, "绑定码生成失败：网络或服务暂不可达，稍后自动重试，也可在设置中手动重试")
            verify(model.bindCode === undefined)
            if (data.articles)
                compare(detail(), "正在生成绑定码…")
            else
                verify(!item("emptyAction_copyBindCode").enabled)
        } else {
            tryVerify(() => typeof model.bindCode === "string")
            if (data.articles) {
                compare(detail(), "绑定码 " + model.bindCode + " · 微信发给 ZEV-BOT")
            } else {
                compare(item("emptyAction_copyBindCode").text, "复制绑定码 " + model.bindCode)
                verify(item("emptyAction_copyBindCode").enabled)
            }
        }
    }

    function test_clearSearchAndShowAll() {
        openWindow(1100, 700)
        LibraryFixture.setBinding(true, "")
        LibraryFixture.addArticle({id: -1, title: "读过的文章", createdAt: "2024-05-01 10:00", read: true})
        library().filter = "未读"
        item("searchField").insert(0, "z")
        const empty = item("filteredEmptyState")
        tryVerify(() => empty.visible)
        compare(findChild(empty, "emptyStateTitle").text, "没有匹配的未读文章")
        compare(empty.Accessible.description, "当前条件：搜索「z」，筛选未读，没有匹配文章。可用下方按钮清除搜索或筛选。")
        const showAll = item("showAllButton")
        compare(showAll.Accessible.name, "清除筛选「未读」，显示全部文章")
        Shots.save(win.contentItem, "library-filtered-empty")

        click(item("clearSearchButton"))
        compare(item("searchField").text, "")
        compare(library().keyword, "")
        compare(findChild(empty, "emptyStateTitle").text, "暂无未读文章")
        verify(!item("clearSearchButton").visible)

        click(showAll)
        compare(library().filter, "全部")
        tryVerify(() => item("articleRow_-1") !== null)
        verify(findChild(item("sidebarList"), "sidebarRow_全部").current)
    }

    function test_selectionFromTheRowMenu() {
        openWindow(1100, 700)
        LibraryFixture.setBinding(true, "")
        showcase()
        tryVerify(() => item("articleRow_-1") !== null)
        const first = item("articleRow_-1")
        click(first, Qt.RightButton)
        const menuItem = findChild(first, "enterSelectionItem")
        tryVerify(() => menuItem.visible)
        Shots.save(win.contentItem, "library-row-menu")
        click(menuItem)
        verify(library().selectionMode)
        verify(library().isSelected(-1))
        compare(item("libraryTitle").text, "已选 1 篇")
        verify(findChild(first, "selectionMark").visible)

        click(item("articleRow_-3"))
        verify(library().isSelected(-3))
        click(first)
        verify(!library().isSelected(-1))
        compare(item("libraryTitle").text, "已选 1 篇")
        compare(win.content.stack.depth, 1)
        Shots.save(win.contentItem, "library-selection")
        library().selectionMode = false
        compare(item("libraryTitle").text, "文章知识库")
    }

    function test_rowOpensTheReaderById() {
        openWindow(1100, 700)
        LibraryFixture.addArticle({id: -9007199254740, title: "一篇文章", createdAt: "2024-05-01 10:00"})
        tryVerify(() => item("articleRow_-9007199254740") !== null)
        click(item("articleRow_-9007199254740"))
        tryCompare(win.content.stack, "depth", 2)
        compare(win.content.stack.currentItem.articleId, -9007199254740)
        // The sidebar stays beside the reader.
        verify(item("categorySidebar").visible)
    }

    Component {
        id: embeddedView
        ArticleListView { }
    }

    function test_keyboardFromSearchToReader() {
        // Inside the test's own window, which is where the test's key events go.
        LibraryFixture.reset()
        const view = createTemporaryObject(embeddedView, tc, {width: 0, height: 700,
                                           store: LibraryFixture.store, appModel: LibraryFixture.appModel})
        // Nothing is built before a width is known; the first one decides without waiting.
        wait(200)
        compare(findChild(view, "libraryColumn"), null)
        view.width = 1100
        verify(findChild(view, "librarySplitLayout") !== null)
        LibraryFixture.addArticle({id: -1, title: "第一篇", createdAt: "2024-05-02 10:00"})
        LibraryFixture.addArticle({id: -2, title: "第二篇", createdAt: "2024-05-01 10:00"})
        tryVerify(() => findChild(view, "searchField") !== null && view.stack !== null)
        const search = findChild(view, "searchField")
        search.forceActiveFocus()
        keyClick(Qt.Key_Down)
        const rows = findChild(view, "articleList")
        verify(rows.activeFocus)
        compare(rows.currentIndex, 0)
        keyClick(Qt.Key_Down)
        compare(rows.currentIndex, 1)
        keyClick(Qt.Key_Return)
        tryCompare(view.stack, "depth", 2)
        compare(view.stack.currentItem.articleId, -2)
    }

    // Key events go to the active window: the one under test.
    function activate() {
        win.requestActivate()
        tryVerify(() => win.active)
    }
    function focusList() {
        const list = item("articleList")
        list.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(() => list.activeFocus)
        return list
    }
    function indexOfRow(list, id) {
        for (let i = 0; i < list.count; ++i)
            if (list.itemAtIndex(i) && list.itemAtIndex(i).articleId === id)
                return i
        return -1
    }
    function wholeInView(list, row) {
        return row.y >= list.contentY - 0.5 && row.y + row.height <= list.contentY + list.height + 0.5
    }

    // Tab walks the toolbar in layout order, each stop with a visible focus ring, then the list.
    function test_tabOrderAndFocusRings_data() {
        return [
            {tag: "light", appearance: "light"},
            {tag: "dark", appearance: "dark"}
        ]
    }
    function test_tabOrderAndFocusRings(data) {
        VarnetteApp.appearance = data.appearance
        openWindow(1100, 700)
        activate()
        LibraryFixture.setBinding(true, "")
        showcase()
        tryVerify(() => item("articleRow_-1") !== null)
        waitForRendering(win.contentItem)
        const first = item("sidebarList")
        first.forceActiveFocus(Qt.TabFocusReason)
        const order = [first.objectName]
        for (let i = 0; i < 7; ++i) {
            keyClick(Qt.Key_Tab)
            let focused = win.activeFocusItem
            verify(focused, "something has the focus")
            // The sidebar list hands its focus to its current row.
            if (focused.objectName.startsWith("sidebarRow_"))
                focused = item("sidebarList")
            order.push(focused.objectName)
            const ring = findChild(focused, "focusRing")
            if (focused.objectName === "searchField")
                verify(focused.background.border.width > 0, "search field marked")
            else if (focused.objectName === "sidebarList")
                verify(findChild(focused.currentItem, "focusRing").visible, "the sidebar's current row marked")
            else if (focused.objectName.startsWith("articleRow_"))
                verify(focused.ListView.isCurrentItem && ring && ring.visible, "the list's current row marked")
            else
                verify(ring && ring.visible, focused.objectName + " shows its focus ring")
            if (focused.objectName === "settingsButton")
                Shots.save(win.contentItem, "library-focus-ring-" + data.tag)
        }
        compare(order, ["sidebarList", "selectionToggle", "searchField", "tidyExportButton",
                        "refreshInboxButton", "settingsButton", "articleRow_" + item("articleList").itemAtIndex(0).articleId,
                        "sidebarList"])
        // In the sidebar the arrows move and Return chooses.
        compare(library().filter, "全部")
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        compare(library().filter, "未读")
        verify(findChild(item("sidebarList").currentItem, "focusRing").visible)
        keyClick(Qt.Key_Up)
        keyClick(Qt.Key_Space)
        compare(library().filter, "全部")
    }

    // Arrow keys in the list keep the current row wholly visible, down and back up.
    function test_keyboardKeepsTheCurrentRowWhole() {
        openWindow(1100, 520)
        activate()
        LibraryFixture.setBinding(true, "")
        // Rows of different heights.
        for (let i = 1; i <= 60; ++i)
            LibraryFixture.addArticle({id: -i, title: "第 " + i + " 篇" + (i % 3 === 0 ? "：标题足够长，长到在这一栏里要折成两行才能放下，列表因此需要滚动好几屏，还要再长一些才够两行" : ""),
                                       digest: i % 2 === 0 ? "一段摘要，" + "很长的摘要文字".repeat(i % 4 === 0 ? 30 : 1) : "",
                                       account: "公众号", createdAt: "2024-05-01 10:00"})
        tryVerify(() => item("articleList").count === 60)
        const list = focusList()
        compare(list.currentIndex, 0)
        for (let step = 1; step < 24; ++step) {
            keyClick(Qt.Key_Down)
            compare(list.currentIndex, step)
            tryVerify(() => wholeInView(list, list.currentItem), 1000, "row " + step + " whole going down")
        }
        verify(list.contentY > list.originY, "the list scrolled")
        for (let step = 22; step >= 0; --step) {
            keyClick(Qt.Key_Up)
            tryVerify(() => wholeInView(list, list.currentItem), 1000, "row " + step + " whole going up")
        }
        // A held key: rows made on the way arrive before they are laid out.
        for (let step = 1; step < 60; ++step)
            keyClick(Qt.Key_Down)
        compare(list.currentIndex, 59)
        tryVerify(() => wholeInView(list, list.currentItem), 1000, "last row whole after a fast run")
        for (let step = 58; step >= 30; --step)
            keyClick(Qt.Key_Up)
        tryVerify(() => wholeInView(list, list.currentItem), 1000, "row 30 whole after a fast run up")
    }

    // The Delete key asks first: the current row, or in selection mode the selection. Escape
    // keeps everything and hands the keys back to the list; Return deletes.
    function test_deleteKey_data() {
        return [
            {tag: "current row", selection: false, title: "删除 1 篇文章？", left: [-1, -3], message: ""},
            {tag: "selection", selection: true, title: "删除 2 篇文章？", left: [-2], message: "已删除 2 篇"}
        ]
    }
    function test_deleteKey(data) {
        openWindow(1100, 700)
        activate()
        LibraryFixture.setBinding(true, "")
        for (const id of [-1, -2, -3])
            LibraryFixture.addArticle({id: id, title: "第 " + (-id) + " 篇", createdAt: "2024-05-01 10:00"})
        tryVerify(() => item("articleRow_-3") !== null)
        const list = focusList()
        list.currentIndex = indexOfRow(list, -2)
        if (data.selection) {
            library().enterSelection(-1)
            library().toggleSelection(-3)
        }
        keyClick(Qt.Key_Delete)
        // A dialog is no visual child: look it up in the screen state that holds it.
        const confirm = findChild(win.content.screenState, "deleteConfirmation")
        tryCompare(confirm, "opened", true)
        compare(confirm.header.text, data.title)
        Shots.save(win.contentItem, "library-delete-key-" + data.tag.replace(" ", "-"))
        keyClick(Qt.Key_Escape)
        tryCompare(confirm, "visible", false)
        verify(LibraryFixture.hasArticle(-1) && LibraryFixture.hasArticle(-2) && LibraryFixture.hasArticle(-3))
        tryVerify(() => list.activeFocus, 1000, "the list has the keys again")

        keyClick(Qt.Key_Delete)
        tryCompare(confirm, "opened", true)
        keyClick(Qt.Key_Return)
        tryCompare(confirm, "visible", false)
        tryVerify(() => [-1, -2, -3].filter(id => LibraryFixture.hasArticle(id)).join() === data.left.join())
        if (data.message.length > 0)
            tryCompare(LibraryFixture.appModel, "message", data.message)
        verify(!library().selectionMode)
    }

    // While a batch runs, the Delete key and the row menu's "删除" start nothing, as the selection
    // bar's disabled delete: no confirmation, and the one batch ends once.
    SignalSpy { id: busySpy; signalName: "batchBusyChanged" }
    function test_deleteStartsNothingWhileABatchRuns() {
        openWindow(1100, 700)
        activate()
        LibraryFixture.setBinding(true, "")
        LibraryFixture.addArticle({id: -1, title: "留下的文章", createdAt: "2024-05-09 10:00"})
        LibraryFixture.addArticles(-1000, 300, "批量")
        const batch = win.content.screenState.batch
        library().filter = "批量"
        tryCompare(library().articles, "count", 300)
        batch.toggleSelectionMode()
        batch.toggleSelectAll()
        library().filter = "全部"
        tryCompare(library().articles, "count", 301)
        busySpy.target = batch
        busySpy.clear()
        click(findChild(item("selectionBar"), "batchDeleteButton"))
        const confirm = findChild(win.content.screenState, "deleteConfirmation")
        tryCompare(confirm, "opened", true)
        mouseClick(findChild(confirm.footer, "deleteConfirmButton"))
        tryCompare(confirm, "visible", false)
        verify(batch.batchBusy)

        // On the selection, then, out of selection mode, on the current row and from its menu.
        const list = focusList()
        list.currentIndex = indexOfRow(list, -1)
        keyClick(Qt.Key_Delete)
        verify(!confirm.visible, "asked again while the batch deletes")
        batch.toggleSelectionMode()
        keyClick(Qt.Key_Delete)
        verify(!confirm.visible, "asked for the current row while the batch deletes")
        keyClick(Qt.Key_Menu)
        const menu = findChild(item("articleRow_-1"), "articleRowMenu")
        tryCompare(menu, "opened", true)
        const deleteItem = findChild(menu.contentItem, "deleteItem")
        verify(!deleteItem.enabled)
        Shots.save(win.contentItem, "library-row-menu-during-batch")
        mouseClick(deleteItem)
        verify(LibraryFixture.hasArticle(-1), "deleted from the row menu while the batch deletes")
        keyClick(Qt.Key_Escape)
        tryCompare(menu, "visible", false)
        verify(!confirm.visible)
        verify(batch.batchBusy, "the batch was still running")

        tryCompare(batch, "batchBusy", false, 20000)
        wait(200)
        compare(busySpy.count, 2)
        verify(!batch.batchBusy)
        compare(LibraryFixture.articleCount(), 1)
        verify(LibraryFixture.hasArticle(-1))
        compare(LibraryFixture.appModel.message, "已删除 300 篇")
        // Afterwards the key asks again.
        focusList()
        keyClick(Qt.Key_Delete)
        tryCompare(confirm, "opened", true)
        compare(confirm.header.text, "删除 1 篇文章？")
        keyClick(Qt.Key_Escape)
        tryCompare(confirm, "visible", false)
        verify(LibraryFixture.hasArticle(-1))
    }

    // The row's menu offers the swipe's actions: retry only where the swipe shows it; delete at
    // once, like the swipe. Right-click and the Menu key open it.
    function test_rowMenuOffersTheSwipeActions() {
        openWindow(1100, 700)
        activate()
        LibraryFixture.setBinding(true, "")
        LibraryFixture.addArticle({id: -1, title: "抓取好的文章", status: "ok", createdAt: "2024-05-02 10:00"})
        LibraryFixture.addArticle({id: -2, title: "", status: "failed", createdAt: "2024-05-01 10:00"})
        tryVerify(() => item("articleRow_-2") !== null)
        const failed = item("articleRow_-2")
        click(failed, Qt.RightButton)
        const failedMenu = findChild(failed, "articleRowMenu")
        tryCompare(failedMenu, "opened", true)
        verify(findChild(failedMenu.contentItem, "deleteItem").visible)
        verify(findChild(failedMenu.contentItem, "retryItem").visible)
        const at = failedMenu.contentItem.mapToItem(null, 0, 0)
        verify(at.x >= 0 && at.x + failedMenu.contentItem.width <= win.width, "inside the window")
        Shots.save(win.contentItem, "library-row-menu-failed")
        click(findChild(failedMenu.contentItem, "retryItem"))
        tryCompare(LibraryFixture, "fetches", 1)
        verify(LibraryFixture.hasArticle(-2))

        const list = focusList()
        list.currentIndex = indexOfRow(list, -1)
        keyClick(Qt.Key_Menu)
        const okMenu = findChild(item("articleRow_-1"), "articleRowMenu")
        tryCompare(okMenu, "opened", true)
        verify(!findChild(okMenu.contentItem, "retryItem").visible)
        // Down to "删除" and Return, all from the keyboard.
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        compare(okMenu.currentIndex, 1)
        keyClick(Qt.Key_Return)
        tryVerify(() => !LibraryFixture.hasArticle(-1))
        verify(LibraryFixture.hasArticle(-2))
        compare(LibraryFixture.fetches, 1)
    }

    function test_screens_data() {
        return [
            {tag: "light regular", appearance: "light", width: 1100},
            {tag: "dark regular", appearance: "dark", width: 1100},
            {tag: "dark compact", appearance: "dark", width: 420}
        ]
    }

    function test_screens(data) {
        VarnetteApp.appearance = data.appearance
        openWindow(data.width, 760)
        showcase()
        LibraryFixture.setEndpoint("unreachable")
        LibraryFixture.setBinding(false, "K7Q2M9")
        LibraryFixture.appModel.pasteDetected = true
        tryVerify(() => item("articleRow_-5") !== null)
        compare(win.color, Theme.background)
        verify(Theme.dark === (data.appearance === "dark"))
        waitForRendering(win.contentItem)
        Shots.save(win.contentItem, "library-" + data.tag.replace(" ", "-"))
        if (data.width > 700) {
            // The row's swipe actions and menu in this appearance.
            const row = item("articleRow_-5")
            swipeOpen(row)
            Shots.save(win.contentItem, "library-" + data.tag.replace(" ", "-") + "-swiped")
            row.swipe.close()
            click(item("articleRow_-1"), Qt.RightButton)
            tryVerify(() => findChild(item("articleRow_-1"), "enterSelectionItem").visible)
            Shots.save(win.contentItem, "library-" + data.tag.replace(" ", "-") + "-menu")
        }
    }
}
