/*
 * Remembers the user's notes folder and writes exports into it. A picked folder goes through
 * checkFolder, which writes, reads back and removes a probe file and then canonicalizes the path;
 * remember then stores that path in the settings and rolls back if they cannot be synced. resolve
 * reads the stored bytes back and accepts them only while they still name a folder. writeFile
 * resolves on the calling thread, then hands the write to a worker, where writeInto checks the
 * folder and the name again before the verified write. Settings are only read or written outside
 * the worker calls.
 */
#include "export/VaultBookmark.h"

#include "export/Exporters.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <fcntl.h>
#include <qcoro/qcorofuture.h>
#include <unistd.h>

namespace VaultBookmark {

namespace {

// The read-back check compares the file's whole contents against these same bytes.
const QByteArray probeBytes = QByteArrayLiteral("plovik-vault-probe");

// checkFolder's outcome, carried from the worker to remember; the bookmark is left empty whenever
// error is set.
struct Grant
{
    QByteArray bookmark;
    std::optional<VaultError> error;
};

// An empty path counts as no folder.
bool isFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// A name from Exporters::fileName(); anything that would leave the folder is refused.
bool isPlainName(const QString &name)
{
    // Refuses anything that could name a file outside the folder: "." and ".." name the folder or
    // its parent, and "../x.md" is refused for its slash.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(QChar(0));
}

std::optional<ExportFailure> writeInto(const QString &folder, const QString &content, const QString &name)
{
    // A vanished folder is reported as noBookmark before a bad name is reported as EINVAL.
    if (!isFolder(folder))
        return VaultError::noBookmark;
    if (!isPlainName(name))
        return ExportFailure::fromErrno(EINVAL);
    // The write goes through a temporary file that replaces the target.
    return Exporters::write(content, folder + u'/' + name);
}

// The file work of a grant, in the order the errors are reported; touches no settings.
Grant checkFolder(const QString &picked)
{
    if (!isFolder(picked))
        return {{}, VaultError::notDirectory};
    // The probe path and the canonical path below both come from this absolute path.
    const QString folder = QFileInfo(picked).absoluteFilePath();

    // A fresh UUID in each probe name keeps repeated or parallel checks from colliding, because
    // writeProbe refuses a file that already exists.
    const QString probe = folder + QStringLiteral("/.plovik-probe-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
    // The remove clears any partly written probe; the folder is refused either way.
    if (!writeProbe(probe, probeBytes)) {
        QFile::remove(probe);
        return {{}, VaultError::probeWriteFailed};
    }
    QFile readBack(probe);
    // A short or altered read, or a read error, all count as a failed read.
    if (!readBack.open(QIODevice::ReadOnly) || readBack.readAll() != probeBytes
        || readBack.error() != QFileDevice::NoError) {
        readBack.close();
        QFile::remove(probe);
        return {{}, VaultError::probeReadFailed};
    }
    readBack.close();
    // The folder is refused when its probe cannot be removed, even though writing and reading
    // worked.
    if (!QFile::remove(probe))
        return {{}, VaultError::probeCleanupFailed};

    // The canonical path is empty when it cannot be resolved; it is stored as UTF-8, and resolve
    // decodes it with fromUtf8.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || !isFolder(canonical))
        return {{}, VaultError::bookmarkFailed};
    return {canonical.toUtf8(), std::nullopt};
}

// Stores a good grant. A grant that carries an error is passed through without touching the
// settings.
std::optional<VaultError> remember(const Grant &grant)
{
    if (grant.error)
        return grant.error;
    SettingsStore &settings = SettingsStore::standard();
    // The old value is kept so that a failed sync can put it back.
    const QVariant previous = settings.value(settingsKey);
    settings.set(settingsKey, grant.bookmark);
    if (settings.sync())
        return std::nullopt;
    // Not stored means not granted: the next start must find what this one keeps using.
    if (previous.isValid())
        settings.set(settingsKey, previous);
    else
        settings.remove(settingsKey);
    return VaultError::bookmarkFailed;
}

} // namespace

// A missing or empty stored value, or a path that is no longer a folder, gives none.
std::optional<QString> resolve()
{
    const std::optional<QByteArray> bookmark = SettingsStore::standard().data(settingsKey);
    if (!bookmark || bookmark->isEmpty())
        return std::nullopt;
    const QString folder = QString::fromUtf8(*bookmark);
    if (!isFolder(folder))
        return std::nullopt;
    return folder;
}

// The folder is resolved here, on the calling thread. Only the file work goes to the worker.
QCoro::Task<std::optional<ExportFailure>> writeFile(QString content, QString name)
{
    const std::optional<QString> folder = resolve();
    if (!folder)
        co_return VaultError::noBookmark;
    // The worker checks the folder again: it may have gone while the task waited for a thread.
    co_return co_await QtConcurrent::run(&writeInto, *folder, content, name);
}

QCoro::Task<std::optional<VaultError>> saveInBackground(QString folder)
{
    // Only checkFolder runs in the worker; remember, which touches the settings, runs after the
    // await.
    const Grant grant = co_await QtConcurrent::run(&checkFolder, folder);
    co_return remember(grant);
}

std::optional<VaultError> save(const QString &folder)
{
    return remember(checkFolder(folder));
}

// O_EXCL makes creation fail if the path exists, and mode 0666 is still limited by the umask. The
// loop resumes after short writes and retries after EINTR, and stops on an error or a zero-length
// write.
bool writeProbe(const QString &path, const QByteArray &data)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    // A failed close also counts as failure, as does a write that ended short.
    const bool closed = ::close(fd) == 0;
    return closed && written == data.size();
}

} // namespace VaultBookmark
