#pragma once

#include <QString>
#include <QStringView>

class StoredArticle;

// Which articles the library list shows: a fixed filter ("全部", "未读") or a category, then the
// keyword as typed, found case-insensitively in the title, digest or account.
class ArticleFilter
{
public:
    static inline const QString all = QStringLiteral("全部");
    static inline const QString unread = QStringLiteral("未读");
    // Between the searched fields of one article, and after it: a noncharacter, so no keyword
    // match can run from one field into the next.
    static constexpr QChar separator = QChar(0xFFFF);

    // The case-folded title, digest and account, each followed by the separator.
    static QString searchable(const StoredArticle *article);

    ArticleFilter() = default;
    ArticleFilter(const QString &filter, const QString &keyword);

    QString filter() const { return m_filter; }
    QString keyword() const { return m_keyword; }
    QString foldedKeyword() const { return m_foldedKeyword; }
    // Whether the keyword can be looked for in searchable text (it has no separator in it).
    bool searchesText() const { return !m_foldedKeyword.contains(separator); }

    bool passesFilter(const StoredArticle *article) const;
    // searchable: that article's searchable text.
    bool accepts(const StoredArticle *article, QStringView searchable) const;
    bool accepts(const StoredArticle *article) const;

    // Every article this filter accepts is also accepted by other (same filter, and this
    // keyword contains the other's): a narrowed search need only look at other's matches.
    bool narrows(const ArticleFilter &other) const;

private:
    QString m_filter = all;
    QString m_keyword;
    QString m_foldedKeyword;
};
