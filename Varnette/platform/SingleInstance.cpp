#include "platform/SingleInstance.h"

SingleInstance::SingleInstance(const QString &lockPath)
    : m_lock(std::make_unique<QLockFile>(lockPath))
{
    m_lock->setStaleLockTime(0);
}

bool SingleInstance::tryLock()
{
    return m_lock->tryLock(0);
}
