/*
 * Runs AppModel's article operations against an in-memory Store and a FakeFetcher. Local ids count
 * down from -1. Links are imported and fetched, and fetch results or failures are written to the
 * record. Deletes take the article's highlights with them, and category names and per-category
 * counts follow the store. Each test gets a fresh store, model and fetcher from init(). Most
 * operations are checked to leave hasChanges() false, so their changes were saved, not only held
 * in memory.
 */
#include "app/AppModel.h"
#include "core/Store.h"
#include "support/FakeFetcher.h"
#include "support/HlLogCapture.h"
#include "support/TestMain.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

namespace {
// Duplicate checks compare this exact text, so small changes to it count as a different link.
const QString kUrl = QStringLiteral("https://mp.weixin.qq.com/s/abc");
} // namespace

class TestArticleOps : public QObject
{
    Q_OBJECT

    std::unique_ptr<Store> store;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<FakeFetcher> fetcher;

    // Blocks on the static importLink. True means a record was created, even if its fetch then
    // failed (see fetchResultsAreWritten).
    bool import(const QString &url) { return QCoro::waitFor(AppModel::importLink(url, store.get())); }

    // Inserts an article with a given category and createdAt, without fetching it; the url uses
    // -id, so each id gets its own url.
    static void add(Store *s, qint64 id, const QString &category, const QString &createdAt)
    {
        auto *a = new StoredArticle(id, QStringLiteral("https://a/%1").arg(-id));
        a->setCategory(category);
        a->setCreatedAt(createdAt);
        s->insert(a);
    }

    // Flattens categoryCounts() into "name=count" strings in order, so one QCOMPARE checks both
    // the order and the counts.
    static QStringList counts(const AppModel &m)
    {
        QStringList out;
        for (const CategoryCount &c : m.categoryCounts())
            out << c.category + u'=' + QString::number(c.count);
        return out;
    }

private slots:
    void init()
    {
        store = std::make_unique<Store>();
        QVERIFY(store->open(Store::inMemoryPath).ok());
        model = std::make_unique<AppModel>();
        fetcher = std::make_unique<FakeFetcher>();
    }
    // Released in reverse order of creation.
    void cleanup()
    {
        fetcher.reset();
        model.reset();
        store.reset();
    }

    // The expected values follow one rule: one below the lowest stored id, but never above -1.
    // With only 7 stored, the next id is -1. After imports of -1 to -5 it is -6. Deleting -6
    // brings the lowest back to -5, so -6 is offered again, and 42 changes nothing.
    void idsCountDownAndTheLowestIsReusedAfterDelete()
    {
        store->insert(new StoredArticle(7, QStringLiteral("https://positive/7")));
        QCOMPARE(AppModel::nextLocalID(store.get()), std::optional<qint64>(-1));
        for (int i = 1; i <= 5; ++i)
            QVERIFY(import(QStringLiteral("https://a/%1").arg(i)));
        QCOMPARE(AppModel::nextLocalID(store.get()), std::optional<qint64>(-6));
        QVERIFY(import(QStringLiteral("https://a/6")));
        QVERIFY(AppModel::article(-6, store.get()));
        QCoro::waitFor(model->deleteArticle(AppModel::article(-6, store.get()), store.get(), true));
        QCOMPARE(AppModel::nextLocalID(store.get()), std::optional<qint64>(-6));
        // Positive ids from elsewhere never pull the next id above -1.
        store->insert(new StoredArticle(42, QStringLiteral("https://positive")));
        QCOMPARE(AppModel::nextLocalID(store.get()), std::optional<qint64>(-6));
    }

    // No id exists below the lowest qint64, so the import is refused before any record is created
    // or any fetch starts.
    void noIdLeftGivesUp()
    {
        store->insert(new StoredArticle(std::numeric_limits<qint64>::min(), QStringLiteral("https://min")));
        QVERIFY(!import(kUrl));
        QCOMPARE(store->articleCount(), 1);
        QVERIFY(fetcher->requests.isEmpty());
    }

