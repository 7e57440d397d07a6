/*
 * Reads and checks the share inbox, which is a Ready folder of JSON files in the app-group
 * container, each describing one shared link. readyItems lists the folder, keeps names ending in
 * .json, sorts them in Unicode scalar order, and turns each one into an entry, a corrupt item or
 * an unreadable item, reading only regular files up to maxFileSize. An entry must be strict UTF-8
 * JSON with a canonical UUID, an exact internet timestamp, a string url and schemaVersion 1.
 * quarantine moves a rejected file into the Invalid folder. normalizedArticleURL accepts only
 * http(s) links on the article host and lower-cases their scheme and host.
 */
#include "core/ShareInboxQueue.h"

#include "core/LocalFetcher.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStringDecoder>
#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
bool isAsciiAlpha(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Reads count ASCII digits starting at pos and returns -1 if any of them is not a digit; for
// example, "0957" gives 957. The caller must keep pos + count within s.
int digitsAt(const QString &s, qsizetype pos, qsizetype count)
{
    int value = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        if (!isAsciiDigit(s.at(i)))
            return -1;
        value = value * 10 + (s.at(i).unicode() - u'0');
    }
    return value;
}

// 8-4-4-4-12 hexadecimal digits; QUuid alone would also take braces.
std::optional<QUuid> canonicalUuid(const QString &s)
{
    // A braced form is 38 characters long and fails here.
    if (s.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? s.at(i) != u'-' : !isHexDigit(s.at(i)))
            return std::nullopt;
    }
    // Every shape check has passed, so fromString only converts; upper-case and lower-case hex
    // digits both parse.
    return QUuid::fromString(s);
}

// "yyyy-MM-ddTHH:mm:ss" followed by "Z" or "+HH:MM"/"-HH:MM": no fractions, nothing optional.
std::optional<QDateTime> internetDateTime(const QString &s)
{
    // 20 characters for the Z form and 25 for a numeric offset. The length also guarantees that
    // every index read below exists.
    if (s.size() != 20 && s.size() != 25)
        return std::nullopt;
    if (s.at(4) != u'-' || s.at(7) != u'-' || s.at(10) != u'T' || s.at(13) != u':' || s.at(16) != u':')
        return std::nullopt;
    const int fields[] = { digitsAt(s, 0, 4), digitsAt(s, 5, 2), digitsAt(s, 8, 2), digitsAt(s, 11, 2),
        digitsAt(s, 14, 2), digitsAt(s, 17, 2) };
    if (std::any_of(std::begin(fields), std::end(fields), [](int v) { return v < 0; }))
        return std::nullopt;
    // QDate and QTime check ranges, so month 13, 30 February or hour 24 are refused.
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5]);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (s.size() == 20) {
        if (s.at(19) != u'Z')
            return std::nullopt;
    } else {
        const QChar sign = s.at(19);
        const int hours = digitsAt(s, 20, 2);
        const int minutes = digitsAt(s, 23, 2);
        if ((sign != u'+' && sign != u'-') || s.at(22) != u':' || hours < 0 || hours > 23 || minutes < 0
            || minutes > 59)
            return std::nullopt;
        // For example, "-05:30" gives -(5*3600 + 30*60) = -19800 seconds.
        offset = (sign == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    }
    const QDateTime result(date, time, Qt::OffsetFromUTC, offset);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

// readyItems reports Failed as unreadable, and TooLarge and NeverAFile as corrupt.
enum class ReadOutcome { Ok, TooLarge, Failed, NeverAFile };

// Only regular files are opened, so a FIFO or device under a queue name can never block or
// be disturbed; the descriptor is checked again in case the name was swapped in between.
// Links are not followed: the writer places files, so a link (to a file elsewhere, a folder or
// nothing), like a FIFO, socket or device, is no entry and never becomes one. A folder is left
// alone, as its name may still be in use by whoever made it.
ReadOutcome readRegularFile(const QString &path, qint64 limit, QByteArray *content)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st = {};
    // A vanished name or a folder gives Failed, so it is reported as unreadable, never as corrupt.
    if (::lstat(native.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return ReadOutcome::Failed;
    if (!S_ISREG(st.st_mode))
        return ReadOutcome::NeverAFile;
    // O_NONBLOCK keeps open from waiting if the name has become a FIFO since lstat, and O_NOFOLLOW
    // refuses a link swapped in.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0)
        return ReadOutcome::Failed;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return ReadOutcome::Failed;
    if (st.st_size > limit)
        return ReadOutcome::TooLarge;

    // Reads one byte beyond the limit so that a file which grew past it is caught instead of
    // silently cut. With a limit of 100, up to 101 bytes are read, and 101 means TooLarge.
    QByteArray buffer(limit + 1, Qt::Uninitialized);
    qint64 total = 0;
    while (total < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + total, size_t(buffer.size() - total));
        // Interrupted reads are retried; a zero-byte read means end of file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ReadOutcome::Failed;
        if (n == 0)
            break;
        total += n;
    }
    if (total > limit) // grew after the size check
        return ReadOutcome::TooLarge;
    buffer.truncate(total);
    *content = buffer;
    return ReadOutcome::Ok;
}

// The extension after the last dot of a name that does not start with it (".json" has none).
bool hasJsonExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // dot > 0 excludes a leading dot: "a.JSON" passes, while ".json" and "a.json.tmp" do not.
    return dot > 0 && name.sliced(dot + 1).toLower() == u"json";
}

