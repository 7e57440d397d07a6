/*
 * Keeps every article and highlight of a SQLite file in memory, loaded once at open, and writes
 * the collected inserts, deletions and changed fields back on save. open runs migrate,
 * checkWritable, loadAll and readLowestLoneBody in that order, and drops everything loaded if any
 * of them fails. Article bodies live in the article_body table and are read one at a time by
 * loadBody rather than at load. Pending work sits in inserted, deleted and dirty lists;
 * writeInTransaction retries the whole write, leaving out each record whose failure is its own,
 * and save clears pending state only for records that were written. A hash-sorted URL index lets
 * articleByUrl find the newest record with a given URL.
 */
#include "core/Store.h"

#include "core/Log.h"

#include <QFile>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <sqlite3.h>

namespace {

// loadAll reads the result columns by their position in this list, and columnName looks up a light
// field's column here by its Field value, so the order must match both.
const char *const lightColumns[] = {"id", "url", "title", "digest", "account", "cover", "category",
                                     "status", "errorMessage", "createdAt", "publishTime",
                                     "updatedAt", "readProgress", "readAt"};

// Falls back to a fixed message so a failure is never reported with empty text.
QString errorText(const QSqlError &error)
{
    QString text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("未知的数据库错误") : text;
}

// QSQLITE binds a null QString as NULL: present texts, empty ones too, must never be null.
QVariant text(const QString &v)
{
    return v.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(v);
}

// An absent value becomes a typed null QVariant, which binds as SQL NULL; a present one goes
// through text() so an empty string is stored as '' and not as NULL.
QVariant optionalText(const std::optional<QString> &v)
{
    return v ? text(*v) : QVariant(QMetaType(QMetaType::QString));
}

QVariant optionalDouble(std::optional<double> v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

// Stored as seconds since the epoch with a fraction: 1500 ms is written as 1.5, and loadAll turns
// it back with a multiply by 1000 and qRound64.
QVariant optionalDate(const std::optional<QDateTime> &v)
{
    return v ? QVariant(double(v->toMSecsSinceEpoch()) / 1000.0) : QVariant(QMetaType(QMetaType::Double));
}

// The value bound for one light field; Id and UpdatedAt are passed as returned, texts are kept
// non-null, and any other field gives an invalid QVariant.
QVariant lightValue(const StoredArticle *a, int field)
{
    switch (field) {
    case StoredArticle::Id: return a->id();
    case StoredArticle::Url: return text(a->url());
    case StoredArticle::Title: return text(a->title());
    case StoredArticle::Digest: return text(a->digest());
    case StoredArticle::Account: return text(a->account());
    case StoredArticle::Cover: return text(a->cover());
    case StoredArticle::Category: return text(a->category());
    case StoredArticle::Status: return text(a->status());
    case StoredArticle::ErrorMessage: return text(a->errorMessage());
    case StoredArticle::CreatedAt: return text(a->createdAt());
    case StoredArticle::PublishTime: return text(a->publishTime());
    case StoredArticle::UpdatedAt: return a->updatedAt();
    case StoredArticle::ReadProgress: return optionalDouble(a->readProgress());
    case StoredArticle::ReadAt: return optionalDate(a->readAt());
    default: return {};
    }
}

// Light fields in column order, without the id.
const StoredArticle::Field lightFields[] = {
    StoredArticle::Url, StoredArticle::Title, StoredArticle::Digest, StoredArticle::Account,
    StoredArticle::Cover, StoredArticle::Category, StoredArticle::Status,
    StoredArticle::ErrorMessage, StoredArticle::CreatedAt, StoredArticle::PublishTime,
    StoredArticle::UpdatedAt, StoredArticle::ReadProgress, StoredArticle::ReadAt};

// Body columns and the two nullable columns are named here; every other field takes the
// lightColumns entry at its Field value.
QString columnName(StoredArticle::Field field)
{
    switch (field) {
    case StoredArticle::HtmlContent: return QStringLiteral("htmlContent");
    case StoredArticle::TextContent: return QStringLiteral("textContent");
    case StoredArticle::ReadProgress: return QStringLiteral("readProgress");
    case StoredArticle::ReadAt: return QStringLiteral("readAt");
    default: return QString::fromLatin1(lightColumns[field]);
    }
}

// The same fallback as errorText, for errors met through the raw SQLite handle in loadAll.
QString sqliteError(sqlite3 *connection)
{
    const QString text = QString::fromUtf8(sqlite3_errmsg(connection)).trimmed();
    return text.isEmpty() ? QStringLiteral("未知的数据库错误") : text;
}

// Shares one copy of texts that repeat; gives up on a column's worth of distinct values so
// that unique texts do not fill a table.
class TextPool
{
public:
    // The empty string given is returned for every empty input, so empty cells share one object as
    // well.
    explicit TextPool(const QString &empty) : m_empty(empty) { }
    QString text(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return m_empty;
        // The lookup key wraps the row's bytes without copying; it is only used while those bytes
        // are still valid.
        const QByteArray key = QByteArray::fromRawData(bytes.data(), bytes.size());
        if (const auto it = m_texts.constFind(key); it != m_texts.constEnd())
            return *it;
        QString text = QString::fromUtf8(bytes);
        // Past 4096 distinct texts new ones are still converted but no longer stored, while texts
        // already pooled keep being shared.
        if (m_texts.size() < limit)
            m_texts.insert(QByteArray(bytes.data(), bytes.size()), text);
        return text;
    }

private:
    static constexpr qsizetype limit = 4096;
    QString m_empty;
    QHash<QByteArray, QString> m_texts;
};

struct WriteFailure
{
    QString reason;
    int code = 0; // SQLite's primary result code

    // About the record being written, not the file: the other changes can still go in.
    bool oneRecord() const { return code == SQLITE_CORRUPT || code == SQLITE_CONSTRAINT; }
};
using Written = std::optional<WriteFailure>; // empty: written

// A prepare failure is remembered and reported by run or write, which then skip exec, so the binds
// before it are harmless.
class Statement
{
public:
    Statement(const QSqlDatabase &db, const QString &sql) : m_query(db)
    {
        m_prepared = m_query.prepare(sql);
    }
    // Values bind by position, so calls must follow the order of the ? marks in the SQL.
    Statement &bind(const QVariant &v)
    {
        m_query.addBindValue(v);
        return *this;
    }
    Result<void> run()
    {
        if (!m_prepared || !m_query.exec())
            return Result<void>::failure(errorText(m_query.lastError()));
        return {};
    }
    std::optional<WriteFailure> write()
    {
        if (m_prepared && m_query.exec())
            return std::nullopt;
        const QSqlError error = m_query.lastError();
        // The native code is SQLite's extended code; its low byte is the primary code, so a
        // unique-constraint failure 2067 becomes 2067 & 0xff = 19, SQLITE_CONSTRAINT. A
        // non-numeric code gives 0.
        return WriteFailure{errorText(error), error.nativeErrorCode().toInt() & 0xff};
    }
    QSqlQuery &query() { return m_query; }

private:
    QSqlQuery m_query;
    bool m_prepared = false;
};

} // namespace

Store::Store(QObject *parent)
    : QObject(parent)
{
    // Each Store gets its own connection name, so several stores can be open side by side; the
    // counter is atomic so stores may be built on different threads.
    static std::atomic<int> counter{0};
    m_connection = QStringLiteral("varnette-store-%1").arg(++counter);
}

// The handle is held in an inner scope so it is released before removeDatabase, which Qt wants
// with no copy of the connection left in use.
Store::~Store()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

Result<void> Store::open(const QString &path)
{
    // A second open on the same store is refused rather than replacing the connection under the
    // loaded objects.
    if (isOpen())
        return Result<void>::failure(QStringLiteral("数据库已经打开"));
    if (path.isEmpty())
        return Result<void>::failure(QStringLiteral("没有可用的数据库位置"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (!db.isValid())
        return Result<void>::failure(QStringLiteral("缺少 SQLite 数据库驱动"));
    db.setDatabaseName(path);
    if (!db.open())
        return Result<void>::failure(errorText(db.lastError()));

    QSqlQuery pragma(db);
    // WAL is skipped for the in-memory database; for a file, failing to switch to WAL fails the
    // open.
    const bool inMemory = path == inMemoryPath;
    if (!inMemory && !pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        const QString error = errorText(pragma.lastError());
        db.close();
        return Result<void>::failure(error);
    }
    pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"));

    // Each step runs only when all earlier ones succeeded; the body scan at the end cannot fail
    // the open.
    Result<void> result = migrate();
    if (result)
        result = checkWritable();
    if (result)
        result = loadAll();
    if (result)
        readLowestLoneBody();
    // A failed open leaves no loaded records behind and the connection closed.
    if (!result) {
        dropLoaded();
        db.close();
    }
    return result;
}

// The write lock of BEGIN IMMEDIATE plus rewriting user_version with its own value proves the file
// takes writes, and the rollback leaves it untouched.
Result<void> Store::checkWritable()
{
    // A read-only file opens and reads fine; without this the first save would lose every change.
    QSqlDatabase db = database();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return Result<void>::failure(errorText(q.lastError()));
    Result<void> result;
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        result = Result<void>::failure(errorText(q.lastError()));
    else if (const int version = q.value(0).toInt(); !q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)))
        result = Result<void>::failure(errorText(q.lastError()));
    q.finish();
    QSqlQuery rollback(db);
    // A rollback failure is reported only when no earlier step failed, so the first error is the
    // one returned.
    if (!rollback.exec(QStringLiteral("ROLLBACK")) && result)
        result = Result<void>::failure(errorText(rollback.lastError()));
    return result;
}

void Store::dropLoaded()
{
    qDeleteAll(m_articles);
    qDeleteAll(m_highlights);
    m_articles.clear();
    m_byUrl.clear();
    m_highlights.clear();
    m_highlightsByArticle.clear();
}

bool Store::isOpen() const
{
    return QSqlDatabase::database(m_connection, false).isOpen();
}

QSqlDatabase Store::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

// user_version counts the schema steps already applied; 0 means a new file, and each step raises
// it by one.
Result<void> Store::migrate()
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return Result<void>::failure(errorText(q.lastError()));
    const int current = q.value(0).toInt();

