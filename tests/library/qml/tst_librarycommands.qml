import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Varnette
import VarnetteTest

TestCase {
    id: testCase
    name: "LibraryCommands"
    when: windowShown

    // Like the app: the column is made by a stack, before it is in a window, and the capsule
    // belongs to the window.
    Component {
        id: hostComponent
        ThemedWindow {
            id: host
            property alias layer: commandLayer
            property alias capsule: windowCapsule
            property alias screen: screenState
            width: 900
            height: 640
            visible: true
            StackView {
                anchors.fill: parent
                initialItem: Page {
                    background: Rectangle { color: Theme.groupedBackground }
                    header: ToolBar {
                        background: Rectangle { color: Theme.background }
                        RowLayout {
                            anchors.fill: parent
                            RowLayout { id: leading }
                            Label {
                                Layout.fillWidth: true
                                text: commandLayer.selectionMode ? "已选 " + commandLayer.batch.selectedCount + " 篇" : "文章知识库"
                                color: Theme.text
                                font.pixelSize: Theme.title3
                                font.bold: true
                            }
                            RowLayout { id: trailing }
                        }
                    }
                    LibraryCommandLayer {
                        id: commandLayer
                        anchors.fill: parent
                        screen: screenState
                        toolbarLeading: leading
                        toolbarTrailing: trailing
                    }
                }
            }
            // The screen's state, outside the stacked column as in the app.
            LibraryScreenState {
                id: screenState
                appModel: CommandsFixture.appModel
                store: CommandsFixture.store
                Component.onCompleted: CommandsFixture.attach(batch)
            }
            MessageCapsule {
                id: windowCapsule
                appModel: CommandsFixture.appModel
                raised: commandLayer.selectionMode
            }
        }
    }

    function makeHost() {
        CommandsFixture.reset()
        const host = createTemporaryObject(hostComponent, testCase)
        verify(host)
        waitForRendering(host.contentItem)
        return host
    }

    function child(host, name) {
        const found = findChild(host.layer, name) || findChild(host.screen, name)
        verify(found, name)
        return found
    }

    // Distance from the capsule's bottom edge to the window's bottom edge.
    function bottomGap(host, item) {
        return host.height - item.mapToItem(null, 0, item.height).y
    }

    function cleanup() {
        VarnetteApp.appearance = "light"
    }

    function test_capsuleOffsetsAndTap() {
        const host = makeHost()
        const capsule = host.capsule
        verify(!capsule.visible)
        CommandsFixture.flash("剪贴板导入：新增 2 篇（本地抓取）")
        tryCompare(capsule, "visible", true)
        compare(findChild(capsule, "messageText").text, "剪贴板导入：新增 2 篇（本地抓取）")
        tryVerify(() => Math.abs(bottomGap(host, capsule) - 96) < 0.5, 2000, "96 from the bottom")
        Shots.save(host.contentItem, "commands-capsule")

        host.layer.batch.toggleSelectionMode()
        verify(host.layer.selectionMode)
        tryVerify(() => Math.abs(bottomGap(host, capsule) - 158) < 0.5, 2000, "158 in selection mode")
        const bar = child(host, "selectionBar")
        tryCompare(bar, "opacity", 1)
        // The bar sits below the raised capsule, not under it.
        verify(bar.mapToItem(null, 0, 0).y > capsule.mapToItem(null, 0, capsule.height).y)
        Shots.save(host.contentItem, "commands-capsule-selection")

        // A tap clears the message at once, well within its 3.5 s.
        mouseClick(capsule)
        compare(CommandsFixture.appModel.message, undefined)
        verify(!capsule.visible)
    }

    // Buttons of item and below whose scene rectangle lies (partly) inside bounds.
    function buttonsWithin(item, bounds, out) {
        if (!item.visible)
            return out
        if (item.pressed !== undefined && item.clicked !== undefined && item.width > 0) {
            const p = item.mapToItem(null, 0, 0)
            if (p.y + item.height > bounds.y && p.y < bounds.y + bounds.height)
                out.push(item)
        }
        for (let i = 0; i < item.children.length; ++i)
            buttonsWithin(item.children[i], bounds, out)
        return out
    }

    // Over an open sheet the capsule is centred on the sheet and covers none of its buttons: below
    // it when there is room, else over its title line.
    function test_capsuleOverAnOpenSheet_data() {
        return [
            { tag: "room below", width: 900, height: 900, appearance: "light", below: true },
            { tag: "tall sheet", width: 900, height: 640, appearance: "dark", below: false },
            { tag: "tall sheet light", width: 900, height: 640, appearance: "light", below: false },
            { tag: "compact", width: 420, height: 700, appearance: "dark", below: false },
            // A message already showing when a dialog opens moves with it into place.
            { tag: "message first", width: 900, height: 900, appearance: "light", below: true, flashFirst: true,
              sheet: "deleteConfirmation" }
        ]
    }
    function test_capsuleOverAnOpenSheet(data) {
        VarnetteApp.appearance = data.appearance
        const host = makeHost()
        host.width = data.width
        host.height = data.height
        if (data.flashFirst)
            CommandsFixture.flash("生成 PDF 失败：页面载入失败")
        if (data.sheet === "deleteConfirmation")
            host.screen.confirmDelete()
        else
            child(host, "settingsButton").clicked()
        const sheet = child(host, data.sheet || "settingsSheet")
        tryCompare(sheet, "opened", true)
        if (!data.flashFirst)
            CommandsFixture.flash("生成 PDF 失败：页面载入失败")
        const capsule = host.capsule
        tryCompare(capsule, "visible", true)
        // The sheet is shown in the window's overlay, the capsule above it.
        compare(capsule.parent, sheet.contentItem.parent.parent)
        verify(capsule.z > sheet.z)
        wait(50)
        const popup = sheet.contentItem.parent
        const s = popup.mapToItem(null, 0, 0)
        const c = capsule.mapToItem(null, 0, 0)
        verify(Math.abs((c.x + capsule.width / 2) - (s.x + popup.width / 2)) <= 1,
               "centred on the sheet: " + c.x + " " + s.x)
        if (data.below)
            verify(c.y >= s.y + popup.height, "below the sheet")
        const rect = Qt.rect(c.x, c.y, capsule.width, capsule.height)
        for (const button of buttonsWithin(popup, Qt.rect(s.x, s.y, popup.width, popup.height), [])) {
            const b = button.mapToItem(null, 0, 0)
            const clear = b.x >= rect.x + rect.width || b.x + button.width <= rect.x
                          || b.y >= rect.y + rect.height || b.y + button.height <= rect.y
            verify(clear, "covers " + (button.objectName || button.text))
        }
        Shots.save(host.contentItem, "commands-capsule-over-sheet-" + data.tag.replace(/ /g, "-") + "-" + data.appearance)
        sheet.close()
        tryCompare(sheet, "visible", false)
    }

    function test_refreshButtonSpinsAndIsDisabledWhileRefreshing() {
        const host = makeHost()
        const refresh = child(host, "refreshInboxButton")
        const spinner = child(host, "refreshSpinner")
        const tidy = child(host, "tidyExportButton")
        compare(refresh.Accessible.name, "同步收件箱")
        verify(refresh.enabled)
        verify(!spinner.visible)

        CommandsFixture.setRefreshing(true)
        verify(!refresh.enabled)
        verify(spinner.visible && spinner.running)
        verify(tidy.enabled)
        wait(300) // the indicator fades in
        Shots.save(host.contentItem, "commands-toolbar-refreshing")
        CommandsFixture.setSyncing(true)
        verify(!tidy.enabled)

        CommandsFixture.setRefreshing(false)
        CommandsFixture.setSyncing(false)
        verify(refresh.enabled && tidy.enabled)
        verify(!spinner.visible)
    }

    function test_selectionBarAndDelete() {
        const host = makeHost()
        CommandsFixture.addArticle(-1, "第一篇")
        CommandsFixture.addArticle(-2, "第二篇")
        CommandsFixture.addArticle(-3, "第三篇")
        const toggle = child(host, "selectionToggle")
        compare(toggle.text, "选择")
        mouseClick(toggle)
        compare(toggle.text, "完成")
        const count = child(host, "selectionCount")
        const exportButton = child(host, "batchExportButton")
        const deleteButton = child(host, "batchDeleteButton")
        const selectAll = child(host, "selectAllButton")
        compare(count.text, "0")
        verify(!exportButton.enabled && !deleteButton.enabled)
        verify(selectAll.enabled)
        compare(selectAll.Accessible.name, "全选")

        CommandsFixture.select([-1, -2])
        compare(count.text, "2")
        verify(exportButton.enabled && deleteButton.enabled)
        tryCompare(child(host, "selectionBar"), "opacity", 1)
        Shots.save(host.contentItem, "commands-selection-bar")

        mouseClick(deleteButton)
        const confirm = child(host, "deleteConfirmation")
        tryCompare(confirm, "opened", true)
        compare(confirm.header.text, "删除 2 篇文章？")
        const confirmButton = findChild(confirm.footer, "deleteConfirmButton")
        compare(confirmButton.text, "删除 2 篇")
        compare(findChild(confirm.footer, "deleteCancelButton").text, "取消")
        Shots.save(host.contentItem, "commands-delete-confirmation")
        mouseClick(confirmButton)
        tryCompare(CommandsFixture.appModel, "message", "已删除 2 篇")
        compare(CommandsFixture.articleCount(), 1)
        verify(!host.layer.selectionMode)
        compare(toggle.text, "选择")
    }

    function test_fourDigitCountStaysClearOfTheDivider() {
        const host = makeHost()
        host.layer.batch.toggleSelectionMode()
        const many = []
        for (let id = -5000; id > -6000; --id)
            many.push(id)
        CommandsFixture.select(many)
        const count = child(host, "selectionCount")
        compare(count.text, "1000")
        tryCompare(child(host, "selectionBar"), "opacity", 1)
        waitForRendering(host.contentItem)
        const divider = child(host, "selectionDivider")
        const textRight = count.mapToItem(null, (count.width + count.contentWidth) / 2, 0).x
        verify(textRight <= divider.mapToItem(null, 0, 0).x - 6, textRight + " clear of the divider")
        Shots.save(host.contentItem, "commands-selection-bar-1000")
    }

    function test_shareSheetOpensForTemporaryFilesAndClosingClearsTheBox() {
        const host = makeHost()
        CommandsFixture.addArticle(-1, "分享一")
        CommandsFixture.addArticle(-2, "分享二")
        host.layer.batch.toggleSelectionMode()
        CommandsFixture.select([-1, -2])
        tryCompare(child(host, "selectionBar"), "opacity", 1)
        mouseClick(child(host, "batchExportButton"))
        const sheet = child(host, "shareSheet")
        tryCompare(sheet, "opened", true, 5000)
        compare(CommandsFixture.appModel.message, "共 2 篇可导出，请从分享面板保存")
        compare(sheet.items.length, 2)
        verify(String(sheet.items[0]).indexOf("-002-") >= 0, String(sheet.items[0])) // ascending ids
        verify(host.layer.batch.hasShareBox)
        verify(!host.layer.selectionMode)
        Shots.save(host.contentItem, "commands-share-sheet")

        sheet.close()
        tryCompare(host.layer.batch, "hasShareBox", false)
    }

    // Tab through a long share sheet: every focused row button is scrolled wholly into view.
    function test_shareSheetKeepsTheFocusedButtonInView() {
        const host = makeHost()
        const ids = []
        for (let id = -1; id >= -8; --id) {
            CommandsFixture.addArticle(id, "分享 " + (-id))
            ids.push(id)
        }
        host.layer.batch.toggleSelectionMode()
        CommandsFixture.select(ids)
        tryCompare(child(host, "selectionBar"), "opacity", 1)
        mouseClick(child(host, "batchExportButton"))
        const sheet = child(host, "shareSheet")
        tryCompare(sheet, "opened", true, 5000)
        host.requestActivate()
        tryVerify(() => host.active)
        const rows = findChild(sheet.contentItem, "shareRows")
        verify(rows.contentHeight > rows.height + 50, "the rows scroll")
        let seen = 0
        for (let i = 0; i < 40 && !rows.atYEnd; ++i) {
            keyClick(Qt.Key_Tab)
            const focused = host.activeFocusItem
            let inRows = false
            for (let p = focused ? focused.parent : null; p; p = p.parent) {
                if (p === rows.contentItem) {
                    inRows = true
                    break
                }
            }
            if (!inRows)
                continue
            ++seen
            const top = focused.mapToItem(rows, 0, 0).y
            verify(top >= -0.5 && top + focused.height <= rows.height + 0.5,
                   focused.text + " wholly in view at " + top)
        }
        verify(seen > 3, "Tab went through the rows")
        verify(rows.atYEnd, "Tab reached the last rows")
        sheet.close()
        tryCompare(host.layer.batch, "hasShareBox", false)
    }

    function test_darkShots() {
        VarnetteApp.appearance = "dark"
        const host = makeHost()
        CommandsFixture.addArticle(-1, "深色")
        host.layer.batch.toggleSelectionMode()
        CommandsFixture.select([-1])
        CommandsFixture.flash("已导出 1 篇到 Obsidian")
        tryCompare(child(host, "selectionBar"), "opacity", 1)
        tryCompare(host.capsule, "visible", true)
        Shots.save(host.contentItem, "commands-dark-selection")
        verify(Theme.dark)
    }

    Component {
        id: mainComponent
        Main { }
    }

    // The real window: the toolbar switch, row taps that select, the bar and the capsule above it.
    function test_realWindowSelectionBarAndCapsule() {
        LibraryFixture.reset()
        const win = createTemporaryObject(mainComponent, testCase, {width: 1000, height: 680})
        verify(win)
        win.content.store = LibraryFixture.store
        win.content.appModel = LibraryFixture.appModel
        LibraryFixture.setBinding(true, "")
        LibraryFixture.addArticle({id: -1, title: "向量数据库入门", category: "科技", createdAt: "2024-05-08 21:14", status: "ok"})
        LibraryFixture.addArticle({id: -2, title: "城市与河流：周末读书笔记", category: "读书", createdAt: "2024-05-07 09:30", status: "ok"})
        LibraryFixture.addArticle({id: -3, title: "一次线上故障的复盘", category: "科技", createdAt: "2024-05-05 08:45", status: "ok"})
        tryVerify(() => findChild(win.contentItem, "articleRow_-3") !== null)
        const toggle = findChild(win.contentItem, "selectionToggle")
        verify(toggle)
        tryVerify(() => toggle.visible && toggle.width > 0)
        waitForRendering(win.contentItem)
        mouseClick(toggle)
        compare(toggle.text, "完成")
        for (const id of [-1, -3]) {
            const row = findChild(win.contentItem, "articleRow_" + id)
            mouseClick(row, row.width / 2, row.height / 2)
        }
        const bar = findChild(win.contentItem, "selectionBar")
        tryCompare(bar, "opacity", 1)
        compare(findChild(bar, "selectionCount").text, "2")
        compare(findChild(win.contentItem, "libraryTitle").text, "已选 2 篇")
        LibraryFixture.appModel.flash("已导出 2 篇到 Obsidian")
        const capsule = findChild(win.contentItem.parent, "messageCapsule")
        verify(capsule)
        tryVerify(() => capsule.visible && Math.abs(bottomGap(win, capsule) - 158) < 0.5)
        // Over the bar, in the column beside the sidebar.
        const centreOf = item => item.mapToItem(null, item.width / 2, 0).x
        verify(Math.abs(centreOf(capsule) - centreOf(bar)) <= 1, centreOf(capsule) + " / " + centreOf(bar))
        Shots.save(win.contentItem, "commands-window-selection")

        // Select all, then "完成": nothing stays selected.
        mouseClick(findChild(bar, "selectAllButton"))
        compare(findChild(bar, "selectionCount").text, "3")
        mouseClick(toggle)
        compare(win.content.controller.selectedCount, 0)
        tryVerify(() => Math.abs(bottomGap(win, capsule) - 96) < 0.5)
    }
}
