/*
 * Drives ActivationCycle against a RecordingWork that logs each call, with a manual clock and an
 * overridden scene phase. The tests check which work start runs for each form of the
 * -uitestImportURL argument, with or without a test host. They check that polling rounds pause 10
 * s while unbound and 20 s once bound, counted from the end of the previous refresh, and that a
 * round skips when a refresh is already running. They also check that polling stops when the app
 * leaves the active phase or the cycle is destroyed. init installs the clock and the Active phase
 * before each test, and cleanup removes both.
 */
#include "library/ActivationCycle.h"
#include "library/ActivationWork.h"
#include "platform/Clock.h"
#include "platform/ManualClock.h"
#include "platform/ScenePhase.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <qcoro/qcorosignal.h>

using namespace std::chrono_literals;

namespace {

// Its opened signal releases a refresh that RecordingWork is holding.
class Gate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

// Records the calls in order; a refresh can be held open to play a slow round.
class RecordingWork : public ActivationWork
{
public:
    QStringList log;
    bool refreshing = false;
    bool bound = false;
    bool bindOnRefresh = false;
    // Read at the start of each refresh, so clearing it later does not affect a refresh already
    // waiting.
    Gate *hold = nullptr;

    QCoro::Task<> importFromClipboard(QString text) override
    {
        log << QStringLiteral("import:") + text;
        co_return;
    }
    QCoro::Task<> checkClipboard() override
    {
        log << QStringLiteral("clipboard");
        co_return;
    }
    QCoro::Task<> drainShareInbox() override
    {
        log << QStringLiteral("drain");
        co_return;
    }
    QCoro::Task<> refreshInbox() override
    {
        log << QStringLiteral("refresh");
        // Stays true while the refresh is suspended at the gate, so refreshingInbox reports busy
        // during a slow round.
        refreshing = true;
        if (Gate *gate = hold)
            co_await qCoro(gate, &Gate::opened);
        refreshing = false;
        // The binding becomes confirmed only when a refresh completes, so the next pause is the
        // first to see it.
        if (bindOnRefresh)
            bound = true;
        log << QStringLiteral("refreshed");
    }
    bool refreshingInbox() const override { return refreshing; }
    bool bindConfirmed() const override { return bound; }
};

} // namespace

class TestActivationCycle : public QObject
{
    Q_OBJECT

    ManualClock *clock = nullptr;

private slots:
    void init()
    {
        clock = new ManualClock(this);
        Clock::setManual(clock);
        // Every test starts in the active phase, so start() sees an active app.
        ScenePhase::current().setOverride(ScenePhase::Phase::Active);
    }
    void cleanup()
    {
        // The global clock is cleared before it is deleted, so nothing reaches it after deletion.
        Clock::setManual(nullptr);
        delete clock;
        ScenePhase::current().setOverride(std::nullopt);
    }