    static const QStringList steps = {QStringLiteral(":/varnette/core/resources/schema/001-initial.sql")};
    // A file whose version is above the number of known steps was made by a newer program and is
    // refused.
    if (current > steps.size())
        return Result<void>::failure(QStringLiteral("数据库版本 %1 比本程序更新").arg(current));
    // Each step runs in its own transaction together with its version bump, so a failure leaves
    // the file at the last complete version; from 0 with one step, 001-initial.sql runs and the
    // version becomes 1.
    for (int version = current + 1; version <= steps.size(); ++version) {
        QFile file(steps.at(version - 1));
        if (!file.open(QIODevice::ReadOnly))
            return Result<void>::failure(QStringLiteral("缺少数据库结构文件"));
        const QString script = QString::fromUtf8(file.readAll());
        if (!db.transaction())
            return Result<void>::failure(errorText(db.lastError()));
        // QSQLITE runs one statement per exec.
        for (QString statement : script.split(u';')) {
            QStringList lines;
            // Only whole lines starting with "--" are dropped; a comment after code on the same
            // line stays in the statement.
            for (const QString &line : statement.split(u'\n'))
                if (!line.trimmed().startsWith(QLatin1String("--")))
                    lines << line;
            statement = lines.join(u'\n').trimmed();
            if (statement.isEmpty())
                continue;
            QSqlQuery step(db);
            if (!step.exec(statement)) {
                const QString error = errorText(step.lastError());
                db.rollback();
                return Result<void>::failure(error);
            }
        }
        QSqlQuery setVersion(db);
        if (!setVersion.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)) || !db.commit()) {
            const QString error = errorText(setVersion.lastError());
            db.rollback();
            return Result<void>::failure(error);
        }
    }
    return {};
}

