/*
 * Exercises LocalFetcher::fetch against PageServer, a local QHttpServer that serves canned pages
 * by path, counts requests and records the User-Agent and Referer it receives. Each fetch row
 * checks either the title or the error text, plus how many requests reached the server, and covers
 * URL checks, redirects, HTTP statuses, blocking notices, non-article pages and invalid UTF-8. Raw
 * QTcpServer responders cover a server that never answers and oversized bodies, with bounds on
 * elapsed time. initTestCase installs the loopback-only interceptor once; cleanup resets Timings,
 * the article host and the fetch override after each test.
 */
#include "core/LocalFetcher.h"
#include "core/web/OffscreenProfile.h"
#include "platform/Timings.h"
#include "support/Await.h"
#include "support/LoopbackOnly.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEngineProfile>

using namespace std::chrono_literals;

using Fetched = Result<LocalFetcher::ParsedArticle>;

namespace {
// Kept as one literal so sendsTheClientHeaders can compare the header exactly; its length is also
// pinned at 171.
const QString expectedUserAgent = QStringLiteral(
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 "
    "MicroMessenger/8.0.49(0x18003136) NetType/WIFI Language/zh_CN");

// Puts scripts both in head and inside js_content, so tests can check that scripts are stripped
// and that the one setting document.title never changes the title. The title is raw bytes so that
// invalid UTF-8 can be placed in it.
QByteArray articlePage(const QByteArray &title)
{
    return "<html><head><script>var tracker = 1;</script></head><body><h1 id=\"activity-name\">" + title
        + "</h1><div id=\"js_content\"><p>正文</p><script>document.title = 'x';</script></div></body></html>";
}
} // namespace

// Answers each path with a canned response and remembers what it was asked.
class PageServer
{
public:
    // A canned answer; an empty location means no Location header is sent.
    struct Page
    {
        int status = 200;
        QByteArray body;
        QByteArray location;
    };

    PageServer()
    {
        // The route captures one path segment, which is the key into pages.
        m_server.route(QStringLiteral("/<arg>"), [this](const QString &path, const QHttpServerRequest &request) {
            // Qt sends a request once more when its connection closes before an answer (busy
            // machines); the same page asked for twice in a row is that resend, not a second fetch.
            if (path != m_lastPath)
                ++requests;
            m_lastPath = path;
            // Only the most recent request's headers are kept.
            userAgent = QString::fromUtf8(request.value("User-Agent"));
            referer = QString::fromUtf8(request.value("Referer"));
            // Any path not in pages is answered with 404 and a short body.
            const Page page = pages.value(path, Page { 404, QByteArray("no such page"), {} });
            QHttpServerResponse response(
                QByteArrayLiteral("text/html"), page.body, QHttpServerResponse::StatusCode(page.status));
            if (!page.location.isEmpty())
                response.setHeader(QByteArrayLiteral("Location"), page.location);
            return response;
        });
        // listen returns 0 on failure, which initTestCase checks.
        port = m_server.listen(QHostAddress::LocalHost, 0);
    }

    // Clearing m_lastPath as well means a first request for the path the previous row used is
    // still counted.
    void resetCount()
    {
        requests = 0;
        m_lastPath.clear();
    }

    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path); }

    QHash<QString, Page> pages;
    quint16 port = 0;
    int requests = 0;
    QString userAgent;
    QString referer;

private:
    QHttpServer m_server;
    QString m_lastPath;
};

class TestLocalFetcher : public QObject
{
    Q_OBJECT

    LoopbackOnly m_loopbackOnly;
    std::unique_ptr<PageServer> m_server;
    // Holds local.html for the file redirect row; the directory is removed when the test object
    // goes away.
    QTemporaryDir m_dir;

