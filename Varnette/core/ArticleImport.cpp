#include "core/ArticleImport.h"

#include "core/LocalFetcher.h"
#include "core/Log.h"
#include "core/Store.h"
#include "platform/Clock.h"

#include <QPointer>
#include <limits>

namespace {
const QString statusOk = QStringLiteral("ok");
const QString statusFailed = QStringLiteral("failed");
} // namespace

StoredArticle *ArticleImport::findArticle(const QString &url, Store *context)
{
    return context ? context->articleByUrl(url) : nullptr;
}

std::optional<qint64> ArticleImport::nextLocalID(Store *context)
{
    if (!context || !context->isOpen())
        return std::nullopt;
    // Below a body left behind too: writing a new body over it would meet its damaged page.
    const std::optional<qint64> lowest = context->lowestIdInUse();
    if (!lowest)
        return -1;
    // Below the smallest 64-bit integer there is no free id left: give up rather than reuse one.
    if (*lowest == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return std::min<qint64>(*lowest - 1, -1);
}

QCoro::Task<> ArticleImport::fetchLocally(StoredArticle *articlePtr, Store *contextPtr)
{
    QPointer<StoredArticle> article(articlePtr);
    QPointer<Store> context(contextPtr);
    if (!article || !context)
        co_return;
    const QString url = article->url();
    Result<LocalFetcher::ParsedArticle> result = co_await LocalFetcher::fetch(url);
    // Deleted while the fetch was in flight: writing now would bring it back.
    if (!article || !article->isLive() || !context || article->store() != context)
        co_return;

    if (result) {
        const LocalFetcher::ParsedArticle &p = result.value();
        article->setTitle(p.title);
        article->setDigest(p.digest);
        article->setAccount(p.account);
        article->setCover(p.cover);
        article->setPublishTime(p.publishTime);
        article->setHtmlContent(p.html.isNull() ? QString::fromLatin1("") : p.html);
        article->setTextContent(p.text.isNull() ? QString::fromLatin1("") : p.text);
        if (article->category().isEmpty() || article->category() == StoredArticle::defaultCategory)
            article->setCategory(LocalFetcher::guessCategory(p.title, p.digest));
        article->setStatus(statusOk);
        article->setErrorMessage(QString());
    } else {
        article->setStatus(statusFailed);
        article->setErrorMessage(QStringLiteral("本地抓取失败：") + result.error());
    }
    article->setUpdatedAt(Clock::nowSeconds());
    // Best effort: a failed save keeps the changes for the next one.
    (void)context->save();
}

QCoro::Task<bool> ArticleImport::importLink(QString link, Store *contextPtr)
{
    QPointer<Store> context(contextPtr);
    if (!context)
        co_return false;
    // Steps up to the save run without suspension, so the same link cannot be created twice.
    if (findArticle(link, context))
        co_return false;
    const std::optional<qint64> id = nextLocalID(context);
    if (!id)
        co_return false;
    auto *article = new StoredArticle(*id, link);
    qCInfo(hlLogger, "本地导入: 新文章 id=%lld url=%s", static_cast<long long>(*id), qUtf8Printable(link));
    if (!context->insert(article)) {
        delete article;
        co_return false;
    }
    // Only this record counts: a change of another one held back by its own failure does not.
    (void)context->save();
    if (!context->isSaved(article)) {
        context->remove(article);
        co_return false;
    }
    co_await fetchLocally(article, context);
    co_return true;
}
