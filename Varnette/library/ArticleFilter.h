#pragma once

#include <QString>

class StoredArticle;

// Which articles the library list shows: a fixed filter ("全部", "未读") or a category, then the
// keyword as typed, found case-insensitively in the title, digest or account.
class ArticleFilter
{
public:
    static inline const QString all = QStringLiteral("全部");
    static inline const QString unread = QStringLiteral("未读");

    // Case-folded copies of the searched fields, made once per row and kept.
    struct Folded
    {
        QString title;
        QString digest;
        QString account;
    };
    static Folded fold(const StoredArticle *article);

    ArticleFilter() = default;
    ArticleFilter(const QString &filter, const QString &keyword);

    QString filter() const { return m_filter; }
    QString keyword() const { return m_keyword; }

    bool accepts(const StoredArticle *article, const Folded &folded) const;
    bool accepts(const StoredArticle *article) const { return accepts(article, fold(article)); }

    // Every article this filter accepts is also accepted by other (same filter, and this
    // keyword contains the other's): a narrowed search need only look at other's matches.
    bool narrows(const ArticleFilter &other) const;

private:
    QString m_filter = all;
    QString m_keyword;
    QString m_foldedKeyword;
};
