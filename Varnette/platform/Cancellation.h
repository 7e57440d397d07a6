#pragma once

#include <QObject>

// A cancellation flag that awaiting code can test and pauses can listen to. Cancelling is
// cooperative: the holder decides where it stops; only Clock::sleep ends early by itself.
class Cancellation : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCancelled() const { return m_cancelled; }
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        emit cancelled();
    }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};
