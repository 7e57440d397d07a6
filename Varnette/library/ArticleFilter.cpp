/*
 * Decides whether a stored article is listed: first the fixed filter or category, then a
 * case-folded keyword found in the title, digest or account. One match path searches prebuilt
 * searchable text; the other folds the fields on each call. narrows tells a caller when the new
 * filter's matches can only be a subset of an older filter's matches.
 */
#include "library/ArticleFilter.h"

#include "core/StoredArticle.h"

QString ArticleFilter::searchable(const StoredArticle *article)
{
    QString text = article->title().toCaseFolded();
    text += separator;
    text += article->digest().toCaseFolded();
    text += separator;
    text += article->account().toCaseFolded();
    text += separator;
    return text;
}

ArticleFilter::ArticleFilter(const QString &filter, const QString &keyword)
    : m_filter(filter)
    , m_keyword(keyword)
    , m_foldedKeyword(keyword.toCaseFolded())
{
}

bool ArticleFilter::passesFilter(const StoredArticle *article) const
{
    // The fixed filters come first, so a category named like one of them cannot be chosen.
    if (m_filter == unread)
        return !article->readAt().has_value();
    return m_filter == all || article->category() == m_filter;
}

bool ArticleFilter::accepts(const StoredArticle *article, QStringView searchable) const
{
    if (!passesFilter(article))
        return false;
    if (m_keyword.isEmpty())
        return true;
    // A keyword holding the separator could match across field borders in the joined text, so the
    // per-field check is used instead.
    if (!searchesText())
        return accepts(article);
    return searchable.contains(m_foldedKeyword);
}

bool ArticleFilter::accepts(const StoredArticle *article) const
{
    if (!passesFilter(article))
        return false;
    if (m_keyword.isEmpty())
        return true;
    // Each field is searched on its own, so no match spans two fields.
    return article->title().toCaseFolded().contains(m_foldedKeyword)
        || article->digest().toCaseFolded().contains(m_foldedKeyword)
        || article->account().toCaseFolded().contains(m_foldedKeyword);
}

bool ArticleFilter::narrows(const ArticleFilter &other) const
{
    // Example: keyword "rust" narrows "ru" under the same filter; an empty other keyword is
    // contained in every keyword, so any keyword narrows it.
    return m_filter == other.m_filter && m_foldedKeyword.contains(other.m_foldedKeyword);
}
