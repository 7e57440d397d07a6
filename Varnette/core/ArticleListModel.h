/*
 * Declares a list model that exposes the store's articles to views as rows of StoredArticle
 * pointers, with one role per article field starting just above Qt::UserRole. The private handlers
 * each take one article, or an article and a field, and keep m_rows in the order given by
 * before(), using insertPosition to find a row. count mirrors the row count and is signalled
 * through countChanged.
 */
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

class Store;
class StoredArticle;

// Live list of all articles, newest first (createdAt text descending), following the store
// row by row so that scroll and selection state survive updates.
class ArticleListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1, UrlRole, TitleRole, DigestRole, AccountRole, CoverRole,
        CategoryRole, StatusRole, ErrorMessageRole, CreatedAtRole, PublishTimeRole,
        ReadProgressRole, UnreadRole, ArticleRole
    };

    explicit ArticleListModel(Store *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    StoredArticle *articleAt(int row) const;
    int rowOf(const StoredArticle *article) const;

signals:
    void countChanged();

private:
    static bool before(const StoredArticle *a, const StoredArticle *b);
    static void sortRows(QList<StoredArticle *> &rows);
    void onInserted(StoredArticle *article);
    void onRemoved(StoredArticle *article);
    void onChanged(StoredArticle *article, int field);
    int insertPosition(const StoredArticle *article) const;

    // A guarded pointer, so it reads null once the store is destroyed.
    QPointer<Store> m_store;
    QList<StoredArticle *> m_rows;
};
