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
#include <QTemporaryDir>

namespace {

// A private home for the real executable: its data and settings folders, no test-host switch.
struct AppHome
{
    QTemporaryDir dir;
    QString dataFolder() const { return dir.filePath(QStringLiteral("data/tolk/varnette")); }
    QString databasePath() const { return dataFolder() + QStringLiteral("/library.sqlite"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XCTestConfigurationFilePath"));
        env.remove(QStringLiteral("VARNETTE_WINDOW_PROBE"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        return env;
    }

    bool writeSettings(const QByteArray &ini) const
    {
        QDir().mkpath(dir.filePath(QStringLiteral("config/tolk")));
        QFile f(dir.filePath(QStringLiteral("config/tolk/varnette.conf")));
        return f.open(QIODevice::WriteOnly) && f.write(ini) == ini.size();
    }
};

const QStringList seededTitles = {QStringLiteral("向量数据库入门：从索引到召回"), QStringLiteral("周末读书笔记：城市与河流"),
                                  QStringLiteral("一次线上故障的复盘")};

// Three articles, one highlight that belongs to one of them and one whose article is gone.
bool seedStore(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    Store store;
    if (!store.open(path))
        return false;
    for (int i = 0; i < seededTitles.size(); ++i) {
        auto *a = new StoredArticle(-1 - i, QStringLiteral("https://mp.weixin.qq.com/s/seed-%1").arg(i));
        a->setTitle(seededTitles.at(i));
        a->setStatus(QStringLiteral("ok"));
        a->setCreatedAt(QStringLiteral("2024-05-0%1 09:30").arg(i + 1));
        store.insert(a);
    }
    for (const qint64 articleId : {qint64(-1), qint64(-42)}) {
        Highlight::Values v;
        v.id = QUuid::createUuid();
        v.articleId = articleId;
        v.text = QStringLiteral("划线");
        v.color = QStringLiteral("yellow");
        v.createdAt = QDateTime::currentDateTimeUtc();
        store.insert(new Highlight(v));
    }
    return bool(store.save());
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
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
        QVERIFY(seedStore(home.databasePath()));
        // An endpoint on this machine that answers nothing: the binding is on offer, nothing leaves.
        QVERIFY(home.writeSettings("[General]\nappearancePreference=" + appearance
                                   + "\ninboxFnUrl=http://127.0.0.1:9\n"));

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
        QVERIFY2(!err.contains(qmlWarning), qPrintable(err));

        QFile textFile(probe + QStringLiteral(".txt"));
        QVERIFY(textFile.open(QIODevice::ReadOnly));
        const QStringList shown = QString::fromUtf8(textFile.readAll()).split(u'\n');
        for (const QString &title : seededTitles)
            QVERIFY2(shown.contains(title), qPrintable(shown.join(u'|')));
        QVERIFY(!shown.contains(QStringLiteral("还没有收藏")));
        // Not bound yet: the bind banner heads the rows.
        QVERIFY2(shown.contains(QStringLiteral("绑定公众号，开启收藏通道")), qPrintable(shown.join(u'|')));

        // The window's own background, away from every control.
        const QImage grab(probe + QStringLiteral(".png"));
        QVERIFY(!grab.isNull());
        const QColor corner = grab.pixelColor(grab.width() - 4, grab.height() - 4);
        QVERIFY2((corner.lightnessF() < 0.3) == dark, qPrintable(corner.name()));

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
        env.insert(QStringLiteral("VARNETTE_WINDOW_PROBE_RAISE"), QStringLiteral("1"));
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(VARNETTE_BINARY), {});
        QVERIFY(first.waitForStarted());
        // Sent to the background behind another window first.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(probe + QStringLiteral(".lowered")), 60000);
        QVERIFY(!QFile::exists(probe + QStringLiteral(".raised")));

        QProcess second;
        second.setProcessEnvironment(home.environment());
        second.start(QStringLiteral(VARNETTE_BINARY), {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(second.readAllStandardError()), QString());

        QVERIFY(first.waitForFinished(60000));
        QVERIFY2(QFile::exists(probe + QStringLiteral(".raised")), "the running window stayed in the background");
        QCOMPARE(first.exitCode(), 0);
        QFile textFile(probe + QStringLiteral(".txt"));
        QVERIFY(textFile.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(textFile.readAll()).split(u'\n').contains(seededTitles.first()));

        // With the first gone, a start opens its own window again.
        QProcess third;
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
        QLockFile held(home.dataFolder() + QStringLiteral("/varnette.lock"));
        QVERIFY(held.tryLock(0));

        QProcess second;
        second.setProcessEnvironment(home.environment());
        second.start(QStringLiteral(VARNETTE_BINARY), {});
        QVERIFY(second.waitForFinished(60000));
        const QString err = QString::fromUtf8(second.readAllStandardError());
        QVERIFY(second.exitCode() != 0);
        QVERIFY2(err.contains(QStringLiteral("已在运行")), qPrintable(err));
    }

    void unreadableLockIsFatalNotAnotherInstance()
    {
        AppHome home;
        QVERIFY(QDir().mkpath(home.dataFolder()));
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
        qputenv("XCTestConfigurationFilePath", QByteArray(""));
        SettingsStore::standard().set(Appearance::settingsKey, QStringLiteral("system"));
        const QPalette original = QGuiApplication::palette();
        VarnetteApp app(nullptr);
        QVERIFY(app.init({QStringLiteral("varnette")}));
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Varnette/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QVERIFY(!app.systemDark());
        QVERIFY(window->color().lightnessF() > 0.7);

        QPalette darkDesktop = original;
        darkDesktop.setColor(QPalette::Window, QColor(0x20, 0x20, 0x22));
        darkDesktop.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        QGuiApplication::setPalette(darkDesktop);
        QTRY_VERIFY(app.systemDark());
        QTRY_VERIFY(window->color().lightnessF() < 0.3);

        QGuiApplication::setPalette(original);
        QTRY_VERIFY(!app.systemDark());
        QVERIFY(window->color().lightnessF() > 0.7);
        qunsetenv("XCTestConfigurationFilePath");
    }

    void windowHasNoTitleOfItsOwn()
    {
        qputenv("XCTestConfigurationFilePath", QByteArray(""));
        VarnetteApp app(nullptr);
        QVERIFY(app.init({QStringLiteral("varnette")}));
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Varnette/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        QVERIFY(window);
        QCOMPARE(window->title(), QString());
        qunsetenv("XCTestConfigurationFilePath");
    }

    void unopenableDatabaseIsFatal()
    {
        QTemporaryDir dir;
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
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY(app.exitCode() != 0);
        const QString err = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("无法初始化本地数据库: ")), qPrintable(err));
    }

