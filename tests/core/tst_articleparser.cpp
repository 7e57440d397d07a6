/*
 * Runs ArticleParser::parse on HTML strings and checks the fields, cleaned html and plain text of
 * each ParsedArticle it returns. Every parse goes through an offscreen web page from a shared
 * profile; initTestCase puts a loopback-only interceptor on that profile once, and each task is
 * waited on with awaitTask. Some tests shorten Timings::current().extractionTimeout to force a
 * time-out, so cleanup restores the default Timings after every test. Local TCP servers that
 * accept connections and never reply keep image loads open. ArticleParser::current() is checked to
 * show that no parser is left behind once a parse ends, fails or times out.
 */
#include "core/ArticleParser.h"
#include "platform/Timings.h"
#include "support/Await.h"
#include "support/LoopbackOnly.h"
#include "support/TestMain.h"

#include "core/web/OffscreenPage.h"
#include "core/web/OffscreenPagePool.h"
#include "core/web/OffscreenProfile.h"
#include "core/web/PageSchemeHandler.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>

using namespace std::chrono_literals;

using Parsed = Result<LocalFetcher::ParsedArticle>;

class TestArticleParser : public QObject
{
    Q_OBJECT

    LoopbackOnly m_loopbackOnly;

    // Blocks until the coroutine from ArticleParser::parse finishes, so each test reads a finished
    // Result.
    static Parsed parse(const QString &html) { return awaitTask(ArticleParser::parse(html)); }

    // Reads a fixture from the article folder under VARNETTE_TEST_DATA as UTF-8; a missing file
    // stops the whole run through qFatal rather than failing one test.
    static QString fixture(const QString &name)
    {
        QFile file(QStringLiteral(VARNETTE_TEST_DATA "/article/") + name);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("missing fixture");
        return QString::fromUtf8(file.readAll());
    }

    // Wraps head and body in a minimal document with a utf-8 meta tag. The two-argument arg fills
    // %1 and %2 in one pass, so a percent sign inside head is not filled in again.
    static QString page(const QString &head, const QString &body)
    {
        return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">%1</head><body>%2</body></html>")
            .arg(head, body);
    }

