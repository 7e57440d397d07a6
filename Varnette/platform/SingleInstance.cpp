#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

// One line each way: "show <token>" from the later start, "ok" from the owner.
const QByteArray showRequest = QByteArrayLiteral("show");
const QByteArray showAnswer = QByteArrayLiteral("ok\n");
constexpr int handOverMs = 5000;
constexpr int requestLimit = 4096;

} // namespace

SingleInstance::SingleInstance(const QString &lockPath, QObject *parent)
    : QObject(parent)
    , m_path(lockPath)
    , m_lock(std::make_unique<QLockFile>(lockPath))
{
    // A live owner keeps its lock however long it runs; dead owners are cleared by QLockFile.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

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

QString SingleInstance::serverName() const
{
    // The runtime folder is private to the user; the lock path tells apart data folders of one
    // user (tests run several at once). A hash keeps the name within a socket path's limit.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir(runtime).isAbsolute())
        return {};
    const QByteArray key = QCryptographicHash::hash(QDir::cleanPath(QDir(m_path).absolutePath()).toUtf8(),
                                                    QCryptographicHash::Sha256)
                               .toHex()
                               .left(20);
    return runtime + QStringLiteral("/varnette-") + QString::fromLatin1(key) + QStringLiteral(".socket");
}

bool SingleInstance::listen()
{
    const QString name = serverName();
    if (name.isEmpty() || m_server)
        return m_server != nullptr;
    // Only the lock's owner gets here: a socket left over is from an owner that died.
    QLocalServer::removeServer(name);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::answer);
    m_server = server;
    return true;
}

void SingleInstance::answer()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > requestLimit)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(requestLimit).trimmed();
            if (line != showRequest && !line.startsWith(showRequest + ' ')) {
                socket->abort();
                return;
            }
            socket->write(showAnswer);
            socket->disconnectFromServer();
            emit showRequested(QString::fromUtf8(line.mid(showRequest.size() + 1)));
        });
    }
}

bool SingleInstance::askOwnerToShow(const QString &activationToken) const
{
    const QString name = serverName();
    if (name.isEmpty())
        return false;
    // Runs before any window exists, in a process that ends right after: waiting here blocks no
    // screen.
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(handOverMs))
        return false;
    QByteArray request = showRequest;
    const QByteArray token = activationToken.toUtf8();
    if (!token.isEmpty() && !token.contains('\n'))
        request += ' ' + token;
    socket.write(request + '\n');
    if (!socket.waitForBytesWritten(handOverMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(handOverMs))
            return false;
    }
    return socket.readLine(requestLimit) == showAnswer;
}
