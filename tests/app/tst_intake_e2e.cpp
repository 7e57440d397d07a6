// The real executable takes links in by itself: from the launch argument of a test host, and
// from a file dropped into the share queue before a normal run's window becomes active.
#include "core/ShareInboxQueue.h"
#include "support/StoreFixture.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

QByteArray articlePage(const QString &title)
{
    // No outside resources: nothing may leave the machine.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>x</title></head><body>"
           "<h1 class=\"rich_media_title\" id=\"activity-name\">"
        + title.toUtf8()
        + "</h1><div id=\"meta_content\"><a id=\"js_name\">测试公众号</a></div>"
          "<div class=\"rich_media_content\" id=\"js_content\"><p>正文第一段。</p><p>正文第二段。</p></div>"
          "</body></html>";
}

// Serves article pages by path; also answers as an HTTP proxy, where the path is the same.
class PageServer
{
public:
    PageServer()
    {
        m_server.route(QStringLiteral("/<arg>"), [this](const QString &path, const QHttpServerRequest &request) {
            return answer(path, request);
        });
        m_server.route(QStringLiteral("/s/<arg>"), [this](const QString &path, const QHttpServerRequest &request) {
            return answer(QStringLiteral("s/") + path, request);
        });
        port = m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path); }

    QHash<QString, QByteArray> pages;
    QStringList requested;
    quint16 port = 0;

private:
    QHttpServerResponse answer(const QString &path, const QHttpServerRequest &request)
    {
        // As host and path: a proxied request names the article host, not this server.
        requested << QString::fromUtf8(request.value("Host")) + request.url().path();
        if (!pages.contains(path))
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), pages.value(path));
    }

    QHttpServer m_server;
};

struct ProbeResult
{
    QStringList texts;
    int exitCode = -1;
};

// Runs the executable until the window shows every wanted text (or a time-out), then reads what
// it showed. The grab goes to VARNETTE_SHOTS when that is set.
ProbeResult runUntilShown(QProcessEnvironment env, const QStringList &arguments, const QStringList &wanted,
                          const QString &probeBase, const QString &shotName)
{
    env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE"), probeBase);
    env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE_UNTIL"), wanted.join(u'\n'));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(VARNETTE_BINARY), arguments);
    ProbeResult result;
    // The event loop keeps running: the page server answers the app from this process.
    QElapsedTimer timer;
    timer.start();
    while (app.state() != QProcess::NotRunning && timer.elapsed() < 90000)
        QTest::qWait(50);
    if (app.state() != QProcess::NotRunning) {
        app.kill();
        app.waitForFinished();
        return result;
    }
    result.exitCode = app.exitCode();
    QFile text(probeBase + QStringLiteral(".txt"));
    if (text.open(QIODevice::ReadOnly))
        result.texts = QString::fromUtf8(text.readAll()).split(u'\n');
    const QString shots = qEnvironmentVariable("VARNETTE_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        QFile::remove(shots + u'/' + shotName + QStringLiteral(".png"));
        QFile::copy(probeBase + QStringLiteral(".png"), shots + u'/' + shotName + QStringLiteral(".png"));
    }
    return result;
}

// Starts Xvfb without a window manager; its display name, or empty when it gave none.
QString startXServer(QProcess &xvfb)
{
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    if (!xvfb.waitForStarted())
        return QString();
    QElapsedTimer timer;
    timer.start();
    while (!xvfb.canReadLine() && xvfb.state() == QProcess::Running && timer.elapsed() < 10000)
        xvfb.waitForReadyRead(100);
    const QString number = QString::fromLatin1(xvfb.readLine()).trimmed();
    return number.isEmpty() ? QString() : u':' + number;
}

// The environment of a normal run (file store) in a home of its own, whose article host is
// reached through the page server as a proxy.
QProcessEnvironment normalRun(const QTemporaryDir &home, quint16 proxyPort)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XCTestConfigurationFilePath"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    const QString proxyUrl = QStringLiteral("http://127.0.0.1:%1").arg(proxyPort);
    for (const QString &name : {QStringLiteral("http_proxy"), QStringLiteral("HTTP_PROXY"),
                                QStringLiteral("https_proxy"), QStringLiteral("HTTPS_PROXY")})
        env.insert(name, proxyUrl);
    env.remove(QStringLiteral("no_proxy"));
    env.remove(QStringLiteral("NO_PROXY"));
    return env;
}

