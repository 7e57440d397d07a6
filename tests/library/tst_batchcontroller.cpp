/*
 * Tests BatchController, which runs bulk selection, deletion and export over a selection source,
 * against an in-memory Store, a fresh AppModel and a FakeSelection that init() rebuilds before
 * each test. The select-all rules are checked twice: once through FakeSelection, whose shown and
 * selected ids the test sets directly, and once through a real LibraryController, whose filter and
 * keyword decide which rows are shown. The save-failure cases add a temporary SQLite trigger that
 * aborts UPDATE or DELETE on the article table, then check that the failure is the last message
 * the model shows. The export cases make folders named like the export files so that chosen writes
 * fail, then check the message, the share box's URLs and each written file's Markdown.
 */
#include "app/AppModel.h"
#include "core/Store.h"
#include "export/Exporters.h"
#include "export/VaultBookmark.h"
#include "library/BatchController.h"
#include "library/BatchSelection.h"
#include "library/LibraryController.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/Timings.h"
#include "support/FakeFetcher.h"
#include "support/StoreFixture.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// The screen's selection, reduced to what the batch needs.
class FakeSelection : public BatchSelection
{
public:
    // Ids the batch treats as chosen. Being a set, an id inserted twice is kept once, and
    // selectedIds() returns them in no fixed order.
    QSet<qint64> selected;
    // Ids the current filter shows, returned by filteredIds() in exactly the order the test
    // assigns.
    QList<qint64> filtered;
    // Selection-mode flag, read and written only through selectionMode() and setSelectionMode().
    bool mode = false;

    QList<qint64> selectedIds() const override { return selected.values(); }
    QList<qint64> filteredIds() const override { return filtered; }
    // Adds ids without removing any, so calling it twice with -1 still leaves one -1 in the set.
    void insertIds(const QList<qint64> &ids) override
    {
        for (qint64 id : ids)
            selected.insert(id);
    }
    void clearSelection() override { selected.clear(); }
    bool selectionMode() const override { return mode; }
    void setSelectionMode(bool on) override { mode = on; }
};

using Ids = QList<qint64>;

