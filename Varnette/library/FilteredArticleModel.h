#pragma once

#include "library/ArticleFilter.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

class ArticleListModel;
class StoredArticle;

// The rows the library list shows: the live list of all articles through an ArticleFilter,
// updated row by row. The searched fields of all rows are kept case-folded in one text, so a
// search over everything is one pass of a substring search; a keyword that extends the previous
// one only re-tests the rows that matched it.
class FilteredArticleModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The library controller owns the filtered list")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        SelectedRole = Qt::UserRole + 100, DisplayTitleRole, StatusBadgeRole, CanRetryRole
    };

    // Above this many separate row ranges, one change is announced as a reset: views handle a
    // reset faster than thousands of scattered removals.
    static constexpr int maxRangesPerChange = 256;

    explicit FilteredArticleModel(QObject *parent = nullptr);

    void setSource(ArticleListModel *source);
    ArticleListModel *source() const { return m_source; }
    void setFilter(const ArticleFilter &filter);
    const ArticleFilter &filter() const { return m_filter; }
    // Not owned; the set the "selected" role reads.
    void setSelection(const QSet<qint64> *selection) { m_selection = selection; }
    void selectionChanged(qint64 id);
    void selectionReset();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_visible.size()); }
    StoredArticle *articleAt(int row) const;
    QList<StoredArticle *> articles() const;
    Q_INVOKABLE QVariantList ids() const;
    int rowOfId(qint64 id) const;

    static QString displayTitle(const StoredArticle *article);
    static QString statusBadge(const StoredArticle *article);

signals:
    void countChanged();

private:
    // A row's searchable text: a stretch of m_text, or its own copy once the row has changed.
    struct Entry
    {
        qsizetype start = 0;
        qsizetype length = 0;
        QString changed;
    };

    QStringView searchableText(int sourceRow) const;
    bool matches(int sourceRow) const;
    QList<int> scanAll();
    // Makes m_text the searchable texts of all rows in row order again.
    void compactText();
    void rebuild();
    // Moves the shown rows to next (sorted source rows), announcing the difference.
    void apply(QList<int> next);
    int proxyRow(int sourceRow) const; // -1 when not shown
    int insertPosition(int sourceRow) const;

    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onRowsMoved(const QModelIndex &parent, int start, int end, const QModelIndex &dest, int row);
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void insertSourceRows(int first, int last);
    void removeSourceRows(int first, int last);

    QPointer<ArticleListModel> m_source;
    QList<QMetaObject::Connection> m_sourceConnections;
    ArticleFilter m_filter;
    QList<Entry> m_entries;  // one per source row
    QString m_text;
    bool m_textStale = false; // rows were added, removed, moved or changed since the last compaction
    QList<int> m_visible;    // shown source rows, ascending
    const QSet<qint64> *m_selection = nullptr;
};
