/*
 * Holds process-wide test hooks in function-local statics: an override for wall time and a manual
 * clock for steady time and pauses. sleep makes one ClockWaiter that a timer, the manual clock or
 * the cancellation finishes, whichever comes first, since ClockWaiter keeps only the first finish.
 */
#include "platform/Clock.h"

#include "platform/Cancellation.h"
#include "platform/ClockWaiter.h"
#include "platform/ManualClock.h"

#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace {
std::function<QDateTime()> &overrideFn()
{
    static std::function<QDateTime()> fn;
    return fn;
}

// QPointer: a destroyed manual clock reads as null, so steadyMs and sleep fall back to real time.
QPointer<ManualClock> &manualClock()
{
    static QPointer<ManualClock> clock;
    return clock;
}
} // namespace

QDateTime Clock::now()
{
    if (overrideFn())
        return overrideFn()();
    return QDateTime::currentDateTime();
}

double Clock::nowSeconds()
{
    return static_cast<double>(now().toMSecsSinceEpoch()) / 1000.0;
}

void Clock::setOverride(std::function<QDateTime()> now)
{
    overrideFn() = std::move(now);
}

qint64 Clock::steadyMs()
{
    if (ManualClock *m = manualClock())
        return m->nowMs();
    // Starts on the first real-time call, so steady values count from then, not from process
    // start.
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

void Clock::setManual(ManualClock *clock)
{
    manualClock() = clock;
}

ManualClock *Clock::manual()
{
    return manualClock();
}

QCoro::Task<bool> Clock::sleep(std::chrono::milliseconds duration, QPointer<Cancellation> cancel)
{
    if (cancel && cancel->isCancelled())
        co_return false;
    ClockWaiter waiter;
    if (cancel) {
        // Both end the pause with false; the waiter as context drops these connections when it
        // goes out of scope.
        QObject::connect(cancel, &Cancellation::cancelled, &waiter, [&waiter] { waiter.finish(false); });
        QObject::connect(cancel, &QObject::destroyed, &waiter, [&waiter] { waiter.finish(false); });
    }
    QTimer timer;
    // Taken once, so the waiter is unscheduled from the clock it was scheduled on even if
    // setManual changes mid-pause.
    const QPointer<ManualClock> manual = manualClock();
    if (manual) {
        // The due time is absolute on the manual timeline, e.g. 1000 + 500 gives 1500.
        manual->schedule(&waiter, manual->nowMs() + duration.count());
    } else {
        // Precise: a coarse timer may end a 10 s pause up to half a second early or late.
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &waiter, [&waiter] { waiter.finish(true); });
        timer.start(duration);
    }
    // A listener of the manual clock may end the pause before it is awaited.
    if (!waiter.isFinished())
        co_await qCoro(&waiter, &ClockWaiter::finished);
    // Also after a cancellation, so the manual clock never finishes a waiter that no longer
    // exists.
    if (manual)
        manual->unschedule(&waiter);
    co_return waiter.ranOut();
}
