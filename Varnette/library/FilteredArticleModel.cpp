/*
 * Presents the source article list's rows that pass an ArticleFilter as a flat list of ascending
 * source row numbers in m_visible. The list is kept current from the source's insert, remove,
 * move, change and reset signals instead of being rebuilt each time. Each source row has an Entry
 * that locates its searchable text either inside the shared m_text or in its own copy. Edits only
 * add copies and set m_textStale, and compactText folds them back before a full keyword scan needs
 * m_text in row order. setFilter chooses between re-testing the shown rows and a full scan, and
 * apply turns the old and new row lists into range removals and insertions, or into one reset.
 */
#include "library/FilteredArticleModel.h"

#include "core/ArticleListModel.h"
#include "core/StoredArticle.h"

#include <algorithm>

FilteredArticleModel::FilteredArticleModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// Disconnects the previous source by its stored handles, wires the new one and always rebuilds, so
// a null source leaves an empty model.
void FilteredArticleModel::setSource(ArticleListModel *source)
{
    // Skips only a true no-op: the same source, with connections present exactly when it is
    // non-null. While a source is being destroyed, m_source already reads null but the handles
    // remain, so setSource(nullptr) from the destroyed handler still gets past this test and
    // clears them.
    if (m_source == source && !m_sourceConnections.isEmpty() == bool(source))
        return;
    // By handle: a source being destroyed already reads as null through the QPointer.
    for (const QMetaObject::Connection &c : std::as_const(m_sourceConnections))
        disconnect(c);
    m_sourceConnections.clear();
    m_source = source;
    if (source) {
        m_sourceConnections = {
            connect(source, &QAbstractItemModel::rowsInserted, this, &FilteredArticleModel::onRowsInserted),
            connect(source, &QAbstractItemModel::rowsRemoved, this, &FilteredArticleModel::onRowsRemoved),
            connect(source, &QAbstractItemModel::rowsMoved, this, &FilteredArticleModel::onRowsMoved),
            connect(source, &QAbstractItemModel::dataChanged, this, &FilteredArticleModel::onDataChanged),
            connect(source, &QAbstractItemModel::modelReset, this, &FilteredArticleModel::rebuild),
            connect(source, &QObject::destroyed, this, [this] { setSource(nullptr); }),
        };
    }
    rebuild();
}

void FilteredArticleModel::rebuild()
{
    // Rebuilds everything under one model reset. Each row's searchable text is concatenated into a
    // fresh m_text, and the visible rows are recomputed with a full scan.
    const int before = count();
    beginResetModel();
    m_entries.clear();
    m_visible.clear();
    m_text.clear();
    // The fresh text is in row order and has no per-row copies, so no compaction is owed.
    m_textStale = false;
    if (m_source) {
        const int n = m_source->rowCount();
        m_entries.reserve(n);
        for (int row = 0; row < n; ++row) {
            const QString text = ArticleFilter::searchable(m_source->articleAt(row));
            // Records where this row's text starts and how long it is; the null changed string
            // marks the text as living in m_text. For texts "ab" and "cde" the entries are {0,2}
            // and {2,3} over "abcde".
            m_entries.append({m_text.size(), text.size(), {}});
            m_text += text;
        }
        m_visible = scanAll();
    }
    endResetModel();
    // countChanged is announced only when the number of shown rows differs, after the reset has
    // ended.
    if (count() != before)
        emit countChanged();
}

QStringView FilteredArticleModel::searchableText(int sourceRow) const
{
    // sourceRow must be within m_entries, which has one entry per source row.
    const Entry &e = m_entries.at(sourceRow);
    return e.changed.isNull() ? QStringView(m_text).mid(e.start, e.length) : QStringView(e.changed);
}

bool FilteredArticleModel::matches(int sourceRow) const
{
    // A missing source or article counts as no match.
    const StoredArticle *a = m_source ? m_source->articleAt(sourceRow) : nullptr;
    return a && m_filter.accepts(a, searchableText(sourceRow));
}

void FilteredArticleModel::compactText()
{
    // Does nothing unless a row was inserted, removed or edited since the last rebuild or
    // compaction.
    if (!m_textStale)
        return;
    qsizetype total = 0;
    for (int row = 0; row < m_entries.size(); ++row)
        total += searchableText(row).size();
    // The new text is built into a separate string because the views returned by searchableText
    // point into the old m_text. That string must stay alive until every piece has been copied,
    // and only then is it replaced.
    QString text;
    text.reserve(total);
    for (int row = 0; row < m_entries.size(); ++row) {
        const QStringView piece = searchableText(row);
        const qsizetype start = text.size();
        text += piece;
        // Each entry now points into the new text and drops its own copy.
        m_entries[row] = {start, piece.size(), {}};
    }
    m_text = std::move(text);
    m_textStale = false;
}

