/*
 * Simulated steady time for tests: the current time is a counter that only advance() moves. A
 * ClockWaiter registers a pause through schedule() with an absolute deadline, and advance()
 * finishes each pause that has come due. Each entry carries a sequence number, so pauses with
 * equal deadlines end in the order they were scheduled. The destructor ends any pause still listed
 * with false.
 */
#include "platform/ManualClock.h"

#include "platform/ClockWaiter.h"

#include <algorithm>

ManualClock::ManualClock(QObject *parent) : QObject(parent) {}

ManualClock::~ManualClock()
{
    // Pauses still waiting would never end otherwise.
    const QList<Pending> waiting = std::exchange(m_waiters, {});
    for (const Pending &p : waiting)
        p.waiter->finish(false);
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    m_now += by.count();
    // Collects every due entry before finishing any of them, because finishing a pause runs the
    // resumed code, and that code may schedule or unschedule entries in m_waiters.
    QList<Pending> due;
    for (const Pending &p : std::as_const(m_waiters))
        if (p.deadline <= m_now)
            due << p;
    // Orders by deadline, then by scheduling order: deadlines 30 (order 2), 10 (order 5) and 30
    // (order 1) end as 10, then 30/1, then 30/2.
    std::sort(due.begin(), due.end(), [](const Pending &a, const Pending &b) {
        return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
    });
    for (const Pending &p : std::as_const(due)) {
        // Removes the entry before finishing it, so the resumed code no longer finds its own pause
        // listed as pending.
        unschedule(p.waiter);
        p.waiter->finish(true);
    }
}

qint64 ManualClock::msUntilNextDeadline() const
{
    if (m_waiters.isEmpty())
        return -1;
    qint64 earliest = m_waiters.first().deadline;
    for (const Pending &p : m_waiters)
        earliest = std::min(earliest, p.deadline);
    // A deadline already passed gives 0, never a negative wait.
    return std::max<qint64>(0, earliest - m_now);
}

void ManualClock::schedule(ClockWaiter *waiter, qint64 deadline)
{
    m_waiters.append({waiter, deadline, m_nextOrder++});
    emit sleepStarted(deadline - m_now);
}

void ManualClock::unschedule(ClockWaiter *waiter)
{
    m_waiters.removeIf([waiter](const Pending &p) { return p.waiter == waiter; });
}
