/*
 * Keeps a flat list model of a store's articles, newest first: createdAt text descending, then
 * lower id first. The constructor sorts the full list once using integer keys; later inserts and
 * moves find their row by binary search with before(), so both orderings must agree. The store's
 * inserted, removed and changed signals keep the rows in step, and only a createdAt change moves a
 * row. Each role exposes one article field to views by name.
 */
#include "core/ArticleListModel.h"

#include "core/Store.h"

#include <algorithm>
#include <optional>
#include <vector>

ArticleListModel::ArticleListModel(Store *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    // store must not be null: it is read and connected at once.
    m_rows = store->articles();
    sortRows(m_rows);
    connect(store, &Store::articleInserted, this, &ArticleListModel::onInserted);
    connect(store, &Store::articleRemoved, this, &ArticleListModel::onRemoved);
    connect(store, &Store::articleChanged, this, &ArticleListModel::onChanged);
}

namespace {

// "yyyy-MM-dd HH:mm" as the number yyyyMMddHHmm, whose order is the text's order; none for any
// other text.
std::optional<qint64> minuteKey(const QString &text)
{
    // A '0' in the pattern stands for any digit; every other character must match exactly.
    static constexpr char pattern[] = "0000-00-00 00:00";
    // Any text other than 16 characters long is rejected before the scan.
    if (text.size() != qsizetype(sizeof pattern - 1))
        return std::nullopt;
    qint64 key = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (pattern[i] == '0') {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            // Digits are appended in order, so "1234-56-78 90:12" becomes 123456789012; for texts
            // of this one shape, numeric order equals string order.
            key = key * 10 + (c - u'0');
        } else if (c != char16_t(pattern[i])) {
            return std::nullopt;
        }
    }
    return key;
}

} // namespace

void ArticleListModel::sortRows(QList<StoredArticle *> &rows)
{
    // Sorting 100 000 texts dominates building the list; integer keys give the same order.
    struct Keyed
    {
        qint64 key;
        qint64 id;
        StoredArticle *article;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(rows.size()));
    for (StoredArticle *a : std::as_const(rows)) {
        const std::optional<qint64> key = minuteKey(a->createdAt());
        if (!key) {
            // One text that does not fit the pattern makes the whole list fall back to sorting
            // with before(), so no mix of keys and texts is ever compared.
            std::sort(rows.begin(), rows.end(), &ArticleListModel::before);
            return;
        }
        keyed.push_back({*key, a->id(), a});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        // Key descending, then id ascending, matching before() exactly.
        return a.key != b.key ? a.key > b.key : a.id < b.id;
    });
    // The sorted pointers are written back into the caller's list in place.
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i] = keyed[size_t(i)].article;
}

bool ArticleListModel::before(const StoredArticle *a, const StoredArticle *b)
{
    const int c = QString::compare(a->createdAt(), b->createdAt());
    if (c != 0)
        return c > 0;
    // Within one minute the newer import (lower id) comes first.
    return a->id() < b->id();
}

int ArticleListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

StoredArticle *ArticleListModel::articleAt(int row) const
{
    // Out-of-range rows give null, which data() turns into an empty QVariant.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int ArticleListModel::rowOf(const StoredArticle *article) const
{
    // Binary search holds only while m_rows stays in before() order; when it does not land on the
    // article, a linear search takes over.
    auto it = std::lower_bound(m_rows.cbegin(), m_rows.cend(), article, &ArticleListModel::before);
    if (it != m_rows.cend() && *it == article)
        return int(it - m_rows.cbegin());
    // -1 when the article is not in the list.
    return int(m_rows.indexOf(const_cast<StoredArticle *>(article)));
}

int ArticleListModel::insertPosition(const StoredArticle *article) const
{
    return int(std::lower_bound(m_rows.cbegin(), m_rows.cend(), article, &ArticleListModel::before) - m_rows.cbegin());
}

QVariant ArticleListModel::data(const QModelIndex &index, int role) const
{
    const StoredArticle *a = articleAt(index.row());
    if (!a || index.parent().isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return a->title();
    case IdRole: return a->id();
    case UrlRole: return a->url();
    case DigestRole: return a->digest();
    case AccountRole: return a->account();
    case CoverRole: return a->cover();
    case CategoryRole: return a->category();
    case StatusRole: return a->status();
    case ErrorMessageRole: return a->errorMessage();
    case CreatedAtRole: return a->createdAt();
    case PublishTimeRole: return a->publishTime();
    case ReadProgressRole: return a->readProgressVariant();
    // Unread is true until readAt is set.
    case UnreadRole: return !a->readAt().has_value();
    // The const is cast away to hand views a mutable pointer to the article.
    case ArticleRole: return QVariant::fromValue(const_cast<StoredArticle *>(a));
    default: return {};
    }
}

QHash<int, QByteArray> ArticleListModel::roleNames() const
{
    return {{IdRole, "articleId"}, {UrlRole, "url"}, {TitleRole, "title"}, {DigestRole, "digest"},
            {AccountRole, "account"}, {CoverRole, "cover"}, {CategoryRole, "category"},
            {StatusRole, "status"}, {ErrorMessageRole, "errorMessage"}, {CreatedAtRole, "createdAt"},
            {PublishTimeRole, "publishTime"}, {ReadProgressRole, "readProgress"},
            {UnreadRole, "unread"}, {ArticleRole, "article"}};
}

void ArticleListModel::onInserted(StoredArticle *article)
{
    const int row = insertPosition(article);
    // The row from insertPosition keeps the list in before() order.
    beginInsertRows({}, row, row);
    m_rows.insert(row, article);
    endInsertRows();
    emit countChanged();
}

void ArticleListModel::onRemoved(StoredArticle *article)
{
    const int row = int(m_rows.indexOf(article));
    // An article not in the list is ignored.
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

void ArticleListModel::onChanged(StoredArticle *article, int field)
{
    int row = int(m_rows.indexOf(article));
    if (row < 0)
        return;
    // Only a createdAt change moves a row; any other field only refreshes it.
    if (field == StoredArticle::CreatedAt) {
        // The sort key moved: take the row out and put it back in order.
        m_rows.removeAt(row);
        // target is computed with the row removed, then the row goes back, so the list matches the
        // view before beginMoveRows.
        const int target = insertPosition(article);
        m_rows.insert(row, article);
        if (target != row) {
            // Qt's destination counts rows before the move, so a move down needs target + 1.
            // Example: row 2 moving to target 5 is given destination 6.
            beginMoveRows({}, row, row, {}, target > row ? target + 1 : target);
            m_rows.removeAt(row);
            m_rows.insert(target, article);
            endMoveRows();
            row = target;
        }
    }
    const QModelIndex idx = index(row);
    // No role list is passed, so every role of the row is refreshed.
    emit dataChanged(idx, idx);
}
