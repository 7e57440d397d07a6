/*
 * Tests the offscreen web page layer. The covered pieces are base-href insertion, loading large
 * and script-laden HTML, script results and errors, PDF printing, the Completion first-outcome
 * rule, page reuse across jobs, the settle pause, and the page pool's lending and idle release.
 * Each test builds its own OffscreenPage through PagePtr, so the page is disposed of with
 * DeleteLater when the test ends. Coroutines are driven to completion with QCoro::waitFor, each
 * under an explicit QDeadlineTimer. Pool tests change Timings::current() and restore the defaults
 * before returning, so later tests see normal timings.
 */
#include "core/web/Completion.h"
#include "core/web/OffscreenPage.h"
#include "core/web/OffscreenPagePool.h"
#include "core/web/OffscreenProfile.h"
#include "core/web/PageSchemeHandler.h"
#include "platform/Timings.h"
#include "support/LoopbackOnly.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineProfile>
#include <memory>

using namespace std::chrono_literals;

class TestOffscreenPage : public QObject
{
    Q_OBJECT

    LoopbackOnly m_loopbackOnly;

    using PagePtr = std::unique_ptr<OffscreenPage, DeleteLater>;

    // Runs a script to completion and returns its value. If runScript gives no answer before the
    // 10 s deadline, a readable text is returned instead, so a timeout shows up in the failing
    // QCOMPARE as that text rather than as an empty variant.
    static QVariant evaluate(OffscreenPage &page, const QString &script)
    {
        const std::optional<QVariant> value = QCoro::waitFor(page.runScript(script, QDeadlineTimer(10s)));
        return value.value_or(QVariant(QStringLiteral("<no answer>")));
    }

private slots:
    // Installed once before any test, on the shared offscreen profile. m_loopbackOnly is a member
    // of the test object, so it stays alive for every page created later in the run.
    void initTestCase() { OffscreenProfile::shared()->setUrlRequestInterceptor(&m_loopbackOnly); }

