#pragma once

#include "core/Result.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <qcoro/qcorotask.h>

// The page fetch failure; its description is the user-visible text.
struct LocalFetchError
{
    enum Kind { Http, BadURL, NotArticle, Blocked };
    Kind kind = NotArticle;
    qint64 status = 0; // Http only

    static LocalFetchError http(qint64 status) { return {Http, status}; }
    static LocalFetchError badURL() { return {BadURL, 0}; }
    static LocalFetchError notArticle() { return {NotArticle, 0}; }
    static LocalFetchError blocked() { return {Blocked, 0}; }
    QString errorDescription() const;
};

namespace LocalFetcher {

// The fields of one extracted article page.
struct ParsedArticle
{
    QString title;
    QString digest;
    QString account;
    QString cover;
    QString publishTime;
    QString html;
    QString text;
};

// The public-account article host ("mp.weixin.qq.com" unless changed): Referer, extraction base
// URL and the share queue's host test.
QString articleHost();
void setArticleHost(const QString &host);

// Downloads and extracts one article. On failure the error is the user-visible description.
QCoro::Task<Result<ParsedArticle>> fetch(QString link);

// Replaces fetch() for tests that drive the article operations without a web engine.
using FetchFunction = std::function<QCoro::Task<Result<ParsedArticle>>(QString)>;
void setFetchOverride(FetchFunction fn);

QString guessCategory(const QString &title, const QString &digest);

} // namespace LocalFetcher
