#include "core/ArticleImport.h"
#include "core/CategoryCount.h"
#include "core/Store.h"
#include "support/StoreFixture.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <limits>

// Static helpers build fixtures and probe tables; the private slots are the cases QTest runs in
// declaration order, each creating its own Store.
class TestStore : public QObject
{
    Q_OBJECT

    static StoredArticle *newArticle(qint64 id, const QString &url = {})
    {
        return new StoredArticle(id, url.isEmpty() ? QStringLiteral("https://example.com/%1").arg(id) : url);
    }

    // Twelve articles with a body and a highlight each, one body page a leaf of its own, then
    // one of those pages scrambled.
    static void writeTwelveAndDamageOneBody(const QString &path)
    {
        {
            // The inner scope ends this Store before the page is damaged, so the damage is only
            // met by a later Store opening the same file.
            Store store;
            QVERIFY(store.open(path).ok());
            // Ids -1 to -12, each with a 1200-character html body and one highlight pointing at
            // that id.
            for (int i = 1; i <= 12; ++i) {
                auto *a = newArticle(-i);
                a->setHtmlContent(QString(1200, u'文'));
                store.insert(a);
                store.insert(new Highlight({QUuid::createUuid(), -i, QStringLiteral("划线"), {}, QStringLiteral("yellow"),
                                            0, 0, 0, 1, QDateTime::currentDateTime()}));
            }
            QVERIFY(store.save().ok());
        }
        // Only a page of article_body is scrambled, so the article rows and highlights stay
        // readable and only a body fails to load.
        QVERIFY(StoreFixture::damageLeafPage(path, QStringLiteral("article_body")));
    }

    // A TEMP trigger exists only on this connection, so every insert into article made through
    // this Store aborts with 'injected' while the file's schema is left as it was.
    static void failInserts(Store &store)
    {
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral("CREATE TEMP TRIGGER fail_insert BEFORE INSERT ON article "
                                      "BEGIN SELECT RAISE(ABORT, 'injected'); END")));
    }

    // Reads the table through SQL, so it shows what save() has written rather than what the Store
    // holds in memory; -1 stands for a failed query.
    static int rowCount(Store &store, const QString &table)
    {
        QSqlQuery q(store.database());
        if (!q.exec(QStringLiteral("SELECT count(*) FROM ") + table) || !q.next())
            return -1;
        return q.value(0).toInt();
    }

