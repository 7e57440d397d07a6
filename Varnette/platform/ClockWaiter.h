#pragma once

#include <QObject>

// One pause in progress: finishes once, with true when its time ran out and false when cancelled.
class ClockWaiter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool isFinished() const { return m_finished; }
    bool ranOut() const { return m_ranOut; }
    void finish(bool ranOut)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_ranOut = ranOut;
        emit finished(ranOut);
    }

signals:
    void finished(bool ranOut);

private:
    bool m_finished = false;
    bool m_ranOut = false;
};