Result<void> Store::loadAll()
{
    QSqlDatabase db = database();
    // Straight through SQLite on the same connection: the SQL layer's per-cell variants and
    // UTF-16 copies cost more than the rest of the open together.
    const QVariant handle = db.driver()->handle();
    // The driver handle is used only when it really is a sqlite3 pointer; any other driver fails
    // the load.
    sqlite3 *connection = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3 *const *>(handle.constData())
        : nullptr;
    if (!connection)
        return Result<void>::failure(QStringLiteral("缺少 SQLite 数据库驱动"));

    QByteArray sql("SELECT ");
    for (const char *c : lightColumns)
        sql += QByteArray(c) + ',';
    sql.chop(1);
    sql += " FROM article";
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return Result<void>::failure(sqliteError(connection));
    }
    // Finalizes the statement on every return below, the error returns included.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finalizer(statement, &sqlite3_finalize);

    const QString empty = QStringLiteral("");
    // sqlite3_column_text is called before sqlite3_column_bytes so the length is that of the text
    // form; a NULL cell gives an empty view.
    auto column = [&](int i) -> QByteArrayView {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
        return QByteArrayView(bytes, bytes ? sqlite3_column_bytes(statement, i) : 0);
    };
    // Texts that rarely repeat get their own string, except that empty ones share the common empty
    // string.
    auto unique = [&](int i) {
        const QByteArrayView bytes = column(i);
        return bytes.isEmpty() ? empty : QString::fromUtf8(bytes);
    };
    // Accounts, categories, statuses and the like repeat across a library: one shared copy each.
    TextPool repeated(empty);

    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        // Column 0 is the id; the index numbers that follow are positions in lightColumns.
        auto *a = new StoredArticle(StoredArticle::LoadedRow{}, sqlite3_column_int64(statement, 0));
        a->m_url = unique(1);
        a->m_title = unique(2);
        a->m_digest = unique(3);
        a->m_account = repeated.text(column(4));
        a->m_cover = unique(5);
        a->m_category = repeated.text(column(6));
        a->m_status = repeated.text(column(7));
        a->m_errorMessage = repeated.text(column(8));
        a->m_createdAt = repeated.text(column(9));
        a->m_publishTime = repeated.text(column(10));
        a->m_updatedAt = sqlite3_column_double(statement, 11);
        // A NULL cell leaves the optional empty, unlike 0.0.
        if (sqlite3_column_type(statement, 12) != SQLITE_NULL)
            a->m_readProgress = sqlite3_column_double(statement, 12);
        if (sqlite3_column_type(statement, 13) != SQLITE_NULL)
            a->m_readAt = QDateTime::fromMSecsSinceEpoch(qRound64(sqlite3_column_double(statement, 13) * 1000.0));
        // Loaded records go through the same adopt as new ones, marked as already persisted.
        adopt(a, true);
    }
    // A damaged page ends the scan with an error: a partial library must never open.
    if (step != SQLITE_DONE)
        return Result<void>::failure(sqliteError(connection));
    // The URL index was only appended to during the scan and must be sorted before any lookup.
    m_byUrl.sortLoaded();

    QSqlQuery h(db);
    h.setForwardOnly(true);
    if (!h.exec(QStringLiteral("SELECT id, articleId, text, note, color, s, so, e, eo, createdAt FROM highlight")))
        return Result<void>::failure(errorText(h.lastError()));
    while (h.next()) {
        Highlight::Values v;
        // An id that is not a UUID gives a null QUuid here.
        v.id = QUuid::fromString(h.value(0).toString());
        v.articleId = h.value(1).toLongLong();
        v.text = h.value(2).toString();
        v.note = h.value(3).toString();
        v.color = h.value(4).toString();
        v.s = h.value(5).toLongLong();
        v.so = h.value(6).toLongLong();
        v.e = h.value(7).toLongLong();
        v.eo = h.value(8).toLongLong();
        v.createdAt = QDateTime::fromMSecsSinceEpoch(qRound64(h.value(9).toDouble() * 1000.0));
        adopt(new Highlight(v), true);
    }
    // An error after the loop tells a failed read apart from the end of the rows.
    if (h.lastError().isValid())
        return Result<void>::failure(errorText(h.lastError()));
    return {};
}