QList<int> FilteredArticleModel::scanAll()
{
    // Returns the source rows accepted by the current filter, in ascending order.
    QList<int> rows;
    if (!m_source)
        return rows;
    const QString keyword = m_filter.foldedKeyword();
    // Without a keyword, or with a filter that does not search text, each row is tested on its
    // own.
    if (keyword.isEmpty() || !m_filter.searchesText()) {
        for (int row = 0; row < m_entries.size(); ++row)
            if (matches(row))
                rows.append(row);
        return rows;
    }
    // One pass over all rows' text; each hit names its row, the rest of which is skipped.
    compactText();
    // After compaction every row's text sits in m_text in row order, which the binary search below
    // relies on.
    const QStringView text(m_text);
    qsizetype pos = 0;
    while ((pos = text.indexOf(keyword, pos)) >= 0) {
        // The row holding a hit is the last entry whose start is at or before pos. upper_bound
        // finds the first start beyond pos, and the row is the one before it. With starts 0 and 2
        // and a hit at 3, upper_bound returns the end, so the row is 1.
        const auto after = std::upper_bound(m_entries.cbegin(), m_entries.cend(), pos,
                                            [](qsizetype p, const Entry &e) { return p < e.start; });
        const int row = int(after - m_entries.cbegin()) - 1;
        // The text has already matched, so only the filter's other conditions are checked.
        if (m_filter.passesFilter(m_source->articleAt(row)))
            rows.append(row);
        // Resuming at the end of the row skips its other hits, so each row is appended at most
        // once and in ascending order.
        pos = m_entries.at(row).start + m_entries.at(row).length;
    }
    return rows;
}

void FilteredArticleModel::setFilter(const ArticleFilter &filter)
{
    // The old filter is kept so the new one can be compared with it.
    const ArticleFilter previous = m_filter;
    m_filter = filter;
    // Without a source the filter is only stored, for the next rebuild to use.
    if (!m_source)
        return;
    QList<int> next;
    // Re-testing the shown rows in their order keeps the result ascending.
    if (filter.narrows(previous)) {
        // Only the rows shown now can still match.
        next.reserve(m_visible.size());
        for (int row : std::as_const(m_visible))
            if (matches(row))
                next.append(row);
    } else {
        // A widened or different filter may accept rows that are hidden now, so every row is
        // scanned.
        next = scanAll();
    }
    apply(std::move(next));
}

void FilteredArticleModel::apply(QList<int> next)
{
    const int before = count();
    // Ranges of shown rows to remove (positions in m_visible) and of new rows to insert.
    QList<std::pair<int, int>> removals;
    int insertRuns = 0;
    {
        // Walks both ascending lists together, collecting ranges of m_visible positions to remove
        // and counting runs of new rows. For visible [1,3,4,7] and next [1,2,7,9], the walk keeps
        // 1, opens a run for 2, removes positions 1 and 2 as one range, keeps 7 and opens a second
        // run for 9.
        int i = 0, j = 0;
        bool inInsertRun = false;
        while (i < m_visible.size() || j < next.size()) {
            if (i < m_visible.size() && j < next.size() && m_visible.at(i) == next.at(j)) {
                ++i;
                ++j;
                // A kept row ends the current insert run, so new rows on either side of it count
                // as two runs.
                inInsertRun = false;
            } else if (j >= next.size() || (i < m_visible.size() && m_visible.at(i) < next.at(j))) {
                // A removal extends the last range when it directly follows it in m_visible.
                if (!removals.isEmpty() && removals.last().second == i - 1)
                    removals.last().second = i;
                else
                    removals.append({i, i});
                ++i;
            } else {
                if (!inInsertRun)
                    ++insertRuns;
                inInsertRun = true;
                ++j;
            }
        }
    }
    // When the lists are identical, nothing is announced and the count is unchanged.
    if (removals.isEmpty() && insertRuns == 0)
        return;
    if (removals.size() + insertRuns > maxRangesPerChange) {
        beginResetModel();
        m_visible = std::move(next);
        endResetModel();
    } else {
        // Ranges are removed from last to first, so the positions of earlier ranges stay valid.
        for (auto it = removals.crbegin(); it != removals.crend(); ++it) {
            beginRemoveRows({}, it->first, it->second);
            m_visible.remove(it->first, it->second - it->first + 1);
            endRemoveRows();
        }
        // m_visible is now a subsequence of next: insert the missing runs in order.
        int pos = 0;
        // Walks next and inserts each stretch missing from m_visible as one range before the next
        // kept row. In the example, m_visible is [1,7] here, so 2 goes in at position 1 and 9 at
        // position 3.
        for (int j = 0; j < next.size();) {
            if (pos < m_visible.size() && m_visible.at(pos) == next.at(j)) {
                ++pos;
                ++j;
                continue;
            }
            int end = j;
            while (end < next.size() && !(pos < m_visible.size() && m_visible.at(pos) == next.at(end)))
                ++end;
            beginInsertRows({}, pos, pos + (end - j) - 1);
            // The placeholder zeros are overwritten before endInsertRows, so views reading the new
            // rows see the real source rows.
            m_visible.insert(pos, end - j, 0);
            std::copy(next.cbegin() + j, next.cbegin() + end, m_visible.begin() + pos);
            endInsertRows();
            pos += end - j;
            j = end;
        }
    }
    if (count() != before)
        emit countChanged();
}

