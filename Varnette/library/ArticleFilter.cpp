#include "library/ArticleFilter.h"

#include "core/StoredArticle.h"

ArticleFilter::Folded ArticleFilter::fold(const StoredArticle *article)
{
    return {article->title().toCaseFolded(), article->digest().toCaseFolded(), article->account().toCaseFolded()};
}

ArticleFilter::ArticleFilter(const QString &filter, const QString &keyword)
    : m_filter(filter)
    , m_keyword(keyword)
    , m_foldedKeyword(keyword.toCaseFolded())
{
}

bool ArticleFilter::accepts(const StoredArticle *article, const Folded &folded) const
{
    // The fixed filters come first, so a category named like one of them cannot be chosen.
    if (m_filter == unread) {
        if (article->readAt().has_value())
            return false;
    } else if (m_filter != all && article->category() != m_filter) {
        return false;
    }
    if (m_keyword.isEmpty())
        return true;
    return folded.title.contains(m_foldedKeyword) || folded.digest.contains(m_foldedKeyword)
        || folded.account.contains(m_foldedKeyword);
}

bool ArticleFilter::narrows(const ArticleFilter &other) const
{
    return m_filter == other.m_filter && m_foldedKeyword.contains(other.m_foldedKeyword);
}
