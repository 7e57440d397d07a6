#include "VarnetteApp.h"
#include "core/Store.h"
#include "platform/SettingsStore.h"
#include "support/StoreFixture.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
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
        VarnetteApp app;
        QVERIFY(app.init({QStringLiteral("varnette")}));
        QVERIFY(app.store()->isOpen());
        QCOMPARE(app.store()->database().databaseName(), Store::inMemoryPath);

        QQmlApplicationEngine engine;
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
        VarnetteApp app;
        QVERIFY(app.init({QStringLiteral("varnette")}));
        QCOMPARE(app.appearance(), QStringLiteral("system"));
        app.setAppearance(QStringLiteral("dark"));
        QCOMPARE(SettingsStore::standard().string(Appearance::settingsKey), std::optional<QString>(QStringLiteral("dark")));
        qunsetenv("XCTestConfigurationFilePath");
    }
};

VARNETTE_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
