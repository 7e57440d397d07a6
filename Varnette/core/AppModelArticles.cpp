// The article operations: the one intake path, fetch results, lookups, marks and deletes.
#include "core/AppModel.h"

#include "core/Log.h"
#include "core/LocalFetcher.h"
#include "core/Store.h"
#include "platform/Clock.h"

#include <QPointer>
#include <QSet>
#include <limits>

namespace {
// Status texts written by fetchLocally and read by ensureContent and refetchArticle.
const QString statusOk = QStringLiteral("ok");
const QString statusFailed = QStringLiteral("failed");
} // namespace

StoredArticle *AppModel::article(qint64 id, Store *context)
{
    return context ? context->article(id) : nullptr;
}

StoredArticle *AppModel::findArticle(const QString &url, Store *context)
{
    // Exact match on the stored url; null without a store.
    return context ? context->articleByUrl(url) : nullptr;
}

std::optional<qint64> AppModel::nextLocalID(Store *context)
{
    // No id is handed out without an open store.
    if (!context || !context->isOpen())
        return std::nullopt;
    const StoredArticle *lowest = context->lowestIdArticle();
    if (!lowest)
        return -1;
    // Below the smallest 64-bit integer there is no free id left: give up rather than reuse one.
    if (lowest->id() == std::numeric_limits<qint64>::min())
        return std::nullopt;
    // Local ids count down below the lowest id in the store. Example: lowest -5 gives -6; lowest
    // 12 gives min(11, -1) = -1; a store with no article gives -1 above.
    return std::min<qint64>(lowest->id() - 1, -1);
}

QCoro::Task<> AppModel::fetchLocally(StoredArticle *articlePtr, Store *contextPtr)
{
    QPointer<StoredArticle> article(articlePtr);
    QPointer<Store> context(contextPtr);
    // QPointer lets a deletion of the article or the store during the network await be seen
    // afterwards.
    if (!article || !context)
        co_return;
    const QString url = article->url();
    Result<LocalFetcher::ParsedArticle> result = co_await LocalFetcher::fetch(url);
    // Deleted while the fetch was in flight: writing now would bring it back.
    if (!article || !article->isLive() || !context || article->store() != context)
        co_return;

    // On success every content field is overwritten from the parsed page; on failure only status
    // and error message change and the old content stays.
    if (result) {
        const LocalFetcher::ParsedArticle &p = result.value();
        article->setTitle(p.title);
        article->setDigest(p.digest);
        article->setAccount(p.account);
        article->setCover(p.cover);
        article->setPublishTime(p.publishTime);
        // A null text from the parser is stored as an empty string rather than passed on as null.
        article->setHtmlContent(p.html.isNull() ? QString::fromLatin1("") : p.html);
        article->setTextContent(p.text.isNull() ? QString::fromLatin1("") : p.text);
        // A category the user set is kept; only an empty or default one is replaced by a guess
        // from title and digest.
        if (article->category().isEmpty() || article->category() == StoredArticle::defaultCategory)
            article->setCategory(LocalFetcher::guessCategory(p.title, p.digest));
        article->setStatus(statusOk);
        article->setErrorMessage(QString());
    } else {
        article->setStatus(statusFailed);
        article->setErrorMessage(QStringLiteral("本地抓取失败：") + result.error());
    }
    // Stamped on success and on failure alike, so the tidy export's time window sees every
    // attempt, though it exports only ok articles.
    article->setUpdatedAt(Clock::nowSeconds());
    // Best effort: a failed save keeps the changes for the next one.
    (void)context->save();
}

QCoro::Task<bool> AppModel::importLink(QString link, Store *contextPtr)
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
    // The record is created unowned; when insert refuses it, it is deleted here.
    auto *article = new StoredArticle(*id, link);
    qCInfo(hlLogger, "本地导入: 新文章 id=%lld url=%s", static_cast<long long>(*id), qUtf8Printable(link));
    if (!context->insert(article)) {
        delete article;
        co_return false;
    }
    // A new record that cannot be saved is taken back out, so no unsaved import is left behind.
    if (!context->save()) {
        context->remove(article);
        co_return false;
    }
    // The fetch outcome does not change the result: a failed fetch still leaves a new record, with
    // status failed.
    co_await fetchLocally(article, context);
    co_return true;
}

QCoro::Task<> AppModel::ensureContent(qint64 id, Store *context)
{
    StoredArticle *a = article(id, context);
    if (!a)
        co_return;
    // A fetched article with a non-empty body is left alone; any other status or an empty body
    // leads to a fetch.
    if (a->status() == statusOk) {
        const std::optional<QString> html = a->htmlContent();
        if (html && !html->isEmpty())
            co_return;
    }
    co_await fetchLocally(a, context);
}

QCoro::Task<> AppModel::refetchArticle(qint64 id, Store *context)
{
    QPointer<AppModel> self(this);
    QPointer<StoredArticle> a = article(id, context);
    if (!a)
        co_return;
    co_await fetchLocally(a, context);
    // The model or the article may be gone after the fetch; both are tested before the status is
    // read.
    if (!self || !a)
        co_return;
    if (a->status() == statusOk)
        self->flash(QStringLiteral("本地抓取成功"));
    else
        self->flash(a->errorMessage().isEmpty() ? QStringLiteral("抓取失败") : a->errorMessage());
}

void AppModel::markRead(StoredArticle *a, Store *context)
{
    // Only the first read is recorded; a later call keeps the original time and saves nothing.
    if (!a || !context || a->readAt())
        return;
    a->setReadAt(Clock::now());
    (void)context->save();
}

QCoro::Task<> AppModel::setCategory(qint64 id, QString category, Store *context)
{
    StoredArticle *a = article(id, context);
    if (!a)
        co_return;
    // context is non-null here, since article() returns null without it.
    a->setCategory(category);
    (void)context->save();
    // A new name is appended to the category list so it can be offered at once.
    if (!m_categories.contains(category))
        appendCategory(category);
    flash(QStringLiteral("分类已改为「") + category + QStringLiteral("」"));
}

QCoro::Task<> AppModel::deleteArticle(StoredArticle *a, Store *context, bool quiet)
{
    // An article of another store is refused.
    if (!a || !context || a->store() != context)
        co_return;
    // Highlights are removed before the article, so one save removes both and none is left
    // orphaned.
    for (Highlight *h : context->highlights(a->id()))
        context->remove(h);
    context->remove(a);
    (void)context->save();
    if (!quiet)
        flash(QStringLiteral("已删除"));
}

void AppModel::cleanOrphanHighlights(Store *context)
{
    if (!context || !context->isOpen())
        return;
    // Ids go into a set, so the orphan test costs one pass over articles and one over highlights.
    QSet<qint64> ids;
    for (const StoredArticle *a : context->articles())
        ids.insert(a->id());
    QList<Highlight *> orphans;
    for (Highlight *h : context->highlights())
        if (!ids.contains(h->articleId()))
            orphans << h;
    if (orphans.isEmpty())
        return;
    // Orphans are removed only after the scan ends, so the list is not changed while it is
    // iterated; one save covers them all.
    for (Highlight *h : std::as_const(orphans))
        context->remove(h);
    (void)context->save();
    qCInfo(hlLogger, "孤儿划线清理: 删除 %lld 条", static_cast<long long>(orphans.size()));
}
