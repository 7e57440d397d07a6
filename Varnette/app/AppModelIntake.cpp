// The clipboard and share-queue intake of AppModel.
#include "app/AppModel.h"

#include "core/Log.h"
#include "core/ShareInboxQueue.h"
#include "core/Store.h"
#include "platform/Pasteboard.h"
#include "platform/WebLinks.h"

#include <QFile>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// File work of the drain leaves the GUI thread: a queue folder may sit on a slow disk.
// GCC 12 destroys a lambda temporary inside a co_await expression twice, so every future is
// made in a statement of its own.
QCoro::Task<QList<ShareInboxQueue::ReadyItem>> readyItemsOffThread(ShareInboxQueue queue)
{
    QFuture<QList<ShareInboxQueue::ReadyItem>> listed = QtConcurrent::run([queue] { return queue.readyItems(); });
    co_return co_await listed;
}

QCoro::Task<bool> quarantineOffThread(ShareInboxQueue queue, QString fileURL)
{
    QFuture<Result<void>> moved = QtConcurrent::run([queue, fileURL] { return queue.quarantine(fileURL); });
    const Result<void> result = co_await moved;
    co_return result.ok();
}

QCoro::Task<bool> removeOffThread(QString fileURL)
{
    QFuture<bool> removed = QtConcurrent::run([fileURL] { return QFile::remove(fileURL); });
    co_return co_await removed;
}

} // namespace

QStringList AppModel::extractLinks(const QString &text)
{
    return WebLinks::extract(text);
}

QCoro::Task<> AppModel::importFromClipboard(QString text, Store *context)
{
    const QPointer<AppModel> self(this);
    const QPointer<Store> store(context);
    setPasteDetected(false);
    if (text == m_lastImportedClipboard)
        co_return;
    const QStringList links = extractLinks(text);
    if (links.isEmpty())
        co_return;
    // Before the first await, so that the same text arriving meanwhile is turned away.
    setLastImportedClipboard(text);
    const quint64 action = beginAction(store);

    qint64 created = 0;
    for (const QString &link : links) {
        if (!store)
            break;
        const bool isNew = co_await importLink(link, store);
        if (!self)
            co_return;
        if (isNew)
            ++created;
    }
    flashSuccess(action, QStringLiteral("剪贴板导入：新增 %1 篇（本地抓取）").arg(created));
}

QCoro::Task<> AppModel::checkClipboard()
{
    if (m_pasteDetected)
        co_return;
    // A failed detection changes nothing.
    if (const std::optional<bool> detected = Pasteboard::general().hasProbableWebLink())
        setPasteDetected(*detected);
}

QCoro::Task<> AppModel::drainShareInbox(Store *context)
{
    const QPointer<AppModel> self(this);
    const QPointer<Store> store(context);
    if (!store)
        co_return;
    const std::optional<ShareInboxQueue> made = ShareInboxQueue::make();
    if (!made) {
        qCInfo(hlLogger).noquote() << QStringLiteral("分享收件箱: App Group 容器不可用，跳过 drain");
        co_return;
    }
    const ShareInboxQueue queue = *made;
    const quint64 action = beginAction(store);
    const QList<ShareInboxQueue::ReadyItem> items = co_await readyItemsOffThread(queue);
    // Gone mid-run (shutting down): every file not handled yet stays in "Ready".
    if (!self || !store || items.isEmpty())
        co_return;

    using Kind = ShareInboxQueue::ReadyItem::Kind;
    QSet<QString> seen;
    qint64 imported = 0;
    qint64 quarantined = 0;
    qint64 kept = 0;
    for (const ShareInboxQueue::ReadyItem &item : items) {
        std::optional<QString> link;
        if (item.kind == Kind::Entry)
            link = ShareInboxQueue::normalizedArticleURL(item.entry->url);

        if (item.kind == Kind::Unreadable) {
            ++kept;
        } else if (!link) {
            const bool moved = co_await quarantineOffThread(queue, item.fileURL);
            if (moved)
                ++quarantined;
            else
                ++kept;
        } else if (seen.contains(*link)) {
            // The first file of this link stays responsible for it; a failed delete is harmless.
            co_await removeOffThread(item.fileURL);
        } else {
            seen.insert(*link);
            if (StoredArticle *found = findArticle(*link, store)) {
                // Stored already, maybe only in this context: the file goes once it is on disk.
                (void)store->save();
                if (!store->isSaved(found)) {
                    ++kept;
                } else {
                    const bool removed = co_await removeOffThread(item.fileURL);
                    if (!removed)
                        ++kept;
                }
            } else {
                const bool created = co_await importLink(*link, store);
                if (!self || !store)
                    co_return;
                if (!created) {
                    ++kept;
                } else {
                    ++imported;
                    const bool removed = co_await removeOffThread(item.fileURL);
                    if (!removed)
                        ++kept;
                }
            }
        }
        if (!self || !store)
            co_return;
    }

    qCInfo(hlLogger).noquote()
        << QStringLiteral("分享收件箱 drain: 导入 %1，隔离 %2，保留 %3").arg(imported).arg(quarantined).arg(kept);
    QStringList parts;
    if (imported > 0)
        parts << QStringLiteral("分享收件箱：新增 %1 篇（本地抓取）").arg(imported);
    if (quarantined > 0)
        parts << QStringLiteral("%1 条无效已隔离").arg(quarantined);
    if (kept > 0)
        parts << QStringLiteral("%1 条待重试").arg(kept);
    // Files kept for a retry are the failure told in the message itself.
    if (kept > 0)
        flash(parts.join(QStringLiteral("，")));
    else if (!parts.isEmpty())
        flashSuccess(action, parts.join(QStringLiteral("，")));
}
