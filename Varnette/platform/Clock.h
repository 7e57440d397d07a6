#pragma once

#include <QDateTime>
#include <functional>

// Wall-clock time, replaceable in tests.
class Clock
{
public:
    static QDateTime now();
    static double nowSeconds(); // seconds since 1970, with fractions
    static void setOverride(std::function<QDateTime()> now); // empty: the real clock
};
