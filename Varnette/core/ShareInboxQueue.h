#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// The folder queue that another program fills with one JSON file per shared link:
// <group container>/ShareInbox/Ready, with rejected files moved to ShareInbox/Invalid.
// Paths are absolute local paths. Everything except normalizedArticleURL() may run off the GUI
// thread.
class ShareInboxQueue
{
public:
    static inline const QString appGroup = QStringLiteral("group.com.kestrin.plovik");
    // Larger files are no entries of ours; reading stops there.
    static constexpr qint64 maxFileSize = 1024 * 1024;

    struct Entry
    {
        QUuid id;
        QString url;
        QDateTime createdAt;
        qint64 schemaVersion = 1;

        bool operator==(const Entry &other) const = default;

        // Strict: all four members present with their JSON types, "id" a canonical UUID,
        // "createdAt" an internet date-time with seconds, a zone and no fractions. Any integer
        // "schemaVersion" decodes; the queue accepts only 1.
        static std::optional<Entry> fromJson(const QByteArray &json);
        QByteArray toJson() const;
    };

    struct ReadyItem
    {
        enum class Kind { Entry, Corrupt, Unreadable };
        Kind kind = Kind::Unreadable;
        std::optional<ShareInboxQueue::Entry> entry; // Kind::Entry only
        QString fileURL;

        static ReadyItem makeEntry(ShareInboxQueue::Entry entry, QString fileURL);
        static ReadyItem corrupt(QString fileURL);
        static ReadyItem unreadable(QString fileURL);
        bool operator==(const ReadyItem &other) const = default;
    };

    explicit ShareInboxQueue(QString rootURL);
    // The queue in the app group's container; none when the container is unavailable.
    static std::optional<ShareInboxQueue> make();

    QString rootURL() const { return m_rootURL; }
    QString readyFolder() const;
    QString invalidFolder() const;

    // The ".json" files of "Ready" (any letter case), by name, each read and judged. Never
    // fails: an unlistable folder gives nothing. Only regular files are opened: a folder is
    // unreadable; a link of any kind, FIFO, socket or device is corrupt, and so is a regular
    // file above maxFileSize.
    QList<ReadyItem> readyItems() const;
    // Moves a file of "Ready" into "Invalid"; when that name is taken there, deletes it instead
    // and keeps the earlier copy. On failure the file stays where it was.
    Result<void> quarantine(const QString &fileURL) const;
    static Result<void> createDirectories(const QStringList &folders);

    // The link with scheme and host in lower case when it is an http(s) link of the article
    // host with a path; everything else is kept as written (no re-encoding).
    static std::optional<QString> normalizedArticleURL(const QString &link);

private:
    QString m_rootURL;
};
