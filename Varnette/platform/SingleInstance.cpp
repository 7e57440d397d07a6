#include "platform/SingleInstance.h"

SingleInstance::SingleInstance(const QString &lockPath)
    : m_path(lockPath)
    , m_lock(std::make_unique<QLockFile>(lockPath))
{
    // A live owner keeps its lock however long it runs; dead owners are cleared by QLockFile.
    m_lock->setStaleLockTime(0);
}

SingleInstance::Outcome SingleInstance::tryLock()
{
    m_error.clear();
    if (m_lock->tryLock(0))
        return Taken;
    switch (m_lock->error()) {
    case QLockFile::LockFailedError: {
        // QLockFile has already removed a lock of a dead process; a readable one is alive.
        qint64 pid = 0;
        QString host, app;
        if (m_lock->getLockInfo(&pid, &host, &app))
            return HeldByRunningProcess;
        m_error = QStringLiteral("锁文件无法读取：") + m_path;
        return Failed;
    }
    case QLockFile::PermissionError:
        m_error = QStringLiteral("没有权限创建锁文件：") + m_path;
        return Failed;
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    m_error = QStringLiteral("无法创建锁文件：") + m_path;
    return Failed;
}
