/*
 * Checks the pause and scene-phase helpers. Clock::sleep must resolve to true when its time runs
 * out and to false when it is cancelled, whether by a Cancellation or by that object being
 * destroyed. This is tested on real time and on a ManualClock installed through Clock::setManual.
 * The helper coroutine writes each pause's result into an optional that the test polls, so an
 * empty optional means the pause is still pending. The ScenePhase tests map application states to
 * phases and check that overriding the shared phase emits phaseChanged only when the value
 * changes.
 */
#include "platform/Cancellation.h"
#include "platform/Clock.h"
#include "platform/ManualClock.h"
#include "platform/ScenePhase.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {
// Runs a pause and keeps its result where the test can see it.
QCoro::Task<> pause(std::chrono::milliseconds d, QPointer<Cancellation> cancel, std::optional<bool> *result)
{
    *result = co_await Clock::sleep(d, cancel);
}
} // namespace

class TestClock : public QObject
{
    Q_OBJECT
private slots:
    void realPauseRunsOutOrEndsAtOnceWhenCancelled()
    {
        Cancellation cancel;
        std::optional<bool> ranOut;
        QElapsedTimer timer;
        timer.start();
        pause(60ms, &cancel, &ranOut);
        QTRY_VERIFY(ranOut);
        QVERIFY(*ranOut);
        // Allows 1 ms of slack against the 60 ms asked for, since elapsed() counts whole
        // milliseconds.
        QVERIFY2(timer.elapsed() >= 59, qPrintable(QString::number(timer.elapsed())));

        // A 10 s pause cancelled after 20 ms ends with the cancellation, not with its time.
        ranOut.reset();
        timer.restart();
        pause(10s, &cancel, &ranOut);
        QTest::qWait(20);
        QVERIFY(!ranOut);
        cancel.cancel();
        QTRY_VERIFY(ranOut);
        QCOMPARE(*ranOut, false);
        QVERIFY(timer.elapsed() < 1000);

        // Already cancelled: no pause at all.
        ranOut.reset();
        pause(10s, &cancel, &ranOut);
        // The same Cancellation is still cancelled from above, so the result is already set when
        // pause returns and the plain QCOMPARE needs no polling.
        QCOMPARE(ranOut, std::optional<bool>(false));

        // The cancellation's owner going away counts as a cancellation.
        auto *owner = new Cancellation;
        ranOut.reset();
        pause(10s, owner, &ranOut);
        // Deleting the owner clears the QPointer held by the pause, and the pause is expected to
        // end with false.
        delete owner;
        QTRY_COMPARE(ranOut, std::optional<bool>(false));
    }

    void manualClockEndsPausesAtTheirDeadlines()
    {
        ManualClock clock;
        Clock::setManual(&clock);
        QSignalSpy started(&clock, &ManualClock::sleepStarted);
        std::optional<bool> longer, shorter;
        pause(20s, nullptr, &longer);
        pause(10s, nullptr, &shorter);
        QCOMPARE(started.size(), 2);
        // The first spied call carries the longer pause's duration in milliseconds, yet the next
        // deadline belongs to the earlier-ending 10 s pause.
        QCOMPARE(started.at(0).at(0).toLongLong(), 20000);
        QCOMPARE(clock.msUntilNextDeadline(), 10000);

        clock.advance(9999ms);
        // Lets queued events run, so a pause that ended one millisecond early would show up here.
        QTest::qWait(10);
        QVERIFY(!shorter && !longer);
        clock.advance(1ms);
        QTRY_COMPARE(shorter, std::optional<bool>(true));
        QVERIFY(!longer);
        // 9999 + 1 ms of manual time gives 10000 here, and the further 10 s brings the clock to
        // 20000, the longer pause's deadline.
        QCOMPARE(Clock::steadyMs(), 10000);
        clock.advance(10s);
        QTRY_COMPARE(longer, std::optional<bool>(true));
        QCOMPARE(clock.pendingSleeps(), 0);

        // A cancelled pause leaves the clock's list.
        Cancellation cancel;
        std::optional<bool> cancelled;
        pause(5s, &cancel, &cancelled);
        QCOMPARE(clock.pendingSleeps(), 1);
        cancel.cancel();
        QTRY_COMPARE(cancelled, std::optional<bool>(false));
        QCOMPARE(clock.pendingSleeps(), 0);
        // Restores the real clock so later tests do not run against this ManualClock.
        Clock::setManual(nullptr);
    }

    void phaseFromApplicationState_data()
    {
        QTest::addColumn<Qt::ApplicationState>("state");
        QTest::addColumn<ScenePhase::Phase>("phase");
        QTest::newRow("active") << Qt::ApplicationActive << ScenePhase::Phase::Active;
        QTest::newRow("inactive") << Qt::ApplicationInactive << ScenePhase::Phase::Inactive;
        QTest::newRow("hidden") << Qt::ApplicationHidden << ScenePhase::Phase::Background;
        // Hidden and suspended both map to Background.
        QTest::newRow("suspended") << Qt::ApplicationSuspended << ScenePhase::Phase::Background;
    }

    void phaseFromApplicationState()
    {
        QFETCH(Qt::ApplicationState, state);
        QFETCH(ScenePhase::Phase, phase);
        QCOMPARE(ScenePhase::fromApplicationState(state), phase);
    }

    void overrideNotifiesOnlyOnChange()
    {
        ScenePhase &phase = ScenePhase::current();
        phase.setOverride(ScenePhase::Phase::Inactive);
        // The spy is attached after the first override, so any signal from that call is not
        // counted.
        QSignalSpy changed(&phase, &ScenePhase::phaseChanged);
        phase.setOverride(ScenePhase::Phase::Inactive);
        QCOMPARE(changed.size(), 0);
        phase.setOverride(ScenePhase::Phase::Background);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(phase.phase(), ScenePhase::Phase::Background);
        // Back to the application's own state: offscreen windows count as active.
        phase.setOverride(std::nullopt);
        QCOMPARE(phase.phase(), ScenePhase::fromApplicationState(QGuiApplication::applicationState()));
    }
};

VARNETTE_TEST_MAIN(TestClock)
#include "tst_clock.moc"
