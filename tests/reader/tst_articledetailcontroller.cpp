/*
 * Tests the article reader's controller against a real store kept in a temporary SQLite file, a
 * fake page fetcher and a fake pasteboard, with log capture and overridable clock and timing
 * settings. init gives each test a fresh folder, store, model and fetcher and clears the font size
 * and vault settings; cleanup drops the global overrides and then tears the objects down. add()
 * inserts and saves an article, and open() builds a controller wired to the model and store.
 * progressOnDisk() reads through a second store, so it sees only what was really saved. The tests
 * cover view states, the load task, reading progress, font size, categories, highlights and notes,
 * saving on a full disk, Markdown and PDF export, and link actions.
 */
#include "app/AppModel.h"
#include "core/Store.h"
#include "export/VaultBookmark.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/Timings.h"
#include "platform/UrlOpener.h"
#include "reader/ArticleDetailController.h"
#include "support/FakeFetcher.h"
#include "support/FakePasteboard.h"
#include "support/HlLogCapture.h"
#include "support/StoreFixture.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <cmath>
#include <limits>
#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

namespace {
// Default article URL. Tests append '2' for a second article so the fetcher can fail or count each
// URL on its own.
const QString kUrl = QStringLiteral("https://mp.weixin.qq.com/s/abc");

// Returns "<gone>" when no highlight has this id, so a deleted highlight is never mistaken for one
// with an empty note.
QString noteOf(Store *store, const QString &id)
{
    Highlight *h = store->highlight(QUuid(id));
    return h ? h->note() : QStringLiteral("<gone>");
}
} // namespace

class TestArticleDetailController : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<FakeFetcher> fetcher;
    FakePasteboard pasteboard;

    QString dbPath() const { return dir->filePath(QStringLiteral("library.sqlite")); }

    // Returns nullptr when the insert or the save fails, so callers can wrap it in QVERIFY.
    // Passing std::nullopt as html leaves the article with no body at all.
    StoredArticle *add(qint64 id, const QString &status, const std::optional<QString> &html = QStringLiteral("<p>正文</p>"),
                       const QString &error = {}, const QString &url = kUrl)
    {
        auto *a = new StoredArticle(id, url);
        a->setTitle(QStringLiteral("标题"));
        a->setStatus(status);
        a->setHtmlContent(html);
        a->setErrorMessage(error);
        if (!store->insert(a) || !store->save())
            return nullptr;
        return a;
    }

    // The controller gets the model and store before the article id, the same order the full-disk
    // test follows by hand.
    std::unique_ptr<ArticleDetailController> open(qint64 id)
    {
        auto c = std::make_unique<ArticleDetailController>();
        c->setServices(model.get(), store.get());
        c->setArticleId(id);
        return c;
    }

    // What another process would read from the file.
    std::optional<double> progressOnDisk(qint64 id)
    {
        // A second Store on the same file reads only what has been saved. -1.0 means the file
        // could not be opened and -2.0 that the article is absent; neither is a value the tests
        // compare against.
        Store other;
        if (!other.open(dbPath()).ok())
            return -1.0;
        StoredArticle *a = other.article(id);
        return a ? a->readProgress() : -2.0;
    }

