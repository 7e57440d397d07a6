#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

class QThread;

// SQLite's quick check of a store file, on a connection and a thread of its own at idle priority,
// so that a large library is checked without slowing the window.
class StoreCheck : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        bool completed = false; // false: the check could not run to its end (see error)
        QStringList problems;   // what SQLite reports; empty when the file is sound
        QString error;
    };

    // Blocking; ends early when cancelled turns true.
    static Outcome quickCheck(const QString &path, const std::atomic<bool> *cancelled = nullptr);

    explicit StoreCheck(QObject *parent = nullptr);
    // Stops a running check and waits for its thread.
    ~StoreCheck() override;

    // One check at a time; finished() reports it.
    bool start(const QString &path);
    bool running() const { return m_thread != nullptr; }

signals:
    void finished(const StoreCheck::Outcome &outcome);

private:
    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
};
