/*
 * Exercises platform helpers against real files and processes. SettingsStore values are written,
 * synced and read back typed from a fresh instance. AppPaths must follow a symbolic link placed
 * where each folder should be, except the share folder, which comes back empty. Clock::sleep must
 * stay close to 2.5 s over several staggered starts, and SingleInstance::tryLock is run against
 * each kind of lock file another run could leave behind. Each case builds its own temporary
 * directory or link and removes it afterwards, so the rows stay independent.
 */
#include "core/Store.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void settingsReadBackTypedAfterAFreshOpen()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("suite.ini"));
        {
            SettingsStore s(file);
            // 5000000000 is above the 32-bit range, so this checks that 64-bit integers survive
            // the round trip.
            s.set(QStringLiteral("inbox.cursor.ab"), qint64(5000000000));
            s.set(QStringLiteral("bindPendingTs"), 1700000000.5);
            s.set(QStringLiteral("flag"), true);
            s.set(QStringLiteral("text"), QStringLiteral("3"));
            s.set(QStringLiteral("bytes"), QByteArray("/home/u/vault"));
            s.sync();
        }
        SettingsStore s(file);
        QCOMPARE(s.integer(QStringLiteral("inbox.cursor.ab")), std::optional<qint64>(5000000000));
        QCOMPARE(s.number(QStringLiteral("bindPendingTs")), std::optional<double>(1700000000.5));
        QCOMPARE(s.boolean(QStringLiteral("flag")), std::optional<bool>(true));
        QCOMPARE(s.string(QStringLiteral("text")), std::optional<QString>(QStringLiteral("3")));
        QCOMPARE(s.data(QStringLiteral("bytes")), std::optional<QByteArray>("/home/u/vault"));
        // Typed getters return an empty optional both for a missing key and for a stored value of
        // another kind.
        QVERIFY(!s.integer(QStringLiteral("text2")));
        QVERIFY(!s.integer(QStringLiteral("bindPendingTs"))); // not a whole number
    }

    void linkedFolders_data()
    {
        QTest::addColumn<int>("folder"); // 0: data folder, 1: group container, 2: share folder
        QTest::addColumn<bool>("followed");
        QTest::newRow("data folder") << 0 << true;
        QTest::newRow("group container") << 1 << true;
        QTest::newRow("private share folder stays refused") << 2 << false;
    }
    void linkedFolders()
    {
        QFETCH(int, folder);
        QFETCH(bool, followed);
        const std::array<QString, 3> paths = {
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/group.test"),
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/share")};
        const QString path = paths.at(folder);
        // Clears a folder or a link left from an earlier run, then makes sure the parent exists so
        // the link can be created.
        QDir(path).removeRecursively();
        QFile::remove(path);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), path));
        // The guard removes the link however the test exits, including on a failed check.
        const auto removeLink = qScopeGuard([path] { QFile::remove(path); });
        // Gives the target a distinctive permission set, so the last comparison can tell whether
        // anything changed it through the link.
        QVERIFY(QFile::setPermissions(elsewhere.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                            | QFile::ReadOther | QFile::ExeOther));
        const QFile::Permissions targetPermissions = QFile::permissions(elsewhere.path());

        const std::array<QString, 3> got = {AppPaths::dataFolder(), AppPaths::groupContainer(QStringLiteral("group.test")),
                                            AppPaths::shareTempFolder()};
        // Rows 0 and 1 expect the link's own path back, while the share folder is refused and
        // yields an empty string.
        QCOMPARE(got.at(folder), followed ? path : QString());
        if (folder == 0) {
            Store store;
            // Opening the database through the linked data folder must create library.sqlite
            // inside the link's target.
            QVERIFY(store.open(AppPaths::databasePath()).ok());
            QVERIFY(QFileInfo::exists(elsewhere.filePath(QStringLiteral("library.sqlite"))));
        }
        QCOMPARE(QFile::permissions(elsewhere.path()), targetPermissions); // nothing set through the link
    }

    // A polling pause above 2 s, from several start times (see the message line's test).
    void pauseIsPrecise()
    {
        QElapsedTimer timer;
        timer.start();
        std::array<qint64, 5> pausedFor{};
        // The vector keeps each task alive until its continuation has recorded the time. The
        // lambda captures pausedFor and timer by reference.
        std::vector<QCoro::Task<>> pauses;
        for (size_t i = 0; i < pausedFor.size(); ++i) {
            const qint64 startedAt = timer.elapsed();
            pauses.push_back(Clock::sleep(std::chrono::milliseconds(2500)).then([&, i, startedAt](bool) {
                pausedFor[i] = timer.elapsed() - startedAt;
            }));
            // Staggers the five starts 23 ms apart, so about 92 ms pass from the first to the
            // last.
            QTest::qWait(23);
        }
        // Waits on the last pause, which started latest, and 5 s covers its 2.5 s plus the
        // stagger.
        QTRY_VERIFY_WITH_TIMEOUT(pausedFor.back() != 0, 5000);
        for (const qint64 ms : pausedFor)
            QVERIFY2(ms >= 2495 && ms <= 2750, qPrintable(QString::number(ms)));
    }

    void singleInstanceLock_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<int>("expected");
        QTest::newRow("no lock") << QString() << int(SingleInstance::Taken);
        QTest::newRow("held by a live process") << QStringLiteral("live") << int(SingleInstance::HeldByRunningProcess);
        QTest::newRow("left by a dead process") << QStringLiteral("dead") << int(SingleInstance::Taken);
        QTest::newRow("unreadable lock file") << QStringLiteral("garbage") << int(SingleInstance::Failed);
        QTest::newRow("folder in its place") << QStringLiteral("folder") << int(SingleInstance::Failed);
        QTest::newRow("read-only data folder") << QStringLiteral("read-only") << int(SingleInstance::Failed);
    }

    void singleInstanceLock()
    {
        QFETCH(QString, left);
        QFETCH(int, expected);
        // Permission bits do not stop a privileged user from writing, so the read-only row has to
        // run unprivileged.
        if (left == QLatin1String("read-only"))
            VARNETTE_RUN_UNPRIVILEGED();
        QTemporaryDir dir;
        const QString lock = dir.filePath(QStringLiteral("varnette.lock"));
        SingleInstance first(lock);
        if (left == QLatin1String("live")) {
            // The first instance in this process holds the lock, so the second should see it held
            // by a running process.
            QCOMPARE(first.tryLock(), SingleInstance::Taken);
        } else if (left == QLatin1String("dead")) {
            QProcess gone;
            // The shell prints its own process id and exits, leaving an id that no longer belongs
            // to a live process.
            gone.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
            QVERIFY(gone.waitForFinished());
            const QByteArray deadPid = gone.readAllStandardOutput().trimmed();
            QVERIFY(!deadPid.isEmpty());
            {
                QLockFile model(lock);
                // A real QLockFile is taken and released only to get the file layout Qt writes.
                // Unlocking removes the file, which is written again below.
                QVERIFY(model.tryLock(0));
                QFile f(lock);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QByteArray content = f.readAll();
                f.close();
                model.unlock();
                // Replaces the text before the first newline, where QLockFile keeps the owner's
                // process id, and keeps the rest unchanged.
                content = deadPid + content.mid(content.indexOf('\n'));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(content);
            }
        } else if (left == QLatin1String("garbage")) {
            QFile f(lock);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("garbage");
        } else if (left == QLatin1String("folder")) {
            // A directory at the lock's path must make tryLock report Failed.
            QVERIFY(QDir().mkpath(lock));
        } else if (left == QLatin1String("read-only")) {
            // Drops write permission on the directory so the lock file cannot be created in it.
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        }
        SingleInstance second(lock);
        const int outcome = second.tryLock();
        // Write permission comes back before the comparisons, so the temporary directory can still
        // be removed if one of them fails.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(outcome, expected);
        // An error text is expected exactly when the outcome is Failed.
        QCOMPARE(second.errorText().isEmpty(), expected != SingleInstance::Failed);
    }
};

VARNETTE_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