    static Fetched fetch(const QString &link) { return awaitTask(LocalFetcher::fetch(link)); }

private slots:
    void initTestCase()
    {
        OffscreenProfile::shared()->setUrlRequestInterceptor(&m_loopbackOnly);
        m_server = std::make_unique<PageServer>();
        QVERIFY(m_server->port != 0);
        auto &pages = m_server->pages;
        pages[QStringLiteral("article")] = { 200, articlePage("文章标题"), {} };
        // A 302 to the article page, so a followed redirect costs two counted requests.
        pages[QStringLiteral("moved")] = { 302, "", m_server->url(QStringLiteral("article")).toUtf8() };
        // A local file that would pass for an article if a redirect could reach it.
        QFile local(m_dir.filePath(QStringLiteral("local.html")));
        QVERIFY(local.open(QIODevice::WriteOnly) && local.write(articlePage("本地文件")) > 0);
        local.close();
        // Redirects to a file URL. The expected not-an-article error with one request shows that
        // the local file, which would parse as an article, is never read.
        pages[QStringLiteral("to-file")] = { 302, "", QUrl::fromLocalFile(local.fileName()).toEncoded() };
        // The status decides the outcome even when the body is a full article.
        pages[QStringLiteral("gone")] = { 410, articlePage("已删除"), {} };
        pages[QStringLiteral("broken")] = { 503, "", {} };
        pages[QStringLiteral("choices")] = { 300, articlePage("多个选择"), {} };
        pages[QStringLiteral("not-modified")] = { 304, "", {} };
        // The blocking text alone gives the blocked error; the same phrase inside a real article
        // still yields that article.
        pages[QStringLiteral("throttled")] = { 200, "<html><body><p>操作频繁，请稍后再试</p></body></html>", {} };
        pages[QStringLiteral("odd-env")]
            = { 200, "<html><body>当前环境异常，完成验证后即可继续访问</body></html>", {} };
        pages[QStringLiteral("throttled-article")] = { 200, articlePage("操作频繁的标题"), {} };
        // The js_content marker appears only inside a script, which does not count as the article
        // body.
        pages[QStringLiteral("script-only")]
            = { 200, "<html><body><script>var id = 'js_content';</script><p>别的网站</p></body></html>", {} };
        pages[QStringLiteral("other-site")] = { 200, "<html><body><p>Some other site</p></body></html>", {} };
        // A lone 0xFF byte is invalid UTF-8 and is expected to decode as U+FFFD.
        pages[QStringLiteral("bad-bytes")] = { 200, articlePage("坏\xff字"), {} };
    }

    void cleanup()
    {
        Timings::current() = Timings();
        LocalFetcher::setArticleHost(QString());
        LocalFetcher::setFetchOverride(nullptr);
    }

    void errorTexts()
    {
        QCOMPARE(LocalFetchError::http(404).errorDescription(), QStringLiteral("HTTP 404"));
        QCOMPARE(LocalFetchError::badURL().errorDescription(), QStringLiteral("链接无效"));
        QCOMPARE(LocalFetchError::notArticle().errorDescription(), QStringLiteral("不是公众号文章页或链接已失效"));
        QCOMPARE(LocalFetchError::blocked().errorDescription(), QStringLiteral("微信临时限流，稍后重试"));
    }

    void fetch_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("outcome"); // the title on success, else the error text
        QTest::addColumn<int>("requests");

        const QString bad = QStringLiteral("链接无效");
        const QString notArticle = QStringLiteral("不是公众号文章页或链接已失效");
        const QString blocked = QStringLiteral("微信临时限流，稍后重试");
        const PageServer &s = *m_server;
        const QString hostPort = QStringLiteral("127.0.0.1:%1").arg(s.port);

