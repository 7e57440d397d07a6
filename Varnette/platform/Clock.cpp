#include "platform/Clock.h"

namespace {
std::function<QDateTime()> &overrideFn()
{
    static std::function<QDateTime()> fn;
    return fn;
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
