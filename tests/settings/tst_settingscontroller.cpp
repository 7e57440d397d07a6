// The settings sheet's rules without a window: vault grant, export of all articles, clipboard
// import, the binding section's states and start-up refresh, and the resync confirmation.
#include "app/AppModel.h"
#include "core/Store.h"
#include "export/Exporters.h"
#include "export/VaultBookmark.h"
#include "harness/MockCloudFunction.h"
#include "inbox/CloudKitInbox.h"
#include "settings/SettingsController.h"
#include "platform/SettingsStore.h"
#include "support/FakePasteboard.h"
#include "support/InboxTestEnv.h"
#include "support/StdoutCapture.h"
#include "support/TestMain.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {
// Parallel tests of one session share its settings file; the vault key here is this test's own.
const bool privateSettings = [] {
    // A static directory lives until the process exits; a local one would be deleted when the
    // lambda returns, and HOME and XDG_CONFIG_HOME would point at a removed path.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    // The value is never read. Assigning it to a namespace-scope constant makes the lambda run
    // during static initialisation, before main() and before any settings are opened.
    return true;
}();

using Lines = QStringList;
} // namespace

// init() gives each test function a fresh in-memory Store, AppModel, fake pasteboard and
// SettingsController, with the vault bookmark saved for a new temporary folder. cleanup() releases
// them in the reverse order, so no test sees another's articles, clipboard or grant.
class TestSettingsController : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_vault;
    // Articles come in only through add() or a test's own calls. The controller's article count
    // and export list are read from this store.
    std::unique_ptr<Store> m_store;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<SettingsController> m_controller;
    // Installed as the general pasteboard in init() and removed in cleanup(). Tests set and read
    // its content directly instead of using the system clipboard.
    FakePasteboard m_pasteboard;
    // Set up first in init() and torn down last in cleanup(), around everything else.
    InboxTestEnv m_env;

    // The URL and title are built from -id, so id -3 gives a URL ending in /s/3 and the title 文章3.
    // Passing body false leaves the HTML content unset, which export counts as an article without
    // a body. The returned pointer lets a test remove that article later.
    StoredArticle *add(qint64 id, bool body = true)
    {
        auto *a = new StoredArticle(id, QStringLiteral("https://mp.weixin.qq.com/s/%1").arg(-id));
        a->setTitle(QStringLiteral("文章%1").arg(-id));
        if (body)
            a->setHtmlContent(QStringLiteral("<p>正文 %1</p>").arg(-id));
        m_store->insert(a);
        return a;
    }

    // Only regular *.md files are listed, sorted by name. Folders made to block a file name are
    // not counted, and comparisons with a fixed list do not depend on directory order.
    QStringList files() const
    {
        return QDir(m_vault->path()).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    }

    // Returns the raw bytes stored under the vault key, or nullopt when nothing is saved. A failed
    // grant is checked against the value read before it.
    std::optional<QByteArray> storedBookmark() const { return SettingsStore::standard().data(VaultBookmark::settingsKey); }

    // The model and store must already exist, because the controller is handed both right away.
    // Tests that change stored settings call this again so they check a controller created after
    // the change.
    void newController()
    {
        m_controller = std::make_unique<SettingsController>();
        m_controller->setModel(m_model.get());
        m_controller->setContext(m_store.get());
    }

