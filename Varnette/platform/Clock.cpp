#include "platform/Clock.h"

#include <QTimer>
#include <qcoro/qcorosignal.h>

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

QCoro::Task<> Clock::pause(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(&timer, &QTimer::timeout);
}