QString storedUrl(const QString &database)
{
    QString url;
    StoreFixture::withConnection(database, [&](QSqlDatabase &connection) {
        QSqlQuery q(connection);
        if (q.exec(QStringLiteral("SELECT url FROM article")) && q.next())
            url = q.value(0).toString();
    });
    return url;
}

bool shows(const QStringList &texts, const QString &wanted)
{
    return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(wanted); });
}

} // namespace

class TestIntakeEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void importArgumentOfATestHostShowsBothRowsAndTheMessage()
    {
        PageServer server;
        QVERIFY(server.port);
        server.pages.insert(QStringLiteral("a.html"), articlePage(QStringLiteral("第一篇端到端文章")));
        server.pages.insert(QStringLiteral("b.html"), articlePage(QStringLiteral("第二篇端到端文章")));
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XCTestConfigurationFilePath"), QString()); // a test host: in-memory store
        const QString links = server.url(QStringLiteral("a.html")) + u' ' + server.url(QStringLiteral("b.html"));
        const QString message = QStringLiteral("剪贴板导入：新增 2 篇（本地抓取）");

        const ProbeResult shown = runUntilShown(env, {QStringLiteral("-uitestImportURL"), links},
                                                {QStringLiteral("第一篇端到端文章"), QStringLiteral("第二篇端到端文章"), message},
                                                dir.filePath(QStringLiteral("probe")), QStringLiteral("e2e-import-argument"));
        QCOMPARE(shown.exitCode, 0);
        const QString all = shown.texts.join(QStringLiteral(" | "));
        QVERIFY2(shows(shown.texts, QStringLiteral("第一篇端到端文章")), qPrintable(all));
        QVERIFY2(shows(shown.texts, QStringLiteral("第二篇端到端文章")), qPrintable(all));
        QVERIFY2(shown.texts.contains(message), qPrintable(all));
        // Each page was asked for once: the import ran once, and nothing else went out.
        QCOMPARE(server.requested.size(), 2);
        QVERIFY(server.requested.contains(QStringLiteral("127.0.0.1:%1/a.html").arg(server.port)));
    }

    void shareFileArrivesWhenTheWindowBecomesActive_data()
    {
        QTest::addColumn<bool>("xServer");
        QTest::newRow("offscreen: active from the start") << false;
        // No window manager: the window stays inactive unless the app asks for activation.
        QTest::newRow("X server without a window manager") << true;
    }

    void shareFileArrivesWhenTheWindowBecomesActive()
    {
        QFETCH(bool, xServer);
        QProcess xvfb;
        QString display;
        if (xServer) {
            if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
                QSKIP("Xvfb is not installed");
            display = startXServer(xvfb);
            QVERIFY2(display.size() > 1, "Xvfb gave no display");
        }

        // The article host is not this machine: its requests reach the page server as a proxy.
        PageServer proxy;
        QVERIFY(proxy.port);
        proxy.pages.insert(QStringLiteral("s/e2e-share"), articlePage(QStringLiteral("从分享队列来的文章")));

        QTemporaryDir home;
        const QString data = home.filePath(QStringLiteral("data"));
        const QString ready = data + QStringLiteral("/group.com.kestrin.plovik/ShareInbox/Ready");
        QVERIFY(QDir().mkpath(ready));
        const QString link = QStringLiteral("http://mp.weixin.qq.com/s/e2e-share");
        ShareInboxQueue::Entry entry{QUuid::createUuid(), link,
                                     QDateTime::currentDateTimeUtc().addSecs(-5).toOffsetFromUtc(0), 1};
        QFile drop(ready + u'/' + entry.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json"));
        QVERIFY(drop.open(QIODevice::WriteOnly));
        drop.write(entry.toJson());
        drop.close();

        QProcessEnvironment env = normalRun(home, proxy.port);
        if (xServer) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display);
        }

        const ProbeResult shown = runUntilShown(env, {}, {QStringLiteral("从分享队列来的文章")},
                                                home.filePath(QStringLiteral("probe")),
                                                xServer ? QStringLiteral("e2e-share-queue-x11") : QStringLiteral("e2e-share-queue"));
        if (xServer) {
            xvfb.terminate();
            xvfb.waitForFinished();
        }
        QCOMPARE(shown.exitCode, 0);
        QVERIFY2(shows(shown.texts, QStringLiteral("从分享队列来的文章")), qPrintable(shown.texts.join(QStringLiteral(" | "))));
        QVERIFY2(proxy.requested.contains(QStringLiteral("mp.weixin.qq.com/s/e2e-share")),
                 qPrintable(proxy.requested.join(u' ')));
        // Stored in the file store, and gone from the queue.
        QCOMPARE(storedUrl(data + QStringLiteral("/tolk/varnette/library.sqlite")), link);
        QCOMPARE(QDir(ready).entryList(QDir::Files), QStringList());
    }

    // A first start with no cloud-inbox endpoint and an article link on the desktop's clipboard:
    // the empty library offers that link, and one click stores the article.
    void firstStartWithoutEndpointImportsTheClipboardLink()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            QSKIP("Xvfb is not installed");
        QProcess xvfb;
        const QString display = startXServer(xvfb);
        QVERIFY2(!display.isEmpty(), "Xvfb gave no display");
        const auto endX = qScopeGuard([&] {
            xvfb.terminate();
            xvfb.waitForFinished();
        });

        PageServer proxy;
        QVERIFY(proxy.port);
        proxy.pages.insert(QStringLiteral("s/e2e-clipboard"), articlePage(QStringLiteral("从剪贴板来的第一篇文章")));
        const QString link = QStringLiteral("http://mp.weixin.qq.com/s/e2e-clipboard");

        QTemporaryDir home;
        // No endpoint: the setting is absent, or empty where the build names a default of its own.
        if (!QStringLiteral(VARNETTE_DEFAULT_INBOX_URL).isEmpty()) {
            QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("config/tolk"))));
            QFile conf(home.filePath(QStringLiteral("config/tolk/varnette.conf")));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("[General]\ninboxFnUrl=\n");
        }
        QProcessEnvironment env = normalRun(home, proxy.port);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);

        QProcess owner;
        owner.setProcessEnvironment(env);
        owner.start(QStringLiteral(VARNETTE_CLIPBOARD_OWNER), {QStringLiteral("看看这篇 ") + link});
        QVERIFY(owner.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(owner.canReadLine() || owner.state() != QProcess::Running, 15000);
        QCOMPARE(owner.readLine().trimmed(), QByteArray("ready"));
        const auto endOwner = qScopeGuard([&] {
            owner.kill();
            owner.waitForFinished();
        });

        const QString button = QStringLiteral("导入剪贴板链接");
        const QString title = QStringLiteral("从剪贴板来的第一篇文章");
        env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE_CLICK"), button);
        env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE_THEN"), title);
        const QString probe = home.filePath(QStringLiteral("probe"));
        const ProbeResult shown = runUntilShown(env, {}, {button}, probe, QStringLiteral("e2e-clipboard-imported"));
        QCOMPARE(shown.exitCode, 0);

        QFile firstFile(probe + QStringLiteral(".first.txt"));
        QVERIFY(firstFile.open(QIODevice::ReadOnly));
        const QStringList first = QString::fromUtf8(firstFile.readAll()).split(u'\n');
        const QString seen = first.join(QStringLiteral(" | "));
        QVERIFY2(first.contains(QStringLiteral("还没有收藏")), qPrintable(seen));
        QVERIFY2(first.contains(button), qPrintable(seen));
        QVERIFY2(first.contains(QStringLiteral("复制文章链接后即可导入。")), qPrintable(seen));
        // Nothing claims inbox work that cannot happen.
        QVERIFY2(!shows(first, QStringLiteral("正在生成绑定码")), qPrintable(seen));
        QVERIFY2(!shows(first, QStringLiteral("绑定公众号")), qPrintable(seen));
        QVERIFY2(!first.contains(QStringLiteral("同步收件箱")), qPrintable(seen));
        const QString shots = qEnvironmentVariable("VARNETTE_SHOTS");
        if (!shots.isEmpty()) {
            QFile::remove(shots + QStringLiteral("/e2e-clipboard-first.png"));
            QFile::copy(probe + QStringLiteral(".first.png"), shots + QStringLiteral("/e2e-clipboard-first.png"));
        }

        QVERIFY2(shows(shown.texts, title), qPrintable(shown.texts.join(QStringLiteral(" | "))));
        QVERIFY2(proxy.requested.contains(QStringLiteral("mp.weixin.qq.com/s/e2e-clipboard")),
                 qPrintable(proxy.requested.join(u' ')));
        QCOMPARE(storedUrl(home.filePath(QStringLiteral("data/tolk/varnette/library.sqlite"))), link);
    }
};

VARNETTE_TEST_MAIN(TestIntakeEndToEnd)
#include "tst_intake_e2e.moc"