private slots:
    void init()
    {
        m_env.setUp();
        m_vault = std::make_unique<QTemporaryDir>();
        // The check passes only when save() returns something that converts to false. Each test
        // therefore starts with a granted, writable vault in a fresh temporary folder.
        QVERIFY(!VaultBookmark::save(m_vault->path()));
        m_store = std::make_unique<Store>();
        // The in-memory path keeps every article off the disk, so each test starts with an empty
        // store.
        QVERIFY(m_store->open(Store::inMemoryPath).ok());
        m_model = std::make_unique<AppModel>();
        // Assigning a fresh FakePasteboard clears any content left by the previous data row before
        // it is installed again.
        m_pasteboard = FakePasteboard();
        Pasteboard::setGeneral(&m_pasteboard);
        // The controller is made last because it needs the model and the store.
        newController();
    }
    void cleanup()
    {
        // The controller goes first because it holds the model and store. Resetting those earlier
        // would leave it pointing at freed objects.
        m_controller.reset();
        m_model.reset();
        m_store.reset();
        Pasteboard::setGeneral(nullptr);
        // Removes the grant saved in init(), so the shared settings file never carries a vault
        // into the next test.
        SettingsStore::standard().remove(VaultBookmark::settingsKey);
        m_env.tearDown();
    }

    // ---- Export of all articles ----

    void exportAll_data()
    {
        QTest::addColumn<int>("bodies"); // articles with a body, ids -1, -2, …
        QTest::addColumn<int>("empty"); // articles without a body after them
        QTest::addColumn<int>("blocked"); // of the bodies, the last ones whose file name is taken by a folder
        QTest::addColumn<QString>("result");

        QTest::newRow("five written") << 5 << 0 << 0 << QStringLiteral("导出完成：成功 5，失败 0");
        // Two bodies, one bodyless article and one blocked: article -1 is written, article -2
        // fails on the folder that takes its name, and article -3 has no body. That gives 1
        // success, 1 failure and 1 without a body.
        QTest::newRow("one of each") << 2 << 1 << 1 << QStringLiteral("导出完成：成功 1，失败 1，无正文 1");
        QTest::newRow("nothing has a body") << 0 << 2 << 0 << QStringLiteral("导出完成：成功 0，失败 0，无正文 2");
    }
    void exportAll()
    {
        QFETCH(int, bodies);
        QFETCH(int, empty);
        QFETCH(int, blocked);
        QFETCH(QString, result);
        // Articles with a body get ids -1 down to -bodies.
        for (int i = 1; i <= bodies; ++i)
            add(-i);
        // Bodyless ids continue after them: with bodies 2 and empty 1, the one bodyless article is
        // -3.
        for (int i = 1; i <= empty; ++i)
            add(-bodies - i, false);
        // This blocks the last blocked bodies. With bodies 2 and blocked 1, i runs only over 2: a
        // folder takes article -2's file name, so writing it fails. The title argument matches
        // what add() gave that article.
        for (int i = bodies - blocked + 1; i <= bodies; ++i)
            QVERIFY(QDir(m_vault->path()).mkdir(Exporters::fileName(-i, QStringLiteral("文章%1").arg(i))));
        // The button counts every stored article, bodyless ones included, and so does the progress
        // below.
        const int n = bodies + empty;
        QCOMPARE(m_controller->exportButtonText(), QStringLiteral("全部导出到 Obsidian（%1 篇）").arg(n));

        // These lambdas record each emitted value in order, so the full sequence can be compared
        // and not just the final state.
        QStringList infos;
        QList<double> progress;
        QStringList buttonTexts;
        connect(m_controller.get(), &SettingsController::exportInfoChanged, this,
                [&] { infos << m_controller->exportInfo(); });
        connect(m_controller.get(), &SettingsController::exportProgressChanged, this,
                [&] { progress << m_controller->exportProgress(); });
        connect(m_controller.get(), &SettingsController::exportButtonTextChanged, this,
                [&] { buttonTexts << m_controller->exportButtonText(); });
        QSignalSpy exporting(m_controller.get(), &SettingsController::exportingChanged);
        QSignalSpy enabled(m_controller.get(), &SettingsController::exportEnabledChanged);
        // exportAll() returns before the run ends. The QTRY macros spin the event loop until it
        // finishes.
        m_controller->exportAll();
        QTRY_COMPARE(exporting.size(), 2); // on, then off again
        // Export is disabled while running and enabled again afterwards: two changes.
        QCOMPARE(enabled.size(), 2);

        // Expected info lines are a preparing line, one line per article, then an empty string
        // when done. For n = 3 that is the preparing line, 1/3, 2/3, 3/3, "", with progress 1/3,
        // 2/3, 1.0. With no bodies and two bodyless articles, progress is still 0.5, 1.0.
        QStringList expectedInfos{QStringLiteral("准备中…")};
        QList<double> expectedProgress;
        for (int i = 1; i <= n; ++i) {
            expectedInfos << QStringLiteral("导出 %1/%2…").arg(i).arg(n);
            expectedProgress << double(i) / n;
        }
        expectedInfos << QString();
        QCOMPARE(infos, expectedInfos);
        QCOMPARE(progress, expectedProgress);
        // While it runs the button reads the progress line, then its count again.
        QCOMPARE(buttonTexts.mid(0, expectedInfos.size() - 1), expectedInfos.mid(0, expectedInfos.size() - 1));
        QCOMPARE(buttonTexts.last(), QStringLiteral("全部导出到 Obsidian（%1 篇）").arg(n));
        QCOMPARE(m_controller->exportResult(), result);
        // Only unblocked bodies become files: in the one-of-each row, 2 − 1 = 1.
        QCOMPARE(files().size(), bodies - blocked);
        QVERIFY(m_controller->exportEnabled());
    }

    void exportWithoutUsableVault_data()
    {
        QTest::addColumn<bool>("folderRemoved"); // else: no folder was ever chosen
        QTest::newRow("never chosen") << false;
        QTest::newRow("folder gone since the grant") << true;
    }
    void exportWithoutUsableVault()
    {
        QFETCH(bool, folderRemoved);
        // Deleting the folder leaves a bookmark that points at a path that no longer exists. The
        // other row removes the bookmark itself.
        if (folderRemoved)
            QVERIFY(m_vault->remove());
        else
            SettingsStore::standard().remove(VaultBookmark::settingsKey);
        add(-1);
        m_controller->exportAll();
        // The refusal may still be reported asynchronously, so the loop is spun until exporting
        // ends.
        QTRY_VERIFY(!m_controller->exporting());
        QCOMPARE(m_controller->exportResult(), QStringLiteral("尚未选择可用的 vault 文件夹，请先在上方选择并授权"));
        QCOMPARE(m_controller->exportInfo(), QString());
        // A refused run never starts, so no progress line or fraction is left behind.
        QCOMPARE(m_controller->exportProgress(), 0.0);
        if (!folderRemoved)
            QVERIFY(files().isEmpty());
    }

    // Count and enabled state change with the store's own insert and remove, with no call on the
    // controller in between.
    void exportButtonFollowsTheStore()
    {
        QCOMPARE(m_controller->exportButtonText(), QStringLiteral("全部导出到 Obsidian（0 篇）"));
        QVERIFY(!m_controller->exportEnabled());
        StoredArticle *a = add(-1);
        QCOMPARE(m_controller->exportButtonText(), QStringLiteral("全部导出到 Obsidian（1 篇）"));
        QVERIFY(m_controller->exportEnabled());
        m_store->remove(a);
        QCOMPARE(m_controller->articleCount(), 0);
        QVERIFY(!m_controller->exportEnabled());
    }

    // The run works from the list taken at the start: an article deleted meanwhile has no body
    // left, one added meanwhile waits for the next run.
    void exportKeepsItsSnapshot()
    {
        for (int i = 1; i <= 3; ++i)
            add(-i);
        m_controller->exportAll();
        // exporting() is still true right after the call, so the store changes below happen during
        // the run.
        QVERIFY(m_controller->exporting());
        // Article -3 is still in the run's list but has no body left, so it counts as one without
        // a body.
        m_store->remove(m_store->article(-3));
        // Article -4 was not in the list taken at the start and is not written.
        add(-4);
        QTRY_VERIFY(!m_controller->exporting());
        QCOMPARE(m_controller->exportResult(), QStringLiteral("导出完成：成功 2，失败 0，无正文 1"));
        QCOMPARE(files(), (QStringList{Exporters::fileName(-1, QStringLiteral("文章1")),
                                       Exporters::fileName(-2, QStringLiteral("文章2"))}));
        // After the run the count is the store's: 3 added, minus -3, plus -4, gives 3.
        QCOMPARE(m_controller->exportButtonText(), QStringLiteral("全部导出到 Obsidian（3 篇）"));
    }

    // Closing the sheet ends the controller, not the work: every file is still written.
    void exportFinishesAfterTheSheetCloses()
    {
        for (int i = 1; i <= 3; ++i)
            add(-i);
        m_controller->exportAll();
        QVERIFY(m_controller->exporting());
        // The controller is destroyed while exporting() is still true. QTRY then waits on the
        // vault folder alone.
        m_controller.reset();
        QTRY_COMPARE(files().size(), 3);
    }

    // ---- Vault grant ----

    void grant_data()
    {
        QTest::addColumn<QString>("pick"); // "vault": a fresh folder; "file": a regular file
        QTest::addColumn<QString>("error");
        QTest::newRow("writable folder") << QStringLiteral("vault") << QString();
        QTest::newRow("regular file") << QStringLiteral("file") << QStringLiteral("所选位置不是文件夹，请重新选择");
        // A path starting with '/' is turned into a local-file URL in grant(). This path does not
        // exist.
        QTest::newRow("missing path") << QStringLiteral("/nonexistent/vault")
                                      << QStringLiteral("所选位置不是文件夹，请重新选择");
        // Refused even for root: no file can be created there.
        QTest::newRow("folder without write access")
            << QStringLiteral("/proc") << QStringLiteral("该文件夹不允许写入：请确认你对它有写入权限，或改选其他可写的库");
        // Not a file URL, so it has no local path and is refused like a non-folder.
        QTest::newRow("not a local file") << QStringLiteral("https://example.com/vault")
                                          << QStringLiteral("所选位置不是文件夹，请重新选择");
    }
    void grant()
    {
        QFETCH(QString, pick);
        QFETCH(QString, error);
        // One temporary parent holds both the fresh vault folder and the regular file. Both are
        // removed when the test ends.
        QTemporaryDir picked;
        QVERIFY(QDir(picked.path()).mkdir(QStringLiteral("我的库")));
        QUrl url;
        if (pick == QLatin1String("vault"))
            url = QUrl::fromLocalFile(picked.filePath(QStringLiteral("我的库")));
        else if (pick == QLatin1String("file")) {
            QFile f(picked.filePath(QStringLiteral("a.md")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            url = QUrl::fromLocalFile(f.fileName());
        } else if (pick.startsWith(u'/'))
            url = QUrl::fromLocalFile(pick);
        else
            url = QUrl(pick);
        // The name comes from the folder granted in init(). A failed grant must leave it
        // unchanged.
        const QString earlierName = QFileInfo(m_vault->path()).fileName();
        QCOMPARE(m_controller->vaultName(), earlierName);
        const std::optional<QByteArray> before = storedBookmark();

        // Picking is flagged as soon as the picker opens. handlePickedFolder() clears that flag at
        // once, while the folder check itself runs asynchronously and is tracked by vaultBusy.
        m_controller->pickFolder();
        QVERIFY(m_controller->pickingFolder());
        QSignalSpy busy(m_controller.get(), &SettingsController::vaultBusyChanged);
        m_controller->handlePickedFolder(url);
        QVERIFY(!m_controller->pickingFolder());
        QTRY_VERIFY(!m_controller->vaultBusy());
        QCOMPARE(busy.size(), 2); // set for the check, cleared after it

        if (error.isEmpty()) {
            QCOMPARE(m_controller->vaultSuccess(), QStringLiteral("文件夹已授权，可以导出"));
            QCOMPARE(m_controller->vaultError(), QString());
            QCOMPARE(m_controller->vaultName(), QStringLiteral("我的库"));
            QCOMPARE(m_controller->folderButtonText(), QStringLiteral("vault：我的库"));
            // The stored bookmark resolves to the canonical path, not the URL's spelling, so the
            // two are compared in canonical form.
            QCOMPARE(VaultBookmark::resolve(), std::optional<QString>(QFileInfo(url.toLocalFile()).canonicalFilePath()));
            QVERIFY(QDir(url.toLocalFile()).entryList(QDir::Files | QDir::Hidden).isEmpty()); // no probe left
            // Opening the picker again takes the green line away.
            m_controller->pickFolder();
            QCOMPARE(m_controller->vaultSuccess(), QString());
        } else {
            QCOMPARE(m_controller->vaultError(), error);
            QCOMPARE(m_controller->vaultSuccess(), QString());
            // On any refusal the earlier vault stays in place: same name and unchanged bookmark
            // bytes.
            QCOMPARE(m_controller->vaultName(), earlierName);
            QCOMPARE(storedBookmark(), before);
        }
    }

    void cancellingThePickerLeavesBothLinesEmpty()
    {
        // An unwritable folder puts a red error line in place first, so the cancel can be seen to
        // clear it.
        m_controller->handlePickedFolder(QUrl::fromLocalFile(QStringLiteral("/proc")));
        QTRY_VERIFY(!m_controller->vaultError().isEmpty());
        const QString name = m_controller->vaultName();
        m_controller->pickFolder();
        m_controller->cancelPicking();
        QVERIFY(!m_controller->pickingFolder());
        QCOMPARE(m_controller->vaultError(), QString());
        QCOMPARE(m_controller->vaultSuccess(), QString());
        QCOMPARE(m_controller->vaultName(), name);
    }

    // With no bookmark stored, a newly made controller has no vault name. Both the button and its
    // accessible name fall back to the choose-folder prompt.
    void noVaultNamesNothing()
    {
        SettingsStore::standard().remove(VaultBookmark::settingsKey);
        newController();
        QCOMPARE(m_controller->vaultName(), QString());
        QCOMPARE(m_controller->folderButtonText(), QStringLiteral("选择 Obsidian vault 文件夹"));
        QCOMPARE(m_controller->folderAccessibleName(), QStringLiteral("选择 Obsidian vault 文件夹"));
    }

    void grantFinishesAfterTheSheetCloses()
    {
        QTemporaryDir picked;
        // The controller is destroyed before the folder check can finish. The bookmark is still
        // saved afterwards.
        m_controller->handlePickedFolder(QUrl::fromLocalFile(picked.path()));
        m_controller.reset();
        QTRY_COMPARE(VaultBookmark::resolve(), std::optional<QString>(QFileInfo(picked.path()).canonicalFilePath()));
    }

    // ---- Clipboard import ----

    void clipboardImport_data()
    {
        // An optional value separates having no clipboard content from an empty string. Both rows
        // expect the same empty-clipboard message.
        QTest::addColumn<std::optional<QString>>("clipboard");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("imports");
        QTest::newRow("no clipboard") << std::optional<QString>() << QStringLiteral("剪贴板是空的") << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << QStringLiteral("剪贴板是空的") << false;
        QTest::newRow("only words") << std::optional<QString>(QStringLiteral("今天 读 什么 www.example.com"))
                                    << QStringLiteral("剪贴板里没有链接") << false;
        // The link is stored already, so nothing is fetched and the count is 0.
        QTest::newRow("a stored link") << std::optional<QString>(QStringLiteral("看看 https://mp.weixin.qq.com/s/1, 好文"))
                                       << QStringLiteral("剪贴板导入：新增 0 篇（本地抓取）") << true;
    }
    void clipboardImport()
    {
        QFETCH(std::optional<QString>, clipboard);
        QFETCH(QString, message);
        QFETCH(bool, imports);
        // Stores the link ending in /s/1, the one the stored-link row pastes, so that row imports
        // nothing new.
        add(-1);
        m_pasteboard.content = clipboard;
        QSignalSpy busy(m_controller.get(), &SettingsController::importBusyChanged);
        m_controller->importFromClipboard();
        QTRY_COMPARE(m_model->message(), std::optional<QString>(message));
        QVERIFY(!m_controller->importBusy());
        // The busy flag only toggles when an import actually starts: twice for the stored link,
        // never when the clipboard is refused first.
        QCOMPARE(busy.size(), imports ? 2 : 0);
        // The imported text is remembered in full, surrounding words included, and only when an
        // import ran.
        QCOMPARE(m_model->lastImportedClipboard(), imports ? clipboard.value_or(QString()) : QString());
    }

    // ---- Binding section ----

    void bindingRows_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("refreshing");
        QTest::addColumn<QDateTime>("lastSync");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("lastSyncText");
        QTest::addColumn<QString>("syncText");
        QTest::addColumn<QString>("resyncText");

        const QDateTime at(QDate(2026, 3, 5), QTime(9, 7));
        // Bound wins over a code, as in the refreshing row. Without a binding, a code shows the
        // code row, and no code while refreshing shows the generating row. While refreshing, both
        // buttons show their busy labels in every state.
        QTest::newRow("bound, never pulled") << true << QString() << false << QDateTime() << int(SettingsController::Bound)
                                             << QStringLiteral("还没有成功过") << QStringLiteral("手动同步")
                                             << QStringLiteral("重新同步云端文章");
        QTest::newRow("bound, refreshing") << true << QStringLiteral("ABC123") << true << at
                                           << int(SettingsController::Bound) << QStringLiteral("2026-03-05 09:07")
                                           << QStringLiteral("同步中…") << QStringLiteral("处理中…");
        QTest::newRow("not bound with a code") << false << QStringLiteral("ABC123") << false << QDateTime()
                                               << int(SettingsController::ShowingCode) << QStringLiteral("还没有成功过")
                                               << QStringLiteral("手动同步") << QStringLiteral("重新同步云端文章");
        QTest::newRow("not bound, generating") << false << QString() << true << QDateTime()
                                               << int(SettingsController::GeneratingCode)
                                               << QStringLiteral("还没有成功过") << QStringLiteral("同步中…")
                                               << QStringLiteral("处理中…");
    }
    void bindingRows()
    {
        QFETCH(bool, bound);
        QFETCH(QString, code);
        QFETCH(bool, refreshing);
        QFETCH(QDateTime, lastSync);
        QFETCH(int, state);
        QFETCH(QString, lastSyncText);
        QFETCH(QString, syncText);
        QFETCH(QString, resyncText);
        // The model is set directly, and the controller is read straight after with no event loop
        // turn. Its getters follow the model synchronously.
        m_model->setBindConfirmed(bound);
        m_model->setBindCode(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
        m_model->setRefreshingInbox(refreshing);
        // An invalid QDateTime stands for never having synced; the controller then shows the
        // never-succeeded text.
        m_model->setLastInboxSyncAt(lastSync.isValid() ? std::optional<QDateTime>(lastSync) : std::nullopt);
        QCOMPARE(int(m_controller->bindState()), state);
        QCOMPARE(m_controller->bindCode(), code);
        QCOMPARE(m_controller->refreshing(), refreshing);
        QCOMPARE(m_controller->lastSyncText(), lastSyncText);
        QCOMPARE(m_controller->syncButtonText(), syncText);
        QCOMPARE(m_controller->resyncButtonText(), resyncText);
    }

    // A binding made while the sheet is open switches the rows at once; the error line follows
    // the model in both states.
    void bindingFollowsTheModel()
    {
        // Only the two state switches are counted: to the code row, then to bound. Error changes
        // do not emit bindStateChanged.
        QSignalSpy state(m_controller.get(), &SettingsController::bindStateChanged);
        m_model->setBindCode(QStringLiteral("XYZ789"));
        QCOMPARE(m_controller->bindState(), SettingsController::ShowingCode);
        // The error line set while the code is showing stays after the switch to bound.
        m_model->setInboxSyncError(QStringLiteral("同步失败：网络错误"));
        QCOMPARE(m_controller->syncError(), QStringLiteral("同步失败：网络错误"));
        m_model->setBindConfirmed(true);
        QCOMPARE(m_controller->bindState(), SettingsController::Bound);
        QCOMPARE(m_controller->syncError(), QStringLiteral("同步失败：网络错误"));
        m_model->setInboxSyncError(std::nullopt);
        QCOMPARE(m_controller->syncError(), QString());
        QCOMPARE(state.size(), 2);
    }

    void startBindingIfNeeded_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::addColumn<bool>("hasCode");
        QTest::addColumn<bool>("refreshing");
        QTest::addColumn<int>("refreshes");
        // Only an unbound model with no code and no refresh running starts one.
        QTest::newRow("not bound, no code, idle") << false << false << false << 1;
        QTest::newRow("not bound, no code, a poll is refreshing") << false << false << true << 0;
        QTest::newRow("not bound with a code") << false << true << false << 0;
        QTest::newRow("bound") << true << false << false << 0;
    }
    void startBindingIfNeeded()
    {
        QFETCH(bool, bound);
        QFETCH(bool, hasCode);
        QFETCH(bool, refreshing);
        QFETCH(int, refreshes);
        // The mock cloud function answers requests, so a refresh started here can complete.
        InboxSyncHarness::installMock(404, {}, 100, 4);
        if (bound)
            QVERIFY(InboxTestEnv::seedBoundKey(InboxTestEnv::newKey()));
        m_model->setBindConfirmed(bound);
        if (hasCode)
            m_model->setBindCode(QStringLiteral("ABC123"));
        m_model->setRefreshingInbox(refreshing);
        int started = 0;
        // Adding the bool counts only switches into refreshing; a switch back to idle adds 0.
        connect(m_model.get(), &AppModel::refreshingInboxChanged, this, [&] { started += m_model->refreshingInbox(); });

        StdoutCapture quiet;
        m_controller->startBindingIfNeeded();
        m_controller->startBindingIfNeeded(); // a second look while the first refresh runs starts nothing
        // When a refresh is expected, wait for it to end. Otherwise a short wait gives any wrongly
        // started work time to show up.
        if (refreshes)
            QTRY_VERIFY(!m_model->refreshingInbox());
        else
            QTest::qWait(50);
        QCOMPARE(started, refreshes);
        if (refreshes) {
            // The refresh registered a code, which turns the generating row into the code row.
            QCOMPARE(InboxTestEnv::registeredCodes().size(), 1);
            QCOMPARE(m_controller->bindState(), SettingsController::ShowingCode);
        } else {
            // No request reached the mock, so nothing was started behind the model's back.
            QVERIFY(InboxTestEnv::requests().isEmpty());
        }
    }

    void resyncConfirmation_data()
    {
        QTest::addColumn<bool>("confirm");
        // The row names are the two button labels of the confirmation.
        QTest::newRow("取消") << false;
        QTest::newRow("重新同步") << true;
    }
    void resyncConfirmation()
    {
        QFETCH(bool, confirm);
        const QString key = InboxTestEnv::newKey();
        QVERIFY(InboxTestEnv::seedBoundKey(key));
        InboxSyncHarness::installMock(404, {{key, {}}}, 100, 4);
        // A cursor of 7 is stored for the key, so cancelling can be shown to leave it untouched.
        CloudKitInbox::defaults().set(CloudKitInbox::cursorKey(key), qint64(7));
        m_model->setBindConfirmed(true);

        // requestResync() only opens the confirmation; nothing is sent until confirmResync().
        m_controller->requestResync();
        QVERIFY(m_controller->confirmingResync());
        StdoutCapture quiet;
        if (confirm)
            m_controller->confirmResync();
        else
            m_controller->cancelResync();
        // Confirming and cancelling both close the confirmation.
        QVERIFY(!m_controller->confirmingResync());
        if (confirm) {
            QTRY_COMPARE(m_model->message(), std::optional<QString>(QStringLiteral("云端文章已重新同步，重复内容自动去重")));
            QVERIFY(!InboxTestEnv::requests().isEmpty());
        } else {
            // After a short wait, cancelling must have left no trace: no refresh, no request, the
            // cursor still 7, and no message.
            QTest::qWait(50);
            QVERIFY(!m_model->refreshingInbox());
            QVERIFY(InboxTestEnv::requests().isEmpty());
            QCOMPARE(CloudKitInbox::defaults().integer(CloudKitInbox::cursorKey(key)), std::optional<qint64>(7));
            QCOMPARE(m_model->message(), std::optional<QString>());
        }
    }

    // The inbox operations run on the model: closing the sheet does not stop a new code.
    void newCodeArrivesAfterTheSheetCloses()
    {
        InboxSyncHarness::installMock(404, {}, 100, 4);
        // An old code is set first so the newly registered one can be told apart from it.
        m_model->setBindCode(QStringLiteral("OLD111"));
        StdoutCapture quiet;
        m_controller->regenerateBindCode();
        m_controller.reset();
        QTRY_VERIFY(m_model->bindCode() && *m_model->bindCode() != QLatin1String("OLD111"));
        // The message carries whichever new code the model received.
        QCOMPARE(m_model->message(), std::optional<QString>(QStringLiteral("新绑定码：%1（30 分钟内有效）").arg(*m_model->bindCode())));
    }

    void copyPutsTheCodeOnTheClipboard()
    {
        m_model->setBindCode(QStringLiteral("ABC123"));
        // The code is read from the model and written to the fake pasteboard installed in init().
        m_controller->copyBindCode();
        QCOMPARE(m_pasteboard.content, std::optional<QString>(QStringLiteral("ABC123")));
    }
};

VARNETTE_TEST_MAIN(TestSettingsController)
#include "tst_settingscontroller.moc"
