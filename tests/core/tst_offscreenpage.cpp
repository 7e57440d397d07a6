#include "core/web/Completion.h"
#include "core/web/OffscreenPage.h"
#include "core/web/OffscreenProfile.h"
#include "core/web/PageSchemeHandler.h"
#include "support/LoopbackOnly.h"
#include "support/TestMain.h"

#include <QWebEngineProfile>
#include <memory>

using namespace std::chrono_literals;

class TestOffscreenPage : public QObject
{
    Q_OBJECT

    LoopbackOnly m_loopbackOnly;

    using PagePtr = std::unique_ptr<OffscreenPage, DeleteLater>;

    static QVariant evaluate(OffscreenPage &page, const QString &script)
    {
        const std::optional<QVariant> value = QCoro::waitFor(page.runScript(script, QDeadlineTimer(10s)));
        return value.value_or(QVariant(QStringLiteral("<no answer>")));
    }

private slots:
    void initTestCase() { OffscreenProfile::shared()->setUrlRequestInterceptor(&m_loopbackOnly); }

    void baseHrefPlacement_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        const QString base = QStringLiteral("<base href=\"https://h.example/a?x=1&amp;y=2\">");
        QTest::newRow("after head") << QStringLiteral(
            "<!DOCTYPE html><html><head lang=zh><title>t</title></head></html>")
                                    << QStringLiteral("<!DOCTYPE html><html><head lang=zh>") + base
                + QStringLiteral("<title>t</title></head></html>");
        QTest::newRow("header is no head")
            << QStringLiteral("<html><body><header>x</header><head></body></html>")
            << QStringLiteral("<html>") + base + QStringLiteral("<body><header>x</header><head></body></html>");
        QTest::newRow("after doctype") << QStringLiteral("<!doctype html><p>x")
                                       << QStringLiteral("<!doctype html>") + base + QStringLiteral("<p>x");
        QTest::newRow("fragment") << QStringLiteral("<p>x</p>") << base + QStringLiteral("<p>x</p>");
    }

    void baseHrefPlacement()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        const QUrl baseUrl(QStringLiteral("https://h.example/a?x=1&y=2"));
        QCOMPARE(QString::fromUtf8(PageSchemeHandler::withBaseHref(html, baseUrl)), expected);
    }

    // setHtml() fails above about 2 MB once percent-encoded; served pages have no such limit.
    void largePageLoadsWithItsBaseUrl()
    {
        const QString paragraph
            = QStringLiteral("<p>A paragraph of filler text that makes the page large enough.</p>\n");
        QString html
            = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>大页面</title></head><body>"
                             "<a id=\"link\" href=\"s/abc?x=1\">链接</a>");
        const qsizetype repeats = 2200 * 1024 / paragraph.size() + 1;
        html.reserve(html.size() + repeats * paragraph.size() + 64);
        for (qsizetype i = 0; i < repeats; ++i)
            html += paragraph;
        html += QStringLiteral("<p id=\"last\">结尾</p></body></html>");

        PagePtr page(new OffscreenPage);
        const OffscreenPage::LoadEnd end = QCoro::waitFor(
            page->loadHtml(html, QUrl(QStringLiteral("https://mp.example.com/")), QDeadlineTimer(30s)));
        QCOMPARE(end.status, OffscreenPage::LoadEnd::Loaded);
        QCOMPARE(evaluate(*page, QStringLiteral("document.getElementById('link').href")).toString(),
            QStringLiteral("https://mp.example.com/s/abc?x=1"));
        QCOMPARE(evaluate(*page, QStringLiteral("document.getElementById('last').textContent")).toString(),
            QStringLiteral("结尾"));
        QCOMPARE(evaluate(*page, QStringLiteral("document.title")).toString(), QStringLiteral("大页面"));
    }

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
        QTest::qWait(500);
        QCOMPARE(page->url(), own);
        QCOMPARE(evaluate(*page, QStringLiteral("document.getElementById('own').textContent")).toString(),
            QStringLiteral("own"));
    }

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
        const std::optional<QByteArray> pdf = QCoro::waitFor(page->printPdf(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()), QDeadlineTimer(20s)));
        QVERIFY(pdf.has_value());
        QVERIFY(pdf->startsWith("%PDF"));
    }

    void completionTakesTheFirstOutcome()
    {
        auto early = Completion::create(QDeadlineTimer(50ms));
        QCOMPARE(QCoro::waitFor(early->wait()), std::optional<QVariant>());
        early->complete(1); // after the deadline
        QVERIFY(!early->value().has_value());

        auto answered = Completion::create(QDeadlineTimer(5s));
        answered->complete(QStringLiteral("first"));
        answered->complete(QStringLiteral("second"));
        QCOMPARE(QCoro::waitFor(answered->wait()), std::optional<QVariant>(QStringLiteral("first")));
    }
};

VARNETTE_TEST_MAIN(TestOffscreenPage)
#include "tst_offscreenpage.moc"