    // A trailing slash or a different host case is not a duplicate, so each of those is imported
    // and fetched: three records, three requests.
    void duplicatesAreDecidedByExactText()
    {
        QVERIFY(import(kUrl));
        QVERIFY(!import(kUrl));
        QCOMPARE(store->articleCount(), 1);
        QVERIFY(import(kUrl + u'/'));
        QVERIFY(import(QStringLiteral("https://MP.weixin.qq.com/s/abc")));
        QCOMPARE(store->articleCount(), 3);
        QCOMPARE(fetcher->requests.size(), 3);
    }

    // The temp trigger aborts every insert into article, so the first save fails. The import must
    // then leave no record, no pending change and no fetch.
    void failedFirstSaveCreatesNothing()
    {
        QSqlQuery q(store->database());
        QVERIFY(q.exec(QStringLiteral("CREATE TEMP TRIGGER no_insert BEFORE INSERT ON article BEGIN SELECT RAISE(ABORT, 'x'); END")));
        QVERIFY(!import(kUrl));
        QVERIFY(!AppModel::findArticle(kUrl, store.get()));
        QCOMPARE(store->articleCount(), 0);
        QVERIFY(!store->hasChanges());
        QVERIFY(fetcher->requests.isEmpty());
    }

    void fetchResultsAreWritten()
    {
        fetcher->succeed(kUrl, FakeFetcher::page(QStringLiteral("GPT 大模型"), QStringLiteral("摘要")));
        QVERIFY(import(kUrl));
        StoredArticle *a = AppModel::findArticle(kUrl, store.get());
        // The first local id in an empty store is -1.
        QCOMPARE(a->id(), -1);
        QCOMPARE(a->status(), QStringLiteral("ok"));
        QCOMPARE(a->title(), QStringLiteral("GPT 大模型"));
        QCOMPARE(a->digest(), QStringLiteral("摘要"));
        QCOMPARE(a->account(), QStringLiteral("账号"));
        QCOMPARE(a->htmlContent(), std::optional<QString>(QStringLiteral("<p>GPT 大模型</p>")));
        // The fetched page replaces the default category with a guessed one.
        QCOMPARE(a->category(), QStringLiteral("AI与技术"));
        QVERIFY(a->updatedAt() > 0);
        QVERIFY(!store->hasChanges());

        // A failed re-fetch keeps the content but shows the failure.
        fetcher->fail(kUrl, QStringLiteral("HTTP 404"));
        // A refetch failure changes the status and the error text but keeps the title fetched
        // earlier.
        QCoro::waitFor(model->refetchArticle(-1, store.get()));
        QCOMPARE(a->status(), QStringLiteral("failed"));
        QCOMPARE(a->errorMessage(), QStringLiteral("本地抓取失败：HTTP 404"));
        QCOMPARE(a->title(), QStringLiteral("GPT 大模型"));
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("本地抓取失败：HTTP 404")));

        // A later success leaves no stale failure text behind, on screen or on disk.
        fetcher->succeed(kUrl, FakeFetcher::page(QStringLiteral("GPT 大模型")));
        QCoro::waitFor(model->refetchArticle(-1, store.get()));
        QCOMPARE(a->status(), QStringLiteral("ok"));
        QCOMPARE(a->errorMessage(), QString());
        // Read straight from the table, so this checks that the cleared error text was saved, not
        // only set on the object.
        QSqlQuery q(store->database());
        QVERIFY(q.exec(QStringLiteral("SELECT errorMessage FROM article WHERE id = -1")) && q.next());
        QCOMPARE(q.value(0).toString(), QString());

        // The failed import still reports a created record.
        const QString bad = QStringLiteral("https://bad");
        fetcher->fail(bad, QStringLiteral("链接无效"));
        // import returns true because the record exists; the failure shows only in its status.
        QVERIFY(import(bad));
        QCOMPARE(AppModel::findArticle(bad, store.get())->status(), QStringLiteral("failed"));
    }

    // A guess replaces only the default category. After a manual choice, a refetch keeps that
    // choice. Once the category is set back to 未分类, the next fetch guesses again.
    void categoryGuessOnlyReplacesTheDefault()
    {
        fetcher->succeed(kUrl, FakeFetcher::page(QStringLiteral("融资 估值")));
        QVERIFY(import(kUrl));
        StoredArticle *a = AppModel::findArticle(kUrl, store.get());
        QCOMPARE(a->category(), QStringLiteral("商业财经"));
        QCoro::waitFor(model->setCategory(a->id(), QStringLiteral("产品与设计"), store.get()));
        fetcher->succeed(kUrl, FakeFetcher::page(QStringLiteral("大模型")));
        QCoro::waitFor(model->refetchArticle(a->id(), store.get()));
        QCOMPARE(a->category(), QStringLiteral("产品与设计"));
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("本地抓取成功")));
        a->setCategory(QStringLiteral("未分类"));
        QCoro::waitFor(AppModel::fetchLocally(a, store.get()));
        QCOMPARE(a->category(), QStringLiteral("AI与技术"));
    }

    void deleteDuringFetchWritesNothing()
    {
        // hold() keeps the fetch waiting, so the record sits in the pending state while it is
        // deleted. After release() the fetch finishes and must not write the record back.
        fetcher->hold();
        auto task = AppModel::importLink(kUrl, store.get());
        QPointer<StoredArticle> a = AppModel::findArticle(kUrl, store.get());
        QVERIFY(a);
        QCOMPARE(a->status(), QStringLiteral("pending")); // visible while its fetch runs
        QCoro::waitFor(model->deleteArticle(a, store.get(), false));
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("已删除")));
        fetcher->release();
        // The import task still reports true, because it did create the record.
        QVERIFY(QCoro::waitFor(task));
        QVERIFY(!AppModel::findArticle(kUrl, store.get()));
        QVERIFY(!store->hasChanges());
        // Counting rows in the table would show a row written back by the fetch even if the store
        // no longer held the object.
        QSqlQuery q(store->database());
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM article")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // ensureContent fetches only when the body is empty. After the import the body is present, so
    // nothing is fetched; an empty string counts as no body; an unknown id such as -99 does
    // nothing.
    void ensureContentFetchesOnlyWithoutABody()
    {
        QVERIFY(import(kUrl));
        QCOMPARE(fetcher->requests.size(), 1);
        QCoro::waitFor(AppModel::ensureContent(-1, store.get()));
        QCOMPARE(fetcher->requests.size(), 1);
        AppModel::article(-1, store.get())->setHtmlContent(QString::fromLatin1(""));
        QCoro::waitFor(AppModel::ensureContent(-1, store.get()));
        QCOMPARE(fetcher->requests.size(), 2);
        QCoro::waitFor(AppModel::ensureContent(-99, store.get()));
        QCOMPARE(fetcher->requests.size(), 2);
    }

    // markRead sets readAt only the first time. The 5 ms wait makes sure a second write would give
    // a different timestamp.
    void markReadKeepsTheFirstTime()
    {
        QVERIFY(import(kUrl));
        StoredArticle *a = AppModel::article(-1, store.get());
        AppModel::markRead(a, store.get());
        const auto first = a->readAt();
        QVERIFY(first);
        QTest::qWait(5);
        AppModel::markRead(a, store.get());
        QCOMPARE(a->readAt(), first);
        QVERIFY(!store->hasChanges());
    }

    // Setting the same category twice adds the name to categories() once, but shows the message
    // both times. The message is cleared between the calls, so the second message is proven to be
    // new. The unknown id -5 adds no name.
    void setCategoryAppendsOnceAndFlashesEachTime()
    {
        QVERIFY(import(kUrl));
        QCoro::waitFor(model->setCategory(-1, QStringLiteral("读书"), store.get()));
        model->setMessage(std::nullopt);
        QCoro::waitFor(model->setCategory(-1, QStringLiteral("读书"), store.get()));
        QCOMPARE(model->categories(), QStringList{QStringLiteral("读书")});
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("分类已改为「读书」")));
        QCoro::waitFor(model->setCategory(-5, QStringLiteral("别的"), store.get()));
        QCOMPARE(model->categories().size(), 1);
    }

    // The reader's category menu after a restart: the stored articles' categories, newest
    // article first, each once; a name set in the last run is among them through its article.
    void categoriesStartWithTheStoredCategoriesAtEachLaunch()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        {
            Store first;
            QVERIFY(first.open(path).ok());
            add(&first, -1, QStringLiteral("读书"), QStringLiteral("2024-05-01 10:00"));
            add(&first, -2, QStringLiteral("科技"), QStringLiteral("2024-05-03 09:00"));
            add(&first, -3, QStringLiteral("读书"), QStringLiteral("2024-05-04 08:00"));
            add(&first, -4, QStringLiteral("未分类"), QStringLiteral("2024-05-02 07:00"));
            // Same minute as -3: the newer import (lower id) comes first, as in the list.
            add(&first, -5, QStringLiteral("科技"), QStringLiteral("2024-05-04 08:00"));
            QVERIFY(first.save().ok());
            // Newest first: -5 and -3 share the newest minute and -5 leads, so the order is 科技,
            // 读书, then 未分类 from -4. Recategorising -4 appends 产品与设计, and the first run still lists
            // 未分类.
            AppModel m;
            m.followStore(&first);
            QCoro::waitFor(m.setCategory(-4, QStringLiteral("产品与设计"), &first));
            QCOMPARE(m.categories(), (QStringList{QStringLiteral("科技"), QStringLiteral("读书"),
                                                  QStringLiteral("未分类"), QStringLiteral("产品与设计")}));
        }
        Store reopened;
        QVERIFY(reopened.open(path).ok());
        AppModel m;
        // Before followStore the list is empty: names come only from the store.
        QVERIFY(m.categories().isEmpty());
        m.followStore(&reopened);
        // After the reopen no article is 未分类 any more. Newest first, -5 gives 科技, -3 gives 读书 and
        // -4 gives 产品与设计, with counts 2, 2 and 1.
        const QStringList expected{QStringLiteral("科技"), QStringLiteral("读书"), QStringLiteral("产品与设计")};
        QCOMPARE(m.categories(), expected);
        QCOMPARE(counts(m), (QStringList{QStringLiteral("科技=2"), QStringLiteral("读书=2"), QStringLiteral("产品与设计=1")}));
        // The list grows only by a name set now, at its end.
        QCoro::waitFor(m.setCategory(-1, QStringLiteral("随笔"), &reopened));
        QCOMPARE(m.categories(), expected + QStringList{QStringLiteral("随笔")});
    }

    // A category a fetch guesses during the run is offered at once, at the end as one set by
    // hand: the reader's menu lists what the sidebar lists.
    void aGuessedCategoryJoinsTheListAtOnce()
    {
        add(store.get(), -1, QStringLiteral("读书"), QStringLiteral("2024-05-01 10:00"));
        QVERIFY(store->save().ok());
        model->followStore(store.get());
        fetcher->succeed(kUrl, FakeFetcher::page(QStringLiteral("GPT 大模型")));
        QVERIFY(import(kUrl));
        // The guessed name is appended after the store's existing name.
        QCOMPARE(model->categories(), (QStringList{QStringLiteral("读书"), QStringLiteral("AI与技术")}));
        // QTRY_COMPARE processes events until the counts match, which allows for an update that
        // arrives later.
        QTRY_COMPARE(counts(*model), (QStringList{QStringLiteral("读书=1"), QStringLiteral("AI与技术=1")}));
    }

    // The sidebar's rows follow the store: one per category of the articles, in the chips'
    // order (the model's names first, then the rest by newest article), with current counts.
    void categoryCountsFollowAddDeleteAndRecategorise()
    {
        add(store.get(), -1, QStringLiteral("读书"), QStringLiteral("2024-05-01 10:00"));
        add(store.get(), -2, QStringLiteral("科技"), QStringLiteral("2024-05-02 10:00"));
        add(store.get(), -3, QStringLiteral("科技"), QStringLiteral("2024-05-03 10:00"));
        QVERIFY(store->save().ok());
        model->followStore(store.get());
        // 科技 holds the newest article (-3), so it leads.
        QCOMPARE(counts(*model), (QStringList{QStringLiteral("科技=2"), QStringLiteral("读书=1")}));

        // A new article with a category of its own comes after the known names, though newest.
        add(store.get(), -4, QStringLiteral("生活"), QStringLiteral("2024-05-09 10:00"));
        add(store.get(), -5, QStringLiteral("读书"), QStringLiteral("2024-05-09 11:00"));
        // 科技 and 读书 keep the model's order, and 读书 rises to 2 with -5. 生活 is not among the model's
        // names, so it comes last.
        QTRY_COMPARE(counts(*model), (QStringList{QStringLiteral("科技=2"), QStringLiteral("读书=2"), QStringLiteral("生活=1")}));

        QCoro::waitFor(model->deleteArticle(AppModel::article(-2, store.get()), store.get(), true));
        QTRY_COMPARE(counts(*model), (QStringList{QStringLiteral("科技=1"), QStringLiteral("读书=2"), QStringLiteral("生活=1")}));

        // Re-categorised away, a category leaves the list; the new name joins the model's names.
        QCoro::waitFor(model->setCategory(-3, QStringLiteral("随笔"), store.get()));
        // Once -2 is deleted and -3 moved, 科技 has no articles, so it leaves the counts but stays
        // in categories(). 随笔 joins the model's names and therefore comes before 生活.
        QTRY_COMPARE(counts(*model), (QStringList{QStringLiteral("读书=2"), QStringLiteral("随笔=1"), QStringLiteral("生活=1")}));
        QCOMPARE(model->categories(), (QStringList{QStringLiteral("科技"), QStringLiteral("读书"), QStringLiteral("随笔")}));
    }

    // Deleting -1 removes its two highlights and keeps the one on -7. Passing true leaves the
    // message empty, while false shows a message (see deleteDuringFetchWritesNothing).
    void deleteRemovesHighlightsAndQuietStaysSilent()
    {
        QVERIFY(import(kUrl));
        StoredArticle *a = AppModel::article(-1, store.get());
        for (int i = 0; i < 2; ++i)
            store->insert(new Highlight({QUuid::createUuid(), -1, QStringLiteral("t"), {}, QStringLiteral("yellow"), 0, 0, 0, 0, QDateTime::currentDateTime()}));
        store->insert(new Highlight({QUuid::createUuid(), -7, QStringLiteral("other"), {}, QStringLiteral("blue"), 0, 0, 0, 0, QDateTime::currentDateTime()}));
        QVERIFY(store->save().ok());
        QCoro::waitFor(model->deleteArticle(a, store.get(), true));
        QCOMPARE(model->message(), std::optional<QString>());
        QCOMPARE(store->highlights().size(), 1);
        QCOMPARE(store->articleCount(), 0);
        QVERIFY(!store->hasChanges());
    }

    // A clean-up with nothing to delete logs nothing. With three highlights on ids -40 to -42,
    // which have no article, it deletes only those three, keeps the one on -1, and logs one line
    // with the count.
    void orphanCleanUpLogsOnceAndOnlyWhenItDeletes()
    {
        QVERIFY(import(kUrl));
        capturedLog().clear();
        // captureHandler collects messages into capturedLog until the previous handler is
        // restored.
        const QtMessageHandler previous = qInstallMessageHandler(captureHandler);
        AppModel::cleanOrphanHighlights(store.get());
        QVERIFY(capturedLog().isEmpty());
        store->insert(new Highlight({QUuid::createUuid(), -1, {}, {}, {}, 0, 0, 0, 0, QDateTime::currentDateTime()}));
        for (int i = 0; i < 3; ++i)
            store->insert(new Highlight({QUuid::createUuid(), -40 - i, {}, {}, {}, 0, 0, 0, 0, QDateTime::currentDateTime()}));
        QVERIFY(store->save().ok());
        AppModel::cleanOrphanHighlights(store.get());
        qInstallMessageHandler(previous);
        QCOMPARE(capturedLog(), QStringList{QStringLiteral("孤儿划线清理: 删除 3 条")});
        QCOMPARE(store->highlights().size(), 1);
        QVERIFY(!store->hasChanges());
    }
};

// The .moc include after this line supplies the meta-object code for the Q_OBJECT class in this
// file.
VARNETTE_TEST_MAIN(TestArticleOps)
#include "tst_articleops.moc"