// Takes ownership as QObject parent and files the record in the id list and the URL index; the
// pending lists are left to the caller.
void Store::adopt(StoredArticle *a, bool persisted)
{
    a->setParent(this);
    a->m_store = this;
    a->m_persisted = persisted;
    // m_articles stays sorted by id: an id above the last one is appended, any other goes to its
    // lower_bound slot.
    if (m_articles.isEmpty() || m_articles.last()->id() < a->id())
        m_articles.append(a);
    else
        m_articles.insert(articleSlot(a->id()) - m_articles.cbegin(), a);
    // Loaded records are appended unsorted and sorted once in loadAll; a new record is placed at
    // once so lookups work right away.
    if (persisted)
        m_byUrl.append(a); // sorted once the load is done
    else
        m_byUrl.insert(a);
}

namespace {
size_t urlHash(const QString &url)
{
    // A fixed seed keeps a URL's hash the same for the life of the process, which the sorted index
    // relies on.
    return qHash(url, size_t(0));
}
} // namespace

// Entries are sorted by hash, and within one hash by order from newest to oldest, so this is the
// first, newest, entry for the hash.
std::vector<Store::UrlIndex::Entry>::const_iterator Store::UrlIndex::firstOf(size_t hash) const
{
    return std::lower_bound(m_entries.cbegin(), m_entries.cend(), hash,
                            [](const Entry &e, size_t h) { return e.hash < h; });
}

void Store::UrlIndex::insert(StoredArticle *article)
{
    const size_t hash = urlHash(article->url());
    // The newest goes first among its hash.
    m_entries.insert(firstOf(hash), Entry{hash, ++m_order, article});
}

void Store::UrlIndex::append(StoredArticle *article)
{
    // Leaves the index unsorted; sortLoaded must run before find or insert.
    m_entries.push_back(Entry{urlHash(article->url()), ++m_order, article});
}

void Store::UrlIndex::sortLoaded()
{
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry &x, const Entry &y) {
        // Within one hash the larger order comes first: entries with orders 3 and 7 sort as 7,
        // then 3.
        return x.hash != y.hash ? x.hash < y.hash : x.order > y.order;
    });
}

// Looks only among entries of the record's current URL hash and falls back to a full scan when the
// record is not there.
void Store::UrlIndex::remove(StoredArticle *article)
{
    const size_t hash = urlHash(article->url());
    for (auto it = firstOf(hash); it != m_entries.cend() && it->hash == hash; ++it) {
        if (it->article == article) {
            m_entries.erase(it);
            return;
        }
    }
    removeAnywhere(article);
}

// A linear scan by pointer, for when the hash the entry was filed under is no longer known.
void Store::UrlIndex::removeAnywhere(StoredArticle *article)
{
    const auto it = std::find_if(m_entries.cbegin(), m_entries.cend(),
                                 [article](const Entry &e) { return e.article == article; });
    if (it != m_entries.cend())
        m_entries.erase(it);
}

// Walks every entry with the same hash, so colliding URLs are compared in full; among equal URLs
// the newest entry wins.
StoredArticle *Store::UrlIndex::find(const QString &url) const
{
    const size_t hash = urlHash(url);
    for (auto it = firstOf(hash); it != m_entries.cend() && it->hash == hash; ++it)
        if (it->article->url() == url)
            return it->article;
    return nullptr;
}

