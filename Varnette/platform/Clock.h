#pragma once

#include <QDateTime>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

// Wall-clock time, replaceable in tests.
class Clock
{
public:
    // Resumes after the duration on a precise timer: Qt's default timer may fire 5 % early or late,
    // which is a sixth of a second on the message line and a second on a 20 s polling pause.
    static QCoro::Task<> pause(std::chrono::milliseconds duration);
    static QDateTime now();
    static double nowSeconds(); // seconds since 1970, with fractions
    static void setOverride(std::function<QDateTime()> now); // empty: the real clock
};
