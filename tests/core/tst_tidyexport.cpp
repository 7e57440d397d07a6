/*
 * Drives AppModel::tidyExport against an in-memory Store, a temporary vault folder and a fixed
 * clock, then checks the user message, the Markdown files written and the stored last-export mark.
 * Each test gets fresh state from init(): the mark and bookmark keys are cleared, a new vault is
 * bound, and the clock is pinned to `now`. Together the tests show that the vault check comes
 * before the busy check, which articles fall inside an export window, and that any failed or
 * bodiless article leaves the mark unmoved so the next run retries the whole window.
 */
#include "app/AppModel.h"
#include "core/Store.h"
#include "export/Exporters.h"
#include "export/VaultBookmark.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "support/TestMain.h"

#include <QDir>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

class TestTidyExport : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> vault;
    // Recreated in init() and released in cleanup(), so no article or model state carries over
    // between tests.
    std::unique_ptr<Store> store;
    std::unique_ptr<AppModel> model;
    // Seconds since the epoch. It is read by the clock override on every call.
    double now = 0;

    // Builds an article whose URL and title carry -id, so id -3 gets the title "文章3" and matches
    // Exporters::fileName(-3, "文章3") in the checks. Passing body=false leaves both HTML and text
    // content unset. That is how a bodiless article is produced.
    StoredArticle *add(qint64 id, double updatedAt, const QString &status = QStringLiteral("ok"), bool body = true)
    {
        auto *a = new StoredArticle(id, QStringLiteral("https://mp.weixin.qq.com/s/%1").arg(-id));
        a->setTitle(QStringLiteral("文章%1").arg(-id));
        a->setStatus(status);
        a->setUpdatedAt(updatedAt);
        if (body) {
            a->setHtmlContent(QStringLiteral("<p>正文 %1</p>").arg(-id));
            a->setTextContent(QStringLiteral("正文 %1").arg(-id));
        }
        store->insert(a);
        return a;
    }

    // Only *.md regular files, sorted by name. So "-002-…" lists before "-003-…", and any folder
    // is left out.
    QStringList files() const { return QDir(vault->path()).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name); }
    // Blocks until the coroutine finishes, so the checks that follow see the model's final
    // message, syncing flag and mark.
    void run() { QCoro::waitFor(model->tidyExport(store.get())); }
    // Empty when the key is absent. init() removes the key, so a test without an explicit mark
    // starts with no prior export.
    std::optional<double> last() const { return SettingsStore::standard().number(AppModel::lastTidyExportKey); }