    void baseHrefPlacement_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        // The expected tag holds "&amp;" while baseUrl below holds a bare "&", so withBaseHref
        // must escape the URL for the attribute: "?x=1&y=2" is written as "?x=1&amp;y=2".
        const QString base = QStringLiteral("<base href=\"https://h.example/a?x=1&amp;y=2\">");
        // With a real head element, the tag goes directly after the opening head tag, whose
        // attributes are kept as written.
        QTest::newRow("after head") << QStringLiteral(
            "<!DOCTYPE html><html><head lang=zh><title>t</title></head></html>")
                                    << QStringLiteral("<!DOCTYPE html><html><head lang=zh>") + base
                + QStringLiteral("<title>t</title></head></html>");
        // "<header>" must not be taken for a head tag. The "<head>" that only appears after body
        // is not used either, so the tag falls back to right after "<html>".
        QTest::newRow("header is no head")
            << QStringLiteral("<html><body><header>x</header><head></body></html>")
            << QStringLiteral("<html>") + base + QStringLiteral("<body><header>x</header><head></body></html>");
        // No html or head tag: the tag goes right after the doctype, matched in lower case here.
        QTest::newRow("after doctype") << QStringLiteral("<!doctype html><p>x")
                                       << QStringLiteral("<!doctype html>") + base + QStringLiteral("<p>x");
        // A bare fragment gets the tag prepended.
        QTest::newRow("fragment") << QStringLiteral("<p>x</p>") << base + QStringLiteral("<p>x</p>");
    }

    void baseHrefPlacement()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        const QUrl baseUrl(QStringLiteral("https://h.example/a?x=1&y=2"));
        // withBaseHref returns UTF-8 bytes, decoded here before comparing with the expected text.
        QCOMPARE(QString::fromUtf8(PageSchemeHandler::withBaseHref(html, baseUrl)), expected);
    }

    // setHtml() fails above about 2 MB once percent-encoded; served pages have no such limit.
    void largePageLoadsWithItsBaseUrl()
    {
        // 68 characters per paragraph including the newline.
        const QString paragraph
            = QStringLiteral("<p>A paragraph of filler text that makes the page large enough.</p>\n");
        QString html
            = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>大页面</title></head><body>"
                             "<a id=\"link\" href=\"s/abc?x=1\">链接</a>");
        // Integer division truncates, so one more paragraph is added to pass 2200 KiB: 2252800 /
        // 68 = 33129, plus 1 gives 33130 paragraphs, or 2252840 characters.
        const qsizetype repeats = 2200 * 1024 / paragraph.size() + 1;
        // The extra 64 covers the closing tail appended after the loop.
        html.reserve(html.size() + repeats * paragraph.size() + 64);
        for (qsizetype i = 0; i < repeats; ++i)
            html += paragraph;
        html += QStringLiteral("<p id=\"last\">结尾</p></body></html>");

        PagePtr page(new OffscreenPage);
        // The longer 30 s deadline allows for the size of this page.
        const OffscreenPage::LoadEnd end = QCoro::waitFor(
            page->loadHtml(html, QUrl(QStringLiteral("https://mp.example.com/")), QDeadlineTimer(30s)));
        QCOMPARE(end.status, OffscreenPage::LoadEnd::Loaded);
        // The relative href only resolves to this address if the base URL given to loadHtml took
        // effect on the served page.
        QCOMPARE(evaluate(*page, QStringLiteral("document.getElementById('link').href")).toString(),
            QStringLiteral("https://mp.example.com/s/abc?x=1"));
        // The last element exists only if the whole page arrived, and its non-ASCII text must
        // survive despite the gbk charset declared in the head.
        QCOMPARE(evaluate(*page, QStringLiteral("document.getElementById('last').textContent")).toString(),
            QStringLiteral("结尾"));
        QCOMPARE(evaluate(*page, QStringLiteral("document.title")).toString(), QStringLiteral("大页面"));
    }

    // Three separate routes by which page code could run. Each would overwrite the title with
    // 'ran' if it executed.
    void pageScriptsDoNotRun_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::newRow("script element") << QStringLiteral("<script>document.title = 'ran'</script>");
        QTest::newRow("inline handler") << QStringLiteral(
            "<img src=\"data:,broken\" onerror=\"document.title = 'ran'\">");
        QTest::newRow("javascript url frame")
            << QStringLiteral("<iframe src=\"javascript:parent.document.title = 'ran'\"></iframe>");
    }

    void pageScriptsDoNotRun()
    {
        QFETCH(QString, markup);
        PagePtr page(new OffscreenPage);
        const QString html
            = QStringLiteral("<html><head><title>quiet</title></head><body>%1</body></html>").arg(markup);
        QCOMPARE(QCoro::waitFor(page->loadHtml(html, {}, QDeadlineTimer(20s))).status, OffscreenPage::LoadEnd::Loaded);
        // The broken image's error handler and the frame load fire after the load has ended, so
        // they get time to run before the title is read.
        QTest::qWait(200);
        QCOMPARE(evaluate(*page, QStringLiteral("document.title")).toString(), QStringLiteral("quiet"));
    }

    // A meta refresh navigates after the load has ended; the page stays on its own document.
    void navigationAwayIsRefused()
    {
        PagePtr page(new OffscreenPage);
        const QString html
            = QStringLiteral("<html><head><meta http-equiv=\"refresh\" content=\"0; url=http://127.0.0.1:1/\">"
                             "</head><body><p id=\"own\">own</p></body></html>");
        const OffscreenPage::LoadEnd end = QCoro::waitFor(page->loadHtml(html, {}, QDeadlineTimer(20s)));
        QCOMPARE(end.status, OffscreenPage::LoadEnd::Loaded);
        const QUrl own = page->url();
        // Half a second gives the zero-delay refresh time to fire before the URL is compared
        // again.
        QTest::qWait(500);
        QCOMPARE(page->url(), own);
        QCOMPARE(evaluate(*page, QStringLiteral("document.getElementById('own').textContent")).toString(),
            QStringLiteral("own"));
    }

    // A thrown error yields a present optional holding an invalid QVariant. That keeps it apart
    // from a missing answer, which would be an empty optional.
    void scriptErrorGivesAnInvalidValue()
    {
        PagePtr page(new OffscreenPage);
        QCOMPARE(QCoro::waitFor(page->loadHtml(QStringLiteral("<p>x</p>"), {}, QDeadlineTimer(20s))).status,
            OffscreenPage::LoadEnd::Loaded);
        const std::optional<QVariant> value = QCoro::waitFor(
            page->runScript(QStringLiteral("(() => { throw new Error('x'); })()"), QDeadlineTimer(10s)));
        QVERIFY(value.has_value());
        QVERIFY(!value->isValid());
    }

    void printsLoadedPageAsPdf()
    {
        PagePtr page(new OffscreenPage);
        QCOMPARE(
            QCoro::waitFor(page->loadHtml(QStringLiteral("<h1>标题</h1><p>正文</p>"), {}, QDeadlineTimer(20s))).status,
            OffscreenPage::LoadEnd::Loaded);
        // A4 portrait with zero margins. Only the "%PDF" header of the bytes is checked.
        const std::optional<QByteArray> pdf = QCoro::waitFor(page->printPdf(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()), QDeadlineTimer(20s)));
        QVERIFY(pdf.has_value());
        QVERIFY(pdf->startsWith("%PDF"));
    }

    void completionTakesTheFirstOutcome()
    {
        // Nothing completes this within 50 ms, so wait() yields an empty optional once the
        // deadline passes. The later complete(1) must not turn it into a value.
        auto early = Completion::create(QDeadlineTimer(50ms));
        QCOMPARE(QCoro::waitFor(early->wait()), std::optional<QVariant>());
        early->complete(1); // after the deadline
        QVERIFY(!early->value().has_value());

        // Of two answers, only the first is kept.
        auto answered = Completion::create(QDeadlineTimer(5s));
        answered->complete(QStringLiteral("first"));
        answered->complete(QStringLiteral("second"));
        QCOMPARE(QCoro::waitFor(answered->wait()), std::optional<QVariant>(QStringLiteral("first")));
    }

    // A page serves job after job, also after one whose load never ended, each with its own page
    // at its own address.
    void reusedPageServesEachJobItsOwnPage()
    {
        // The server accepts connections and keeps the sockets without ever replying. The image
        // request therefore never finishes, and the first load can only end by its 800 ms deadline
        // with TimedOut.
        QTcpServer stall;
        QVERIFY(stall.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> held;
        connect(&stall, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = stall.nextPendingConnection())
                held << s;
        });
        PagePtr page(new OffscreenPage);
        const QString stalled = QStringLiteral("<p id=\"who\">old</p><img src=\"http://127.0.0.1:%1/never.png\">")
                                    .arg(stall.serverPort());
        QCOMPARE(QCoro::waitFor(page->loadHtml(stalled, {}, QDeadlineTimer(800ms))).status,
                 OffscreenPage::LoadEnd::TimedOut);
        // The address of the job that timed out, checked later to see that it no longer serves its
        // page.
        const QUrl oldUrl = page->requestedUrl();

        QCOMPARE(QCoro::waitFor(page->loadHtml(QStringLiteral("<p id=\"who\">new</p>"), {}, QDeadlineTimer(20s))).status,
                 OffscreenPage::LoadEnd::Loaded);
        QCOMPARE(evaluate(*page, QStringLiteral("document.getElementById('who').textContent")).toString(),
                 QStringLiteral("new"));
        // One host for every page, a fresh address for every job, the old one withdrawn.
        QCOMPARE(page->url().scheme(), QStringLiteral("varnette-page"));
        QCOMPARE(page->url().host(), QStringLiteral("pages"));
        QVERIFY(page->url() != oldUrl);
        QCOMPARE(QCoro::waitFor(page->loadHtml(QStringLiteral("<p id=\"who\">third</p>"), {}, QDeadlineTimer(20s))).status,
                 OffscreenPage::LoadEnd::Loaded);
        // A separate page loads the withdrawn address. Finding no "who" element (a JavaScript
        // null, seen as a null QVariant) shows the old document is gone.
        PagePtr other(new OffscreenPage);
        other->load(oldUrl);
        QTRY_VERIFY(!other->isLoading());
        QVERIFY(evaluate(*other, QStringLiteral("document.getElementById('who')")).isNull());
        // The reused page still holds the third job's document after the other page's load.
        QCOMPARE(evaluate(*page, QStringLiteral("document.getElementById('who').textContent")).toString(),
                 QStringLiteral("third"));
    }

    void settleNeverEndsEarly_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("1 ms") << 1;
        QTest::newRow("33 ms") << 33;
        QTest::newRow("200 ms") << 200;
    }

    void settleNeverEndsEarly()
    {
        QFETCH(int, delayMs);
        // Each delay is repeated five times, since a single run could by chance land on or after
        // the delay even if the pause sometimes ended early.
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            QVERIFY(QCoro::waitFor(OffscreenPage::settle(std::chrono::milliseconds(delayMs), QDeadlineTimer(20s))));
            // Compared in nanoseconds so that even a fraction of a millisecond too early fails: 33
            // ms needs at least 33000000 ns. The elapsed value is printed on failure.
            QVERIFY2(timer.nsecsElapsed() >= qint64(delayMs) * 1000000, qPrintable(QString::number(timer.nsecsElapsed())));
        }
        // The deadline still cuts the pause short, and says so.
        QElapsedTimer timer;
        timer.start();
        // The pause is 500 ms longer than the deadline, so settle must stop at the deadline and
        // report false. For 200 ms the pause would be 700 ms, but the run has to finish under 600
        // ms.
        QVERIFY(!QCoro::waitFor(OffscreenPage::settle(std::chrono::milliseconds(delayMs + 500),
                                                      QDeadlineTimer(std::chrono::milliseconds(delayMs)))));
        QVERIFY(timer.elapsed() < delayMs + 400);
    }

    void poolLendsOnePageAtATimeAndReleasesIdlePages()
    {
        // A short idle time, so the release of idle pages can be seen within the test.
        Timings::current().offscreenPageIdle = 300ms;
        QPointer<OffscreenPage> first = OffscreenPagePool::acquire(this);
        QPointer<OffscreenPage> second = OffscreenPagePool::acquire(this);
        QVERIFY(first && second && first != second);
        OffscreenPagePool::release(first, true);
        QCOMPARE(OffscreenPagePool::idleCount(), 1);
        // An idle page is lent again before any new page is made.
        QCOMPARE(OffscreenPagePool::acquire(this), first.data());
        QCOMPARE(OffscreenPagePool::idleCount(), 0);

        // A page whose job did not end cleanly is not lent again.
        OffscreenPagePool::release(second, false);
        // The unclean release destroys the page later rather than at once, hence the retrying
        // check.
        QTRY_VERIFY(!second);
        QCOMPARE(OffscreenPagePool::idleCount(), 0);

        QPointer<OffscreenPage> third = OffscreenPagePool::acquire(this);
        QPointer<OffscreenPage> fourth = OffscreenPagePool::acquire(this);
        OffscreenPagePool::release(first, true);
        OffscreenPagePool::release(third, true);
        OffscreenPagePool::release(fourth, true); // beyond the idle pages worth keeping
        QTRY_VERIFY(!fourth);
        QCOMPARE(OffscreenPagePool::idleCount(), 2);
        // After the idle time the two kept pages are dropped as well. The 5 s timeout leaves room
        // beyond the 300 ms idle time.
        QTRY_COMPARE_WITH_TIMEOUT(OffscreenPagePool::idleCount(), 0, 5000);
        QTRY_VERIFY(!first && !third);
        // Restores the default timings for the tests that follow.
        Timings::current() = Timings();
    }

    // Checked at once, with an idle time far beyond the test: only the release itself can drop it.
    void uncleanReleaseIsNeverIdle()
    {
        Timings::current().offscreenPageIdle = std::chrono::hours(1);
        // Relies on the previous test having left no idle pages.
        QCOMPARE(OffscreenPagePool::idleCount(), 0);
        QPointer<OffscreenPage> page = OffscreenPagePool::acquire(this);
        OffscreenPagePool::release(page, false);
        QCOMPARE(OffscreenPagePool::idleCount(), 0);
        QPointer<OffscreenPage> next = OffscreenPagePool::acquire(this);
        // The unclean page is not lent again; a fresh page comes out instead.
        QVERIFY(next != page);
        OffscreenPagePool::release(next, false);
        QTRY_VERIFY(!page && !next);
        Timings::current() = Timings();
    }
};

VARNETTE_TEST_MAIN(TestOffscreenPage)
#include "tst_offscreenpage.moc"
