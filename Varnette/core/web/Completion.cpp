/*
 * Holds one result for one awaiting coroutine. Either complete() or the single-shot deadline timer
 * calls finish(), which runs only once, so the first of them wins and wait() returns the stored
 * value or none.
 */
#include "core/web/Completion.h"

#include <algorithm>
#include <qcoro/qcorosignal.h>

Completion::Completion(QDeadlineTimer deadline, QObject *parent)
    : QObject(parent)
{
    if (deadline.isForever())
        return;
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Completion::finish);
    // A deadline that has already passed clamps to zero, so the timer fires on the next pass of
    // the event loop.
    m_timer.start(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
}

void Completion::complete(const QVariant &value)
{
    if (m_finished)
        return;
    m_value = value;
    finish();
}

void Completion::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer.stop();
    emit finished();
}

QCoro::Task<std::optional<QVariant>> Completion::wait()
{
    if (!m_finished)
        co_await qCoro(this, &Completion::finished);
    co_return m_value;
}