    void damagedStoreIsFatalAndKeepsEveryHighlight()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tolk/varnette/library.sqlite"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(StoreFixture::seed(path, 400));
        QVERIFY(StoreFixture::damageLeafPage(path, QStringLiteral("article")));
        const int highlights = StoreFixture::rowCount(path, QStringLiteral("highlight"));
        QCOMPARE(highlights, 400);

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XCTestConfigurationFilePath"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(VARNETTE_BINARY), {});
        const bool ended = app.waitForFinished(15000);
        if (!ended) {
            app.kill();
            app.waitForFinished();
        }
        QCOMPARE(StoreFixture::rowCount(path, QStringLiteral("highlight")), highlights);
        QVERIFY2(ended, "a damaged store must end the start");
        QVERIFY(app.exitCode() != 0);
        const QString err = QString::fromUtf8(app.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("无法初始化本地数据库: ")), qPrintable(err));
    }

    void testHostOpensInMemoryAndLoadsTheWindowWithoutWarnings()
    {
        qputenv("XCTestConfigurationFilePath", QByteArray(""));
        VarnetteApp app(nullptr);
        QVERIFY(app.init({QStringLiteral("varnette")}));
        QVERIFY(app.store()->isOpen());
        QCOMPARE(app.store()->database().databaseName(), Store::inMemoryPath);

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QStringList warnings;
        connect(&engine, &QQmlEngine::warnings, this, [&](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Varnette/Main.qml")));
        QCOMPARE(engine.rootObjects().size(), 1);
        QTest::qWait(200);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        qunsetenv("XCTestConfigurationFilePath");
    }

    void appearanceSetting()
    {
        qputenv("XCTestConfigurationFilePath", QByteArray(""));
        SettingsStore::standard().set(Appearance::settingsKey, QStringLiteral("sepia"));
        VarnetteApp app(nullptr);
        QVERIFY(app.init({QStringLiteral("varnette")}));
        QCOMPARE(app.appearance(), QStringLiteral("system"));
        app.setAppearance(QStringLiteral("dark"));
        QCOMPARE(SettingsStore::standard().string(Appearance::settingsKey), std::optional<QString>(QStringLiteral("dark")));
        qunsetenv("XCTestConfigurationFilePath");
    }

    // Last: the switch leaves the process on the self-check's settings and transport.
    void harnessSwitchMakesTheModelReadTheHarnessSettings()
    {
        qputenv("XCTestConfigurationFilePath", QByteArray(""));
        SettingsStore::standard().set(CloudKitInbox::Key::lastSyncError, QStringLiteral("用户设置里的错误"));
        SettingsStore::standard().set(CloudKitInbox::Key::fnUrl, QStringLiteral("https://fn.example.com/fn"));
        {
            // Destroyed before the event loop runs again, so the self-check queued by init never starts.
            VarnetteApp app(nullptr);
            QVERIFY(app.init({QStringLiteral("varnette"), QStringLiteral("-inboxHarness")}));
            QCOMPARE(app.appModel()->inboxSyncError(), std::nullopt);
            QCOMPARE(CloudKitInbox::fnURL(), InboxSyncHarness::mockFunctionURL);
            QVERIFY(CloudKitInbox::defaults().fileName() != SettingsStore::standard().fileName());
        }
        CloudKitInbox::setDefaults({});
        CloudKitInbox::setSession({});
        VarnetteApp plain(nullptr);
        QVERIFY(plain.init({QStringLiteral("varnette")}));
        QCOMPARE(plain.appModel()->inboxSyncError(), std::optional<QString>(QStringLiteral("用户设置里的错误")));
        SettingsStore::standard().remove(CloudKitInbox::Key::lastSyncError);
        SettingsStore::standard().remove(CloudKitInbox::Key::fnUrl);
        qunsetenv("XCTestConfigurationFilePath");
    }
};

VARNETTE_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