// Binary search that relies on m_articles staying sorted by id.
QList<StoredArticle *>::const_iterator Store::articleSlot(qint64 id) const
{
    return std::lower_bound(m_articles.cbegin(), m_articles.cend(), id,
                            [](const StoredArticle *a, qint64 id) { return a->id() < id; });
}

// Highlights are indexed by their id and, in a multi-hash, by their article id.
void Store::adopt(Highlight *h, bool persisted)
{
    h->setParent(this);
    h->m_store = this;
    h->m_persisted = persisted;
    m_highlights.insert(h->id(), h);
    m_highlightsByArticle.insert(h->articleId(), h);
}

QList<StoredArticle *> Store::articles() const
{
    return m_articles;
}

StoredArticle *Store::article(qint64 id) const
{
    const auto it = articleSlot(id);
    return it != m_articles.cend() && (*it)->id() == id ? *it : nullptr;
}

StoredArticle *Store::articleByUrl(const QString &url) const
{
    return m_byUrl.find(url);
}

// The first entry has the lowest id because the list is sorted.
StoredArticle *Store::lowestIdArticle() const
{
    return m_articles.isEmpty() ? nullptr : m_articles.first();
}

// The lowest id of either an article or a body left without one: with articles from 5 up and a
// lone body at 3, this gives 3.
std::optional<qint64> Store::lowestIdInUse() const
{
    std::optional<qint64> lowest = m_lowestLoneBody;
    if (!m_articles.isEmpty() && (!lowest || m_articles.first()->id() < *lowest))
        lowest = m_articles.first()->id();
    return lowest;
}

void Store::readLowestLoneBody()
{
    // One descent of the body table. Bodies go with their articles, so this finds only one left
    // behind below every article; a damaged page there hides it, and the open goes on.
    QSqlQuery q(database());
    // min(id) is read as one index descent rather than a scan; a failure only logs and leaves
    // m_lowestLoneBody as it was.
    if (!q.exec(QStringLiteral("SELECT min(id) FROM article_body")) || !q.next()) {
        qCWarning(hlLogger, "读取正文编号失败: %s", qUtf8Printable(errorText(q.lastError())));
        return;
    }
    // An empty body table yields a single NULL row.
    if (q.isNull(0))
        return;
    const qint64 id = q.value(0).toLongLong();
    // A body at or above the lowest article id is not recorded.
    if (m_articles.isEmpty() || id < m_articles.first()->id())
        m_lowestLoneBody = id;
}

// Refuses null, a record already owned by any store, and a duplicate id; a refused record stays
// the caller's.
bool Store::insert(StoredArticle *a)
{
    if (!a || a->m_store || article(a->id()))
        return false;
    adopt(a, false);
    // A new record is written whole.
    a->m_dirty = 0;
    // Queued for a full INSERT at the next save; no dirty bits are needed until then.
    m_insertedArticles.append(a);
    emit articleInserted(a);
    return true;
}

// Does nothing for a record this store does not own.
void Store::remove(StoredArticle *a)
{
    if (!a || a->m_store != this)
        return;
    // The record is in the list, so its lower_bound slot is exactly its own position.
    m_articles.removeAt(articleSlot(a->id()) - m_articles.cbegin());
    m_byUrl.remove(a);
    m_dirtyArticles.remove(a);
    m_toldHeld.remove(a);
    // Bodies not read yet cannot be read once the record has left the context.
    a->m_store = nullptr;
    // A record that was never written needs no DELETE and is only freed; deleteLater runs after
    // the signal so receivers can still use it.
    if (m_insertedArticles.removeOne(a)) {
        emit articleRemoved(a);
        a->deleteLater();
        return;
    }
    // A persisted record waits for its DELETE; save frees it once that is written.
    m_deletedArticles.append(a);
    emit articleRemoved(a);
}

QList<Highlight *> Store::highlights() const
{
    return m_highlights.values();
}

QList<Highlight *> Store::highlights(qint64 articleId) const
{
    return m_highlightsByArticle.values(articleId);
}

Highlight *Store::highlight(const QUuid &id) const
{
    return m_highlights.value(id, nullptr);
}

bool Store::insert(Highlight *h)
{
    if (!h || h->m_store || m_highlights.contains(h->id()))
        return false;
    adopt(h, false);
    h->m_dirty = false;
    m_insertedHighlights.append(h);
    emit highlightInserted(h);
    return true;
}

void Store::remove(Highlight *h)
{
    if (!h || h->m_store != this)
        return;
    // Removes only this highlight from the multi-hash, not the others of its article.
    m_highlights.remove(h->id());
    m_highlightsByArticle.remove(h->articleId(), h);
    m_dirtyHighlights.remove(h);
    m_toldHeld.remove(h);
    h->m_store = nullptr;
    if (m_insertedHighlights.removeOne(h)) {
        emit highlightRemoved(h);
        h->deleteLater();
        return;
    }
    m_deletedHighlights.append(h);
    emit highlightRemoved(h);
}