int FilteredArticleModel::insertPosition(int sourceRow) const
{
    // Returns the position of sourceRow in m_visible, or the position where it would go to keep
    // the list ascending.
    return int(std::lower_bound(m_visible.cbegin(), m_visible.cend(), sourceRow) - m_visible.cbegin());
}

int FilteredArticleModel::proxyRow(int sourceRow) const
{
    const int pos = insertPosition(sourceRow);
    return pos < m_visible.size() && m_visible.at(pos) == sourceRow ? pos : -1;
}

void FilteredArticleModel::insertSourceRows(int first, int last)
{
    const int n = last - first + 1;
    // New rows get their own copy of their text; m_text is not touched until the next compaction.
    for (int row = first; row <= last; ++row)
        m_entries.insert(row, {0, 0, ArticleFilter::searchable(m_source->articleAt(row))});
    m_textStale = true;
    // Shown rows at or after first move down by n before the new rows are tested, so
    // insertPosition compares against the new numbering. For visible [2,5,8] and rows 4..5
    // inserted, the list becomes [2,7,10], and a matching row 4 goes in at position 1.
    const int from = insertPosition(first);
    for (int i = from; i < m_visible.size(); ++i)
        m_visible[i] += n;
    // Each matching new row is announced as its own single-row insert.
    for (int row = first; row <= last; ++row) {
        if (!matches(row))
            continue;
        const int pos = insertPosition(row);
        beginInsertRows({}, pos, pos);
        m_visible.insert(pos, row);
        endInsertRows();
    }
}

void FilteredArticleModel::removeSourceRows(int first, int last)
{
    const int n = last - first + 1;
    // All shown rows in [first,last] lie between these two positions and are removed as one range.
    // For visible [2,4,5,9] and rows 3..5 removed, from is 1 and to is 3, which leaves [2,9]; the
    // shift below then makes it [2,6].
    const int from = insertPosition(first);
    const int to = insertPosition(last + 1);
    if (to > from) {
        beginRemoveRows({}, from, to - 1);
        m_visible.remove(from, to - from);
        endRemoveRows();
    }
    for (int i = from; i < m_visible.size(); ++i)
        m_visible[i] -= n;
    m_entries.remove(first, n);
    m_textStale = true;
}

void FilteredArticleModel::onRowsInserted(const QModelIndex &parent, int first, int last)
{
    // Rows under a parent are ignored because the list is flat.
    if (parent.isValid())
        return;
    // One countChanged is emitted per source change, however many rows come in or go out.
    const int before = count();
    insertSourceRows(first, last);
    if (count() != before)
        emit countChanged();
}

void FilteredArticleModel::onRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int before = count();
    removeSourceRows(first, last);
    if (count() != before)
        emit countChanged();
}

void FilteredArticleModel::onRowsMoved(const QModelIndex &parent, int start, int end, const QModelIndex &, int row)
{
    if (parent.isValid())
        return;
    // A new creation time: the row leaves its place and comes back at the new one.
    const int before = count();
    const int n = end - start + 1;
    // row is the destination in the numbering before the move. When it lies after the moved block,
    // removing the block lowers it by n, so moving rows 2..3 to 6 reinserts them as rows 4..5.
    const int to = row > end ? row - n : row;
    // The move is handled as a removal followed by an insertion, so the rows are re-tested against
    // the filter at their new place.
    removeSourceRows(start, end);
    insertSourceRows(to, to + n - 1);
    if (count() != before)
        emit countChanged();
}

