#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// One running app per user: two processes would share the store and hand out the same ids.
class SingleInstance
{
public:
    enum Outcome { Taken, HeldByRunningProcess, Failed };

    explicit SingleInstance(const QString &lockPath);
    // Only a lock whose owner is alive counts as another instance; a lock that cannot be
    // written or read is a failure, never a reason to assume one.
    Outcome tryLock();
    // Why the last tryLock() failed.
    QString errorText() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
};
