// File names and the verified write of the Markdown export.
#include "export/Exporters.h"

#include "core/TextUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <cerrno>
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

// Drops whole user-perceived characters from the end until the UTF-8 form fits in maxBytes.
QString fitUtf8(const QString &text, qsizetype maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype bytes = 0;
    qsizetype cut = 0;
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        bytes += QStringView(text).mid(start, end - start).toUtf8().size();
        if (bytes > maxBytes)
            break;
        cut = end;
        start = end;
    }
    return text.left(cut);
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