// A changed record is told again if it fails again, so it drops out of the already-told set.
void Store::markDirty(StoredArticle *a, StoredArticle::Field field)
{
    m_toldHeld.remove(a);
    // The entry was filed under the old URL's hash, which is gone, hence the full scan;
    // reinserting makes the record the newest for its new URL.
    if (field == StoredArticle::Url) {
        // The URL index follows the record.
        m_byUrl.removeAnywhere(a);
        m_byUrl.insert(a);
    }
    // A pending insert is written whole, so only persisted records collect dirty bits; each field
    // sets its own bit, so field 3 sets bit 8, and Field values must stay below the width of
    // m_dirty.
    if (a->m_persisted) {
        a->m_dirty |= (1u << field);
        m_dirtyArticles.insert(a);
    }
    emit articleChanged(a, field);
}

void Store::markDirty(Highlight *h)
{
    m_toldHeld.remove(h);
    if (h->m_persisted) {
        h->m_dirty = true;
        m_dirtyHighlights.insert(h);
    }
    emit highlightChanged(h);
}

bool Store::hasChanges() const
{
    return !m_insertedArticles.isEmpty() || !m_deletedArticles.isEmpty() || !m_dirtyArticles.isEmpty()
        || !m_insertedHighlights.isEmpty() || !m_deletedHighlights.isEmpty() || !m_dirtyHighlights.isEmpty();
}

// Three outcomes: no outer value when the read failed, an empty inner value when there is no row
// or the column is NULL, else the text.
std::optional<std::optional<QString>> Store::loadBody(qint64 id, StoredArticle::Field field) const
{
    Statement st(database(), QStringLiteral("SELECT %1 FROM article_body WHERE id = ?").arg(columnName(field)));
    st.bind(id);
    // A damaged page ends the step with an error, which is not the same as no row.
    const auto failed = [&](const QString &error) {
        qCWarning(hlLogger, "读取正文失败: id=%lld %s", static_cast<long long>(id), qUtf8Printable(error));
        // The nullopt becomes the empty outer optional, the read-failed outcome.
        return std::nullopt;
    };
    if (auto r = st.run(); !r)
        return failed(r.error());
    if (!st.query().next()) {
        if (st.query().lastError().isValid())
            return failed(errorText(st.query().lastError()));
        return std::optional<QString>();
    }
    if (st.query().isNull(0))
        return std::optional<QString>();
    return std::optional<QString>(st.query().value(0).toString());
}

