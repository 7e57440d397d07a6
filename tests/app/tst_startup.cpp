/*
 * Checks how the real executable and an in-process VarnetteApp start up: the stored library
 * appears in the window, appearance follows the settings and the desktop palette, and a second
 * start defers to the running one. It also checks that an unopenable or damaged database ends the
 * start, that damaged article bodies are shown as damaged and never refetched, and that closing
 * with an unsaved change asks first. Out-of-process tests give each run a private home through
 * AppHome, seed its database with seedStore or seedFetched, and then read the probe's .txt and
 * .png files. In-process tests set XCTestConfigurationFilePath to an empty value so init opens the
 * in-memory store, and they unset it again afterwards.
 */
#include "VarnetteApp.h"
#include "core/Store.h"
#include "harness/InboxSyncHarness.h"
#include "inbox/CloudKitInbox.h"
#include "platform/SettingsStore.h"
#include "support/StoreFixture.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLockFile>
#include <QPalette>
#include <QQuickWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QQmlApplicationEngine>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// A private home for the real executable: its data and settings folders, no test-host switch.
struct AppHome
{
    // Every path the tests hand to the app is derived from this folder, so each AppHome run starts
    // empty and leaves nothing behind when it is destroyed.
    QTemporaryDir dir;
    // Lies under the XDG_DATA_HOME that environment() points at dir/data. The tests expect the
    // app's library.sqlite and varnette.lock at this place.
    QString dataFolder() const { return dir.filePath(QStringLiteral("data/tolk/varnette")); }
    QString databasePath() const { return dataFolder() + QStringLiteral("/library.sqlite"); }

    // Starts from the runner's own environment and removes the test-host switch, which makes the
    // app open a file store rather than the in-memory one. It also removes any probe variable
    // inherited from outside, so only the probe a test inserts itself takes effect.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XCTestConfigurationFilePath"));
        env.remove(QStringLiteral("VARNETTE_WINDOW_PROBE"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        return env;
    }

    // True only when the file opened and every byte of ini was written. The mkpath result is not
    // checked here; a missing folder shows up as a failed open instead.
    bool writeSettings(const QByteArray &ini) const
    {
        QDir().mkpath(dir.filePath(QStringLiteral("config/tolk")));
        QFile f(dir.filePath(QStringLiteral("config/tolk/varnette.conf")));
        return f.open(QIODevice::WriteOnly) && f.write(ini) == ini.size();
    }
};

// The window test looks for these in the probe text; title i belongs to article id -1-i, so -1, -2
// and -3.
const QStringList seededTitles = {QStringLiteral("向量数据库入门：从索引到召回"), QStringLiteral("周末读书笔记：城市与河流"),
                                  QStringLiteral("一次线上故障的复盘")};

// Three articles, one highlight that belongs to one of them and one whose article is gone.
bool seedStore(const QString &path)
{
    // The home starts empty, so the parent folder of the database is made before the store opens
    // it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    Store store;
    if (!store.open(path))
        return false;
    for (int i = 0; i < seededTitles.size(); ++i) {
        auto *a = new StoredArticle(-1 - i, QStringLiteral("https://mp.weixin.qq.com/s/seed-%1").arg(i));
        a->setTitle(seededTitles.at(i));
        a->setStatus(QStringLiteral("ok"));
        // Gives created times 2024-05-01 09:30 through 2024-05-03 09:30, one day apart, for i = 0,
        // 1 and 2.
        a->setCreatedAt(QStringLiteral("2024-05-0%1 09:30").arg(i + 1));
        store.insert(a);
    }
    // The highlight on -1 has an article; no article has id -42. realWindowShowsTheStoredLibrary
    // expects only the first of the two to remain after the app has run on this file.
    for (const qint64 articleId : {qint64(-1), qint64(-42)}) {
        Highlight::Values v;
        v.id = QUuid::createUuid();
        v.articleId = articleId;
        v.text = QStringLiteral("划线");
        v.color = QStringLiteral("yellow");
        v.createdAt = QDateTime::currentDateTimeUtc();
        store.insert(new Highlight(v));
    }
    // The result of save is turned into a plain bool, so the caller only learns whether it worked.
    return bool(store.save());
}

// Articles fetched earlier, each body on a page of its own, all linking to server.
QStringList seedFetched(const QString &path, quint16 port, int count)
{
    // Articles get ids -1 through -count, with titles at index -id-1. Their URLs point at the
    // given port on this machine, so any attempt to fetch one again reaches whatever listens
    // there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    Store store;
    if (!store.open(path))
        return {};
    QStringList titles;
    for (int i = 1; i <= count; ++i) {
        auto *a = new StoredArticle(-i, QStringLiteral("http://127.0.0.1:%1/s/%2").arg(port).arg(i));
        titles << QStringLiteral("已抓取的第 %1 篇").arg(i);
        a->setTitle(titles.last());
        a->setStatus(QStringLiteral("ok"));
        // Minutes are padded to two digits: for i = 3 this gives "2024-05-01 09:03", and for i =
        // 12 it gives "09:12".
        a->setCreatedAt(QStringLiteral("2024-05-01 09:%1").arg(i, 2, 10, QLatin1Char('0')));
        a->setHtmlContent(QStringLiteral("<p>%1</p>").arg(QString(800, u'文')));
        a->setTextContent(QString(20, u'文'));
        store.insert(a);
    }
    // An empty list stands for a failed open or save; callers compare the size with the count they
    // asked for.
    return store.save() ? titles : QStringList();
}

// A copy of a grab for people to look at, when VARNETTE_SHOTS names a folder.
void keepShot(const QImage &grab, const QString &name)
{
    // Does nothing unless VARNETTE_SHOTS is set; the named folder is created on demand.
    const QString shots = qEnvironmentVariable("VARNETTE_SHOTS");
    if (shots.isEmpty())
        return;
    QDir().mkpath(shots);
    grab.save(shots + u'/' + name + QStringLiteral(".png"));
}

// The app's window, loaded as main() loads it; null when it did not load as one window.
QQuickWindow *loadMainWindow(QQmlApplicationEngine &engine)
{
    // The import path lets the QML engine resolve the Varnette module from resources. The result
    // is null both when the engine did not produce exactly one root object and when that root is
    // not a QQuickWindow.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Varnette/Main.qml")));
    if (engine.rootObjects().size() != 1)
        return nullptr;
    return qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
}

} // namespace

