// File names and the verified write of the Markdown export.
#include "export/Exporters.h"

#include "core/TextUtil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Exporters {

namespace {

constexpr qsizetype kMaxTitleCharacters = 60;
// One below the 255-byte name limit, so the ".pdf" variant of a name fits as well.
constexpr qsizetype kMaxNameBytes = 254;

// The twelve characters no name may hold, plus the other control characters (a NUL would cut the
// name short at the system call).
bool isForbidden(QChar c)
{
    switch (c.unicode()) {
    case u'\\': case u'/': case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|':
        return true;
    default:
        return c.unicode() < 0x20 || c.unicode() == 0x7F;
    }
}

QString numberPart(qint64 id)
{
    QString digits = QString::number(id);
    const qsizetype signs = digits.startsWith(u'-') ? 1 : 0;
    while (digits.size() < 4)
        digits.insert(signs, u'0');
    return digits;
}

// Drops whole user-perceived characters from the end until the UTF-8 form fits in maxBytes; a last
// cut by whole code points catches whatever the grapheme finder gets wrong.
QString fitUtf8(QString text, qsizetype maxBytes)
{
    while (!text.isEmpty() && text.toUtf8().size() > maxBytes)
        text = TextUtil::dropLastGrapheme(text);
    return TextUtil::leftUtf8Bytes(text, maxBytes);
}

int writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= n;
    }
    return 0;
}

// A new file next to the target, created exclusively (so never through a link) with the mode a
// new file gets from the umask.
int createTemporary(const QByteArray &folder, QByteArray &tempPath)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + "/.varnette-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// What a write killed before its rename leaves behind: ".varnette-<base 36>.tmp".
bool isOurTemporary(const char *name)
{
    static constexpr char head[] = ".varnette-";
    static constexpr char tail[] = ".tmp";
    const size_t size = std::strlen(name);
    const size_t headSize = sizeof head - 1, tailSize = sizeof tail - 1;
    if (size <= headSize + tailSize || size > headSize + tailSize + 13 || std::strncmp(name, head, headSize) != 0
        || std::strcmp(name + size - tailSize, tail) != 0)
        return false;
    for (size_t i = headSize; i < size - tailSize; ++i) {
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'z')))
            return false;
    }
    return true;
}

// Removes our temporary files left in folder by a write that never finished (a killed process);
// only plain files older than a few minutes, so a write still running elsewhere keeps its file.
// Looked at once in a while per folder, not before every file of a long export.
void removeStaleTemporaries(const QByteArray &folder)
{
    static QMutex mutex;
    static QHash<QByteArray, qint64> lastSweep;
    static QElapsedTimer clock;
    {
        const QMutexLocker lock(&mutex);
        if (!clock.isValid())
            clock.start();
        const auto seen = lastSweep.constFind(folder);
        if (seen != lastSweep.cend() && clock.elapsed() - *seen < 10 * 60 * 1000)
            return;
        lastSweep.insert(folder, clock.elapsed());
    }
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    const time_t staleBefore = ::time(nullptr) - 5 * 60;
    while (const dirent *entry = ::readdir(dir)) {
        if (!isOurTemporary(entry->d_name))
            continue;
        struct stat st{};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_mtime < staleBefore)
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

QString fileName(qint64 id, const QString &title)
{
    QString cleaned = title;
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        QChar &c = cleaned[i];
        if (c.isHighSurrogate() && i + 1 < cleaned.size() && cleaned.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate()) // a lone half is no character a file system can name
            c = QChar::ReplacementCharacter;
        else if (isForbidden(c))
            c = u' ';
    }
    cleaned.replace(QLatin1String("  "), QLatin1String(" ")); // one pass: three blanks stay two
    cleaned = TextUtil::leftGraphemes(TextUtil::trimBlanks(cleaned), kMaxTitleCharacters);

    const QString prefix = numberPart(id) + u'-';
    const QString suffix = QStringLiteral(".md");
    cleaned = fitUtf8(cleaned, kMaxNameBytes - (prefix + suffix).toUtf8().size());
    if (cleaned.isEmpty())
        cleaned = QStringLiteral("untitled");
    return prefix + cleaned + suffix;
}

std::optional<ExportFailure> writeData(const QByteArray &data, const QString &path)
{
    const QByteArray target = QFile::encodeName(path);
    if (path.isEmpty() || target.contains('\0'))
        return ExportFailure::fromErrno(EINVAL);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());

    removeStaleTemporaries(folder);
    QByteArray temp;
    const int fd = createTemporary(folder, temp);
    if (fd < 0)
        return ExportFailure::fromErrno(errno);

    int error = writeAll(fd, data);
    // A replaced file keeps its permissions.
    struct stat old{};
    if (!error && ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    // rename() replaces a symbolic link at the target rather than writing through it.
    if (!error && ::rename(temp.constData(), target.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temp.constData());
        return ExportFailure::fromErrno(error);
    }

    struct stat written{};
    if (::lstat(target.constData(), &written) != 0 || !S_ISREG(written.st_mode)
        || written.st_size != static_cast<off_t>(data.size()))
        return ExportError::verifyFailed;
    return std::nullopt;
}

std::optional<ExportFailure> write(const QString &content, const QString &path)
{
    if (content.isEmpty())
        return ExportError::emptyContent;
    return writeData(content.toUtf8(), path);
}

QCoro::Task<std::optional<ExportFailure>> writeInBackground(QString content, QString path)
{
    co_return co_await QtConcurrent::run(&Exporters::write, content, path);
}

} // namespace Exporters
