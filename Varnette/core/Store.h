#pragma once

#include "core/Highlight.h"
#include "core/Result.h"
#include "core/StoredArticle.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QUuid>
#include <optional>
#include <utility>
#include <vector>

// The article store and its one editing context: an identity map of records whose queries see
// unsaved changes, and save() that writes the pending changes in one transaction. A change that
// fails on its own record (a damaged page, a constraint) is left out and stays pending while the
// others are written; any other failure (a full disk, a read-only file) rolls back everything and
// keeps every change pending.
class Store : public QObject
{
    Q_OBJECT
public:
    static inline const QString inMemoryPath = QStringLiteral(":memory:");

    explicit Store(QObject *parent = nullptr);
    ~Store() override;

    Result<void> open(const QString &path);
    bool isOpen() const;
    // For tests that inject failures with SQLite itself (temporary triggers).
    QSqlDatabase database() const;

    // Articles: saved ones and pending inserts, without pending deletions; no particular order.
    QList<StoredArticle *> articles() const;
    qsizetype articleCount() const { return m_articles.size(); }
    StoredArticle *article(qint64 id) const;
    StoredArticle *articleByUrl(const QString &url) const; // exact text
    StoredArticle *lowestIdArticle() const;
    // The lowest id the file holds a row for: an article's, or a body left behind on a damaged
    // page when its article was deleted. A new id below it never meets such a body.
    std::optional<qint64> lowestIdInUse() const;
    // Takes ownership. Refuses a record whose id is already in the context, or that is in a store.
    bool insert(StoredArticle *article);
    void remove(StoredArticle *article);

    QList<Highlight *> highlights() const;
    QList<Highlight *> highlights(qint64 articleId) const;
    Highlight *highlight(const QUuid &id) const;
    bool insert(Highlight *highlight);
    void remove(Highlight *highlight);

    bool hasChanges() const;
    // Fails while any change stays pending, with the reason of the first one.
    Result<void> save();
    // Nothing of the record is pending: a live record is in the file as it stands, a removed
    // one is gone from it.
    bool isSaved(const StoredArticle *article) const;

signals:
    void articleInserted(StoredArticle *article);
    void articleRemoved(StoredArticle *article);
    void articleChanged(StoredArticle *article, int field);
    void highlightInserted(Highlight *highlight);
    void highlightRemoved(Highlight *highlight);
    void highlightChanged(Highlight *highlight);
    // A save left changes pending for the next one. A change that keeps failing on its own record
    // is told once, until it changes again.
    void saveFailed(const QString &reason);

private:
    friend class StoredArticle;
    friend class Highlight;

    // Outer empty: the read failed; inner empty: the body is absent.
    std::optional<std::optional<QString>> loadBody(qint64 id, StoredArticle::Field field) const;
    void markDirty(StoredArticle *article, StoredArticle::Field field);
    void markDirty(Highlight *highlight);

    Result<void> migrate();
    Result<void> checkWritable();
    Result<void> loadAll();
    void readLowestLoneBody();
    void dropLoaded();
    // Records whose change failed on its own during a save, with the reason, in write order.
    using Held = QList<std::pair<const QObject *, QString>>;
    // One save's tries: what earlier tries left out, and what failed in the last one.
    struct Attempt
    {
        Held held;
        QSet<qint64> bodiesLeft; // bodies of deleted articles that stay in the file
        const QObject *failedRecord = nullptr;
        std::optional<qint64> failedBody;
    };
    Result<void> writePending(Attempt &attempt);
    Result<void> writeInTransaction(Held &held);
    void adopt(StoredArticle *article, bool persisted);
    void adopt(Highlight *highlight, bool persisted);

    QList<StoredArticle *>::const_iterator articleSlot(qint64 id) const;

    QString m_connection;
    // Bodies without an article row: the lowest such id (read at open, or left behind since).
    std::optional<qint64> m_lowestLoneBody;
    // Sorted by id: one block for 100 000 records instead of a tree node each.
    QList<StoredArticle *> m_articles;
    // Records by URL in 24 bytes each: URL hash, insertion number and record, sorted by hash and
    // newest first within one hash. Of several records with one URL the newest insert is found.
    class UrlIndex
    {
    public:
        void insert(StoredArticle *article);
        void sortLoaded(); // after inserting a whole load unsorted with append()
        void append(StoredArticle *article);
        void remove(StoredArticle *article); // under its current URL
        void removeAnywhere(StoredArticle *article); // after its URL changed
        StoredArticle *find(const QString &url) const;
        void clear() { m_entries.clear(); }

    private:
        struct Entry
        {
            size_t hash;
            quint64 order;
            StoredArticle *article;
        };
        std::vector<Entry>::const_iterator firstOf(size_t hash) const;
        std::vector<Entry> m_entries;
        quint64 m_order = 0;
    };
    UrlIndex m_byUrl;
    QList<StoredArticle *> m_insertedArticles;
    QList<StoredArticle *> m_deletedArticles;
    QSet<StoredArticle *> m_dirtyArticles;

    QHash<QUuid, Highlight *> m_highlights;
    QMultiHash<qint64, Highlight *> m_highlightsByArticle;
    QList<Highlight *> m_insertedHighlights;
    QList<Highlight *> m_deletedHighlights;
    QSet<Highlight *> m_dirtyHighlights;

    // Held changes already told to the user; a record leaves when it changes again.
    QSet<const QObject *> m_toldHeld;
};