// In-process tests share SettingsStore::standard(), the process environment and the palette of the
// running application, so each one puts back what it changed.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    // The "sepia" row expects a light window, because an unknown appearance text falls back to
    // following the desktop, and the desktop here is taken to be light.
    void realWindowShowsTheStoredLibrary_data()
    {
        QTest::addColumn<QByteArray>("appearance");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << QByteArray("dark") << true;
        QTest::newRow("unknown text follows the light desktop") << QByteArray("sepia") << false;
    }

    void realWindowShowsTheStoredLibrary()
    {
        QFETCH(QByteArray, appearance);
        QFETCH(bool, dark);
        AppHome home;
        // Three titled articles and the two highlights are written before the app ever runs, into
        // the file the app will open as its library.
        QVERIFY(seedStore(home.databasePath()));
        // An endpoint on this machine that answers nothing: the binding is on offer, nothing leaves.
        QVERIFY(home.writeSettings("[General]\nappearancePreference=" + appearance
                                   + "\ninboxFnUrl=http://127.0.0.1:9\n"));

        // With only a probe and no UNTIL text, the run ends by itself. The test just waits for the
        // exit and then reads probe.txt and probe.png.
        QProcess app;
        QProcessEnvironment env = home.environment();
        const QString probe = home.dir.filePath(QStringLiteral("probe"));
        env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE"), probe);
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VARNETTE_BINARY), {});
        QVERIFY(app.waitForFinished(60000));
        const QString err = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(app.exitCode() == 0, qPrintable(err));
        // Any complaint of the QML engine means some part of the window is missing or wrong.
        static const QRegularExpression qmlWarning(
            QStringLiteral("qrc:/|QQml|TypeError|ReferenceError|Binding loop|Component is not ready"));
        // Any QML resource path, engine error or binding loop on stderr counts as a failure, even
        // when the exit code is 0.
        QVERIFY2(!err.contains(qmlWarning), qPrintable(err));

        QFile textFile(probe + QStringLiteral(".txt"));
        QVERIFY(textFile.open(QIODevice::ReadOnly));
        const QStringList shown = QString::fromUtf8(textFile.readAll()).split(u'\n');
        for (const QString &title : seededTitles)
            QVERIFY2(shown.contains(title), qPrintable(shown.join(u'|')));
        // With three articles stored, the empty-library text must not be shown as well.
        QVERIFY(!shown.contains(QStringLiteral("还没有收藏")));
        // Not bound yet: the bind banner heads the rows.
        QVERIFY2(shown.contains(QStringLiteral("绑定公众号，开启收藏通道")), qPrintable(shown.join(u'|')));

        // The window's own background, away from every control.
        const QImage grab(probe + QStringLiteral(".png"));
        QVERIFY(!grab.isNull());
        // The pixel is taken 4 pixels in from the bottom-right corner. For the dark row, a
        // lightness of 0.1 passes because (0.1 < 0.3) equals true; the sepia row needs 0.3 or
        // more.
        const QColor corner = grab.pixelColor(grab.width() - 4, grab.height() - 4);
        QVERIFY2((corner.lightnessF() < 0.3) == dark, qPrintable(corner.name()));

        // Reopened after the app has exited, so this reads what the app left in the file: the
        // highlight on -42 is gone and the one on -1 is kept.
        Store reopened;
        QVERIFY(reopened.open(home.databasePath()));
        const QList<Highlight *> kept = reopened.highlights();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first()->articleId(), qint64(-1));
    }

    // Started again from a menu while it runs: the running window comes to the front and the
    // second process ends quietly, opening nothing.
    void secondStartBringsTheRunningWindowToTheFront()
    {
        AppHome home;
        QVERIFY(seedStore(home.databasePath()));
        const QString probe = home.dir.filePath(QStringLiteral("probe"));
        QProcess first;
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE"), probe);
        // With this switch the first run first drops its window behind another one and writes
        // .lowered. It writes .raised once it has been brought forward, and the test treats that
        // as its cue to end.
        env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE_RAISE"), QStringLiteral("1"));
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(VARNETTE_BINARY), {});
        QVERIFY(first.waitForStarted());
        // Sent to the background behind another window first.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(probe + QStringLiteral(".lowered")), 60000);
        // .raised must not exist yet, so that it can only come from the second start.
        QVERIFY(!QFile::exists(probe + QStringLiteral(".raised")));

        QProcess second;
        // The second process gets no probe and waits for no text; it has to end by itself.
        second.setProcessEnvironment(home.environment());
        second.start(QStringLiteral(VARNETTE_BINARY), {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // An empty stderr is what "quietly" means here: not even the already-running message is
        // printed.
        QCOMPARE(QString::fromUtf8(second.readAllStandardError()), QString());

        // The first process ends only after it has been raised, so the existence of .raised
        // checked next proves the second start reached it.
        QVERIFY(first.waitForFinished(60000));
        QVERIFY2(QFile::exists(probe + QStringLiteral(".raised")), "the running window stayed in the background");
        QCOMPARE(first.exitCode(), 0);
        QFile textFile(probe + QStringLiteral(".txt"));
        QVERIFY(textFile.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(textFile.readAll()).split(u'\n').contains(seededTitles.first()));

        // With the first gone, a start opens its own window again.
        QProcess third;
        // A separate probe name keeps the third run's files apart from the first run's. third.png
        // exists only if the third run opened a window of its own.
        QProcessEnvironment thirdEnv = home.environment();
        thirdEnv.insert(QStringLiteral("VARNETTE_WINDOW_PROBE"), home.dir.filePath(QStringLiteral("third")));
        third.setProcessEnvironment(thirdEnv);
        third.start(QStringLiteral(VARNETTE_BINARY), {});
        QVERIFY(third.waitForFinished(60000));
        QCOMPARE(third.exitCode(), 0);
        QVERIFY(QFile::exists(home.dir.filePath(QStringLiteral("third.png"))));
    }

    // An owner that does not answer (an older build, a hung process) is still another instance:
    // the start ends with the message instead of opening a second window.
    void secondStartWithoutAnAnsweringOwnerSaysSo()
    {
        AppHome home;
        QVERIFY(QDir().mkpath(home.dataFolder()));
        // This test process holds the lock itself and never answers as a running app would.
        // tryLock(0) fails at once instead of waiting if the lock is already taken.
        QLockFile held(home.dataFolder() + QStringLiteral("/varnette.lock"));
        QVERIFY(held.tryLock(0));

        QProcess second;
        second.setProcessEnvironment(home.environment());
        second.start(QStringLiteral(VARNETTE_BINARY), {});
        QVERIFY(second.waitForFinished(60000));
        const QString err = QString::fromUtf8(second.readAllStandardError());
        // Unlike a start with an answering owner, this start exits non-zero and prints the
        // already-running message.
        QVERIFY(second.exitCode() != 0);
        QVERIFY2(err.contains(QStringLiteral("已在运行")), qPrintable(err));
    }

    void unreadableLockIsFatalNotAnotherInstance()
    {
        AppHome home;
        QVERIFY(QDir().mkpath(home.dataFolder()));
        // The lock file exists but holds bytes that are no lock's contents. The app must treat
        // this as a failed database start, not as another running instance.
        QFile lock(home.dataFolder() + QStringLiteral("/varnette.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("\x01\x02 not a lock");
        lock.close();

        QProcess app;
        app.setProcessEnvironment(home.environment());
        app.start(QStringLiteral(VARNETTE_BINARY), {});
        QVERIFY(app.waitForFinished(60000));
        const QString err = QString::fromUtf8(app.readAllStandardError());
        QVERIFY(app.exitCode() != 0);
        QVERIFY2(err.contains(QStringLiteral("无法初始化本地数据库: ")), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("已在运行")), qPrintable(err));
    }

    void systemAppearanceFollowsTheDesktopPalette()
    {
        // An empty value is enough to make init act as a test host with the in-memory store; the
        // settings write below still goes to the standard settings file.
        qputenv("XCTestConfigurationFilePath", QByteArray(""));
        SettingsStore::standard().set(Appearance::settingsKey, QStringLiteral("system"));
        // The palette is kept so it can be restored at the end; later in-process tests run in the
        // same application.
        const QPalette original = QGuiApplication::palette();
        VarnetteApp app(nullptr);
        QVERIFY(app.init({QStringLiteral("varnette")}));
        QQmlApplicationEngine engine;
        auto *window = loadMainWindow(engine);
        QVERIFY(window);
        QVERIFY(!app.systemDark());
        QVERIFY(window->color().lightnessF() > 0.7);

        QPalette darkDesktop = original;
        // This colour has an HSL lightness of (0x22+0x20)/2/255 = 33/255, about 0.13, which is
        // below the 0.3 that the window check uses as dark.
        darkDesktop.setColor(QPalette::Window, QColor(0x20, 0x20, 0x22));
        darkDesktop.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        QGuiApplication::setPalette(darkDesktop);
        // The palette change reaches the app through events, so these checks poll until systemDark
        // and then the window colour follow.
        QTRY_VERIFY(app.systemDark());
        QTRY_VERIFY(window->color().lightnessF() < 0.3);

        QGuiApplication::setPalette(original);
        QTRY_VERIFY(!app.systemDark());
        // After the light palette is back, systemDark has already turned false, so the window
        // colour can be checked at once.
        QVERIFY(window->color().lightnessF() > 0.7);
        qunsetenv("XCTestConfigurationFilePath");
    }

    void windowHasNoTitleOfItsOwn()
    {
        qputenv("XCTestConfigurationFilePath", QByteArray(""));
        VarnetteApp app(nullptr);
        QVERIFY(app.init({QStringLiteral("varnette")}));
        QQmlApplicationEngine engine;
        auto *window = loadMainWindow(engine);
        QVERIFY(window);
        // An empty title is expected from the loaded Main.qml.
        QCOMPARE(window->title(), QString());
        qunsetenv("XCTestConfigurationFilePath");
    }

    void unopenableDatabaseIsFatal()
    {
        QTemporaryDir dir;
        // A regular file placed where a folder would have to be: XDG_DATA_HOME below it can never
        // be created.
        QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XCTestConfigurationFilePath"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), blocker.fileName() + QStringLiteral("/data"));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VARNETTE_BINARY), {});
        QVERIFY(app.waitForFinished(60000));
        // NormalExit with a non-zero code shows that the failure was reported and the app ended,
        // not that it crashed.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY(app.exitCode() != 0);
        const QString err = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("无法初始化本地数据库: ")), qPrintable(err));
    }

    void damagedStoreIsFatalAndKeepsEveryHighlight()
    {
        QTemporaryDir dir;
        // The same tolk/varnette/library.sqlite layout that AppHome::databasePath uses, but with
        // XDG_DATA_HOME set directly to dir.
        const QString path = dir.filePath(QStringLiteral("tolk/varnette/library.sqlite"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(StoreFixture::seed(path, 400));
        // One leaf page of the article table is scrambled; the highlight table is left intact, so
        // its 400 rows stay countable from outside.
        QVERIFY(StoreFixture::damageLeafPage(path, QStringLiteral("article")));
        const int highlights = StoreFixture::rowCount(path, QStringLiteral("highlight"));
        QCOMPARE(highlights, 400);

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XCTestConfigurationFilePath"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VARNETTE_BINARY), {});
        // A start that hangs is killed after 15 seconds, so the highlight count below can still be
        // read from the file.
        const bool ended = app.waitForFinished(15000);
        if (!ended) {
            app.kill();
            app.waitForFinished();
        }
        // Checked before the ended assertion, so a hang still reports whether any highlight was
        // lost.
        QCOMPARE(StoreFixture::rowCount(path, QStringLiteral("highlight")), highlights);
        QVERIFY2(ended, "a damaged store must end the start");
        QVERIFY(app.exitCode() != 0);
        const QString err = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("无法初始化本地数据库: ")), qPrintable(err));
    }

    // One scrambled page among the bodies: the article opened there says its copy is damaged,
    // stays as it was, and nothing goes out to fetch it again.
    void damagedBodyIsShownAsDamagedAndNeverFetchedOver_data()
    {
        QTest::addColumn<QByteArray>("appearance");
        QTest::newRow("light") << QByteArray("light");
        QTest::newRow("dark") << QByteArray("dark");
    }

    void damagedBodyIsShownAsDamagedAndNeverFetchedOver()
    {
        QFETCH(QByteArray, appearance);
        // Every seeded article URL points at this port. Each accepted connection is counted and
        // closed, so any refetch attempt shows up in connections.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        int connections = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++connections;
                socket->close();
            }
        });
        AppHome home;
        const QStringList titles = seedFetched(home.databasePath(), server.serverPort(), 12);
        QCOMPARE(titles.size(), 12);
        // The settings file holds only the appearance, with no inbox endpoint.
        QVERIFY(home.writeSettings("[General]\nappearancePreference=" + appearance + "\n"));
        // One leaf page of the body table is scrambled; the lighter article columns live in a
        // separate table and stay readable.
        QVERIFY(StoreFixture::damageLeafPage(home.databasePath(), QStringLiteral("article_body")));
        qint64 damagedId = 0;
        {
            Store store;
            QVERIFY(store.open(home.databasePath()).ok());
            for (StoredArticle *a : store.articles()) {
                // A damaged article is one whose html is missing and whose body is reported
                // unreadable; the first such article found is used.
                if (!a->htmlContent() && a->bodyUnreadable()) {
                    damagedId = a->id();
                    break;
                }
            }
        }
        QVERIFY(damagedId != 0);
        // Ids run -1 to -12 with titles at index -id-1, so for example id -5 gives titles.at(4),
        // "已抓取的第 5 篇".
        const QString title = titles.at(-damagedId - 1);
        // Newest, so it heads the list; the light columns live in an undamaged table.
        StoreFixture::withConnection(home.databasePath(), [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            // Its created time moves to 2030, after every seeded one, so the damaged article heads
            // the list and is visible to click.
            q.prepare(QStringLiteral("UPDATE article SET createdAt = '2030-01-01 00:00' WHERE id = ?"));
            q.addBindValue(damagedId);
            QVERIFY(q.exec());
        });

        QProcess app;
        QProcessEnvironment env = home.environment();
        const QString probe = home.dir.filePath(QStringLiteral("probe"));
        env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE"), probe);
        // The probe waits for the title, clicks it, then waits for the damaged-copy text before it
        // writes what the window shows.
        env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE_UNTIL"), title);
        env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE_CLICK"), title);
        env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE_THEN"), QStringLiteral("本地副本已损坏，无法读取正文"));
        env.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1"));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VARNETTE_BINARY), {});
        QVERIFY(app.waitForStarted());
        // The server answers on this thread: wait here with the event loop running.
        QTRY_VERIFY_WITH_TIMEOUT(app.state() == QProcess::NotRunning, 90000);
        const QString err = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(app.exitCode() == 0, qPrintable(err));

        QFile textFile(probe + QStringLiteral(".txt"));
        QVERIFY(textFile.open(QIODevice::ReadOnly));
        const QStringList shown = QString::fromUtf8(textFile.readAll()).split(u'\n');
        QVERIFY2(shown.contains(QStringLiteral("本地副本已损坏，无法读取正文")), qPrintable(shown.join(u'|')));
        QVERIFY2(!shown.contains(QStringLiteral("抓取失败")), qPrintable(shown.join(u'|')));
        keepShot(QImage(probe + QStringLiteral(".png")), QStringLiteral("reader-damaged-") + QString::fromLatin1(appearance));
        // Zero connections means opening the damaged article never tried to fetch it again.
        QCOMPARE(connections, 0);

        Store reopened;
        QVERIFY(reopened.open(home.databasePath()).ok());
        StoredArticle *a = reopened.article(damagedId);
        QVERIFY(a);
        // The stored row keeps status ok, no error text and its title; only readAt changed, since
        // the article was opened.
        QCOMPARE(a->status(), QStringLiteral("ok"));
        QCOMPARE(a->errorMessage(), QString());
        QCOMPARE(a->title(), title);
        QVERIFY2(a->readAt(), qPrintable(err)); // opened, and that was saved
    }

    // The row menu deletes the article whose body sits on a damaged page; it stays deleted after a
    // restart, and what the user changed after it reached the file too.
    void deletingADamagedArticleFromItsRowMenuKeepsEveryOtherChange()
    {
        AppHome home;
        const QStringList titles = seedFetched(home.databasePath(), 9, 12); // nothing is fetched
        QCOMPARE(titles.size(), 12);
        QVERIFY(StoreFixture::damageLeafPage(home.databasePath(), QStringLiteral("article_body")));
        qint64 damagedId = 0;
        qint64 otherId = 0;
        {
            Store store;
            QVERIFY(store.open(home.databasePath()).ok());
            // The loop has no break: damagedId ends as the last damaged article found, and otherId
            // as the first readable one.
            for (StoredArticle *a : store.articles()) {
                const bool readable = a->htmlContent().has_value();
                if (!readable && a->bodyUnreadable())
                    damagedId = a->id();
                else if (readable && !otherId)
                    otherId = a->id();
            }
            QVERIFY(damagedId != 0 && otherId != 0);
            // A highlight is put on the damaged article, so deleting the article must take it
            // along; this is checked once the app has run.
            store.insert(new Highlight({QUuid::createUuid(), damagedId, QStringLiteral("划线"), {},
                                        QStringLiteral("yellow"), 0, 0, 0, 1, QDateTime::currentDateTime()}));
            QVERIFY(store.save().ok());
        }
        // Both head the list.
        StoreFixture::withConnection(home.databasePath(), [&](QSqlDatabase &db) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE article SET createdAt = ? WHERE id = ?"));
            // The damaged article gets 2030 and the other gets 2029, so the two head the list in
            // that order.
            for (const auto &[id, createdAt] : {std::pair{damagedId, "2030-01-01 00:00"}, std::pair{otherId, "2029-01-01 00:00"}}) {
                q.addBindValue(QString::fromLatin1(createdAt));
                q.addBindValue(id);
                QVERIFY(q.exec());
            }
        });
        const QString damaged = titles.at(-damagedId - 1);
        const QString other = titles.at(-otherId - 1);

        // Returns the probe text lines, or a single line starting "failed: " that carries stderr,
        // so the checks below print the reason.
        const auto run = [&](const QString &name, const QString &until, const QString &clicks) {
            QProcess app;
            QProcessEnvironment env = home.environment();
            const QString probe = home.dir.filePath(name);
            env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE"), probe);
            env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE_UNTIL"), until);
            if (!clicks.isEmpty())
                env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE_CLICK"), clicks);
            app.setProcessEnvironment(env);
            app.start(QStringLiteral(VARNETTE_BINARY), {});
            const bool ended = app.waitForStarted() && app.waitForFinished(90000);
            const QString err = QString::fromUtf8(app.readAllStandardError());
            QFile shown(probe + QStringLiteral(".txt"));
            const bool ok = ended && app.exitCode() == 0 && shown.open(QIODevice::ReadOnly);
            return ok ? QString::fromUtf8(shown.readAll()).split(u'\n') : QStringList{QStringLiteral("failed: ") + err};
        };
        // Delete from the row's menu, then open another article, which marks it read.
        const QStringList first = run(QStringLiteral("delete"), damaged,
                                      QStringLiteral("context:") + damaged + QStringLiteral("\n删除\n") + other);
        QVERIFY2(!first.value(0).startsWith(QStringLiteral("failed: ")), qPrintable(first.join(u'|')));
        // A save-failure message anywhere in the window means the deletion or the later read did
        // not reach the file.
        QVERIFY2(!first.join(u'|').contains(QStringLiteral("保存失败")), qPrintable(first.join(u'|')));
        // The restart run only waits for the other title and clicks nothing.
        const QStringList restarted = run(QStringLiteral("restart"), other, {});
        QVERIFY2(restarted.contains(other) && !restarted.contains(damaged), qPrintable(restarted.join(u'|')));

        Store reopened;
        QVERIFY(reopened.open(home.databasePath()).ok());
        QVERIFY(!reopened.article(damagedId));
        QVERIFY(reopened.highlights(damagedId).isEmpty());
        // 12 seeded minus the one deleted leaves 11.
        QCOMPARE(reopened.articleCount(), 11);
        QVERIFY(reopened.article(otherId)->readAt());
    }

    // Retry or quit, chosen either by a button's clicked signal or by Return on the keyboard.
    void closingWithAnUnsavableChangeAsksFirst_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("retry once it can be saved") << true << false;
        QTest::newRow("Return retries") << true << true;
        QTest::newRow("quit anyway") << false << false;
        QTest::newRow("Return on the focused quit button") << false << true;
    }

    void closingWithAnUnsavableChangeAsksFirst()
    {
        QFETCH(bool, retry);
        QFETCH(bool, byKey);
        qputenv("XCTestConfigurationFilePath", QByteArray(""));
        const auto unset = qScopeGuard([] { qunsetenv("XCTestConfigurationFilePath"); });
        // Closing the window must not end the test's own application; this is set back at the end
        // of the test.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        VarnetteApp app(nullptr);
        QVERIFY(app.init({QStringLiteral("varnette")}));
        QQmlApplicationEngine engine;
        auto *window = loadMainWindow(engine);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        Store *store = app.store();
        // A temporary trigger aborts every insert into highlight with its own text, so the save
        // fails the way a full disk would.
        QSqlQuery trigger(store->database());
        QVERIFY(trigger.exec(QStringLiteral("CREATE TEMP TRIGGER no_room BEFORE INSERT ON highlight "
                                            "BEGIN SELECT RAISE(ABORT, 'disk is full'); END")));
        store->insert(new Highlight({QUuid::createUuid(), -1, QStringLiteral("划线"), QStringLiteral("笔记"),
                                     QStringLiteral("yellow"), 0, 0, 0, 1, QDateTime::currentDateTime()}));
        QVERIFY(!store->save());
        // The failed save is also shown as the model's message, which starts with the save-failure
        // prefix.
        QVERIFY(app.appModel()->message().value_or(QString()).startsWith(QStringLiteral("保存失败：")));

        window->close();
        // close() is refused while a change is unsaved; the window stays and the dialog opens in
        // its place.
        QVERIFY(window->isVisible());
        auto *dialog = window->findChild<QObject *>(QStringLiteral("unsavedChangesDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *text = dialog->property("contentItem").value<QObject *>();
        QVERIFY(text);
        // The dialog quotes the database's own error text, here the trigger's message.
        QVERIFY2(text->property("text").toString().contains(QStringLiteral("disk is full")),
                 qPrintable(text->property("text").toString()));
        QTest::qWait(300); // the dialog's entry transition, for the grab
        keepShot(window->grabWindow(), QStringLiteral("close-unsaved"));
        auto *footer = dialog->property("footer").value<QObject *>();
        QVERIFY(footer);
        window->requestActivate();
        // Key clicks only reach an active window, so the window is activated before any Return is
        // sent.
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Return with no button reached by the keyboard is the safe choice.
        const auto press = [&](QObject *button) {
            if (byKey)
                QTest::keyClick(window, Qt::Key_Return);
            else
                QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        };

        // The first retry fails again while the trigger exists and leaves the dialog open; once
        // the trigger is dropped, the second retry saves and the window closes.
        if (retry) {
            // Still no room: the window stays.
            auto *retryButton = footer->findChild<QObject *>(QStringLiteral("retrySaveButton"));
            QVERIFY(retryButton);
            press(retryButton);
            QVERIFY(window->isVisible());
            QVERIFY(dialog->property("opened").toBool());
            QVERIFY(trigger.exec(QStringLiteral("DROP TRIGGER temp.no_room")));
            press(retryButton);
            QTRY_VERIFY(!window->isVisible());
            QVERIFY(!store->hasChanges());
            QSqlQuery q(store->database());
            // The saved row keeps the note it was inserted with.
            QVERIFY(q.exec(QStringLiteral("SELECT note FROM highlight")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("笔记"));
        } else {
            auto *quitButton = footer->findChild<QObject *>(QStringLiteral("quitAnywayButton"));
            QVERIFY(quitButton);
            // Moving focus with a Tab reason puts keyboard focus on the quit button, so Return
            // acts on it instead of the safe default.
            if (byKey)
                QVERIFY(QMetaObject::invokeMethod(quitButton, "forceActiveFocus", Q_ARG(Qt::FocusReason, Qt::TabFocusReason)));
            press(quitButton);
            QTRY_VERIFY(!window->isVisible());
            // Quitting anyway leaves the change unsaved in the store.
            QVERIFY(store->hasChanges());
        }
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }

    void testHostOpensInMemoryAndLoadsTheWindowWithoutWarnings()
    {
        qputenv("XCTestConfigurationFilePath", QByteArray(""));
        VarnetteApp app(nullptr);
        QVERIFY(app.init({QStringLiteral("varnette")}));
        QVERIFY(app.store()->isOpen());
        // Opened as the in-memory database, so no file is touched.
        QCOMPARE(app.store()->database().databaseName(), Store::inMemoryPath);

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QStringList warnings;
        // The engine's warnings signal collects every QML error reported while Main.qml loads.
        connect(&engine, &QQmlEngine::warnings, this, [&](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Varnette/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        // A short wait lets warnings from deferred bindings arrive before the list is checked.
        QTest::qWait(200);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        qunsetenv("XCTestConfigurationFilePath");
    }

    void appearanceSetting()
    {
        qputenv("XCTestConfigurationFilePath", QByteArray(""));
        // An unknown appearance text is stored on purpose; the app reads it back as "system".
        SettingsStore::standard().set(Appearance::settingsKey, QStringLiteral("sepia"));
        VarnetteApp app(nullptr);
        QVERIFY(app.init({QStringLiteral("varnette")}));
        QCOMPARE(app.appearance(), QStringLiteral("system"));
        app.setAppearance(QStringLiteral("dark"));
        // setAppearance writes straight through to the standard settings store.
        QCOMPARE(SettingsStore::standard().string(Appearance::settingsKey), std::optional<QString>(QStringLiteral("dark")));
        qunsetenv("XCTestConfigurationFilePath");
    }

    // Last: the switch leaves the process on the self-check's settings and transport.
    void harnessSwitchMakesTheModelReadTheHarnessSettings()
    {
        qputenv("XCTestConfigurationFilePath", QByteArray(""));
        // The user's own settings hold an error and an endpoint that the harness run must ignore.
        SettingsStore::standard().set(CloudKitInbox::Key::lastSyncError, QStringLiteral("用户设置里的错误"));
        SettingsStore::standard().set(CloudKitInbox::Key::fnUrl, QStringLiteral("https://fn.example.com/fn"));
        {
            // Destroyed before the event loop runs again, so the self-check queued by init never starts.
            VarnetteApp app(nullptr);
            QVERIFY(app.init({QStringLiteral("varnette"), QStringLiteral("-inboxHarness")}));
            QCOMPARE(app.appModel()->inboxSyncError(), std::nullopt);
            QCOMPARE(CloudKitInbox::fnURL(), InboxSyncHarness::mockFunctionURL);
            // Under the harness switch, CloudKitInbox reads a settings file of its own, not the
            // user's.
            QVERIFY(CloudKitInbox::defaults().fileName() != SettingsStore::standard().fileName());
        }
        // After these resets a plain start reads the user's settings again and shows the stored
        // error.
        CloudKitInbox::setDefaults({});
        CloudKitInbox::setSession({});
        VarnetteApp plain(nullptr);
        QVERIFY(plain.init({QStringLiteral("varnette")}));
        QCOMPARE(plain.appModel()->inboxSyncError(), std::optional<QString>(QStringLiteral("用户设置里的错误")));
        // The keys this test set are removed, so nothing it wrote outlives the run.
        SettingsStore::standard().remove(CloudKitInbox::Key::lastSyncError);
        SettingsStore::standard().remove(CloudKitInbox::Key::fnUrl);
        qunsetenv("XCTestConfigurationFilePath");
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file.
VARNETTE_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