private slots:
    void initTestCase()
    {
        // Settings and share folder of our own: other test executables run beside this one.
        QCoreApplication::setApplicationName(QStringLiteral("varnette-tst-articledetailcontroller"));
        // Log lines are collected into capturedLog(), which the selection and note tests inspect.
        qInstallMessageHandler(captureHandler);
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        store = std::make_unique<Store>();
        QVERIFY(store->open(dbPath()).ok());
        model = std::make_unique<AppModel>();
        fetcher = std::make_unique<FakeFetcher>();
        // Every copy during a test lands in this fake; cleanup unsets it before the fixture goes
        // away.
        Pasteboard::setGeneral(&pasteboard);
        // Settings live outside the temporary folder, so a font size or vault left by an earlier
        // test would otherwise carry over.
        SettingsStore::standard().remove(ArticleDetailController::fontSizeKey);
        SettingsStore::standard().remove(VaultBookmark::settingsKey);
        capturedLog().clear();
    }

    void cleanup()
    {
        Pasteboard::setGeneral(nullptr);
        // Clock and timings are global; pdfExport and the progress test change them, so they go
        // back to defaults before the next test.
        Clock::setOverride({});
        Timings::current() = Timings();
        fetcher.reset();
        model.reset();
        store.reset();
        // The folder goes last, after the store that has the database file open inside it.
        dir.reset();
        // Exported Markdown and PDF files land in the share folder; removing it keeps one test's
        // files from blocking another's.
        QDir(AppPaths::shareTempFolder()).removeRecursively();
    }

    void viewFollowsStatusAndBody_data()
    {
        QTest::addColumn<QString>("status");
        // A null string in this column becomes an absent body (nullopt), while "" is a body that
        // is present but empty; both "ok" rows without text fall to the failed view.
        QTest::addColumn<QString>("html"); // null: absent
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fetches");
        // Shown whenever the article has no error message of its own, including an "ok" article
        // with no usable body.
        const QString hint = QStringLiteral("微信可能临时限流，稍后重试即可");
        QTest::newRow("pending") << "pending" << QString() << "" << int(ArticleDetailController::Pending) << hint << 1;
        QTest::newRow("failed with message") << "failed" << QString() << "本地抓取失败：HTTP 403"
                                             << int(ArticleDetailController::Failed) << "本地抓取失败：HTTP 403" << 1;
        QTest::newRow("failed without message") << "failed" << QString() << "" << int(ArticleDetailController::Failed)
                                                << hint << 1;
        QTest::newRow("ok, empty body") << "ok" << "" << "" << int(ArticleDetailController::Failed) << hint << 1;
        QTest::newRow("ok, no body") << "ok" << QString() << "" << int(ArticleDetailController::Failed) << hint << 1;
        // Only an article that already has a body starts no fetch on appear; every other row
        // fetches once.
        QTest::newRow("ok with body") << "ok" << "<p>x</p>" << "" << int(ArticleDetailController::Reader) << hint << 0;
    }

    void viewFollowsStatusAndBody()
    {
        QFETCH(QString, status);
        QFETCH(QString, html);
        QFETCH(QString, error);
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(int, fetches);
        QVERIFY(add(-1, status, html.isNull() ? std::nullopt : std::optional(html), error));
        // Holding the fetcher keeps the first state visible; appear() queues the request but it
        // cannot finish until release().
        fetcher->hold();
        auto c = open(-1);
        QCOMPARE(int(c->viewState()), state);
        QCOMPARE(c->failureText(), text);
        QCOMPARE(c->pageHtml().isEmpty(), state != ArticleDetailController::Reader);

        QSignalSpy finished(c.get(), &ArticleDetailController::loadTaskFinished);
        c->appear();
        QCOMPARE(fetcher->requests.size(), fetches);
        fetcher->release();
        QTRY_VERIFY(!finished.isEmpty());
        // Every fetch here succeeds: the reader replaces the pending and failed views.
        QCOMPARE(int(c->viewState()), int(ArticleDetailController::Reader));
        QVERIFY(c->pageHtml().contains(QStringLiteral("js_content")));
    }

    // An id with no article must stay inert: appear starts no fetch, and a progress report marks
    // nothing in the store as changed.
    void missingArticleShowsNothingElse()
    {
        auto c = open(-7);
        QCOMPARE(int(c->viewState()), int(ArticleDetailController::Missing));
        c->appear();
        c->reportProgress(0.5);
        QTest::qWait(20);
        QVERIFY(fetcher->requests.isEmpty());
        QVERIFY(!store->hasChanges());
        // Deleting the shown article turns the screen into the missing view.
        StoredArticle *a = add(-1, QStringLiteral("ok"));
        c = open(-1);
        QCOMPARE(int(c->viewState()), int(ArticleDetailController::Reader));
        // Deleting through the model reaches the open controller, which switches to the missing
        // view without being asked.
        QCoro::waitFor(model->deleteArticle(a, store.get(), true));
        QCOMPARE(int(c->viewState()), int(ArticleDetailController::Missing));
    }

    void loadTaskRestartsOnlyWhenTheStatusValueChanges()
    {
        // The failure is registered before the article exists, so the first fetch the controller
        // starts already fails.
        fetcher->fail(kUrl, QStringLiteral("HTTP 503"));
        QVERIFY(add(-1, QStringLiteral("failed"), std::nullopt));
        auto c = open(-1);
        QSignalSpy finished(c.get(), &ArticleDetailController::loadTaskFinished);
        c->appear();
        QTRY_COMPARE(finished.size(), 1);
        // Gives a second run time to start if one were wrongly triggered, before the counts are
        // compared.
        QTest::qWait(50);
        // The failed fetch wrote "failed" again: the same value, no second run.
        QCOMPARE(fetcher->requests.size(), 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(c->failureText(), QStringLiteral("本地抓取失败：HTTP 503"));

        // A pending article whose fetch fails runs once more, for the new value "failed".
        QVERIFY(add(-2, QStringLiteral("pending"), std::nullopt, {}, kUrl + u'2'));
        fetcher->fail(kUrl + u'2', QStringLiteral("HTTP 503"));
        c = open(-2);
        QSignalSpy second(c.get(), &ArticleDetailController::loadTaskFinished);
        c->appear();
        QTRY_COMPARE(second.size(), 1);
        QTest::qWait(50);
        QCOMPARE(fetcher->requests.count(kUrl + u'2'), 2);
        QCOMPARE(int(c->viewState()), int(ArticleDetailController::Failed));

        // A fetch finished elsewhere turns the view into the reader and loads the highlights.
        c->handleSelection(QStringLiteral("highlight"), QStringLiteral("旧划线"), 0, 0, 0, 2);
        StoredArticle *a = AppModel::article(-2, store.get());
        a->setHtmlContent(QStringLiteral("<p>到了</p>"));
        a->setStatus(QStringLiteral("ok"));
        QTRY_COMPARE(second.size(), 2);
        QCOMPARE(int(c->viewState()), int(ArticleDetailController::Reader));
        QCOMPARE(c->highlights()->count(), 1);

        // Left: later status changes start nothing.
        c->disappear();
        a->setStatus(QStringLiteral("failed"));
        QTest::qWait(50);
        QCOMPARE(fetcher->requests.count(kUrl + u'2'), 2);
    }

    // restoreProgress comes from the stored value before the screen appears; readAt is set only by
    // appear(), and the live value and percent start from the restored 0.42.
    void appearanceMarksReadAndRestoresTheShownPosition()
    {
        StoredArticle *a = add(-1, QStringLiteral("ok"));
        a->setReadProgress(0.42);
        QVERIFY(store->save().ok());
        auto c = open(-1);
        QCOMPARE(c->restoreProgress(), 0.42);
        QVERIFY(!a->readAt());
        c->appear();
        QVERIFY(a->readAt());
        QCOMPARE(c->liveProgress(), 0.42);
        QCOMPARE(c->progressPercent(), 42);
    }

    // The fraction is clamped to 0..1 and the percent rounds it: 0.004 is 0.4 percent, shown as 0,
    // and 0.005 is 0.5, which rounds up to 1. Reading 1.3 shows 100 and -0.2 shows 0.
    void progressDisplay_data()
    {
        QTest::addColumn<double>("report");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("percent");
        QTest::newRow("0.004") << 0.004 << 0.004 << 0;
        QTest::newRow("0.005") << 0.005 << 0.005 << 1;
        QTest::newRow("half") << 0.5 << 0.5 << 50;
        QTest::newRow("past the end") << 1.3 << 1.0 << 100;
        QTest::newRow("above the top") << -0.2 << 0.0 << 0;
    }

    void progressDisplay()
    {
        QFETCH(double, report);
        QFETCH(double, fraction);
        QFETCH(int, percent);
        QVERIFY(add(-1, QStringLiteral("ok")));
        auto c = open(-1);
        c->appear();
        c->reportProgress(report);
        QCOMPARE(c->progressFraction(), fraction);
        QCOMPARE(c->progressPercent(), percent);
        // Stored unclamped.
        QCOMPARE(AppModel::article(-1, store.get())->readProgress(), std::optional<double>(report));
    }

    // NaN and both infinities are dropped: the live value stays at the last finite report, 0.3,
    // and that is what disappear() writes to disk.
    void nonFiniteReportsAreIgnored()
    {
        QVERIFY(add(-1, QStringLiteral("ok")));
        auto c = open(-1);
        c->appear();
        c->reportProgress(0.3);
        for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
            c->reportProgress(bad);
            QCOMPARE(c->liveProgress(), 0.3);
            QCOMPARE(c->progressPercent(), 30);
        }
        c->disappear();
        QCOMPARE(progressOnDisk(-1), std::optional<double>(0.3));
    }

    // With the clock pinned, each report updates the article in memory at once, but the disk is
    // written at most every two seconds. Trace: 0 ms saves 0.1; 1000 and 1900 ms are within two
    // seconds of that save, so the disk keeps 0.1; 2500 ms saves 0.4; 3000 ms is only 500 ms
    // later, so the disk keeps 0.4; disappear() flushes 0.5.
    void positionIsSavedAtMostEveryTwoSeconds()
    {
        QVERIFY(add(-1, QStringLiteral("ok")));
        const QDateTime start = QDateTime::currentDateTime();
        QDateTime now = start;
        // The lambda captures now by reference, so each assignment in the loop moves the
        // controller's clock.
        Clock::setOverride([&now] { return now; });
        auto c = open(-1);
        c->appear();
        const struct
        {
            int ms;
            double value;
            double onDisk;
        } steps[] = {{0, 0.1, 0.1}, {1000, 0.2, 0.1}, {1900, 0.3, 0.1}, {2500, 0.4, 0.4}, {3000, 0.5, 0.4}};
        for (const auto &step : steps) {
            now = start.addMSecs(step.ms);
            c->reportProgress(step.value);
            QCOMPARE(AppModel::article(-1, store.get())->readProgress(), std::optional<double>(step.value));
            QVERIFY2(progressOnDisk(-1) == std::optional<double>(step.onDisk), qPrintable(QString::number(step.ms)));
        }
        c->disappear();
        QCOMPARE(progressOnDisk(-1), std::optional<double>(0.5));
    }

    // Missing, zero, negative and non-finite values, including "nan" stored as text, fall back to
    // 17. Other values are clamped to 13..24, half steps are kept, and text written by another run
    // is parsed as a number. The text form drops a ".0".
    void fontSizeStartsFromTheStoredValue_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << QVariant() << 17.0 << "17";
        QTest::newRow("zero") << QVariant(0.0) << 17.0 << "17";
        QTest::newRow("negative") << QVariant(-3.0) << 17.0 << "17";
        QTest::newRow("nan as text") << QVariant(QStringLiteral("nan")) << 17.0 << "17";
        QTest::newRow("inf") << QVariant(std::numeric_limits<double>::infinity()) << 17.0 << "17";
        QTest::newRow("below range") << QVariant(12.0) << 13.0 << "13";
        QTest::newRow("far above") << QVariant(300.0) << 24.0 << "24";
        QTest::newRow("half step") << QVariant(17.5) << 17.5 << "17.5";
        QTest::newRow("as text from another run") << QVariant(QStringLiteral("20.5")) << 20.5 << "20.5";
    }

    void fontSizeStartsFromTheStoredValue()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, size);
        QFETCH(QString, text);
        if (stored.isValid())
            SettingsStore::standard().set(ArticleDetailController::fontSizeKey, stored);
        QVERIFY(add(-1, QStringLiteral("ok")));
        auto c = open(-1);
        c->appear();
        QCOMPARE(c->fontSize(), size);
        QCOMPARE(c->fontSizeText(), text);
        c->disappear();
        // Only a move of the slider writes the size.
        QCOMPARE(SettingsStore::standard().value(ArticleDetailController::fontSizeKey), stored);
    }

    // userSetFontSize writes the setting and emits fontSizeChanged once; a controller made
    // afterwards reads 17.5 at construction, without an article or appear().
    void sliderMoveWritesTheSize()
    {
        ArticleDetailController c;
        QSignalSpy changed(&c, &ArticleDetailController::fontSizeChanged);
        c.userSetFontSize(17.5);
        QCOMPARE(c.fontSize(), 17.5);
        QCOMPARE(c.fontSizeText(), QStringLiteral("17.5"));
        QCOMPARE(SettingsStore::standard().number(ArticleDetailController::fontSizeKey), std::optional<double>(17.5));
        QCOMPARE(changed.size(), 1);
        ArticleDetailController next;
        QCOMPARE(next.fontSize(), 17.5);
    }

    // The menu lists the model's categories minus the article's current one, and stays empty until
    // the model has any. A new name is trimmed, including the ideographic space U+3000; a name
    // that is only whitespace changes nothing. A real name joins the model's list, sets a message
    // and is saved to the file.
    void categoryMenuAndNewCategory()
    {
        StoredArticle *a = add(-1, QStringLiteral("ok"));
        a->setCategory(QStringLiteral("生活"));
        auto c = open(-1);
        QVERIFY(c->categoryChoices().isEmpty());
        model->setCategories({QStringLiteral("科技"), QStringLiteral("生活"), QStringLiteral("未分类")});
        QCOMPARE(c->categoryChoices(), (QStringList{QStringLiteral("科技"), QStringLiteral("未分类")}));

        c->chooseCategory(QStringLiteral("科技"));
        QCOMPARE(a->category(), QStringLiteral("科技"));
        QCOMPARE(c->categoryChoices(), (QStringList{QStringLiteral("生活"), QStringLiteral("未分类")}));

        c->commitNewCategory(QStringLiteral(" \t\u3000"));
        QCOMPARE(a->category(), QStringLiteral("科技"));
        c->commitNewCategory(QStringLiteral("  读书\t"));
        QCOMPARE(a->category(), QStringLiteral("读书"));
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("分类已改为「读书」")));
        QVERIFY(model->categories().contains(QStringLiteral("读书")));
        QVERIFY(!c->categoryChoices().contains(QStringLiteral("读书")));
        Store other;
        QVERIFY(other.open(dbPath()).ok());
        QCOMPARE(other.article(-1)->category(), QStringLiteral("读书"));
    }

    // Only the exact lowercase "note" opens the note editor; any other action, "Note" included,
    // just creates the highlight.
    void selectionCreatesAYellowHighlight_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("editor");
        QTest::newRow("note") << "note" << true;
        QTest::newRow("highlight") << "highlight" << false;
        QTest::newRow("other") << "Note" << false;
    }

    void selectionCreatesAYellowHighlight()
    {
        QFETCH(QString, action);
        QFETCH(bool, editor);
        QVERIFY(add(-1, QStringLiteral("ok")));
        auto c = open(-1);
        c->appear();
        // Thirty characters; the log line keeps only the first 24, so a long selection is never
        // logged whole.
        const QString text = QStringLiteral("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");
        capturedLog().clear();
        c->handleSelection(action, text, 2, 5, 3, 7);
        QCOMPARE(c->editingNote(), editor);
        QCOMPARE(c->noteText(), QString());
        QCOMPARE(c->highlights()->count(), 1);

        const QList<Highlight *> stored = store->highlights(-1);
        QCOMPARE(stored.size(), 1);
        const Highlight *h = stored.first();
        QCOMPARE(h->text(), text);
        QCOMPARE(h->color(), QStringLiteral("yellow"));
        QCOMPARE(h->note(), QString());
        QCOMPARE((QList<qint64>{h->s(), h->so(), h->e(), h->eo()}), (QList<qint64>{2, 5, 3, 7}));
        // The highlight was saved at once, so nothing is left pending.
        QVERIFY(!store->hasChanges());

        // highlightsJson() is what the page receives; its id is the highlight's idText and its
        // offsets are those given to handleSelection.
        const QJsonArray json = QJsonDocument::fromJson(c->highlightsJson().toUtf8()).array();
        QCOMPARE(json.size(), 1);
        const QJsonObject o = json.first().toObject();
        QCOMPARE(o.value(QStringLiteral("id")).toString(), h->idText());
        QCOMPARE(o.value(QStringLiteral("eo")).toInteger(), 7);
        QCOMPARE(o.value(QStringLiteral("color")).toString(), QStringLiteral("yellow"));

        QCOMPARE(capturedLog().first(), QStringLiteral("收到选区: action=%1 s=2 so=5 e=3 eo=7 text=%2").arg(action, text.left(24)));
        QVERIFY(capturedLog().contains(QStringLiteral("刷新划线: 文章 id=-1 命中 1 条")));

        if (editor) {
            c->cancelNote();
            QVERIFY(!c->editingNote());
            QCOMPARE(h->note(), QString());
        }
    }

    // Unlike category names, notes keep their leading and trailing spaces and line breaks. The log
    // is scanned afterwards to prove that no line contains the note's text.
    void notesAreSavedAsTypedAndNeverLogged()
    {
        QVERIFY(add(-1, QStringLiteral("ok")));
        auto c = open(-1);
        c->appear();
        c->handleSelection(QStringLiteral("note"), QStringLiteral("段落"), 0, 0, 0, 2);
        const QString id = store->highlights(-1).first()->idText();
        const QString note = QStringLiteral("  私人想法\n第二行 ");
        c->saveNote(note);
        QVERIFY(!c->editingNote());
        QCOMPARE(noteOf(store.get(), id), note);
        QCOMPARE(c->highlights()->data(c->highlights()->index(0), HighlightListModel::NoteRole).toString(), note);
        {
            Store other;
            QVERIFY(other.open(dbPath()).ok());
            QCOMPARE(noteOf(&other, id), note);
        }
        for (const QString &line : capturedLog())
            QVERIFY2(!line.contains(QStringLiteral("私人想法")), qPrintable(line));

        // Editing starts from the stored note; cancel keeps it, an empty save removes it.
        c->editNote(id);
        QCOMPARE(c->noteText(), note);
        QCOMPARE(c->editingText(), QStringLiteral("段落"));
        c->cancelNote();
        QCOMPARE(noteOf(store.get(), id), note);
        c->editNote(id);
        c->saveNote(QString());
        // Saving an empty note clears it, leaving the highlight in place with an empty note.
        QCOMPARE(noteOf(store.get(), id), QString());
    }

    // The data folder on a disk that fills up: a note and a category typed then are shown, said
    // to be unsaved, kept pending, and written by the next save once there is room again.
    void failedSavesAreShownAndKeptUntilThereIsRoom()
    {
        // Mounting tmpfs needs privileges the test may lack; the test is skipped then, with the
        // system's reason.
        QTemporaryDir mountPoint;
        const QByteArray where = QFile::encodeName(mountPoint.path());
        if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=512k") != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a small tmpfs here: ") + QString::fromLocal8Bit(strerror(errno))));
        // Detached unmount runs even when a check fails early, so the mount does not outlive the
        // test.
        const auto unmount = qScopeGuard([&] { ::umount2(where.constData(), MNT_DETACH); });
        const QString path = mountPoint.filePath(QStringLiteral("library.sqlite"));
        QString id;
        {
            Store full;
            QVERIFY(full.open(path).ok());
            auto *a = new StoredArticle(-1, kUrl);
            a->setStatus(QStringLiteral("ok"));
            a->setHtmlContent(QStringLiteral("<p>正文</p>"));
            QVERIFY(full.insert(a));
            QVERIFY(full.save().ok());
            auto c = std::make_unique<ArticleDetailController>();
            c->setServices(model.get(), &full);
            c->setArticleId(-1);
            c->appear();
            c->handleSelection(QStringLiteral("highlight"), QStringLiteral("段落"), 0, 0, 0, 2);
            id = full.highlights(-1).first()->idText();
            // The highlight is saved while there is still room, so only the note typed later meets
            // the full disk.
            QVERIFY(!full.hasChanges());

            // Fill every block that is left.
            QFile filler(mountPoint.filePath(QStringLiteral("filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            // Writes 4 KB blocks until a write comes up short or a flush fails, which leaves the
            // file system with no free blocks.
            while (filler.write(block) == block.size() && filler.flush()) { }
            filler.close();

            c->editNote(id);
            c->saveNote(QStringLiteral("满盘时写下的笔记"));
            const QString shown = model->message().value_or(QString());
            // The prefix "保存失败：" is five characters, so a length above 5 proves a reason follows
            // it.
            QVERIFY2(shown.startsWith(QStringLiteral("保存失败：")) && shown.size() > 5, qPrintable(shown));
            QCOMPARE(c->highlights()->data(c->highlights()->index(0), HighlightListModel::NoteRole).toString(),
                     QStringLiteral("满盘时写下的笔记"));
            // The failed write stays pending in the store, and the list still shows the note as
            // typed.
            QVERIFY(full.hasChanges());
            QCoro::waitFor(model->setCategory(-1, QStringLiteral("满盘分类"), &full));
            QVERIFY2(model->message().value_or(QString()).startsWith(QStringLiteral("保存失败：")),
                     qPrintable(model->message().value_or(QString())));
            // Reading the file with plain SQL shows the note never reached the disk: it is still
            // empty there.
            StoreFixture::withConnection(path, [&](QSqlDatabase &db) {
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("SELECT note FROM highlight")) && q.next());
                QCOMPARE(q.value(0).toString(), QString());
            });

            // Room again: leaving the reader saves what is pending.
            QVERIFY(filler.remove());
            // With the filler removed there is room again, and leaving the reader saves both the
            // pending note and the category.
            c->disappear();
            QVERIFY(!full.hasChanges());
        }
        Store reopened;
        QVERIFY(reopened.open(path).ok());
        QCOMPARE(noteOf(&reopened, id), QStringLiteral("满盘时写下的笔记"));
        QCOMPARE(reopened.article(-1)->category(), QStringLiteral("满盘分类"));
    }

    // 501 highlights, each one second newer than the last. The list keeps the newest 500, newest
    // first, so the oldest (index 0) is dropped and the JSON ends at index 1. Ids are upper-cased
    // without braces so they can be compared with idText.
    void listHoldsTheNewest500()
    {
        QVERIFY(add(-1, QStringLiteral("ok")));
        const QDateTime start = QDateTime::currentDateTime();
        QStringList ids;
        for (int i = 0; i < 501; ++i) {
            Highlight::Values v;
            v.id = QUuid::createUuid();
            v.articleId = -1;
            v.text = QStringLiteral("第%1条").arg(i);
            v.color = QStringLiteral("yellow");
            v.createdAt = start.addSecs(i);
            QVERIFY(store->insert(new Highlight(v)));
            ids << v.id.toString(QUuid::WithoutBraces).toUpper();
        }
        QVERIFY(store->save().ok());
        auto c = open(-1);
        c->appear();
        QCOMPARE(c->highlights()->count(), 500);
        const QJsonArray json = QJsonDocument::fromJson(c->highlightsJson().toUtf8()).array();
        QCOMPARE(json.size(), 500);
        QCOMPARE(json.first().toObject().value(QStringLiteral("id")).toString(), ids.last());
        QCOMPARE(json.last().toObject().value(QStringLiteral("id")).toString(), ids.at(1));
        QCOMPARE(c->highlights()->data(c->highlights()->index(0), HighlightListModel::TextRole).toString(),
                 QStringLiteral("第500条"));
    }

    // The list maps a colour it does not know, here purple, to yellow, while the page receives the
    // stored text. setColor takes green but leaves red unapplied, so the colour stays green.
    void rowActions()
    {
        QVERIFY(add(-1, QStringLiteral("ok")));
        auto c = open(-1);
        c->appear();
        c->handleSelection(QStringLiteral("highlight"), QStringLiteral("甲"), 0, 0, 0, 1);
        Highlight *h = store->highlights(-1).first();
        h->setColor(QStringLiteral("purple"));
        c->refreshHighlights();
        HighlightListModel *rows = c->highlights();
        QCOMPARE(rows->data(rows->index(0), HighlightListModel::ColorRole).toString(), QStringLiteral("yellow"));
        QCOMPARE(rows->data(rows->index(0), HighlightListModel::ColorNameRole).toString(), QStringLiteral("黄"));
        // The page gets the stored text; it draws unknown colours yellow itself.
        QVERIFY(c->highlightsJson().contains(QStringLiteral("\"purple\"")));

        c->setColor(h->idText(), QStringLiteral("green"));
        QCOMPARE(h->color(), QStringLiteral("green"));
        QCOMPARE(rows->data(rows->index(0), HighlightListModel::ColorNameRole).toString(), QStringLiteral("绿"));
        c->setColor(h->idText(), QStringLiteral("red"));
        QCOMPARE(h->color(), QStringLiteral("green"));

        // Each jump is a new request, also to the same highlight, and closes the list.
        c->setShowNotes(true);
        c->jump(h->idText());
        QVERIFY(!c->showNotes());
        QCOMPARE(c->jumpId(), h->idText());
        QCOMPARE(c->jumpSerial(), 1);
        c->jump(h->idText());
        QCOMPARE(c->jumpSerial(), 2);

        const QString id = h->idText();
        // Deleting removes the highlight from the list, from the JSON, and from the file, as a
        // second store confirms.
        c->deleteHighlight(id);
        QCOMPARE(rows->count(), 0);
        QCOMPARE(c->highlightsJson(), QStringLiteral("[]"));
        Store other;
        QVERIFY(other.open(dbPath()).ok());
        QVERIFY(other.highlights(-1).isEmpty());
    }

    // A highlight id from another article is ignored by delete and setColor on this controller:
    // the other article keeps its highlight and its yellow.
    void highlightsOfAnotherArticleAreOutOfReach()
    {
        QVERIFY(add(-1, QStringLiteral("ok")));
        QVERIFY(add(-2, QStringLiteral("ok"), QStringLiteral("<p>x</p>"), {}, kUrl + u'2'));
        auto other = open(-2);
        other->handleSelection(QStringLiteral("highlight"), QStringLiteral("乙"), 0, 0, 0, 1);
        const QString id = store->highlights(-2).first()->idText();
        auto c = open(-1);
        c->appear();
        QCOMPARE(c->highlights()->count(), 0);
        c->deleteHighlight(id);
        c->setColor(id, QStringLiteral("blue"));
        QCOMPARE(store->highlights(-2).size(), 1);
        QCOMPARE(store->highlights(-2).first()->color(), QStringLiteral("yellow"));
    }

    // Without a body, export stops with a message and writes nothing. Without a vault, the file
    // goes to the share folder and its URL opens. A working vault is written and named in the
    // feedback. A failing vault offers the share sheet as a pending step. When both fail, an
    // export failure is shown.
    void markdownExport_data()
    {
        QTest::addColumn<bool>("body");
        QTest::addColumn<bool>("vault");
        QTest::addColumn<bool>("vaultFails");
        QTest::addColumn<bool>("shareFails");
        QTest::addColumn<QString>("feedback"); // prefix; empty: no alert
        QTest::addColumn<bool>("offersShare");
        QTest::addColumn<bool>("opensShare");
        QTest::newRow("no body") << false << true << false << false << "正文尚未抓取完成，稍后再试" << false << false;
        QTest::newRow("no vault") << true << false << false << false << "" << false << true;
        QTest::newRow("no vault, write fails") << true << false << false << true << "写入失败：" << false << false;
        QTest::newRow("vault") << true << true << false << false << "已写入 Obsidian：-001-标题.md" << false << false;
        QTest::newRow("vault fails") << true << true << true << false << "vault 写入失败（" << true << false;
        QTest::newRow("both fail") << true << true << true << true << "导出失败：" << false << false;
    }

    void markdownExport()
    {
        QFETCH(bool, body);
        QFETCH(bool, vault);
        QFETCH(bool, vaultFails);
        QFETCH(bool, shareFails);
        QFETCH(QString, feedback);
        QFETCH(bool, offersShare);
        QFETCH(bool, opensShare);
        QVERIFY(add(-1, body ? QStringLiteral("ok") : QStringLiteral("pending"),
                    body ? std::optional(QStringLiteral("<p>正文</p>")) : std::nullopt));
        const QString name = QStringLiteral("-001-标题.md");
        QTemporaryDir vaultDir;
        if (vault)
            QVERIFY(!VaultBookmark::save(vaultDir.path()));
        // A folder where the file should go makes its replacement fail.
        if (vaultFails)
            QVERIFY(QDir(vaultDir.path()).mkdir(name));
        const QString share = AppPaths::shareTempFolder();
        QVERIFY(!share.isEmpty());
        // The same trick, a folder in place of the file, makes the share copy fail.
        if (shareFails)
            QVERIFY(QDir(share).mkdir(name));

        auto c = open(-1);
        QSignalSpy busy(c.get(), &ArticleDetailController::mdBusyChanged);
        QCoro::waitFor(c->exportMarkdownAsync());
        // mdBusy goes on and off once each, even on the paths that stop early.
        QCOMPARE(busy.size(), 2);
        QVERIFY(!c->mdBusy());
        QCOMPARE(c->showExportFeedback(), !feedback.isEmpty());
        QVERIFY2(feedback.isEmpty() ? c->exportFeedback().isEmpty() : c->exportFeedback().startsWith(feedback),
                 qPrintable(c->exportFeedback()));
        if (feedback.startsWith(QStringLiteral("vault 写入失败")))
            QVERIFY(c->exportFeedback().endsWith(QStringLiteral("），可改用分享面板手动保存到库目录")));
        QCOMPARE(c->hasPendingShare(), offersShare);
        const QString sharedFile = QDir(share).filePath(name);
        // shareUrl is set only when the share copy opens directly; a pending share sets it later,
        // in acceptPendingShare().
        QCOMPARE(c->shareUrl(), opensShare ? QUrl::fromLocalFile(sharedFile) : QUrl());
        if (vault && !vaultFails && body)
            QVERIFY(QFile(QDir(vaultDir.path()).filePath(name)).size() > 0);

        if (offersShare) {
            // Accepting the pending share hides the feedback, writes the file into the share
            // folder and sets its URL.
            c->acceptPendingShare();
            QVERIFY(!c->showExportFeedback());
            QVERIFY(!c->hasPendingShare());
            QCOMPARE(c->shareUrl(), QUrl::fromLocalFile(sharedFile));
            QVERIFY(QFile(sharedFile).size() > 0);
        }
    }

    void pdfFileNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected"); // or, for a cut name, its start
        // Each ".md" in the title becomes ".pdf", and ".pdf" is appended; id -1 gives the "-001-"
        // prefix.
        QTest::newRow("plain") << "标题" << "-001-标题.pdf";
        QTest::newRow("md inside") << "读 a.md 笔记.md" << "-001-读 a.pdf 笔记.pdf.pdf";
        // The Markdown name uses 254 bytes; ten ".md" and the suffix each grow by a byte.
        QString title = QStringLiteral(".md").repeated(10);
        // Each thumbs-up with a skin-tone modifier is two code points, eight UTF-8 bytes, so any
        // cut has to fall between whole characters.
        for (int i = 0; i < 30; ++i)
            title += QStringLiteral("👍🏽");
        QTest::newRow("past 255 bytes") << title << QStringLiteral("-001-") + QStringLiteral(".pdf").repeated(10);
    }

    void pdfFileNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        const QString name = ArticleDetailController::pdfFileName(-1, title);
        QVERIFY2(name.toUtf8().size() <= 255, qPrintable(QString::number(name.toUtf8().size())));
        QVERIFY(name.endsWith(QStringLiteral(".pdf")));
        // For a cut name only the start is checked. More than 247 bytes means no more than one
        // eight-byte character was removed beyond the limit, and no U+FFFD means no UTF-8 sequence
        // was split.
        if (name.toUtf8().size() > 240) {
            QVERIFY2(name.startsWith(expected), qPrintable(name));
            QVERIFY(name.toUtf8().size() > 255 - 8); // cut by whole characters, no more than needed
            QVERIFY(!name.contains(QChar(0xFFFD)));
        } else {
            QCOMPARE(name, expected);
        }
    }

    // The title "周报.md" becomes "-001-周报.pdf.pdf". A second exportPDF while the first is running
    // starts nothing, so busy toggles only twice. A successful export leaves no model message.
    void pdfExport()
    {
        StoredArticle *a = add(-1, QStringLiteral("ok"), QStringLiteral("<p>正文</p>"));
        a->setTitle(QStringLiteral("周报.md"));
        auto c = open(-1);
        c->userSetFontSize(24);
        // A loaded machine must not turn a slow rendering into a failure, nor clear a message early.
        Timings::current().pdfTimeout = 60s;
        Timings::current().messageClear = 60s;
        QSignalSpy busy(c.get(), &ArticleDetailController::pdfBusyChanged);
        c->exportPDF();
        QVERIFY(c->pdfBusy());
        c->exportPDF(); // while one runs: nothing
        QTRY_VERIFY_WITH_TIMEOUT(!c->shareUrl().isEmpty(), 30000);
        QVERIFY(!c->pdfBusy());
        QCOMPARE(busy.size(), 2);
        QCOMPARE(c->shareUrl().fileName(), QStringLiteral("-001-周报.pdf.pdf"));
        QFile pdf(c->shareUrl().toLocalFile());
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.read(5) == "%PDF-");
        QCOMPARE(QFileInfo(pdf).absolutePath(), AppPaths::shareTempFolder());
        QVERIFY(!model->message());

        // The file cannot be created: the short message.
        c->clearShare();
        pdf.close();
        QVERIFY(QFile::remove(pdf.fileName()));
        // A folder at the file's path makes creating the PDF fail; that case gets the short
        // message, without a reason.
        QVERIFY(QDir().mkdir(pdf.fileName()));
        QCoro::waitFor(c->exportPDFAsync());
        QVERIFY2(model->message() == std::optional<QString>(QStringLiteral("生成 PDF 失败")),
                 qPrintable(model->message().value_or(QStringLiteral("<none>"))));
        QVERIFY(c->shareUrl().isEmpty());

        // The rendering times out: the message names the error.
        Timings::current().pdfTimeout = 1ms;
        QCoro::waitFor(c->exportPDFAsync());
        QVERIFY2(model->message().value_or(QString()).startsWith(QStringLiteral("生成 PDF 失败：")),
                 qPrintable(model->message().value_or(QString())));
        // The timeout message is longer than its prefix, so the error's text follows it.
        QVERIFY(model->message()->size() > QStringLiteral("生成 PDF 失败：").size());
        QVERIFY(!c->pdfBusy());
    }

    // A body that cannot be read is told as a failure, not printed as an empty page.
    void pdfExportOfUnreadableBody()
    {
        // Eight articles with 1200-character bodies spread the body table over enough pages for
        // damageLeafPage to find a leaf to corrupt.
        for (int i = 1; i <= 8; ++i)
            QVERIFY(add(-i, QStringLiteral("ok"), QString(1200, u'文')));
        // The store is closed before the file is damaged and reopened afterwards, so it reads the
        // damaged page from disk.
        store.reset();
        QVERIFY(StoreFixture::damageLeafPage(dbPath(), QStringLiteral("article_body")));
        store = std::make_unique<Store>();
        QVERIFY(store->open(dbPath()).ok());
        qint64 damaged = 0;
        for (StoredArticle *a : store->articles()) {
            // The damaged article has no body in memory and is marked unreadable, which is what
            // puts the controller in the Damaged state.
            if (!a->htmlContent() && a->bodyUnreadable())
                damaged = a->id();
        }
        QVERIFY(damaged != 0);

        auto c = open(damaged);
        QCOMPARE(c->viewState(), ArticleDetailController::Damaged);
        Timings::current().messageClear = 60s;
        QCoro::waitFor(c->exportPDFAsync());
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("生成 PDF 失败：本地副本已损坏，无法读取正文")));
        QVERIFY(c->shareUrl().isEmpty());
        QVERIFY(!c->pdfBusy());
    }

    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << kUrl + QStringLiteral("?a=1&b=%E4%B8%AD") << true << true;
        QTest::newRow("other scheme") << "weixin://dl/chat" << true << false;
        QTest::newRow("no scheme") << "mp.weixin.qq.com/s/abc" << false << false;
        QTest::newRow("blank inside") << "https://mp.weixin.qq.com/s/a b" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    // copyLink always copies the stored text unchanged and sets its message. shareLink sets a URL
    // only when the link parses, and openInBrowser opens only https links; a link with another
    // scheme parses but is not opened.
    void links()
    {
        QFETCH(QString, link);
        QFETCH(bool, parses);
        QFETCH(bool, opens);
        QVERIFY(add(-1, QStringLiteral("ok"), QStringLiteral("<p>x</p>"), {}, link));
        QList<QUrl> opened;
        const UrlOpener::Handler previous = UrlOpener::setHandler([&opened](const QUrl &url) {
            opened << url;
            return true;
        });
        // Puts the previous URL handler back even when a check fails, so later tests do not record
        // into this list.
        auto restore = qScopeGuard([&] { UrlOpener::setHandler(previous); });
        auto c = open(-1);
        QCOMPARE(c->linkParses(), parses);
        c->copyLink();
        QCOMPARE(pasteboard.content, std::optional<QString>(link)); // unchanged text
        QCOMPARE(model->message(), std::optional<QString>(QStringLiteral("已复制原文链接")));
        c->shareLink();
        QCOMPARE(c->shareUrl().isEmpty(), !parses);
        c->openInBrowser();
        QCOMPARE(opened, opens ? QList<QUrl>{QUrl(link)} : QList<QUrl>{});
    }
};

VARNETTE_TEST_MAIN(TestArticleDetailController)
#include "tst_articledetailcontroller.moc"