// Writes all pending changes in this order: deleted highlights, deleted articles, inserted
// articles, changed articles, inserted highlights, changed highlights; the first failure ends the
// pass.
Result<void> Store::writePending(Attempt &attempt)
{
    const QSqlDatabase db = database();
    QSet<const QObject *> skipped;
    // Records held by earlier tries are skipped, so a retry writes everything else.
    for (const auto &[record, reason] : std::as_const(attempt.held))
        skipped.insert(record);
    // One record's change; a failure that belongs to it names it, so that the next try leaves it out.
    const auto record = [&](const QObject *r, const std::function<Written()> &steps) -> Result<void> {
        if (skipped.contains(r))
            return {};
        const Written failed = steps();
        if (!failed)
            return {};
        // Only corrupt and constraint failures name a record; any other failure has no record to
        // blame, and writeInTransaction then gives up.
        if (failed->oneRecord())
            attempt.failedRecord = r;
        return Result<void>::failure(failed->reason);
    };

    // Inserts the body row or updates just one of its columns, leaving the other body column as it
    // was.
    auto bodyUpsert = [&db](qint64 id, StoredArticle::Field field, const std::optional<QString> &body) {
        const QString column = columnName(field);
        return Statement(db, QStringLiteral("INSERT INTO article_body (id, %1) VALUES (?, ?) "
                                            "ON CONFLICT(id) DO UPDATE SET %1 = excluded.%1")
                                 .arg(column))
            .bind(id)
            .bind(optionalText(body))
            .write();
    };

    for (Highlight *h : std::as_const(m_deletedHighlights)) {
        const Result<void> r = record(h, [&] {
            return Statement(db, QStringLiteral("DELETE FROM highlight WHERE id = ?")).bind(h->idText()).write();
        });
        if (!r)
            return r;
    }
    for (StoredArticle *a : std::as_const(m_deletedArticles)) {
        const Result<void> r = record(a, [&]() -> Written {
            if (Written f = Statement(db, QStringLiteral("DELETE FROM article WHERE id = ?")).bind(a->id()).write())
                return f;
            // A body already left behind on a damaged page is not touched again; the article row
            // is still deleted.
            if (attempt.bodiesLeft.contains(a->id()))
                return std::nullopt;
            Written failed = Statement(db, QStringLiteral("DELETE FROM article_body WHERE id = ?")).bind(a->id()).write();
            // Only a corrupt page under the body marks it to be left behind; other failures count
            // against the article.
            if (failed && failed->code == SQLITE_CORRUPT)
                attempt.failedBody = a->id();
            return failed;
        });
        if (!r)
            return r;
    }

    QStringList columns;
    for (const char *c : lightColumns)
        columns << QString::fromLatin1(c);
    const QString insertArticle = QStringLiteral("INSERT INTO article (%1) VALUES (%2)")
                                      .arg(columns.join(u','), QStringList(columns.size(), QStringLiteral("?")).join(u','));
    for (StoredArticle *a : std::as_const(m_insertedArticles)) {
        const Result<void> r = record(a, [&]() -> Written {
            Statement st(db, insertArticle);
            st.bind(a->id());
            for (StoredArticle::Field f : lightFields)
                st.bind(lightValue(a, f));
            if (Written f = st.write())
                return f;
            // An article without any held body gets no body row.
            if (!a->heldBody(StoredArticle::HtmlContent) && !a->heldBody(StoredArticle::TextContent))
                return std::nullopt;
            // Both columns are written; a body that is not held is stored as NULL.
            return Statement(db, QStringLiteral("INSERT INTO article_body (id, htmlContent, textContent) VALUES (?, ?, ?) "
                                                "ON CONFLICT(id) DO UPDATE SET htmlContent = excluded.htmlContent, "
                                                "textContent = excluded.textContent"))
                .bind(a->id())
                .bind(optionalText(a->heldBody(StoredArticle::HtmlContent)))
                .bind(optionalText(a->heldBody(StoredArticle::TextContent)))
                .write();
        });
        if (!r)
            return r;
    }

    for (StoredArticle *a : std::as_const(m_dirtyArticles)) {
        const Result<void> r = record(a, [&]() -> Written {
            QStringList sets;
            QVariantList values;
            for (StoredArticle::Field f : lightFields) {
                // Only light fields whose dirty bit is set go into the UPDATE.
                if (a->m_dirty & (1u << f)) {
                    sets << columnName(f) + QStringLiteral(" = ?");
                    values << lightValue(a, f);
                }
            }
            // When only bodies changed, no UPDATE of the article row is run.
            if (!sets.isEmpty()) {
                Statement st(db, QStringLiteral("UPDATE article SET %1 WHERE id = ?").arg(sets.join(u',')));
                for (const QVariant &v : std::as_const(values))
                    st.bind(v);
                st.bind(a->id());
                if (Written f = st.write())
                    return f;
            }
            for (const StoredArticle::Field body : {StoredArticle::HtmlContent, StoredArticle::TextContent}) {
                if (a->m_dirty & (1u << body)) {
                    if (Written f = bodyUpsert(a->id(), body, a->heldBody(body)))
                        return f;
                }
            }
            return std::nullopt;
        });
        if (!r)
            return r;
    }

    const QString upsertHighlight = QStringLiteral(
        "INSERT INTO highlight (id, articleId, text, note, color, s, so, e, eo, createdAt) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET articleId = excluded.articleId, "
        "text = excluded.text, note = excluded.note, color = excluded.color, s = excluded.s, so = excluded.so, "
        "e = excluded.e, eo = excluded.eo, createdAt = excluded.createdAt");
    auto writeHighlight = [&](Highlight *h, bool insertOnly) {
        return record(h, [&] {
            const Highlight::Values &v = h->values();
            // For inserts the upsert is cut before " ON CONFLICT", so an id already in the table
            // fails as a constraint and holds that highlight; changed highlights use the full
            // upsert.
            return Statement(db, insertOnly ? upsertHighlight.left(upsertHighlight.indexOf(QLatin1String(" ON CONFLICT")))
                                            : upsertHighlight)
                .bind(h->idText()).bind(v.articleId).bind(text(v.text)).bind(text(v.note)).bind(text(v.color))
                .bind(v.s).bind(v.so).bind(v.e).bind(v.eo)
                .bind(double(v.createdAt.toMSecsSinceEpoch()) / 1000.0)
                .write();
        });
    };
    for (Highlight *h : std::as_const(m_insertedHighlights)) {
        if (auto r = writeHighlight(h, true); !r)
            return r;
    }
    for (Highlight *h : std::as_const(m_dirtyHighlights)) {
        if (auto r = writeHighlight(h, false); !r)
            return r;
    }
    return {};
}