// Turns a list into a set so that comparisons ignore order and repeats. For example, {-1, -9, -1}
// becomes {-1, -9}.
QSet<qint64> idSet(const Ids &ids)
{
    return QSet<qint64>(ids.begin(), ids.end());
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened yields the marker text instead of empty bytes, so a failed
    // Markdown comparison prints that marker.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

// store, model and batch are rebuilt in init() with this test as parent and deleted in cleanup().
// selection is a member held by value, so it outlives every batch that points at it.
class TestBatchController : public QObject
{
    Q_OBJECT

    Store *store = nullptr;
    AppModel *model = nullptr;
    FakeSelection selection;
    BatchController *batch = nullptr;

    // The URL and title use -id, so the negative test ids give positive numbers in the text: id -3
    // gives a URL ending in 3 and the title "文章 3". An empty html or text argument leaves that
    // body unset. The store takes the article, but nothing reaches the database until
    // store->save().
    StoredArticle *addArticle(qint64 id, const QString &html, const QString &text = {})
    {
        auto *a = new StoredArticle(id, QStringLiteral("https://example.com/%1").arg(-id));
        a->setTitle(QStringLiteral("文章 %1").arg(-id));
        a->setAccount(QStringLiteral("公众号"));
        if (!html.isEmpty())
            a->setHtmlContent(html);
        if (!text.isEmpty())
            a->setTextContent(text);
        store->insert(a);
        return a;
    }

private slots:
    void initTestCase()
    {
        // Settings (the vault key) and share folder of our own: other test programs run beside us.
        QCoreApplication::setApplicationName(QStringLiteral("varnette-tst-batchcontroller"));
    }

    void init()
    {
        store = new Store(this);
        QVERIFY(store->open(Store::inMemoryPath));
        model = new AppModel(this);
        // The fake is a member, so ids and mode left over from the previous test are cleared here.
        selection = FakeSelection{};
        batch = new BatchController(this);
        batch->setModel(model);
        batch->setStore(store);
        batch->setSelection(&selection);
        // The vault setting is shared with the whole settings store, so it is removed here; only
        // the export rows that set it again see a vault.
        SettingsStore::standard().remove(VaultBookmark::settingsKey);
    }
    void cleanup()
    {
        // The batch goes first because it holds pointers to the model, the store and the
        // selection. The clock override is then dropped so later tests see real time.
        delete batch;
        delete model;
        delete store;
        Clock::setOverride({});
    }

    // Each row gives the shown ids, the selection before the toggle, the selection expected after
    // it, and whether every shown id was selected before.
    void selectAll_data()
    {
        QTest::addColumn<Ids>("filtered");
        QTest::addColumn<Ids>("before");
        QTest::addColumn<Ids>("after");
        QTest::addColumn<bool>("allSelectedBefore");
        // X (-9) is selected but hidden by the filter.
        QTest::newRow("adds the shown ones, keeps the hidden one")
            << Ids{-1, -2, -3} << Ids{-1, -9} << Ids{-1, -2, -3, -9} << false;
        // Every shown id is already selected, so the toggle clears the whole set, including -9
        // even though the filter hides it.
        QTest::newRow("all shown selected: empties everything, hidden included")
            << Ids{-1, -2, -3} << Ids{-1, -2, -3, -9} << Ids{} << true;
        // With nothing shown, allFilteredSelected() is false and the toggle leaves the set as it
        // was.
        QTest::newRow("nothing shown: nothing to add") << Ids{} << Ids{-9} << Ids{-9} << false;
    }

    void selectAll()
    {
        QFETCH(Ids, filtered);
        QFETCH(Ids, before);
        QFETCH(Ids, after);
        QFETCH(bool, allSelectedBefore);
        selection.mode = true;
        selection.filtered = filtered;
        selection.selected = idSet(before);
        // The fake's fields were written directly, so the batch is told to re-read them before its
        // flags are checked.
        batch->selectionStateMayHaveChanged();
        QCOMPARE(batch->allFilteredSelected(), allSelectedBefore);
        QCOMPARE(batch->filteredEmpty(), filtered.isEmpty());
        batch->toggleSelectAll();
        QCOMPARE(selection.selected, idSet(after));
        // After the toggle, all shown ids are selected exactly when some are shown and they were
        // not all selected before. Row two therefore ends false, because its toggle emptied the
        // set.
        QCOMPARE(batch->allFilteredSelected(), !filtered.isEmpty() && !allSelectedBefore);
    }

    // The same rules through the library screen's own selection and filter.
    void selectAllThroughTheLibraryScreen()
    {
        // Four articles, with -9 alone in another category, so the 科技 filter hides it.
        for (qint64 id : {-1, -2, -3, -9}) {
            StoredArticle *a = addArticle(id, QStringLiteral("<p>正文</p>"));
            a->setCategory(id == -9 ? QStringLiteral("其他") : QStringLiteral("科技"));
        }
        QVERIFY(store->save());
        LibraryController library;
        library.setStore(store);
        library.setAppModel(model);
        // From here on, the batch reads and changes the library screen's selection instead of the
        // fake.
        batch->setLibrary(&library);
        library.setFilter(QStringLiteral("科技")); // -9 is hidden
        batch->toggleSelectionMode();
        QVERIFY(library.selectionMode());
        library.toggleSelection(-1);
        library.toggleSelection(-9);
        // The count includes the hidden -9, so it is 2, not 1.
        QCOMPARE(batch->selectedCount(), 2);
        QVERIFY(!batch->allFilteredSelected());

        batch->toggleSelectAll();
        QCOMPARE(library.selected(), (QSet<qint64>{-1, -2, -3, -9}));
        QCOMPARE(batch->selectedCount(), 4);
        QVERIFY(batch->allFilteredSelected());
        // The screen title reports the same count of 4 that the batch sees.
        QCOMPARE(library.title(), QStringLiteral("已选 4 篇"));

        // A filter that shows nothing: select all is off, the hidden selection stays.
        library.setKeyword(QStringLiteral("没有这样的标题"));
        // The flag is polled with QTRY, so the check waits until the keyword's effect reaches the
        // batch.
        QTRY_VERIFY(batch->filteredEmpty());
        QVERIFY(!batch->allFilteredSelected());
        library.setKeyword(QString());
        // Clearing the keyword shows -1, -2 and -3 again; all are still selected, so the flag
        // comes back.
        QTRY_VERIFY(batch->allFilteredSelected());
        batch->toggleSelectAll();
        QVERIFY(library.selected().isEmpty());

        // "完成" leaves selection mode with nothing selected.
        library.toggleSelection(-2);
        // Leaving selection mode also empties the selection, so the -2 just selected is dropped.
        batch->toggleSelectionMode();
        QVERIFY(!library.selectionMode());
        QVERIFY(library.selected().isEmpty());
        // The library is a local that is destroyed when this method returns, while the batch lives
        // until cleanup(), so it is detached here.
        batch->setLibrary(nullptr);
    }

    // Leaving selection mode drops the ids, and entering it again starts with an empty set rather
    // than the old one.
    void doneEmptiesTheSelection()
    {
        batch->toggleSelectionMode();
        QVERIFY(selection.mode);
        selection.insertIds({-1, -2});
        batch->toggleSelectionMode();
        QVERIFY(!selection.mode);
        QVERIFY(selection.selected.isEmpty());
        batch->toggleSelectionMode();
        QVERIFY(selection.mode);
        QVERIFY(selection.selected.isEmpty());
    }

    // An action whose save failed: the failure is what the message line shows last, never the
    // action's success.
    void aFailedSaveIsTheLastWord_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("refused"); // what a trigger refuses on the article table
        // Each row pairs the action under test with the SQL verb the trigger blocks: UPDATE for
        // actions that change a row, DELETE for both deletions.
        QTest::newRow("refetch") << QStringLiteral("refetch") << QStringLiteral("UPDATE");
        QTest::newRow("clipboard import") << QStringLiteral("clipboard") << QStringLiteral("UPDATE");
        QTest::newRow("category change") << QStringLiteral("category") << QStringLiteral("UPDATE");
        QTest::newRow("delete") << QStringLiteral("delete") << QStringLiteral("DELETE");
        QTest::newRow("batch delete") << QStringLiteral("batch") << QStringLiteral("DELETE");
    }

    void aFailedSaveIsTheLastWord()
    {
        QFETCH(QString, action);
        QFETCH(QString, refused);
        using namespace std::chrono_literals;
        // A long clear delay keeps the last message up until the checks run. The guard puts the
        // default timings back even when a check fails early.
        Timings::current().messageClear = 60s;
        const auto restore = qScopeGuard([] { Timings::current() = Timings(); });
        FakeFetcher fetcher;
        StoredArticle *a = addArticle(-1, QStringLiteral("<p>正文</p>"));
        QVERIFY(store->save());
        model->reportSaveFailures(store); // as the application does at start
        QSqlQuery q(store->database());
        // The TEMP trigger lives only on this connection. It aborts every matching statement on
        // article with the text 'refused', so the action's save fails carrying that word.
        QVERIFY(q.exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE %1 ON article "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(refused)));
        QStringList shown;
        // Every message the model shows is recorded, so a failed check prints the whole sequence
        // joined by '|'.
        connect(model, &AppModel::messageChanged, this, [&] { shown << model->message().value_or(QString()); });

        if (action == QLatin1String("refetch")) {
            QCoro::waitFor(model->refetchArticle(-1, store));
        } else if (action == QLatin1String("clipboard")) {
            QCoro::waitFor(model->importFromClipboard(QStringLiteral("看看 https://example.com/new"), store));
        } else if (action == QLatin1String("category")) {
            QCoro::waitFor(model->setCategory(-1, QStringLiteral("科技"), store));
        } else if (action == QLatin1String("delete")) {
            // deleteArticle reports false when its save fails, which is checked here as well as
            // through the message.
            QVERIFY(!QCoro::waitFor(model->deleteArticle(a, store, false)));
        } else {
            selection.mode = true;
            selection.selected = {-1};
            QCoro::waitFor(batch->deleteSelectedAsync());
        }
        // Only the last message counts: it has to carry the save-failure prefix and the database's
        // error text, even if the action first reported success.
        QVERIFY2(model->message().value_or(QString()).startsWith(AppModel::saveFailedPrefix), qPrintable(shown.join(u'|')));
        QVERIFY2(model->message()->contains(QStringLiteral("refused")), qPrintable(shown.join(u'|')));
    }

    // A file-backed store is used here so that the rows left on disk can be counted after the
    // batch deletes.
    void deleteCountsEveryTakenId()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        // The in-memory store from init() is swapped for the file store, and the batch is pointed
        // at the new one.
        delete store;
        store = new Store(this);
        QVERIFY(store->open(path));
        batch->setStore(store);
        for (qint64 id : {-1, -2, -3, -4}) {
            addArticle(id, QStringLiteral("<p>正文</p>"));
            // One highlight per article, so the test can check that deleting an article takes its
            // highlight with it.
            store->insert(new Highlight({QUuid::createUuid(), id, QStringLiteral("划线"), {}, QStringLiteral("yellow"),
                                         0, 0, 0, 1, QDateTime::currentDateTime()}));
        }
        QVERIFY(store->save());
        selection.mode = true;
        // -404 is selected but not in the store. The final message still says 3, so every taken id
        // is counted.
        selection.selected = {-1, -2, -404}; // -404 is already gone

        // batchBusyChanged should fire exactly twice: once when the batch starts and once when it
        // ends.
        QSignalSpy busy(batch, &BatchController::batchBusyChanged);
        // deleteSelected() returns at once with the work still running, which is why busy is true
        // on the next line.
        batch->deleteSelected();
        QVERIFY(batch->batchBusy());
        QTRY_VERIFY(!batch->batchBusy());
        QCOMPARE(busy.size(), 2);
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("已删除 3 篇")));
        QVERIFY(selection.selected.isEmpty());
        QVERIFY(!selection.mode);
        // On disk: the two articles and their highlights are gone, the others stay.
        QCOMPARE(StoreFixture::rowCount(path, QStringLiteral("article")), 2);
        QCOMPARE(StoreFixture::rowCount(path, QStringLiteral("highlight")), 2);
        QVERIFY(!store->article(-1) && !store->article(-2) && store->article(-3));
    }

    void exportOutcome_data()
    {
        // Columns: whether a vault folder is set, articles without a body, folder blocks in the
        // vault and in the share folder, the selection, the expected message, and the share box's
        // files in order.
        QTest::addColumn<bool>("withVault");
        QTest::addColumn<Ids>("withoutBody");  // articles stored without any body
        QTest::addColumn<Ids>("vaultBlocked"); // a folder already holds the vault file's name
        QTest::addColumn<Ids>("tempBlocked");  // the same in the share folder
        QTest::addColumn<Ids>("selected");
        QTest::addColumn<QString>("message");
        QTest::addColumn<Ids>("shared"); // the share box's files, in order

        QTest::newRow("no vault: share sheet in ascending id order")
            << false << Ids{} << Ids{} << Ids{} << Ids{-1, -3} << QStringLiteral("共 2 篇可导出，请从分享面板保存")
            << Ids{-3, -1};
        QTest::newRow("vault: all written, no sheet")
            << true << Ids{} << Ids{} << Ids{} << Ids{-1, -2, -3} << QStringLiteral("已导出 3 篇到 Obsidian") << Ids{};
        // A folder holds -2's file name in the vault, so that one write fails and -2 falls back to
        // the share box.
        QTest::newRow("one vault write fails: it goes to the sheet")
            << true << Ids{} << Ids{-2} << Ids{} << Ids{-1, -2, -3}
            << QStringLiteral("已写 vault 2 篇；1 篇请从分享面板保存") << Ids{-2};
        QTest::newRow("no bodies: nothing") << false << Ids{-1, -2} << Ids{} << Ids{} << Ids{-1, -2}
                                            << QStringLiteral("没有可导出的正文") << Ids{};
        // -404 is not in the store and -2 has no body, so only -1 is counted and shared.
        QTest::newRow("missing and body-less articles count nowhere")
            << false << Ids{-2} << Ids{} << Ids{} << Ids{-1, -2, -404} << QStringLiteral("共 1 篇可导出，请从分享面板保存")
            << Ids{-1};
        // -3's name is blocked in the share folder, so it appears neither in the count nor in the
        // box.
        QTest::newRow("a failed temporary write counts nowhere")
            << false << Ids{} << Ids{} << Ids{-3} << Ids{-1, -3} << QStringLiteral("共 1 篇可导出，请从分享面板保存")
            << Ids{-1};
        // -1 is blocked in both places, so nothing is written and the no-body message is shown.
        QTest::newRow("vault and temporary both fail: nothing")
            << true << Ids{} << Ids{-1} << Ids{-1} << Ids{-1} << QStringLiteral("没有可导出的正文") << Ids{};
    }

    void exportOutcome()
    {
        QFETCH(bool, withVault);
        QFETCH(Ids, withoutBody);
        QFETCH(Ids, vaultBlocked);
        QFETCH(Ids, tempBlocked);
        QFETCH(Ids, selected);
        QFETCH(QString, message);
        QFETCH(Ids, shared);

        // A fixed clock makes the batch's files and the Markdown they are compared with come from
        // the same instant.
        Clock::setOverride([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC); });
        QTemporaryDir vault;
        // The vault setting is stored as the folder path's UTF-8 bytes.
        if (withVault)
            SettingsStore::standard().set(VaultBookmark::settingsKey, vault.path().toUtf8());
        const QString temp = AppPaths::shareTempFolder();
        QVERIFY(!temp.isEmpty());
        QHash<qint64, QString> names;
        for (qint64 id : {-1, -2, -3}) {
            // -3 has only a text body: it still exports.
            StoredArticle *a = withoutBody.contains(id) ? addArticle(id, {})
                : id == -3                              ? addArticle(id, {}, QStringLiteral("第一段\n\n第二段"))
                                                        : addArticle(id, QStringLiteral("<p>正文 %1</p>").arg(id));
            // File names come from the exporter, so the test finds and blocks exactly the paths
            // the batch will write.
            names[id] = Exporters::fileName(id, a->title());
            // Only this test's names: other test programs share the folder and may be writing.
            QFile::remove(temp + u'/' + names[id]);
            // rmdir removes a blocking folder left by an earlier row, which would otherwise fail
            // this row's writes.
            QDir(temp).rmdir(names[id]);
            if (vaultBlocked.contains(id))
                QVERIFY(QDir(vault.path()).mkdir(names[id]));
            if (tempBlocked.contains(id))
                QVERIFY(QDir(temp).mkdir(names[id]));
        }
        QVERIFY(store->save());
        selection.mode = true;
        selection.selected = idSet(selected);

        QSignalSpy boxes(batch, &BatchController::shareBoxChanged);
        // waitFor runs the export coroutine to its end, so its message, share box and busy state
        // are final here.
        QCoro::waitFor(batch->exportSelectedAsync());
        QCOMPARE(model->message(), std::optional<QString>(message));
        QList<QUrl> expected;
        for (qint64 id : shared)
            expected << QUrl::fromLocalFile(temp + u'/' + names[id]);
        QCOMPARE(batch->shareItems(), expected);
        QCOMPARE(batch->hasShareBox(), !shared.isEmpty());
        // shareBoxChanged fires once when any file is shared, and never when the box stays empty.
        QCOMPARE(boxes.size(), shared.isEmpty() ? 0 : 1);
        QVERIFY(selection.selected.isEmpty());
        QVERIFY(!selection.mode);
        QVERIFY(!batch->batchBusy());

        // Every file written holds the same Markdown as the single-article export.
        for (qint64 id : {-1, -2, -3}) {
            const QString inVault = vault.path() + u'/' + names[id];
            const QString inTemp = temp + u'/' + names[id];
            // The vault copy is checked first, then the share folder. An id with no file in either
            // place is skipped.
            const QString file = QFileInfo(inVault).isFile() ? inVault : QFileInfo(inTemp).isFile() ? inTemp : QString();
            if (file.isEmpty())
                continue;
            // Any file that exists has to belong to a selected id; files for unselected ids would
            // mean extra writes.
            QVERIFY2(selected.contains(id), qPrintable(file));
            QCOMPARE(QString::fromUtf8(readAll(file)), *Exporters::markdown(store->article(id)));
        }

        if (!shared.isEmpty()) {
            // Clearing the share box empties the list and its flag but leaves the files on disk.
            batch->clearShareBox();
            QVERIFY(!batch->hasShareBox());
            QVERIFY(batch->shareItems().isEmpty());
            for (const QUrl &url : expected)
                QVERIFY(QFileInfo::exists(url.toLocalFile())); // the files stay
        }
        // Only this test's names are removed, since the share folder is shared with other test
        // programs.
        for (const QString &name : std::as_const(names)) {
            QFile::remove(temp + u'/' + name);
            QDir(temp).rmdir(name);
        }
    }

    void exportMessages_data()
    {
        QTest::addColumn<int>("vault");
        QTest::addColumn<int>("temporary");
        QTest::addColumn<QString>("message");
        // The message is chosen from the counts alone: none at all, share only, vault only, or
        // both counts in one text.
        QTest::newRow("0/0") << 0 << 0 << QStringLiteral("没有可导出的正文");
        QTest::newRow("0/12") << 0 << 12 << QStringLiteral("共 12 篇可导出，请从分享面板保存");
        QTest::newRow("1000/0") << 1000 << 0 << QStringLiteral("已导出 1000 篇到 Obsidian");
        QTest::newRow("3/1") << 3 << 1 << QStringLiteral("已写 vault 3 篇；1 篇请从分享面板保存");
    }

    void exportMessages()
    {
        QFETCH(int, vault);
        QFETCH(int, temporary);
        QFETCH(QString, message);
        // exportMessage is static and depends only on the two counts, so it can be tested without
        // any export.
        QCOMPARE(BatchController::exportMessage(vault, temporary), message);
    }
};

VARNETTE_TEST_MAIN(TestBatchController)
#include "tst_batchcontroller.moc"