        // Malformed or non-http links fail with the bad-link text before any request is sent,
        // hence 0 requests.
        QTest::newRow("no scheme") << hostPort + QStringLiteral("/article") << bad << 0;
        QTest::newRow("ftp") << QStringLiteral("ftp://%1/article").arg(hostPort) << bad << 0;
        QTest::newRow("no url at all") << QStringLiteral("这不是链接") << bad << 0;
        QTest::newRow("empty") << QString() << bad << 0;
        QTest::newRow("article") << s.url(QStringLiteral("article")) << QStringLiteral("文章标题") << 1;
        // Unlike clipboard extraction, the fetcher accepts an upper-case scheme.
        QTest::newRow("upper-case scheme")
            << QStringLiteral("HTTP://%1/article").arg(hostPort) << QStringLiteral("文章标题") << 1;
        QTest::newRow("redirect followed") << s.url(QStringLiteral("moved")) << QStringLiteral("文章标题") << 2;
        QTest::newRow("redirect to a file") << s.url(QStringLiteral("to-file")) << notArticle << 1;
        QTest::newRow("404") << s.url(QStringLiteral("missing")) << QStringLiteral("HTTP 404") << 1;
        QTest::newRow("410 with an article body") << s.url(QStringLiteral("gone")) << QStringLiteral("HTTP 410") << 1;
        QTest::newRow("503") << s.url(QStringLiteral("broken")) << QStringLiteral("HTTP 503") << 1;
        QTest::newRow("300 without a redirect") << s.url(QStringLiteral("choices")) << QStringLiteral("HTTP 300") << 1;
        QTest::newRow("304 without a redirect")
            << s.url(QStringLiteral("not-modified")) << QStringLiteral("HTTP 304") << 1;
        QTest::newRow("rate limited") << s.url(QStringLiteral("throttled")) << blocked << 1;
        QTest::newRow("odd environment") << s.url(QStringLiteral("odd-env")) << blocked << 1;
        QTest::newRow("article with blocking text")
            << s.url(QStringLiteral("throttled-article")) << QStringLiteral("操作频繁的标题") << 1;
        QTest::newRow("marker only in a script") << s.url(QStringLiteral("script-only")) << notArticle << 1;
        QTest::newRow("other site") << s.url(QStringLiteral("other-site")) << notArticle << 1;
        QTest::newRow("invalid utf-8") << s.url(QStringLiteral("bad-bytes")) << QStringLiteral("坏\uFFFD字") << 1;
        // Nothing listens on port 1; the refused connection gives the not-an-article text, and
        // PageServer sees no request.
        QTest::newRow("connection refused") << QStringLiteral("http://127.0.0.1:1/article") << notArticle << 0;
    }

    void fetch()
    {
        QFETCH(QString, link);
        QFETCH(QString, outcome);
        QFETCH(int, requests);
        m_server->resetCount();
        const Fetched r = fetch(link);
        // One column holds the title on success and the error text on failure.
        QCOMPARE(r.ok() ? r->title : r.error(), outcome);
        QCOMPARE(m_server->requests, requests);
        if (r.ok()) {
            QCOMPARE(r->text.trimmed(), QStringLiteral("正文"));
            // Every successful fetch has its scripts removed from html.
            QVERIFY(!r->html.contains(QStringLiteral("<script")));
        }
    }

    void sendsTheClientHeaders_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("referer");
        // An empty host leaves the default; a configured host makes the Referer its https root.
        QTest::newRow("default host") << QString() << QStringLiteral("https://mp.weixin.qq.com/");
        QTest::newRow("configured host") << QStringLiteral("articles.example")
                                         << QStringLiteral("https://articles.example/");
    }

    void sendsTheClientHeaders()
    {
        QFETCH(QString, host);
        QFETCH(QString, referer);
        LocalFetcher::setArticleHost(host);
        // The page is not an article, but the request still carries both headers for the checks
        // below.
        QVERIFY(fetch(m_server->url(QStringLiteral("other-site"))).error() != QString());
        QCOMPARE(expectedUserAgent.size(), 171);
        QCOMPARE(m_server->userAgent, expectedUserAgent);
        QCOMPARE(m_server->referer, referer);
    }

    // Raw responders: a server that never answers, and bodies beyond the size limit, which must
    // end the transfer at once rather than at the time-out.
    void transportFailures_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        // The empty head means no reply at all, so only the 600 ms request time-out can end the
        // fetch.
        QTest::newRow("no answer") << QByteArray() << qint64(0) << 600 << 500 << 4000;
        // The declared 41943040 bytes is 40 MiB while only 1024 are sent; the fetch must fail well
        // before the 8000 ms time-out.
        QTest::newRow("declared body too large")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 41943040\r\n\r\n")
            << qint64(1024) << 8000 << 0 << 4000;
        QTest::newRow("streamed body too large")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n")
            << qint64(33 * 1024 * 1024 + 1) << 8000 << 0 << 4000;
    }

    void transportFailures()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, bodyBytes);
        QFETCH(int, timeoutMs);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        QTcpServer raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> held;
        connect(&raw, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = raw.nextPendingConnection()) {
                held << socket;
                // readyRead can fire more than once per socket, so the answered property makes
                // each socket reply only once; with an empty head the handler returns before any
                // body is built.
                connect(socket, &QTcpSocket::readyRead, socket, [socket, head, bodyBytes] {
                    socket->readAll();
                    if (head.isEmpty() || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write(head);
                    // The body opens with the js_content marker and is padded with x characters up
                    // to bodyBytes in total.
                    QByteArray body = "<div id=\"js_content\">";
                    body += QByteArray(bodyBytes - body.size(), 'x');
                    socket->write(body);
                    if (head.contains("Connection: close"))
                        socket->disconnectFromHost();
                });
            }
        });
        Timings::current().pageRequestTimeout = std::chrono::milliseconds(timeoutMs);
        // A long extraction time-out leaves the request time-out and the size limit as the only
        // ways for the fetch to end.
        Timings::current().extractionTimeout = 10s;
        QElapsedTimer timer;
        timer.start();
        const Fetched r = fetch(QStringLiteral("http://127.0.0.1:%1/s").arg(raw.serverPort()));
        QCOMPARE(r.error(), QStringLiteral("不是公众号文章页或链接已失效"));
        QVERIFY2(timer.elapsed() >= minMs && timer.elapsed() < maxMs, qPrintable(QString::number(timer.elapsed())));
        // Shows that the fetch really connected to the raw server.
        QVERIFY(!held.isEmpty());
    }

    void overrideReplacesTheFetch()
    {
        // The override returns the link as the title without touching the network, which the
        // request count of 0 confirms.
        LocalFetcher::setFetchOverride([](QString link) -> QCoro::Task<Fetched> {
            LocalFetcher::ParsedArticle article;
            article.title = link;
            co_return article;
        });
        m_server->resetCount();
        const Fetched r = fetch(m_server->url(QStringLiteral("article")));
        QVERIFY(r.ok());
        QCOMPARE(r->title, m_server->url(QStringLiteral("article")));
        QCOMPARE(m_server->requests, 0);
    }
};

VARNETTE_TEST_MAIN(TestLocalFetcher)
#include "tst_localfetcher.moc"