    void importArgumentDecidesTheWork_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("testHost");
        QTest::addColumn<QStringList>("expected");
        const QString links = QStringLiteral("http://127.0.0.1/a.html http://127.0.0.1/b.html");
        // The full first activation: a clipboard check, the share inbox drained, a second check,
        // then one refresh from start to end.
        const QStringList activation{QStringLiteral("clipboard"), QStringLiteral("drain"), QStringLiteral("clipboard"),
                                     QStringLiteral("refresh"), QStringLiteral("refreshed")};
        QTest::newRow("text given: imported whole, no activation work")
            << QStringList{QStringLiteral("varnette"), QStringLiteral("-uitestImportURL"), links} << false
            << QStringList{QStringLiteral("import:") + links};
        QTest::newRow("test host with text: still imported")
            << QStringList{QStringLiteral("varnette"), QStringLiteral("-uitestImportURL"), links} << true
            << QStringList{QStringLiteral("import:") + links};
        // Only the value after the first -uitestImportURL is imported.
        QTest::newRow("first of two wins")
            << QStringList{QStringLiteral("varnette"), QStringLiteral("-uitestImportURL"), QStringLiteral("one"),
                           QStringLiteral("-uitestImportURL"), QStringLiteral("two")}
            << false << QStringList{QStringLiteral("import:one")};
        // The flag with no value after it: only a clipboard check runs.
        QTest::newRow("last argument: clipboard check, still no activation work")
            << QStringList{QStringLiteral("varnette"), QStringLiteral("-uitestImportURL")} << false
            << QStringList{QStringLiteral("clipboard")};
        QTest::newRow("absent: check, then drain, check, refresh")
            << QStringList{QStringLiteral("varnette")} << false << activation;
        QTest::newRow("only a prefix of the argument does not count")
            << QStringList{QStringLiteral("varnette"), QStringLiteral("-uitestImportURLs"), links} << false << activation;
        // A test host without the argument runs nothing at all.
        QTest::newRow("test host: nothing") << QStringList{QStringLiteral("varnette")} << true << QStringList{};
    }

    void importArgumentDecidesTheWork()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, testHost);
        QFETCH(QStringList, expected);
        auto work = std::make_shared<RecordingWork>();
        {
            ActivationCycle cycle(work, arguments, testHost);
            cycle.start();
            // Gives the coroutines started by start() time to run.
            QTest::qWait(20);
            QCOMPARE(work->log, expected);
            // No activation work at a later activation either.
            if (!expected.contains(QStringLiteral("drain"))) {
                // Inactive then Active plays a later activation, and 60 s is longer than any
                // pause, so a round would have come due.
                ScenePhase::current().setOverride(ScenePhase::Phase::Inactive);
                ScenePhase::current().setOverride(ScenePhase::Phase::Active);
                clock->advance(60s);
                QTest::qWait(20);
                QCOMPARE(work->log, expected);
                QCOMPARE(clock->pendingSleeps(), 0);
            }
        }
        // Once the cycle is destroyed, no sleep may remain pending on the clock.
        QTRY_COMPARE(clock->pendingSleeps(), 0);
    }

    void roundsFollowTheEndOfThePreviousRound()
    {
        auto work = std::make_shared<RecordingWork>();
        ActivationCycle normal(work, {QStringLiteral("varnette")}, false);
        QSignalSpy sleeps(clock, &ManualClock::sleepStarted);
        normal.start();
        QTRY_COMPARE(sleeps.size(), 1);
        const QStringList first{QStringLiteral("clipboard"), QStringLiteral("drain"), QStringLiteral("clipboard"),
                                QStringLiteral("refresh"), QStringLiteral("refreshed")};
        QCOMPARE(work->log, first);
        // The first argument of sleepStarted is the pause in milliseconds; 10000 while unbound.
        QCOMPARE(sleeps.at(0).at(0).toLongLong(), 10000); // not bound
        QVERIFY(normal.polling());

        // 9999 ms is one short of the pause, so no round may start yet.
        clock->advance(9999ms);
        QTest::qWait(10);
        QCOMPARE(work->log.size(), first.size());

        // The next round is slow (4 s) and confirms the binding: the pause after it is 20 s,
        // counted from its end.
        Gate gate;
        work->hold = &gate;
        work->bindOnRefresh = true;
        // The final millisecond makes the round due; later rounds log only the refresh, with no
        // drain or clipboard check.
        clock->advance(1ms);
        QTRY_COMPARE(work->log.size(), first.size() + 1);
        QCOMPARE(work->log.last(), QStringLiteral("refresh"));
        // While the refresh is held, 4 s pass with no sleep pending, so no pause runs during a
        // round.
        clock->advance(4s);
        QCOMPARE(clock->pendingSleeps(), 0);
        emit gate.opened();
        QTRY_COMPARE(sleeps.size(), 2);
        QCOMPARE(sleeps.at(1).at(0).toLongLong(), 20000);
        // The full 20 s remains after the 4 s round; a pause counted from the round's start would
        // show 16 s.
        QCOMPARE(clock->msUntilNextDeadline(), 20000);
        work->hold = nullptr;

        // Another refresh is running when the round comes due: the round skips it and pauses again.
        work->refreshing = true;
        const qsizetype before = work->log.size();
        clock->advance(20s);
        QTRY_COMPARE(sleeps.size(), 3);
        QCOMPARE(work->log.size(), before);
        QCOMPARE(sleeps.at(2).at(0).toLongLong(), 20000);
        work->refreshing = false;
        clock->advance(20s);
        // Two entries: refresh and refreshed from the round after the skipped one.
        QTRY_COMPARE(work->log.size(), before + 2);
        QCOMPARE(work->log.last(), QStringLiteral("refreshed"));
    }

    void leavingTheActivePhaseEndsOnlyThePolling()
    {
        auto work = std::make_shared<RecordingWork>();
        ActivationCycle cycle(work, {QStringLiteral("varnette")}, false);
        QSignalSpy sleeps(clock, &ManualClock::sleepStarted);
        cycle.start();
        QTRY_COMPARE(sleeps.size(), 1);
        // Cleared so the later comparisons look only at work done after this point.
        work->log.clear();

        // During the pause: it ends at once and no round follows, however long the wait.
        ScenePhase::current().setOverride(ScenePhase::Phase::Inactive);
        QTRY_COMPARE(clock->pendingSleeps(), 0);
        QVERIFY(!cycle.polling());
        clock->advance(120s);
        QTest::qWait(10);
        QCOMPARE(work->log, QStringList());

        // Back to active: everything again at once.
        ScenePhase::current().setOverride(ScenePhase::Phase::Active);
        // Unlike the first start, a return to active begins with the drain and has no leading
        // clipboard check.
        QTRY_COMPARE(work->log, (QStringList{QStringLiteral("drain"), QStringLiteral("clipboard"),
                                             QStringLiteral("refresh"), QStringLiteral("refreshed")}));
        QTRY_COMPARE(clock->pendingSleeps(), 1);

        // During a round: the refresh runs to its end, and then no pause and no further round.
        Gate gate;
        work->hold = &gate;
        // 10 s covers the unbound pause, so the next round starts and stops at the gate.
        clock->advance(10s);
        QTRY_COMPARE(work->log.last(), QStringLiteral("refresh"));
        // Leaves the active phase while the refresh is still held.
        ScenePhase::current().setOverride(ScenePhase::Phase::Background);
        emit gate.opened();
        QTRY_COMPARE(work->log.last(), QStringLiteral("refreshed"));
        QTest::qWait(10);
        QCOMPARE(clock->pendingSleeps(), 0);
        QVERIFY(!cycle.polling());
    }

    void theColumnGoingAwayEndsThePolling()
    {
        auto work = std::make_shared<RecordingWork>();
        auto *cycle = new ActivationCycle(work, {QStringLiteral("varnette")}, false);
        cycle->start();
        QTRY_COMPARE(clock->pendingSleeps(), 1);
        // Deleting the cycle must cancel its pending sleep.
        delete cycle;
        QTRY_COMPARE(clock->pendingSleeps(), 0);
        const qsizetype before = work->log.size();
        clock->advance(60s);
        QTest::qWait(10);
        QCOMPARE(work->log.size(), before);
    }
};

VARNETTE_TEST_MAIN(TestActivationCycle)
#include "tst_activationcycle.moc"