void FilteredArticleModel::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    const int before = count();
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        // Rows outside the known entries are skipped.
        if (row < 0 || row >= m_entries.size())
            continue;
        // The row's text is re-derived into its own copy; m_text keeps the old text until
        // compaction.
        m_entries[row].changed = ArticleFilter::searchable(m_source->articleAt(row));
        m_textStale = true;
        const int shownAt = proxyRow(row);
        const bool match = matches(row);
        // There are four outcomes. A row still shown and matching is reported as changed, a shown
        // row that now fails is removed, and a hidden row that now matches is inserted at its
        // sorted place. Otherwise nothing is announced.
        if (shownAt >= 0 && match) {
            emit dataChanged(index(shownAt), index(shownAt));
        } else if (shownAt >= 0) {
            beginRemoveRows({}, shownAt, shownAt);
            m_visible.removeAt(shownAt);
            endRemoveRows();
        } else if (match) {
            const int pos = insertPosition(row);
            beginInsertRows({}, pos, pos);
            m_visible.insert(pos, row);
            endInsertRows();
        }
    }
    if (count() != before)
        emit countChanged();
}

int FilteredArticleModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

StoredArticle *FilteredArticleModel::articleAt(int row) const
{
    // Returns null without a source or for a row outside the shown list.
    if (!m_source || row < 0 || row >= m_visible.size())
        return nullptr;
    return m_source->articleAt(m_visible.at(row));
}

QList<StoredArticle *> FilteredArticleModel::articles() const
{
    QList<StoredArticle *> out;
    out.reserve(m_visible.size());
    for (int row = 0; row < m_visible.size(); ++row)
        out.append(articleAt(row));
    return out;
}

QVariantList FilteredArticleModel::ids() const
{
    // The ids come out in displayed order.
    QVariantList out;
    out.reserve(m_visible.size());
    for (int row = 0; row < m_visible.size(); ++row)
        out.append(articleAt(row)->id());
    return out;
}

int FilteredArticleModel::rowOfId(qint64 id) const
{
    // Searches the shown rows one by one and returns -1 when the id is not shown.
    for (int row = 0; row < m_visible.size(); ++row)
        if (articleAt(row)->id() == id)
            return row;
    return -1;
}

QString FilteredArticleModel::displayTitle(const StoredArticle *article)
{
    // An empty title shows a fixed placeholder text instead.
    return article->title().isEmpty() ? QStringLiteral("（正文抓取中…）") : article->title();
}

QString FilteredArticleModel::statusBadge(const StoredArticle *article)
{
    if (article->status() == QLatin1String("ok"))
        return {};
    // "ok" shows no badge, "pending" shows one label, and any other status shows another.
    return article->status() == QLatin1String("pending") ? QStringLiteral("抓取中") : QStringLiteral("失败");
}

QVariant FilteredArticleModel::data(const QModelIndex &index, int role) const
{
    const StoredArticle *a = articleAt(index.row());
    if (!a || index.parent().isValid())
        return {};
    // The four roles of this model are computed here; every other role is answered by the source
    // at the mapped source row.
    switch (role) {
    // Reads false while no selection set is attached.
    case SelectedRole: return m_selection && m_selection->contains(a->id());
    case DisplayTitleRole: return displayTitle(a);
    case StatusBadgeRole: return statusBadge(a);
    case CanRetryRole: return a->status() != QLatin1String("ok");
    default: return m_source->data(m_source->index(m_visible.at(index.row())), role);
    }
}

QHash<int, QByteArray> FilteredArticleModel::roleNames() const
{
    // Fixed, whether or not a source is set yet: views read the names once.
    QHash<int, QByteArray> names = {
        {ArticleListModel::IdRole, "articleId"}, {ArticleListModel::UrlRole, "url"},
        {ArticleListModel::TitleRole, "title"}, {ArticleListModel::DigestRole, "digest"},
        {ArticleListModel::AccountRole, "account"}, {ArticleListModel::CategoryRole, "category"},
        {ArticleListModel::StatusRole, "status"}, {ArticleListModel::CreatedAtRole, "createdAt"},
        {ArticleListModel::UnreadRole, "unread"}};
    names.insert(SelectedRole, "selected");
    names.insert(DisplayTitleRole, "displayTitle");
    names.insert(StatusBadgeRole, "statusBadge");
    names.insert(CanRetryRole, "canRetry");
    return names;
}

void FilteredArticleModel::selectionChanged(qint64 id)
{
    // Only a shown row needs repainting, and only its selected role changes.
    const int row = rowOfId(id);
    if (row >= 0)
        emit dataChanged(index(row), index(row), {SelectedRole});
}

void FilteredArticleModel::selectionReset()
{
    // Nothing is repainted when no rows are shown.
    if (!m_visible.isEmpty())
        emit dataChanged(index(0), index(int(m_visible.size()) - 1), {SelectedRole});
}
