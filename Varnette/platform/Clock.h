#pragma once

#include <QDateTime>
#include <QPointer>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

class Cancellation;
class ManualClock;

// Wall-clock time and pauses, replaceable in tests.
class Clock
{
public:
    static QDateTime now();
    static double nowSeconds(); // seconds since 1970, with fractions
    static void setOverride(std::function<QDateTime()> now); // empty: the real clock

    // Milliseconds on a clock that only moves forward, from an arbitrary start.
    static qint64 steadyMs();
    // Pauses for the duration; true when it ran out, false as soon as cancel is cancelled or
    // destroyed (at once when it already is). A null cancel never cancels. Precise: Qt's default
    // timer may fire 5 % early or late, a second on a 20 s polling pause.
    static QCoro::Task<bool> sleep(std::chrono::milliseconds duration, QPointer<Cancellation> cancel = {});
    // Tests: steady time and pauses follow this clock while set; nullptr restores the real one.
    static void setManual(ManualClock *clock);
    static ManualClock *manual();
};