private slots:
    // Set once for the whole run; because the profile is shared, every offscreen page the parser
    // uses gets the interceptor.
    void initTestCase() { OffscreenProfile::shared()->setUrlRequestInterceptor(&m_loopbackOnly); }
    // Without this, a shortened extractionTimeout from one test would carry over into the tests
    // after it.
    void cleanup() { Timings::current() = Timings(); }

    void fullPageFillsEveryField()
    {
        const Parsed r = parse(fixture(QStringLiteral("full.html")));
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(r->title, QStringLiteral("大模型时代的产品设计"));
        QCOMPARE(r->account, QStringLiteral("测试公众号"));
        QCOMPARE(r->publishTime, QStringLiteral("2024年5月1日 08:30"));
        QCOMPARE(r->digest, QStringLiteral("这是文章摘要"));
        QCOMPARE(r->cover, QStringLiteral("http://127.0.0.1:1/cover.jpg"));

        // Lazy images get their real source and the reading style; styles and scripts go.
        QVERIFY2(r->html.contains(QStringLiteral("src=\"http://127.0.0.1:1/pic.png\"")), qPrintable(r->html));
        // The reading style must appear exactly as this string, declarations in this order, on the
        // rewritten image.
        QVERIFY(r->html.contains(
            QStringLiteral("style=\"max-width:100%;height:auto;display:block;margin:12px 0;border-radius:4px;\"")));
        QVERIFY(!r->html.contains(QStringLiteral("<style")));
        QVERIFY(r->html.contains(QStringLiteral("第一段正文")));

        QVERIFY(r->text.contains(QStringLiteral("第一段正文，介绍背景。")));
        QVERIFY(r->text.contains(QStringLiteral("第二段正文，给出结论。")));
        // The text must drop stylesheet content and the listed notice string, and must keep
        // paragraphs in document order.
        QVERIFY2(!r->text.contains(QStringLiteral("color")), qPrintable(r->text));
        QVERIFY2(!r->text.contains(QStringLiteral("请在微信客户端打开")), qPrintable(r->text));
        QVERIFY(r->text.indexOf(QStringLiteral("第一段")) < r->text.indexOf(QStringLiteral("第二段")));
    }

    void fallbacksAndMissingParts_data()
    {
        QTest::addColumn<QString>("html");
        // Each row's list follows this order so it can be compared with the list built in
        // fallbacksAndMissingParts.
        QTest::addColumn<QStringList>("expected"); // title, account, publish, digest, cover, html, text

        // The page has no js_content element, only that word as paragraph text, so html and text
        // stay empty. Title, account and digest still come from their own elements and meta tag.
        QTest::newRow("no body element") << page(QStringLiteral("<meta property=\"og:description\" content=\"摘要\">"),
            QStringLiteral("<h2 id=\"activity-name\">标题</h2><span id=\"js_name\">号</span><p>js_content</p>"))
                                         << QStringList { QStringLiteral("标题"), QStringLiteral("号"), {},
                                                QStringLiteral("摘要"), {}, {}, {} };
        // A whitespace-only activity-name falls back to the first h1, trimmed, and the second h1
        // is ignored. An empty js_name falls back to profile_nickname, and an empty og:description
        // falls back to the description meta. html is the exact inner HTML of js_content.
        QTest::newRow("blank title and account fall back")
            << page(QStringLiteral(
                        "<meta property=\"og:description\" content=\"\"><meta name=\"description\" content=\"备用\">"),
                   QStringLiteral("<div id=\"activity-name\">  \n </div><h1> 第一标题 </h1><h1>第二</h1>"
                                  "<a id=\"js_name\"></a><strong class=\"profile_nickname\">昵称</strong>"
                                  "<div id=\"js_content\"><p>正文</p></div>"))
            << QStringList { QStringLiteral("第一标题"), QStringLiteral("昵称"), {}, QStringLiteral("备用"), {},
                   QStringLiteral("<p>正文</p>"), QStringLiteral("正文") };
        // An empty js_content with nothing else still counts as success: all seven fields are
        // empty and r.ok() holds.
        QTest::newRow("nothing to find") << page({}, QStringLiteral("<div id=\"js_content\"></div>"))
                                         << QStringList { {}, {}, {}, {}, {}, {}, {} };
    }

    void fallbacksAndMissingParts()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, expected);
        const Parsed r = parse(html);
        QVERIFY2(r.ok(), qPrintable(r.error()));
        // Only text is trimmed, because whitespace around the extracted text may vary; every other
        // field must match exactly.
        const QStringList got { r->title, r->account, r->publishTime, r->digest, r->cover, r->html, r->text.trimmed() };
        QCOMPARE(got, expected);
    }

    // The page's own handlers must not run with the article host's origin.
    void inlineHandlerDoesNotRun()
    {
        // broken.png fails to load, so its onerror handler would rename the title if page scripts
        // ran; an unchanged title shows that inline handlers never execute.
        const QString html = page({},
            QStringLiteral("<h1 id=\"activity-name\">原标题</h1>"
                           "<div id=\"js_content\"><img src=\"broken.png\" "
                           "onerror=\"document.getElementById('activity-name').textContent='改过'\">"
                           "<p onmouseover=\"x()\">正文</p></div>"));
        const Parsed r = parse(html);
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(r->title, QStringLiteral("原标题"));
    }

    void largePageExtracts()
    {
        const QString paragraph = QStringLiteral("<p>Body text of a long article, paragraph after paragraph.</p>\n");
        QString body;
        // The paragraph is 63 characters, so 2252800 / 63 gives 35758; the extra one makes 35759
        // repeats, or 2252817 ASCII characters, which is still at least 2200 KiB after rounding
        // down.
        const qsizetype repeats = 2200 * 1024 / paragraph.size() + 1;
        body.reserve(repeats * paragraph.size());
        for (qsizetype i = 0; i < repeats; ++i)
            body += paragraph;
        const QString html = page({},
            QStringLiteral("<h1 id=\"activity-name\">长文</h1><div id=\"js_content\">%1<p>最后一段</p></div>")
                .arg(body));
        // Fails loudly if the generated page ever drops to 2 MiB of UTF-8 or less.
        QVERIFY(html.toUtf8().size() > 2 * 1024 * 1024);
        const Parsed r = parse(html);
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QCOMPARE(r->title, QStringLiteral("长文"));
        // The final paragraph arriving at the end of html shows that the large body was not cut
        // short.
        QVERIFY(r->html.endsWith(QStringLiteral("<p>最后一段</p>")));
        QVERIFY(r->text.contains(QStringLiteral("最后一段")));
    }

    // An image that never arrives keeps the load from ending.
    void loadThatNeverEndsTimesOut()
    {
        // The server accepts connections and keeps the sockets in held without ever answering, so
        // the image request stays pending.
        QTcpServer stall;
        QVERIFY(stall.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> held;
        connect(&stall, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = stall.nextPendingConnection())
                held << s;
        });
        // 1500 ms keeps the test short; the bounds below are set around this value.
        Timings::current().extractionTimeout = 1500ms;
        const QString html = page({},
            QStringLiteral("<h1 id=\"activity-name\">t</h1><div id=\"js_content\"><img "
                           "src=\"http://127.0.0.1:%1/never.png\"></div>")
                .arg(stall.serverPort()));
        QElapsedTimer timer;
        timer.start();
        const Parsed r = parse(html);
        QVERIFY(!r.ok());
        // A time-out reports the same text as LocalFetchError::notArticle, not an error of its
        // own.
        QCOMPARE(r.error(), QStringLiteral("不是公众号文章页或链接已失效"));
        // The lower bound allows for timer slack below 1500 ms; the upper bound shows that the
        // parse did not wait for the stalled load itself.
        QVERIFY2(timer.elapsed() >= 1400 && timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        // The timed-out parser must already be gone when parse returns.
        QVERIFY(!ArticleParser::current());

        // The image arriving now finds nothing left to complete.
        QTRY_VERIFY(!held.isEmpty());
        for (QTcpSocket *s : std::as_const(held))
            s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        QTest::qWait(300);
        QVERIFY(!ArticleParser::current());
    }

    // The page vanishing before the engine asked for it fails the load itself.
    void failedLoadGivesItsOwnErrorText()
    {
        // The task is not awaited yet, so current() can be read while the parse is in flight; it
        // is set before parse first suspends.
        auto task = ArticleParser::parse(
            page({}, QStringLiteral("<h1 id=\"activity-name\">t</h1><div id=\"js_content\">x</div>")));
        QVERIFY(ArticleParser::current());
        // The offscreen page is a child of the parser, which is why findChild can find it.
        auto *offscreen = ArticleParser::current()->findChild<OffscreenPage *>();
        QVERIFY(offscreen);
        QString loadError;
        connect(offscreen, &QWebEnginePage::loadingChanged, this, [&loadError](const QWebEngineLoadingInfo &info) {
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                loadError = info.errorString();
        });
        // Removing the page from the pool before the engine asks for it makes the load fail. The
        // result must then carry the engine's own error string rather than the not-an-article
        // text.
        OffscreenProfile::pages()->withdraw(offscreen->requestedUrl());
        const Parsed r = awaitTask(std::move(task));
        QVERIFY(!r.ok());
        QVERIFY(!loadError.isEmpty());
        QCOMPARE(r.error(), loadError);
    }

    void overlappingParsesCompleteOnTheirOwn()
    {
        // Both parses are started before either is awaited, so they overlap.
        auto first = ArticleParser::parse(
            page({}, QStringLiteral("<h1 id=\"activity-name\">甲</h1><div id=\"js_content\">一</div>")));
        ArticleParser *firstParser = ArticleParser::current();
        QVERIFY(firstParser);
        auto second = ArticleParser::parse(
            page({}, QStringLiteral("<h1 id=\"activity-name\">乙</h1><div id=\"js_content\">二</div>")));
        // current() reports the newest parser, which is a different object from the first.
        QVERIFY(ArticleParser::current());
        QVERIFY(ArticleParser::current() != firstParser);

        // Awaiting the first after the second has started shows that the results are not crossed:
        // each keeps its own title and text.
        const Parsed a = awaitTask(std::move(first));
        const Parsed b = awaitTask(std::move(second));
        QVERIFY2(a.ok() && b.ok(), qPrintable(a.error() + b.error()));
        QCOMPARE(a->title, QStringLiteral("甲"));
        QCOMPARE(a->text.trimmed(), QStringLiteral("一"));
        QCOMPARE(b->title, QStringLiteral("乙"));
        QCOMPARE(b->text.trimmed(), QStringLiteral("二"));
        // Both parsers are released once their tasks finish.
        QVERIFY(!ArticleParser::current());
    }

    // Parses one after another share a page; a parse that timed out leaves nothing behind for
    // the next one.
    void sequentialParsesReuseAPage()
    {
        // This server is used only by the stalled parse later in the test.
        QTcpServer stall;
        QVERIFY(stall.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> held;
        connect(&stall, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = stall.nextPendingConnection())
                held << s;
        });
        // QPointer becomes null if a page is destroyed, so the comparison below can tell reuse
        // apart from a dangling pointer.
        QList<QPointer<OffscreenPage>> used;
        for (const QString &title : {QStringLiteral("甲"), QStringLiteral("乙")}) {
            auto task = ArticleParser::parse(
                page({}, QStringLiteral("<h1 id=\"activity-name\">%1</h1><div id=\"js_content\">%1</div>").arg(title)));
            // Held as a QPointer so that QTRY_VERIFY can watch for the parser being deleted, which
            // may happen after the task returns.
            const QPointer<ArticleParser> parser = ArticleParser::current();
            QVERIFY(parser);
            used << parser->findChild<OffscreenPage *>();
            const Parsed r = awaitTask(std::move(task));
            QVERIFY2(r.ok(), qPrintable(r.error()));
            QCOMPARE(r->title, title);
            QTRY_VERIFY(!parser); // the page goes back when its parse is released
        }
        // The page outlives both parsers and is the same object both times, so it returns to the
        // pool instead of being destroyed.
        QVERIFY(used.at(0));
        QCOMPARE(used.at(0), used.at(1));

        // The stalled parse gets 800 ms; the default timeout is restored before the next parse so
        // that parse is not cut short.
        Timings::current().extractionTimeout = 800ms;
        const Parsed stalled = parse(page({}, QStringLiteral("<h1 id=\"activity-name\">丙</h1><div id=\"js_content\"><img "
                                                             "src=\"http://127.0.0.1:%1/never.png\"></div>")
                                                  .arg(stall.serverPort())));
        QVERIFY(!stalled.ok());
        Timings::current().extractionTimeout = Timings().extractionTimeout;
        // A normal result here shows that the timed-out parse left no state on the reused page.
        const Parsed next = parse(page({}, QStringLiteral("<h1 id=\"activity-name\">丁</h1><div id=\"js_content\">四</div>")));
        QVERIFY2(next.ok(), qPrintable(next.error()));
        QCOMPARE(next->title, QStringLiteral("丁"));
        QCOMPARE(next->text.trimmed(), QStringLiteral("四"));
    }

    void readAnswer_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // An invalid QVariant, a string and a list are all rejected; a map is usable even when
        // keys are missing or have the wrong type.
        QTest::newRow("script threw") << QVariant() << false << QString() << QString();
        QTest::newRow("not an object") << QVariant(QStringLiteral("x")) << false << QString() << QString();
        QTest::newRow("list") << QVariant(QVariantList { QStringLiteral("x") }) << false << QString() << QString();
        // title holds a number rather than a string, so it comes back empty while text is still
        // read.
        QTest::newRow("wrong types and missing keys") << QVariant(
            QVariantMap { { QStringLiteral("title"), 42.0 }, { QStringLiteral("text"), QStringLiteral("正文") } })
                                                      << true << QString() << QStringLiteral("正文");
        QTest::newRow("empty object") << QVariant(QVariantMap {}) << true << QString() << QString();
    }

    void readAnswer()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, usable);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // readAnswer is static and is called here directly, without any page.
        const auto article = ArticleParser::readAnswer(answer);
        QCOMPARE(article.has_value(), usable);
        if (article) {
            QCOMPARE(article->title, title);
            QCOMPARE(article->text, text);
            // html stays empty in every row that gives a result.
            QCOMPARE(article->html, QString());
        }
    }
};

VARNETTE_TEST_MAIN(TestArticleParser)
#include "tst_articleparser.moc"