// Unicode scalar order; QString's own order compares UTF-16 code units, which puts
// supplementary characters before U+E000..U+FFFF.
bool scalarLess(const QString &a, const QString &b)
{
    // toUcs4 turns each surrogate pair into one code point, and the resulting lists compare
    // element by element.
    return a.toUcs4() < b.toUcs4();
}

bool pathExists(const QString &path)
{
    struct stat st = {};
    // Uses lstat, so a dangling link still counts as existing.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString errnoText(const QString &what, const QString &path)
{
    // Reads errno at call time, so it must be called right after the call that failed.
    return QStringLiteral("%1 %2: %3").arg(what, path, qt_error_string(errno));
}

bool isUnreserved(QChar c)
{
    return isAsciiAlpha(c) || isAsciiDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool isSubDelim(QChar c)
{
    return QStringView(u"!$&'()*+,;=").contains(c);
}

// Every character is in the given class or starts a complete percent escape.
template <typename Allowed> bool validComponent(QStringView s, Allowed allowed)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'%') {
            // A '%' needs two hex digits after it: "%2F" passes, while "%2" or "%G1" fails. The
            // index then skips past the escape.
            if (i + 2 >= s.size() || !isHexDigit(s.at(i + 1)) || !isHexDigit(s.at(i + 2)))
                return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool isPathChar(QChar c)
{
    return isUnreserved(c) || isSubDelim(c) || c == u':' || c == u'@' || c == u'/';
}
bool isQueryChar(QChar c)
{
    return isPathChar(c) || c == u'?';
}

} // namespace

std::optional<ShareInboxQueue::Entry> ShareInboxQueue::Entry::fromJson(const QByteArray &json)
{
    // Qt's parser would replace broken UTF-8 instead of refusing it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoded text serves only the error check; the JSON is parsed from the original bytes.
    const QString decoded = utf8.decode(json);
    if (utf8.hasError())
        return std::nullopt;

    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue url = object.value(QLatin1String("url"));
    const QJsonValue createdAt = object.value(QLatin1String("createdAt"));
    const QJsonValue version = object.value(QLatin1String("schemaVersion"));
    if (!id.isString() || !url.isString() || !createdAt.isString() || !version.isDouble())
        return std::nullopt;
    // A whole number within qint64 converts the same whatever the fallback.
    if (version.toInteger(0) != version.toInteger(1))
        return std::nullopt;

    const std::optional<QUuid> uuid = canonicalUuid(id.toString());
    const std::optional<QDateTime> created = internetDateTime(createdAt.toString());
    if (!uuid || !created)
        return std::nullopt;
    // schemaVersion is kept as read; readyItems decides which versions are usable.
    return Entry { *uuid, url.toString(), *created, version.toInteger() };
}

QByteArray ShareInboxQueue::Entry::toJson() const
{
    QJsonObject object;
    // Writes the same upper-case, brace-less UUID form that canonicalUuid accepts.
    object.insert(QLatin1String("id"), id.toString(QUuid::WithoutBraces).toUpper());
    object.insert(QLatin1String("url"), url);
    object.insert(QLatin1String("createdAt"), createdAt.toString(Qt::ISODate));
    object.insert(QLatin1String("schemaVersion"), schemaVersion);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ShareInboxQueue::ReadyItem ShareInboxQueue::ReadyItem::makeEntry(ShareInboxQueue::Entry entry, QString fileURL)
{
    return { Kind::Entry, std::move(entry), std::move(fileURL) };
}

ShareInboxQueue::ReadyItem ShareInboxQueue::ReadyItem::corrupt(QString fileURL)
{
    return { Kind::Corrupt, std::nullopt, std::move(fileURL) };
}

ShareInboxQueue::ReadyItem ShareInboxQueue::ReadyItem::unreadable(QString fileURL)
{
    return { Kind::Unreadable, std::nullopt, std::move(fileURL) };
}

ShareInboxQueue::ShareInboxQueue(QString rootURL)
    : m_rootURL(std::move(rootURL))
{
}

std::optional<ShareInboxQueue> ShareInboxQueue::make()
{
    // Without a container path there is no queue, rather than a queue rooted at "/ShareInbox".
    const QString container = AppPaths::groupContainer(appGroup);
    if (container.isEmpty())
        return std::nullopt;
    return ShareInboxQueue(container + QStringLiteral("/ShareInbox"));
}

QString ShareInboxQueue::readyFolder() const
{
    return m_rootURL + QStringLiteral("/Ready");
}

QString ShareInboxQueue::invalidFolder() const
{
    return m_rootURL + QStringLiteral("/Invalid");
}

QList<ShareInboxQueue::ReadyItem> ShareInboxQueue::readyItems() const
{
    const QString folder = readyFolder();
    // Hidden and system entries are listed too. NoSort is used because scalarLess sets the order
    // below.
    QStringList names
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    names.removeIf([](const QString &name) { return !hasJsonExtension(name); });
    std::sort(names.begin(), names.end(), scalarLess);

    QList<ReadyItem> items;
    items.reserve(names.size());
    for (const QString &name : std::as_const(names)) {
        const QString path = folder + u'/' + name;
        QByteArray content;
        switch (readRegularFile(path, maxFileSize, &content)) {
        case ReadOutcome::Failed:
            items.append(ReadyItem::unreadable(path));
            continue;
        case ReadOutcome::TooLarge:
        case ReadOutcome::NeverAFile:
            items.append(ReadyItem::corrupt(path));
            continue;
        case ReadOutcome::Ok:
            break;
        }
        const std::optional<Entry> entry = Entry::fromJson(content);
        // A well-formed entry with another schema version is reported as corrupt, not skipped.
        if (entry && entry->schemaVersion == 1)
            items.append(ReadyItem::makeEntry(*entry, path));
        else
            items.append(ReadyItem::corrupt(path));
    }
    return items;
}

Result<void> ShareInboxQueue::quarantine(const QString &fileURL) const
{
    const QString folder = invalidFolder();
    if (Result<void> created = createDirectories({ folder }); !created)
        return created;
    // The quarantined file keeps its own name, so a name already present there marks a duplicate
    // reject.
    const QString target = folder + u'/' + QFileInfo(fileURL).fileName();
    if (pathExists(target)) {
        // The earlier copy stays; this one is the same kind of reject.
        if (::unlink(QFile::encodeName(fileURL).constData()) != 0)
            return Result<void>::failure(errnoText(QStringLiteral("delete"), fileURL));
        return {};
    }
    QFile file(fileURL);
    if (!file.rename(target)) // never replaces an existing target
        return Result<void>::failure(file.errorString());
    return {};
}

Result<void> ShareInboxQueue::createDirectories(const QStringList &folders)
{
    for (const QString &folder : folders) {
        // mkpath also returns true for folders that already exist, so repeated calls succeed.
        if (!QDir().mkpath(folder))
            return Result<void>::failure(errnoText(QStringLiteral("create folder"), folder));
    }
    return {};
}

std::optional<QString> ShareInboxQueue::normalizedArticleURL(const QString &link)
{
    // scheme ":" "//" authority path-abempty [ "?" query ] [ "#" fragment ], checked as text so
    // that the rest of the link stays byte for byte as written.
    const qsizetype colon = link.indexOf(u':');
    // A scheme must be non-empty and start with a letter, so a link with no colon or a leading
    // colon fails.
    if (colon <= 0 || !isAsciiAlpha(link.at(0)))
        return std::nullopt;
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = link.at(i);
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return std::nullopt;
    }
    const QString scheme = link.first(colon).toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    // For example, "https:example" has no "//" and is refused.
    if (QStringView(link).sliced(colon + 1).left(2) != u"//")
        return std::nullopt; // no authority, so no host

    const qsizetype authorityStart = colon + 3;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < link.size() && !QStringView(u"/?#").contains(link.at(authorityEnd)))
        ++authorityEnd;
    const qsizetype queryAt = link.indexOf(u'?', authorityEnd);
    const qsizetype fragmentAt = link.indexOf(u'#', authorityEnd);
    // The path ends at whichever of '?' or '#' comes first, and a '?' after '#' belongs to the
    // fragment. For example, "/a#x?y" gives path "/a", fragment "x?y" and no query.
    const qsizetype pathEnd = queryAt >= 0 && (fragmentAt < 0 || queryAt < fragmentAt) ? queryAt
        : fragmentAt >= 0                                                              ? fragmentAt
                                                                                       : link.size();
    const QStringView path = QStringView(link).sliced(authorityEnd, pathEnd - authorityEnd);
    QStringView query;
    QStringView fragment;
    if (fragmentAt >= 0)
        fragment = QStringView(link).sliced(fragmentAt + 1);
    if (pathEnd == queryAt)
        query = QStringView(link).sliced(queryAt + 1, (fragmentAt >= 0 ? fragmentAt : link.size()) - queryAt - 1);
    if (path.isEmpty() || !validComponent(path, isPathChar) || !validComponent(query, isQueryChar)
        || !validComponent(fragment, isQueryChar))
        return std::nullopt;

    const QStringView authority = QStringView(link).sliced(authorityStart, authorityEnd - authorityStart);
    const qsizetype at = authority.indexOf(u'@');
    const qsizetype hostStart = at >= 0 ? at + 1 : 0;
    // User info before '@' is checked here and later copied into the result unchanged.
    if (at >= 0
        && !validComponent(authority.first(at), [](QChar c) { return isUnreserved(c) || isSubDelim(c) || c == u':'; }))
        return std::nullopt;
    // The port starts at the first ':' after the user info; without one, the host runs to the end
    // of the authority.
    qsizetype hostEnd = authority.indexOf(u':', hostStart);
    if (hostEnd < 0)
        hostEnd = authority.size();
    const QStringView host = authority.sliced(hostStart, hostEnd - hostStart);
    // Skips the ':' itself. An empty port, as in "host:", passes because all_of is true when there
    // are no digits.
    const QStringView port = authority.sliced(hostEnd).sliced(hostEnd < authority.size() ? 1 : 0);
    // An IP literal or any other host text fails one of these or the host comparison.
    if (!validComponent(host, [](QChar c) { return isUnreserved(c) || isSubDelim(c); })
        || !std::all_of(port.begin(), port.end(), isAsciiDigit))
        return std::nullopt;
    const QString lowerHost = host.toString().toLower();
    // Compared case-insensitively with the current article host; an empty host never matches.
    if (lowerHost.isEmpty() || lowerHost != LocalFetcher::articleHost().toLower())
        return std::nullopt;

    return scheme + link.mid(colon, authorityStart + hostStart - colon) + lowerHost
        + link.mid(authorityStart + hostEnd);
}
