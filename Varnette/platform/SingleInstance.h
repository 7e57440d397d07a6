#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// One running app per user: two processes would share the store and hand out the same ids.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &lockPath);
    bool tryLock();

private:
    std::unique_ptr<QLockFile> m_lock;
};
