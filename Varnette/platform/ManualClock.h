#pragma once

#include <QList>
#include <QObject>
#include <chrono>

class ClockWaiter;

// Steady time that moves only when a test says so. Pauses taken while it is installed
// (Clock::setManual) end when advance() passes their deadline.
class ManualClock : public QObject
{
    Q_OBJECT
public:
    explicit ManualClock(QObject *parent = nullptr);
    ~ManualClock() override;

    qint64 nowMs() const { return m_now; }
    // Moves time on and ends, in deadline order, every pause that is then due, including pauses
    // begun by the code that a finished pause resumed.
    void advance(std::chrono::milliseconds by);
    // Pauses still waiting, and the time until the earliest ends (-1 when none waits).
    int pendingSleeps() const { return int(m_waiters.size()); }
    qint64 msUntilNextDeadline() const;

    void schedule(ClockWaiter *waiter, qint64 deadline);
    void unschedule(ClockWaiter *waiter);

signals:
    // A pause began; tests wait for it instead of polling.
    void sleepStarted(qint64 durationMs);

private:
    struct Pending
    {
        ClockWaiter *waiter;
        qint64 deadline;
        quint64 order;
    };
    qint64 m_now = 0;
    quint64 m_nextOrder = 0;
    QList<Pending> m_waiters;
};
