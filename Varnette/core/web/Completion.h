#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Releases a QObject from the event loop: a coroutine can resume inside one of the object's own
// signals, where deleting it at once is unsafe.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

// One result of a callback that may come at once, late or never: the first of a delivered
// value and the deadline wins, anything after that is dropped. The owner keeps it alive while
// it awaits wait().
class Completion : public QObject
{
    Q_OBJECT
public:
    using Ptr = std::unique_ptr<Completion, DeleteLater>;
    static Ptr create(QDeadlineTimer deadline) { return Ptr(new Completion(deadline)); }
    explicit Completion(QDeadlineTimer deadline, QObject *parent = nullptr);

    void complete(const QVariant &value);
    bool isFinished() const { return m_finished; }
    // The delivered value, or none when the deadline came first (or nothing came yet).
    const std::optional<QVariant> &value() const { return m_value; }

    QCoro::Task<std::optional<QVariant>> wait();

signals:
    void finished();

private:
    void finish();

    QTimer m_timer;
    bool m_finished = false;
    std::optional<QVariant> m_value;
};