private slots:
    // A fresh record has empty text fields, fixed category and status defaults, zero updatedAt,
    // absent bodies, progress and read time, and is not live.
    void newRecordDefaults()
    {
        StoredArticle a(-1, QStringLiteral("https://mp.weixin.qq.com/s/x"));
        QCOMPARE(a.title(), QString());
        QCOMPARE(a.digest(), QString());
        QCOMPARE(a.errorMessage(), QString());
        QCOMPARE(a.category(), QStringLiteral("未分类"));
        QCOMPARE(a.status(), QStringLiteral("pending"));
        QCOMPARE(a.updatedAt(), 0.0);
        QVERIFY(!a.htmlContent() && !a.textContent() && !a.readProgress() && !a.readAt());
        // Compared at minute precision, so this can only fail if the clock crosses a minute
        // between construction and this line.
        QCOMPARE(a.createdAt(), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        QVERIFY(!a.isLive());
    }

    void unsavedChangesAreVisibleAndSaveInOneTransaction()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        {
            Store store;
            QVERIFY(store.open(path).ok());
            auto *a = newArticle(-1);
            QVERIFY(store.insert(a));
            QCOMPARE(store.article(-1), a);
            QCOMPARE(store.articleByUrl(QStringLiteral("https://example.com/-1")), a);
            // The record is already found by id and by url, yet the table is still empty: insert
            // only queues it until save().
            QCOMPARE(rowCount(store, QStringLiteral("article")), 0);
            QVERIFY(store.hasChanges());
            QVERIFY(store.save().ok());
            QVERIFY(!store.hasChanges());
            // Editing a field of a saved record marks the Store changed again without any call on
            // the Store itself.
            a->setTitle(QStringLiteral("标题"));
            QVERIFY(store.hasChanges());
            QVERIFY(store.save().ok());
        }
        Store reopened;
        QVERIFY(reopened.open(path).ok());
        QCOMPARE(reopened.articleCount(), 1);
        QCOMPARE(reopened.article(-1)->title(), QStringLiteral("标题"));
    }

    // A failure of the file, not of one record: nothing is written.
    void failedSaveRollsBackAndKeepsChangesPending()
    {
        Store store;
        QVERIFY(store.open(Store::inMemoryPath).ok());
        auto *kept = newArticle(-1);
        QVERIFY(store.insert(kept));
        QVERIFY(store.save().ok());
        kept->setTitle(QStringLiteral("changed"));
        QVERIFY(store.insert(newArticle(-2)));
        QSqlQuery q(store.database());
        // query_only makes every write on this connection fail, so save() fails as a whole rather
        // than on one record.
        QVERIFY(q.exec(QStringLiteral("PRAGMA query_only = 1")));

        const Result<void> failed = store.save();
        QVERIFY(!failed.ok());
        QVERIFY2(failed.error().contains(QStringLiteral("readonly")), qPrintable(failed.error()));
        QVERIFY(store.hasChanges());
        QVERIFY(store.article(-2));
        // The title change queued before the failed save must not have reached the file either.
        QVERIFY(q.exec(QStringLiteral("SELECT title FROM article WHERE id = -1")) && q.next());
        QCOMPARE(q.value(0).toString(), QString()); // the update rolled back with the insert

        // Once writes are allowed again, the same pending insert and update go in on the next
        // save, with nothing lost by the failure.
        QVERIFY(q.exec(QStringLiteral("PRAGMA query_only = 0")));
        QVERIFY(store.save().ok());
        QCOMPARE(rowCount(store, QStringLiteral("article")), 2);
        QVERIFY(q.exec(QStringLiteral("SELECT title FROM article WHERE id = -1")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("changed"));
    }

    // A change that fails on its own record stays pending while the others go in; it is told
    // once, and again only after it changed.
    void aRecordThatFailsAloneHoldsNothingElseBack()
    {
        Store store;
        QVERIFY(store.open(Store::inMemoryPath).ok());
        auto *held = newArticle(-1);
        QVERIFY(store.insert(held));
        QVERIFY(store.save().ok());
        QSqlQuery q(store.database());
        // The trigger refuses updates of record -1 only, so the insert of -2 and its highlight
        // have nothing to fail on.
        QVERIFY(q.exec(QStringLiteral("CREATE TEMP TRIGGER refuse_one BEFORE UPDATE ON article WHEN OLD.id = -1 "
                                      "BEGIN SELECT RAISE(ABORT, 'injected'); END")));
        QSignalSpy told(&store, &Store::saveFailed);

        held->setTitle(QStringLiteral("held"));
        auto *other = newArticle(-2);
        QVERIFY(store.insert(other));
        QVERIFY(store.insert(new Highlight({QUuid::createUuid(), -2, QStringLiteral("t"), {}, QStringLiteral("yellow"),
                                            0, 0, 0, 1, QDateTime::currentDateTime()})));
        const Result<void> failed = store.save();
        QVERIFY(!failed.ok());
        QVERIFY2(failed.error().contains(QStringLiteral("injected")), qPrintable(failed.error()));
        // save() reports the failure and saveFailed fires exactly once, for the refused record.
        QCOMPARE(told.count(), 1);
        // Both article rows and the highlight row are in the table although save() returned an
        // error.
        QCOMPARE(rowCount(store, QStringLiteral("article")), 2);
        QCOMPARE(rowCount(store, QStringLiteral("highlight")), 1);
        QVERIFY(store.isSaved(other));
        QVERIFY(!store.isSaved(held));
        QVERIFY(store.hasChanges());

        // Still failing, unchanged: not told again, and the next change goes in.
        other->setTitle(QStringLiteral("later"));
        QVERIFY(!store.save().ok());
        QCOMPARE(told.count(), 1);
        QVERIFY(q.exec(QStringLiteral("SELECT title FROM article WHERE id = -2")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("later"));

        // A new change to the held record counts as a new failure, so saveFailed fires a second
        // time.
        held->setTitle(QStringLiteral("again"));
        QVERIFY(!store.save().ok());
        QCOMPARE(told.count(), 2);

        // With the trigger dropped, the held record's latest title goes in and nothing stays
        // pending.
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse_one")));
        QVERIFY(store.save().ok());
        QVERIFY(!store.hasChanges());
        QVERIFY(q.exec(QStringLiteral("SELECT title FROM article WHERE id = -1")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("again"));
    }

    // One scrambled body page: deleting its article removes the row and its highlights (the
    // unreadable body stays behind), and every later change reaches the file.
    void deletingAnArticleOnADamagedPageHoldsNothingBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        writeTwelveAndDamageOneBody(path);

        qint64 damagedId = 0;
        qint64 soundId = 0;
        const QDateTime readAt = QDateTime::fromSecsSinceEpoch(1700000000);
        const QUuid later = QUuid::createUuid();
        {
            Store store;
            QVERIFY(store.open(path).ok());
            // Reading htmlContent forces the body to load, which is what sets bodyUnreadable; the
            // ternary picks which id to assign, so each id ends as the last article of its kind.
            for (StoredArticle *a : store.articles()) {
                (void)a->htmlContent();
                (a->bodyUnreadable() ? damagedId : soundId) = a->id();
            }
            QVERIFY(damagedId != 0 && soundId != 0);
            QSignalSpy told(&store, &Store::saveFailed);
            // The highlights are removed one by one before their article, as every deletion in
            // these tests does.
            for (Highlight *h : store.highlights(damagedId))
                store.remove(h);
            store.remove(store.article(damagedId));
            // The delete must succeed although the body on the damaged page cannot be read.
            const Result<void> deleted = store.save();
            QVERIFY2(deleted.ok(), qPrintable(deleted.error()));
            QVERIFY(!store.hasChanges());

            // Later edits and inserts on sound records must reach the file with no saveFailed at
            // all.
            store.article(soundId)->setReadAt(readAt);
            QVERIFY(store.save().ok());
            QVERIFY(store.insert(new Highlight({later, soundId, QStringLiteral("之后"), {}, QStringLiteral("green"),
                                                0, 0, 0, 2, QDateTime::currentDateTime()})));
            QVERIFY(store.save().ok());
            QCOMPARE(told.count(), 0);
        }
        Store reopened;
        QVERIFY(reopened.open(path).ok());
        QVERIFY(!reopened.article(damagedId));
        QVERIFY(reopened.highlights(damagedId).isEmpty());
        // Twelve were written and one was deleted.
        QCOMPARE(reopened.articleCount(), 11);
        QCOMPARE(reopened.article(soundId)->readAt(), std::optional<QDateTime>(readAt));
        QVERIFY(reopened.highlight(later));
    }

    // The body left behind keeps its id: a new article (the lowest id less one) must not get it,
    // or its body would be written onto the damaged page and never saved.
    void aNewArticleNeverTakesTheIdOfABodyLeftBehind()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        writeTwelveAndDamageOneBody(path);
        const QUuid fresh = QUuid::createUuid();
        qint64 newId = 0;
        qint64 damagedId = 0;
        {
            Store store;
            QVERIFY(store.open(path).ok());
            for (StoredArticle *a : store.articles()) {
                (void)a->htmlContent();
                if (a->bodyUnreadable())
                    damagedId = a->id();
            }
            QVERIFY(damagedId != 0);
            // The damaged article becomes the newest by deleting every newer one.
            for (StoredArticle *a : store.articles()) {
                // The condition includes damagedId itself, so the damaged article goes too and its
                // unreadable body row stays behind. With ids -1 to -12 and damagedId -5, the
                // survivors are -1 to -4 and the lowest id less one would be -5, the left-behind
                // body's id.
                if (a->id() <= damagedId) {
                    for (Highlight *h : store.highlights(a->id()))
                        store.remove(h);
                    store.remove(a);
                }
            }
            QVERIFY(store.save().ok());
            // value_or(0) turns an absent id into 0, which the check below rejects because
            // damagedId is negative.
            newId = ArticleImport::nextLocalID(&store).value_or(0);
            QVERIFY2(newId < damagedId, qPrintable(QStringLiteral("%1 for %2").arg(newId).arg(damagedId)));
        }
        {
            // Also after a restart, where only the file tells.
            Store store;
            QVERIFY(store.open(path).ok());
            // After reopening, only the body row in the file can reveal the taken id; the answer
            // must equal the one given before.
            QCOMPARE(ArticleImport::nextLocalID(&store), std::optional<qint64>(newId));
            QSignalSpy told(&store, &Store::saveFailed);
            // A record with the new id gets a body and a highlight, which must save without
            // failures and read back as a readable body.
            auto *a = newArticle(newId);
            a->setHtmlContent(QStringLiteral("<p>新的正文</p>"));
            QVERIFY(store.insert(a));
            QVERIFY(store.insert(new Highlight({fresh, newId, QStringLiteral("新的"), {}, QStringLiteral("blue"),
                                                0, 0, 0, 2, QDateTime::currentDateTime()})));
            const Result<void> saved = store.save();
            QVERIFY2(saved.ok(), qPrintable(saved.error()));
            QCOMPARE(told.count(), 0);
        }
        Store reopened;
        QVERIFY(reopened.open(path).ok());
        StoredArticle *a = reopened.article(newId);
        QVERIFY(a);
        QCOMPARE(a->htmlContent(), std::optional<QString>(QStringLiteral("<p>新的正文</p>")));
        QVERIFY(!a->bodyUnreadable());
        QVERIFY(reopened.highlight(fresh));
    }

    void removingAnUnsavedInsertDiscardsIt()
    {
        Store store;
        QVERIFY(store.open(Store::inMemoryPath).ok());
        // Every insert now aborts, so after the failed save the record is still an unsaved insert.
        failInserts(store);
        QPointer<StoredArticle> a = newArticle(-1);
        QVERIFY(store.insert(a));
        QVERIFY(!store.save().ok());
        // Removing a never-saved insert drops it from lookups and from the pending changes
        // outright.
        store.remove(a);
        QVERIFY(!a->isLive());
        QVERIFY(!store.article(-1));
        QVERIFY(!store.articleByUrl(a->url()));
        QVERIFY(!store.hasChanges());
        // QTRY_VERIFY keeps processing events until the QPointer goes null, so the record is
        // destroyed by the event loop, not necessarily within remove().
        QTRY_VERIFY(a.isNull());
    }

    void removedRecordsLeaveQueriesAtOnceAndTheFileOnSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        Store store;
        QVERIFY(store.open(path).ok());
        auto *a = newArticle(-1);
        a->setHtmlContent(QStringLiteral("<p>旧正文</p>"));
        a->setTextContent(QStringLiteral("旧正文"));
        store.insert(a);
        store.insert(new Highlight({QUuid::createUuid(), -1, QStringLiteral("t"), {}, QStringLiteral("yellow"), 1, 2, 3, 4, QDateTime::currentDateTime()}));
        QVERIFY(store.save().ok());
        for (Highlight *h : store.highlights(-1))
            store.remove(h);
        store.remove(a);
        // Removal hides the record and its highlights from queries at once, while the article row
        // remains in the file until save().
        QVERIFY(!store.article(-1));
        QVERIFY(store.highlights().isEmpty());
        QCOMPARE(rowCount(store, QStringLiteral("article")), 1);
        QVERIFY(store.save().ok());
        QCOMPARE(rowCount(store, QStringLiteral("article")), 0);
        // Saving the removal also deletes the article's body row and its highlight rows.
        QCOMPARE(rowCount(store, QStringLiteral("article_body")), 0);
        QCOMPARE(rowCount(store, QStringLiteral("highlight")), 0);
        // The lowest id can be handed out again, and its new record starts without the old body.
        QVERIFY(store.insert(newArticle(-1)));
        QVERIFY(store.save().ok());
        Store reopened;
        QVERIFY(reopened.open(path).ok());
        QVERIFY(!reopened.article(-1)->htmlContent());
        QVERIFY(!reopened.article(-1)->textContent());
    }

    void duplicateIdsAreRefused()
    {
        Store store;
        QVERIFY(store.open(Store::inMemoryPath).ok());
        QVERIFY(store.insert(newArticle(-1)));
        StoredArticle *dup = newArticle(-1, QStringLiteral("https://other"));
        // A second record with an id already present is refused whatever its url; the caller keeps
        // it and deletes it.
        QVERIFY(!store.insert(dup));
        delete dup;
        const QUuid id = QUuid::createUuid();
        QVERIFY(store.insert(new Highlight({id, -1, {}, {}, {}, 0, 0, 0, 0, QDateTime::currentDateTime()})));
        // Highlights are keyed by their uuid, so the same uuid under another article id is refused
        // too.
        Highlight *dupH = new Highlight({id, -9, {}, {}, {}, 0, 0, 0, 0, QDateTime::currentDateTime()});
        QVERIFY(!store.insert(dupH));
        delete dupH;
        // Highlights may share an article id, also one no article has.
        QVERIFY(store.insert(new Highlight({QUuid::createUuid(), -1, {}, {}, {}, 0, 0, 0, 0, QDateTime::currentDateTime()})));
        QVERIFY(store.insert(new Highlight({QUuid::createUuid(), -77, {}, {}, {}, 0, 0, 0, 0, QDateTime::currentDateTime()})));
        QVERIFY(store.save().ok());
        // Two of the three stored highlights share -1; the one for -77 has no article and still
        // saves.
        QCOMPARE(store.highlights(-1).size(), 2);
    }

    void bodiesRoundTripLazilyWithNullAndEmptyApart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        const QDateTime readAt = QDateTime::fromMSecsSinceEpoch(1700000000123);
        {
            Store store;
            QVERIFY(store.open(path).ok());
            auto *none = newArticle(-1);
            auto *empty = newArticle(-2);
            // A null QString and a "" both read back later as a present empty string, while the
            // untouched record -1 keeps both bodies absent.
            empty->setHtmlContent(QString());
            empty->setTextContent(QStringLiteral(""));
            auto *full = newArticle(-3);
            full->setHtmlContent(QStringLiteral("<p>正文</p>"));
            full->setTextContent(QStringLiteral("正文"));
            full->setReadProgress(0.25);
            full->setReadAt(readAt);
            auto *htmlOnly = newArticle(-4);
            htmlOnly->setHtmlContent(QStringLiteral("<p>只有网页</p>"));
            store.insert(none);
            store.insert(empty);
            store.insert(full);
            store.insert(htmlOnly);
            QVERIFY(store.save().ok());
        }
        {
            Store store;
            QVERIFY(store.open(path).ok());
            QVERIFY(!store.article(-1)->htmlContent());
            QVERIFY(!store.article(-4)->textContent());
            QCOMPARE(store.article(-4)->htmlContent(), std::optional<QString>(QStringLiteral("<p>只有网页</p>")));
            // A body set before the stored one was ever read must not be replaced by it.
            store.article(-4)->setHtmlContent(QStringLiteral("<p>新网页</p>"));
            store.article(-3)->setTextContent(QStringLiteral("新正文"));
            QCOMPARE(store.article(-3)->textContent(), std::optional<QString>(QStringLiteral("新正文")));
            QVERIFY(store.save().ok());
            // The body set here survives save(); the Store must not reload the stored one over it.
            QCOMPARE(store.article(-3)->textContent(), std::optional<QString>(QStringLiteral("新正文")));
            QCOMPARE(store.article(-2)->htmlContent(), std::optional<QString>(QString()));
            QCOMPARE(store.article(-2)->textContent(), std::optional<QString>(QString()));
            StoredArticle *full = store.article(-3);
            QCOMPARE(full->readProgress(), std::optional<double>(0.25));
            QCOMPARE(full->readAt(), std::optional<QDateTime>(readAt));
            // A change to a light column must not write the unread bodies over.
            full->setTitle(QStringLiteral("新标题"));
            QVERIFY(store.save().ok());
        }
        Store store;
        QVERIFY(store.open(path).ok());
        // Bodies are read on first use, not when the store opens.
        QSqlQuery q(store.database());
        // Changing the file behind the Store shows that -3's html is fetched only now, after
        // opening; the title and text set in the previous session are checked as well.
        QVERIFY(q.exec(QStringLiteral("UPDATE article_body SET htmlContent = 'later' WHERE id = -3")));
        QCOMPARE(store.article(-3)->htmlContent(), std::optional<QString>(QStringLiteral("later")));
        QCOMPARE(store.article(-3)->textContent(), std::optional<QString>(QStringLiteral("新正文")));
        QCOMPARE(store.article(-3)->title(), QStringLiteral("新标题"));
        QCOMPARE(store.article(-4)->htmlContent(), std::optional<QString>(QStringLiteral("<p>新网页</p>")));
        QVERIFY(!store.article(-4)->textContent());
    }

    void setUrlMovesTheRecordInTheUrlLookup()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        const QString oldUrl = QStringLiteral("https://example.com/old");
        const QString newUrl = QStringLiteral("https://example.com/new");
        {
            Store store;
            QVERIFY(store.open(path).ok());
            auto *a = newArticle(-1, oldUrl);
            QVERIFY(store.insert(a));
            QVERIFY(store.insert(newArticle(-2)));
            QVERIFY(store.save().ok());
            // setUrl on a live record moves it in the url lookup at once, and leaves the other
            // record's entry as it was.
            a->setUrl(newUrl);
            QVERIFY(!store.articleByUrl(oldUrl));
            QCOMPARE(store.articleByUrl(newUrl), a);
            QCOMPARE(store.articleByUrl(QStringLiteral("https://example.com/-2")), store.article(-2));
            QVERIFY(store.save().ok());
        }
        Store reopened;
        QVERIFY(reopened.open(path).ok());
        QVERIFY(!reopened.articleByUrl(oldUrl));
        QCOMPARE(reopened.articleByUrl(newUrl), reopened.article(-1));
    }

    // A link the record no longer has must not lead to it, least of all once it is deleted.
    void linksOfARemovedRecordFindNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        const QString oldUrl = QStringLiteral("https://example.com/old");
        const QString newUrl = QStringLiteral("https://example.com/new");
        {
            Store store;
            QVERIFY(store.open(path).ok());
            auto *a = newArticle(-1, oldUrl);
            QVERIFY(store.insert(a));
            QVERIFY(store.save().ok());
            a->setUrl(newUrl);
            QVERIFY(!store.articleByUrl(oldUrl));
            // Moving the link back restores the old lookup and drops the new one.
            a->setUrl(oldUrl);
            QCOMPARE(store.articleByUrl(oldUrl), a);
            QVERIFY(!store.articleByUrl(newUrl));
            store.remove(a);
            QVERIFY(!store.articleByUrl(oldUrl));
            QVERIFY(!store.articleByUrl(newUrl));
            QVERIFY(store.save().ok());
            // Deferred deletes are run so that any deleteLater on the removed record takes effect;
            // the lookups must still find nothing afterwards.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!store.articleByUrl(oldUrl));
            QVERIFY(!store.articleByUrl(newUrl));
        }
        Store reopened;
        QVERIFY(reopened.open(path).ok());
        QVERIFY(!reopened.articleByUrl(oldUrl));
        QVERIFY(!reopened.articleByUrl(newUrl));
        QCOMPARE(reopened.articleCount(), 0);
    }

    // One row sets the html body and the other sets the text body, so both paths of the same rule
    // are run.
    void bodySetBeforeTheStoredOneWasReadWins_data()
    {
        QTest::addColumn<bool>("html");
        QTest::newRow("html") << true;
        QTest::newRow("text") << false;
    }

    // A body is set on a reopened record whose stored bodies were never read. The set one must win
    // through save and reopen, and the other body must still be the stored one.
    void bodySetBeforeTheStoredOneWasReadWins()
    {
        QFETCH(bool, html);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        // The lambdas pick the body under test and the other one from the row flag, so one test
        // body serves both rows.
        const auto body = [html](const StoredArticle *a) { return html ? a->htmlContent() : a->textContent(); };
        const auto otherBody = [html](const StoredArticle *a) { return html ? a->textContent() : a->htmlContent(); };
        const std::optional<QString> fresh(QStringLiteral("新的正文"));
        {
            Store store;
            QVERIFY(store.open(path).ok());
            auto *a = newArticle(-1);
            a->setHtmlContent(QStringLiteral("旧网页"));
            a->setTextContent(QStringLiteral("旧正文"));
            QVERIFY(store.insert(a));
            QVERIFY(store.save().ok());
        }
        {
            Store store;
            QVERIFY(store.open(path).ok());
            StoredArticle *a = store.article(-1);
            if (html)
                a->setHtmlContent(fresh);
            else
                a->setTextContent(fresh);
            QCOMPARE(body(a), fresh);
            QVERIFY(store.save().ok());
            QCOMPARE(body(a), fresh);
        }
        Store store;
        QVERIFY(store.open(path).ok());
        QCOMPARE(body(store.article(-1)), fresh);
        QCOMPARE(otherBody(store.article(-1)), std::optional<QString>(html ? QStringLiteral("旧正文") : QStringLiteral("旧网页")));
    }

    void lightColumnsRoundTripThroughReopen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        struct Row
        {
            qint64 id;
            QString text; // every text column gets a variant of it
            double updatedAt;
        };
        // Ids out of order and on both sides of zero; texts repeated across rows, empty, and
        // outside the Basic Multilingual Plane.
        const QList<Row> rows = {{7, QStringLiteral("公众号"), 1.5},
                                 {-3, QStringLiteral("公众号"), 0},
                                 {std::numeric_limits<qint64>::min(), QString(), 1e12},
                                 {-1, QStringLiteral("𠀋 emoji 😀"), 2.25},
                                 {std::numeric_limits<qint64>::max(), QStringLiteral("公众号"), 3}};
        // Milliseconds are included so the round trip is checked beyond whole seconds.
        const QDateTime readAt = QDateTime::fromMSecsSinceEpoch(1700000000456);
        {
            Store store;
            QVERIFY(store.open(path).ok());
            for (const Row &r : rows) {
                auto *a = newArticle(r.id, QStringLiteral("https://example.com/") + r.text);
                a->setTitle(r.text + QStringLiteral(" title"));
                a->setDigest(r.text);
                a->setAccount(r.text);
                a->setCover(r.text);
                a->setCategory(r.text);
                a->setStatus(r.text);
                a->setErrorMessage(r.text);
                a->setCreatedAt(r.text);
                a->setPublishTime(r.text);
                a->setUpdatedAt(r.updatedAt);
                // Only -1 gets a read progress, and it is 0.0, so a stored zero can be told apart
                // from an absent value.
                if (r.id == -1) {
                    a->setReadProgress(0.0);
                    a->setReadAt(readAt);
                }
                QVERIFY(store.insert(a));
            }
            QVERIFY(store.save().ok());
        }
        Store store;
        QVERIFY(store.open(path).ok());
        QCOMPARE(store.articleCount(), rows.size());
        for (const Row &r : rows) {
            const StoredArticle *a = store.article(r.id);
            QVERIFY2(a, qPrintable(QString::number(r.id)));
            QCOMPARE(a->url(), QStringLiteral("https://example.com/") + r.text);
            QCOMPARE(a->title(), r.text + QStringLiteral(" title"));
            for (const QString &v : {a->digest(), a->account(), a->cover(), a->category(), a->status(),
                                     a->errorMessage(), a->createdAt(), a->publishTime()}) {
                QCOMPARE(v, r.text);
                // A column written from an empty or null QString must come back empty but not
                // null.
                QVERIFY(!v.isNull());
            }
            QCOMPARE(a->updatedAt(), r.updatedAt);
            QCOMPARE(a->readProgress(), r.id == -1 ? std::optional<double>(0.0) : std::nullopt);
            QCOMPARE(a->readAt(), r.id == -1 ? std::optional<QDateTime>(readAt) : std::nullopt);
        }
        QVERIFY(!store.article(0));
        QVERIFY(!store.article(-2));
        // The extreme ids must load and order correctly; the lowest is the qint64 minimum.
        QCOMPARE(store.lowestIdArticle()->id(), std::numeric_limits<qint64>::min());
        QList<qint64> ids;
        for (const StoredArticle *a : store.articles())
            ids << a->id();
        // articles() yields records in ascending id order whatever the insertion order was.
        QCOMPARE(ids, (QList<qint64>{std::numeric_limits<qint64>::min(), -3, -1, 7, std::numeric_limits<qint64>::max()}));

        // Rows that read the same text share it; a change to one leaves the others alone.
        store.article(7)->setAccount(QStringLiteral("改名"));
        QCOMPARE(store.article(-3)->account(), QStringLiteral("公众号"));
        // Three records share this url; the check only requires the lookup to return a record
        // whose url still matches.
        QCOMPARE(store.articleByUrl(QStringLiteral("https://example.com/公众号"))->url(),
                 QStringLiteral("https://example.com/公众号"));

        // Inserts and removals keep lookups by id right in the middle of a loaded library.
        QVERIFY(store.insert(newArticle(0)));
        // -3 is already present, so this insert is refused and the count below is unaffected.
        QVERIFY(!store.insert(newArticle(-3)));
        store.remove(store.article(-1));
        QCOMPARE(store.article(0)->id(), 0);
        QVERIFY(!store.article(-1));
        QCOMPARE(store.article(7)->id(), 7);
        // One record inserted and one removed, so the count is back to five.
        QCOMPARE(store.articleCount(), rows.size());
    }

    // Records may share a link; a lookup finds the one inserted last, before and after a reopen.
    void urlLookupFindsTheNewestOfEqualLinks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        const QString u = QStringLiteral("https://example.com/same");
        {
            Store store;
            QVERIFY(store.open(path).ok());
            auto *a = newArticle(-1, u);
            auto *b = newArticle(-2, u);
            store.insert(a);
            store.insert(b);
            // b was inserted after a, so it wins; removing b falls back to a.
            QCOMPARE(store.articleByUrl(u), b);
            store.remove(b);
            QCOMPARE(store.articleByUrl(u), a);

            auto *c = newArticle(-3, QStringLiteral("https://example.com/other"));
            store.insert(c);
            // Moving c onto u makes it the newest holder of u and frees its old link.
            c->setUrl(u);
            QCOMPARE(store.articleByUrl(u), c);
            QVERIFY(!store.articleByUrl(QStringLiteral("https://example.com/other")));
            a->setUrl(QStringLiteral("https://example.com/moved"));
            QCOMPARE(store.articleByUrl(u), c);
            QCOMPARE(store.articleByUrl(QStringLiteral("https://example.com/moved")), a);
            // -4 is inserted last with u, yet after the reopen below, id order decides which
            // record wins.
            store.insert(newArticle(-4, u));
            // Lookup by url is case-sensitive.
            QVERIFY(!store.articleByUrl(QStringLiteral("https://example.com/Same")));
            QVERIFY(store.save().ok());
        }
        // Loaded in id order: of -4 and -3, -3 comes last.
        Store store;
        QVERIFY(store.open(path).ok());
        QCOMPARE(store.articleByUrl(u)->id(), -3);
        store.remove(store.article(-3));
        // Removing -3 after the reopen hands u back to -4.
        QCOMPARE(store.articleByUrl(u)->id(), -4);
        QCOMPARE(store.articleByUrl(QStringLiteral("https://example.com/moved"))->id(), -1);
    }

    void openFailsWithTheDatabaseError()
    {
        QTemporaryDir dir;
        Store store;
        // The parent folders do not exist, so opening fails and the database's error text must
        // reach the Result non-empty.
        const Result<void> r = store.open(dir.filePath(QStringLiteral("missing/folder/library.sqlite")));
        QVERIFY(!r.ok());
        QVERIFY(!r.error().isEmpty());
    }

    void damagedStoreDoesNotOpen_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("article") << QStringLiteral("article");
        QTest::newRow("highlight") << QStringLiteral("highlight");
    }

    void damagedStoreDoesNotOpen()
    {
        QFETCH(QString, table);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        // A seeded file with one leaf page of the chosen table scrambled must fail to open with a
        // malformed error and leave the Store closed and empty, not half loaded.
        QVERIFY(StoreFixture::seed(path, 400));
        QVERIFY(StoreFixture::damageLeafPage(path, table));

        Store store;
        const Result<void> r = store.open(path);
        QVERIFY(!r.ok());
        QVERIFY2(r.error().contains(QStringLiteral("malformed")), qPrintable(r.error()));
        QVERIFY(!store.isOpen());
        QCOMPARE(store.articleCount(), 0);
        QVERIFY(store.highlights().isEmpty());
    }

    void readOnlyFileDoesNotOpen()
    {
        VARNETTE_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        QVERIFY(StoreFixture::seed(path, 1));
        // The file is made read-only for everyone; opening must fail with a readonly error and
        // leave the Store closed.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

        Store store;
        const Result<void> r = store.open(path);
        QVERIFY(!r.ok());
        QVERIFY2(r.error().contains(QStringLiteral("readonly")), qPrintable(r.error()));
        QVERIFY(!store.isOpen());
    }

    void categoryCountJson()
    {
        const CategoryCount c{QStringLiteral("科技"), 3};
        // The JSON round trip must reproduce the value, and an object missing either the count or
        // the category key yields no value.
        QCOMPARE(CategoryCount::fromJson(c.toJson()), std::optional<CategoryCount>(c));
        QVERIFY(!CategoryCount::fromJson(QJsonObject{{QStringLiteral("category"), QStringLiteral("科技")}}));
        QVERIFY(!CategoryCount::fromJson(QJsonObject{{QStringLiteral("count"), 1}}));
    }
};

VARNETTE_TEST_MAIN(TestStore)
#include "tst_store.moc"