private slots:
    void init()
    {
        SettingsStore::standard().remove(AppModel::lastTidyExportKey);
        SettingsStore::standard().remove(QStringLiteral("inboxFnUrl"));
        vault = std::make_unique<QTemporaryDir>();
        // save() returns a value that tests false on success, so the negation asserts that the
        // bookmark was stored.
        QVERIFY(!VaultBookmark::save(vault->path()));
        store = std::make_unique<Store>();
        QVERIFY(store->open(Store::inMemoryPath).ok());
        model = std::make_unique<AppModel>();
        now = 1'800'000'000;
        // Converts `now` from seconds to milliseconds. Because the lambda captures `this`, it
        // always reports the current value of `now`.
        Clock::setOverride([this] { return QDateTime::fromMSecsSinceEpoch(qint64(now * 1000)); });
    }
    void cleanup()
    {
        // Restores the real clock so later test classes are not pinned to 1.8e9 seconds.
        Clock::setOverride({});
        SettingsStore::standard().remove(VaultBookmark::settingsKey);
        model.reset();
        store.reset();
    }

    // With no bookmark, the vault message wins even though syncing is already true. The syncing
    // flag is left as it was and no mark is written.
    void noVaultShowsOnlyTheVaultMessageEvenWhileBusy()
    {
        SettingsStore::standard().remove(VaultBookmark::settingsKey);
        add(-1, now - 10);
        model->setSyncing(true);
        run();
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("请先在设置里绑定 Obsidian vault 文件夹")));
        QVERIFY(model->syncing());
        QVERIFY(!last());
    }

    // With a vault bound but syncing already true, the run produces no message and writes no file.
    void busyRunIsDroppedSilently()
    {
        add(-1, now - 10);
        model->setSyncing(true);
        run();
        QCOMPARE(model->message(), std::optional<QString>());
        QVERIFY(files().isEmpty());
    }

    // With no articles and no earlier mark, the run reports that there is nothing to export. It
    // still sets the mark to the run's time and ends with syncing false.
    void emptyWindowMovesTheMark()
    {
        run();
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("整理完成：没有需要导出的更新")));
        QCOMPARE(last(), std::optional<double>(now));
        QVERIFY(!model->syncing());
    }

    // The window is (mark, now]: the lower bound is exclusive and the upper bound inclusive. Only
    // articles whose status is "ok" count. Here that leaves -2, -3 and -4, which gives the count
    // of 3.
    void windowBoundsStatusAndOrder()
    {
        SettingsStore::standard().set(AppModel::lastTidyExportKey, now - 100);
        add(-1, now - 100);               // equal to the mark: already exported
        add(-2, now);                     // equal to the run's time: exported
        add(-3, now - 50);
        add(-4, now - 80);
        add(-5, now - 60, QStringLiteral("pending"));
        add(-6, now - 60, QStringLiteral("failed"));
        add(-7, now + 5);                 // after the run's time: next run
        QVERIFY(store->save().ok());
        run();
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("整理完成：新增导出 3 篇")));
        QCOMPARE(files(), (QStringList{Exporters::fileName(-2, QStringLiteral("文章2")),
                                       Exporters::fileName(-3, QStringLiteral("文章3")),
                                       Exporters::fileName(-4, QStringLiteral("文章4"))}));
        // Ascending updatedAt: -4 first, -2 last.
        const QFileInfo first(vault->filePath(Exporters::fileName(-4, QStringLiteral("文章4"))));
        const QFileInfo lastFile(vault->filePath(Exporters::fileName(-2, QStringLiteral("文章2"))));
        // Articles are written in ascending updatedAt order, so the file for -4 (at now-80) is not
        // newer than the file for -2 (at now).
        QVERIFY(first.lastModified() <= lastFile.lastModified());
        QCOMPARE(last(), std::optional<double>(now));
    }

    // With no mark, all three articles fall in the window. One failed write keeps the mark unset,
    // so the second run exports all three again and reports 3, not 2.
    void failuresKeepTheWindow()
    {
        add(-1, now - 30);
        add(-2, now - 20);
        add(-3, now - 10);
        // A folder where the second file should go makes its write fail.
        QVERIFY(QDir(vault->path()).mkdir(Exporters::fileName(-2, QStringLiteral("文章2"))));
        run();
        QCOMPARE(model->message(),
                 std::optional<QString>(QStringLiteral("整理完成：成功 2，写入失败 1（进度未推进，下次整理自动重试）")));
        QVERIFY(!last());
        // Removing the blocking folder and the file for -1 shows that the rerun rewrites files
        // that were already exported.
        QVERIFY(QDir(vault->path()).rmdir(Exporters::fileName(-2, QStringLiteral("文章2"))));
        QFile::remove(vault->filePath(Exporters::fileName(-1, QStringLiteral("文章1"))));
        run();
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("整理完成：新增导出 3 篇")));
        QCOMPARE(files().size(), 3);
    }

    // A missing body is counted apart from write failures. The two other articles are still
    // written, the mark stays unset, and syncing is cleared afterwards.
    void articleWithoutBodyKeepsTheWindow()
    {
        add(-1, now - 30);
        add(-2, now - 20, QStringLiteral("ok"), false);
        add(-3, now - 10);
        run();
        QCOMPARE(model->message(),
                 std::optional<QString>(QStringLiteral("整理完成：成功 2，暂无正文 1（进度未推进，下次整理自动重试）")));
        QVERIFY(!last());
        QCOMPARE(files().size(), 2);
        QVERIFY(!model->syncing());
    }
};

VARNETTE_TEST_MAIN(TestTidyExport)
#include "tst_tidyexport.moc"
