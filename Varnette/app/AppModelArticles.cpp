// The article operations: the one intake path, fetch results, lookups, marks and deletes.
#include "app/AppModel.h"

#include "core/ArticleImport.h"
#include "core/Log.h"
#include "core/Store.h"
#include "platform/Clock.h"

#include <QPointer>
#include <QSet>

namespace {
// Status text that marks a finished fetch; ensureContent and refetchArticle compare each article's
// status() against it.
const QString statusOk = QStringLiteral("ok");
} // namespace

// Null whenever no store is given, so callers need to test only the returned pointer.
StoredArticle *AppModel::article(qint64 id, Store *context)
{
    return context ? context->article(id) : nullptr;
}

// These four forward to ArticleImport unchanged; the model adds no checks of its own to lookup, id
// choice, fetch or import.
StoredArticle *AppModel::findArticle(const QString &url, Store *context)
{
    return ArticleImport::findArticle(url, context);
}

std::optional<qint64> AppModel::nextLocalID(Store *context)
{
    return ArticleImport::nextLocalID(context);
}

QCoro::Task<> AppModel::fetchLocally(StoredArticle *article, Store *context)
{
    return ArticleImport::fetchLocally(article, context);
}

QCoro::Task<bool> AppModel::importLink(QString link, Store *context)
{
    return ArticleImport::importLink(std::move(link), context);
}

QCoro::Task<> AppModel::ensureContent(qint64 id, Store *context)
{
    StoredArticle *a = article(id, context);
    if (!a)
        co_return;
    // Only an ok article can be skipped: any other status, such as failed, always leads to a new
    // fetch.
    if (a->status() == statusOk) {
        const std::optional<QString> html = a->htmlContent();
        // A body that cannot be read is damaged, not missing: a fetch would replace a good article.
        if ((html && !html->isEmpty()) || a->bodyUnreadable())
            co_return;
    }
    co_await fetchLocally(a, context);
}

QCoro::Task<> AppModel::refetchArticle(qint64 id, Store *context)
{
    // Both the model and the article can be destroyed while the fetch is awaited, so both are held
    // by QPointer and tested again after it.
    QPointer<AppModel> self(this);
    QPointer<StoredArticle> a = article(id, context);
    if (!a)
        co_return;
    // The action number is taken before the fetch starts and handed to flashSuccess once it ends.
    const quint64 action = beginAction(context);
    co_await fetchLocally(a, context);
    if (!self || !a)
        co_return;
    // fetchLocally reports nothing itself, so the outcome is read back from the article's status;
    // a failure without a message falls back to a generic text.
    if (a->status() == statusOk)
        self->flashSuccess(action, QStringLiteral("本地抓取成功"));
    else
        self->flash(a->errorMessage().isEmpty() ? QStringLiteral("抓取失败") : a->errorMessage());
}

void AppModel::markRead(StoredArticle *a, Store *context)
{
    // Only the first read is recorded: an article with readAt already set keeps its time and
    // nothing is saved.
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
    const quint64 action = beginAction(context);
    a->setCategory(category);
    // A failed save has said so; the change stays pending and shows.
    (void)context->save();
    // A name not seen before is appended to the category list, so it can be chosen at once.
    if (!m_categories.contains(category))
        appendCategory(category);
    flashSuccess(action, QStringLiteral("分类已改为「") + category + QStringLiteral("」"));
}

QCoro::Task<bool> AppModel::deleteArticle(StoredArticle *a, Store *context, bool quiet)
{
    // An article of another store is refused, so a record is never removed from a store that does
    // not hold it.
    if (!a || !context || a->store() != context)
        co_return false;
    const quint64 action = beginAction(context);
    // Its highlights are removed first, under the same save, so none is left pointing at a removed
    // id.
    for (Highlight *h : context->highlights(a->id()))
        context->remove(h);
    context->remove(a);
    // Other changes held back by their own failure do not make this deletion fail.
    (void)context->save();
    // The result reflects only this record's state after the save, not whether the save as a whole
    // succeeded.
    const bool saved = context->isSaved(a);
    if (!quiet)
        flashSuccess(action, QStringLiteral("已删除"));
    co_return saved;
}

void AppModel::cleanOrphanHighlights(Store *context)
{
    if (!context || !context->isOpen())
        return;
    // Ids go into a set first, so each highlight is checked in constant time: one pass over
    // articles, one over highlights.
    QSet<qint64> ids;
    for (const StoredArticle *a : context->articles())
        ids.insert(a->id());
    QList<Highlight *> orphans;
    for (Highlight *h : context->highlights())
        if (!ids.contains(h->articleId()))
            orphans << h;
    if (orphans.isEmpty())
        return;
    // Removal waits until the scan is over, so the highlight list is not changed while it is
    // iterated; one save then covers every removal.
    for (Highlight *h : std::as_const(orphans))
        context->remove(h);
    (void)context->save();
    qCInfo(hlLogger, "孤儿划线清理: 删除 %lld 条", static_cast<long long>(orphans.size()));
}
