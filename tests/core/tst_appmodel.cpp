/*
 * Unit tests for AppModel and its helpers under Qt Test. They cover setters that notify only on a
 * real change, the timing of flashed status messages, server error text, test-host detection from
 * arguments and environment, and the once-a-day store integrity check. Tests that shorten the
 * message timeout write to the shared Timings::current(), and cleanup() restores the defaults
 * after each test. The store tests build a SQLite file in a temporary directory, damage it, and
 * pin the clock with Clock::setOverride to step across the one-day boundary.
 */
#include "core/APIError.h"
#include "app/AppModel.h"
#include "core/Store.h"
#include "core/StoreCheck.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/Timings.h"
#include "support/StoreFixture.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace std::chrono_literals;

class TestAppModel : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function, so a shortened messageClear cannot leak into
    // messageLineClearsOnTime, which relies on the default delay.
    void cleanup() { Timings::current() = Timings(); }

    void settersNotifyOnlyOnChange()
    {
        AppModel m;
        QSignalSpy message(&m, &AppModel::messageChanged);
        // A fresh model emits nothing for nullopt, which shows the message starts out empty.
        m.setMessage(std::nullopt);
        QCOMPARE(message.count(), 0);
        m.setMessage(QStringLiteral("a"));
        m.setMessage(QStringLiteral("a"));
        QCOMPARE(message.count(), 1);
        m.setMessage(QStringLiteral("b"));
        m.setMessage(std::nullopt);
        // Three emissions: one for "a", one for "b" and one for clearing; the repeated "a" added
        // none.
        QCOMPARE(message.count(), 3);

        QSignalSpy categories(&m, &AppModel::categoriesChanged);
        m.setCategories({QStringLiteral("x"), QStringLiteral("y")});
        m.setCategories({QStringLiteral("x"), QStringLiteral("y")});
        QCOMPARE(categories.count(), 1);
        // appendCategory also notifies, since it changes the list.
        m.appendCategory(QStringLiteral("z"));
        QCOMPARE(categories.count(), 2);
        m.setCategories({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("w")});
        QCOMPARE(categories.count(), 3);

        QSignalSpy lastSync(&m, &AppModel::lastInboxSyncAtChanged);
        const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        m.setLastInboxSyncAt(t);
        // The same instant shown at another UTC offset counts as equal, so the comparison is by
        // time point rather than by representation.
        m.setLastInboxSyncAt(t.toOffsetFromUtc(3600)); // same instant
        QCOMPARE(lastSync.count(), 1);

        QSignalSpy flags(&m, &AppModel::refreshingInboxChanged);
        // Setting false emits nothing, so the flag starts out false.
        m.setRefreshingInbox(false);
        m.setRefreshingInbox(true);
        m.setRefreshingInbox(true);
        QCOMPARE(flags.count(), 1);
    }

    void flashKeepsTheNewerText()
    {
        // With a 400 ms delay, A's clear is due at about 400 ms and B's at about 550 ms, so at 500
        // ms only the later timer may still be pending.
        Timings::current().messageClear = 400ms;
        AppModel m;
        m.flash(QStringLiteral("A"));
        QTest::qWait(150);
        m.flash(QStringLiteral("B"));
        QCOMPARE(m.message(), std::optional<QString>(QStringLiteral("B")));
        QTest::qWait(350); // A's clear has run and left B alone
        QCOMPARE(m.message(), std::optional<QString>(QStringLiteral("B")));
        QTRY_COMPARE_WITH_TIMEOUT(m.message(), std::optional<QString>(), 500);
    }

    void flashOfTheSameTextIsNotProlonged()
    {
        Timings::current().messageClear = 400ms;
        AppModel m;
        QSignalSpy spy(&m, &AppModel::messageChanged);
        QElapsedTimer timer;
        timer.start();
        m.flash(QStringLiteral("A"));
        QTest::qWait(200);
        // Repeating the same text neither emits nor restarts the timer, so the message clears at
        // about 400 ms; the 560 ms bound is below the roughly 600 ms a restarted timer would need.
        m.flash(QStringLiteral("A"));
        QCOMPARE(spy.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m.message(), std::optional<QString>(), 1000);
        QVERIFY2(timer.elapsed() < 560, "cleared by the first flash's timer");
    }

    // At the real 3.5 s, from several start times so that no lucky phase of the clock hides a
    // timer that rounds its deadline (early, mostly); late is bounded loosely for a busy machine.
    void messageLineClearsOnTime()
    {
        // Five models flashed 23 ms apart put their deadlines on different phases of the timer
        // clock.
        std::array<AppModel, 5> models;
        std::array<qint64, 5> clearedAfter{};
        QElapsedTimer timer;
        timer.start();
        for (size_t i = 0; i < models.size(); ++i) {
            const qint64 flashedAt = timer.elapsed();
            // The lambda copies i and the flash time but holds everything else by reference, and
            // it records the elapsed time only on the emission that empties the message.
            connect(&models[i], &AppModel::messageChanged, this, [&, i, flashedAt] {
                if (!models[i].message())
                    clearedAfter[i] = timer.elapsed() - flashedAt;
            });
            models[i].flash(QStringLiteral("消息"));
            QTest::qWait(23);
        }
        // The last model flashed is the last to clear, so waiting for it covers all five.
        QTRY_VERIFY_WITH_TIMEOUT(!models.back().message(), 5000);
        // A model that never cleared keeps 0 and fails the lower bound.
        for (const qint64 ms : clearedAfter)
            QVERIFY2(ms >= 3495 && ms <= 3750, qPrintable(QString::number(ms)));
    }

    void apiErrorText_data()
    {
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no message") << qint64(500) << QString() << QStringLiteral("服务器错误(500)");
        QTest::newRow("render timeout") << qint64(-1) << QStringLiteral("渲染超时")
                                        << QStringLiteral("服务器错误(-1)：渲染超时");
        // 200 characters are cut to exactly 120, with nothing appended.
        QTest::newRow("200 chars cut at 120") << qint64(1) << QString(200, u'字')
                                              << QStringLiteral("服务器错误(1)：") + QString(120, u'字');
        const QString family = QStringLiteral("👨‍👩‍👧");
        // Each family emoji is one grapheme made of several UTF-16 units joined by zero-width
        // joiners; 121 copies become 120 whole copies, so the limit counts graphemes.
        QTest::newRow("graphemes, not code units") << qint64(2) << family.repeated(121)
                                                   << QStringLiteral("服务器错误(2)：") + family.repeated(120);
    }

    void apiErrorText()
    {
        QFETCH(qint64, code);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(APIError::server(code, message).errorDescription(), expected);
    }

    void testHostSwitch_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("envSet");
        QTest::addColumn<bool>("expected");
        QTest::newRow("plain") << QStringList{QStringLiteral("varnette")} << false << false;
        // The environment flag alone is enough, whatever its value.
        QTest::newRow("env, any value") << QStringList{QStringLiteral("varnette")} << true << true;
        QTest::newRow("harness") << QStringList{QStringLiteral("varnette"), QStringLiteral("-inboxHarness")} << false << true;
        // The switch must match exactly and is case-sensitive.
        QTest::newRow("prefix only") << QStringList{QStringLiteral("varnette"), QStringLiteral("-inboxHarnessX")} << false << false;
        QTest::newRow("letter case") << QStringList{QStringLiteral("varnette"), QStringLiteral("-InboxHarness")} << false << false;
    }

    void testHostSwitch()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, envSet);
        QFETCH(bool, expected);
        QCOMPARE(AppModel::isTestHost(args, envSet), expected);
    }

    // A damaged body page: the daily check says so once, and not again within a day.
    void dailyStoreCheckReportsDamage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        {
            Store store;
            QVERIFY(store.open(path).ok());
            // Eight articles with 1200 characters each give article_body content for
            // damageLeafPage to corrupt.
            for (int i = 1; i <= 8; ++i) {
                auto *a = new StoredArticle(-i, QStringLiteral("https://example.com/%1").arg(i));
                a->setHtmlContent(QString(1200, u'文'));
                store.insert(a);
            }
            QVERIFY(store.save().ok());
        }
        // Before the damage, the check completes with no problems, so any later report comes from
        // the corruption.
        StoreCheck::Outcome sound = StoreCheck::quickCheck(path);
        QVERIFY(sound.completed);
        QCOMPARE(sound.problems, QStringList());
        QVERIFY(StoreFixture::damageLeafPage(path, QStringLiteral("article_body")));

        // Clearing the stored timestamp makes the first check due no matter what earlier runs left
        // behind.
        SettingsStore::standard().remove(AppModel::lastStoreCheckKey);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        QDateTime now = start;
        // The override reads now by reference, so later assignments move the clock the models see;
        // the scope guard removes the override even when a check returns early.
        Clock::setOverride([&now] { return now; });
        const auto restore = qScopeGuard([] { Clock::setOverride({}); });
        {
            AppModel model;
            QVERIFY(model.startDailyStoreCheck(path));
            QTRY_COMPARE_WITH_TIMEOUT(model.message(), std::optional<QString>(AppModel::storeDamagedText), 30000);
            // A second start within the same model is refused.
            QVERIFY(!model.startDailyStoreCheck(path)); // once per run
        }
        // At 23 hours a new model still refuses, since less than a day has passed; at 25 hours the
        // check is due again.
        now = start.addSecs(23 * 3600);
        QVERIFY(!AppModel().startDailyStoreCheck(path));
        now = start.addSecs(25 * 3600);
        AppModel later;
        QVERIFY(later.startDailyStoreCheck(path));
        QTRY_COMPARE_WITH_TIMEOUT(later.message(), std::optional<QString>(AppModel::storeDamagedText), 30000);
        // Removes the timestamp so other runs start from a clean setting.
        SettingsStore::standard().remove(AppModel::lastStoreCheckKey);
    }

    // A file whose header no longer says it is a database is damage, not a check that could not run.
    void scrambledHeaderIsReportedAsDamage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("library.sqlite"));
        QVERIFY(StoreFixture::seed(path, 4));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Overwrites the first 100 bytes, the SQLite file header.
            QCOMPARE(file.write(QByteArray(100, '\xA5')), qint64(100));
        }
        const StoreCheck::Outcome outcome = StoreCheck::quickCheck(path);
        // The check must still count as completed: an unreadable header is reported as a problem,
        // not as an error that stopped the check.
        QVERIFY2(outcome.completed, qPrintable(outcome.error));
        QVERIFY2(outcome.problems.join(u' ').contains(QStringLiteral("not a database")),
                 qPrintable(outcome.problems.join(u'|')));
    }

    void emptyEnvironmentValueCounts()
    {
        // A variable that is set but empty still marks a test host; it is unset afterwards so it
        // cannot affect other tests.
        qputenv("XCTestConfigurationFilePath", QByteArray(""));
        QVERIFY(AppModel::isTestHost());
        qunsetenv("XCTestConfigurationFilePath");
        QVERIFY(!AppModel::isTestHost());
    }
};

VARNETTE_TEST_MAIN(TestAppModel)
#include "tst_appmodel.moc"