// Returns after a commit, or with the failure once no further record can be left out; held
// receives the records that were left out and why.
Result<void> Store::writeInTransaction(Held &held)
{
    QSqlDatabase db = database();
    if (!db.isOpen())
        return Result<void>::failure(QStringLiteral("数据库未打开"));
    // A damaged page poisons the transaction that met it (every later write and the commit fail
    // too), so a record that fails on its own is left out of a fresh try rather than rolled back
    // to a savepoint. Each try leaves out one more record, so this ends.
    Attempt attempt;
    for (;;) {
        if (!db.transaction())
            return Result<void>::failure(errorText(db.lastError()));
        // The blame is reset for each try, while held records and bodies left behind build up
        // across tries.
        attempt.failedRecord = nullptr;
        attempt.failedBody.reset();
        Result<void> result = writePending(attempt);
        if (result && db.commit()) {
            // Bodies left behind count as lone bodies from now on, keeping m_lowestLoneBody at the
            // lowest of them.
            held = attempt.held;
            for (const qint64 id : std::as_const(attempt.bodiesLeft)) {
                if (!m_lowestLoneBody || id < *m_lowestLoneBody)
                    m_lowestLoneBody = id;
            }
            return {};
        }
        // A failed commit is reported with the database's error.
        if (result)
            result = Result<void>::failure(errorText(db.lastError()));
        db.rollback();
        // A body on a damaged page is retried once more without deleting it, before any record is
        // blamed.
        if (attempt.failedBody && !attempt.bodiesLeft.contains(*attempt.failedBody)) {
            // Nothing reads a body without its article: one on a damaged page stays behind rather
            // than keep the article (the daily check still reports the page).
            qCWarning(hlLogger, "正文留在文件里: id=%lld %s", static_cast<long long>(*attempt.failedBody),
                      qUtf8Printable(result.error()));
            attempt.bodiesLeft.insert(*attempt.failedBody);
            continue;
        }
        // Stops when nothing was blamed or the blamed record was held already, so a repeated
        // failure cannot loop.
        const bool known = std::any_of(attempt.held.cbegin(), attempt.held.cend(),
                                       [&](const auto &entry) { return entry.first == attempt.failedRecord; });
        if (!attempt.failedRecord || known)
            return result;
        // With three inserts where the second breaks a constraint, this try rolls back, the second
        // is held, and the next try writes the first and third and commits.
        attempt.held.append({attempt.failedRecord, result.error()});
    }
}

// Returns success with nothing to do when there are no changes; after a write the held records
// stay pending for the next save.
Result<void> Store::save()
{
    if (!hasChanges())
        return {};
    Held held;
    if (const Result<void> result = writeInTransaction(held); !result) {
        // Whoever made the change may not be the one to tell the user: the signal reaches them.
        emit saveFailed(result.error());
        return result;
    }

    QSet<const QObject *> heldRecords;
    for (const auto &[record, reason] : std::as_const(held))
        heldRecords.insert(record);
    const auto written = [&heldRecords](const QObject *record) { return !heldRecords.contains(record); };

    // Only written records lose their pending state; held ones keep it and are tried again on the
    // next save.
    for (StoredArticle *a : std::as_const(m_insertedArticles))
        if (written(a))
            a->m_persisted = true;
    for (StoredArticle *a : std::as_const(m_dirtyArticles))
        if (written(a))
            a->m_dirty = 0;
    // Deleted records are freed only once their DELETE has been committed.
    for (StoredArticle *a : std::as_const(m_deletedArticles))
        if (written(a))
            a->deleteLater();
    m_insertedArticles.removeIf(written);
    m_dirtyArticles.removeIf(written);
    m_deletedArticles.removeIf(written);

    for (Highlight *h : std::as_const(m_insertedHighlights))
        if (written(h))
            h->m_persisted = true;
    for (Highlight *h : std::as_const(m_dirtyHighlights))
        if (written(h))
            h->m_dirty = false;
    for (Highlight *h : std::as_const(m_deletedHighlights))
        if (written(h))
            h->deleteLater();
    m_insertedHighlights.removeIf(written);
    m_dirtyHighlights.removeIf(written);
    m_deletedHighlights.removeIf(written);

    // With nothing held, nothing is remembered as told.
    if (held.isEmpty()) {
        m_toldHeld.clear();
        return {};
    }
    // A change that failed the same way before and has not changed since was told already.
    QString news;
    // The signal carries the first reason of a record not told before; if every held record was
    // told already, no signal is sent.
    for (const auto &[record, reason] : std::as_const(held)) {
        if (!m_toldHeld.contains(record) && news.isEmpty())
            news = reason;
    }
    // Replaced rather than added to, so records that no longer fail drop out of the told set.
    m_toldHeld = heldRecords;
    if (!news.isEmpty())
        emit saveFailed(news);
    // The save still fails while any record is held, with the first held reason, whether or not a
    // signal went out.
    return Result<void>::failure(held.first().second);
}

// A record of this store is saved when it is persisted with no dirty field; any other record
// counts as saved unless its deletion is still pending here, so a removed record turns saved once
// its DELETE commits.
bool Store::isSaved(const StoredArticle *a) const
{
    if (!a)
        return false;
    if (a->m_store == this)
        return a->m_persisted && a->m_dirty == 0;
    return !m_deletedArticles.contains(const_cast<StoredArticle *>(a));
}
