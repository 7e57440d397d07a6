/*
 * Pulls one box's items page by page with the v4 protocol. Each payload is decrypted with the
 * box's key into a link, stored as an article, and the box's cursor in settings is advanced. An
 * item is taken only once its article is saved, and the cursor moves to its seq right after. A
 * failure therefore stops the round at that item, and the next round starts there. RoundCounters
 * accumulates new and duplicate articles across pages, and failed and succeeded turn it into the
 * round's outcome. refusal maps every non-page answer to a failed outcome.
 */
#include "inbox/CloudKitInbox.h"

#include "core/ArticleImport.h"
#include "core/Store.h"
#include "platform/SettingsStore.h"
#include "platform/StandardOutput.h"

#include <QPointer>

using namespace CloudKitInbox;

namespace {

struct RoundCounters
{
    int newCount = 0;
    int duplicateCount = 0;
    bool taken = false;
};

SyncRoundOutcome failed(const RoundCounters &c, const QString &errorText, bool serviceTooOld = false)
{
    SyncRoundOutcome outcome;
    outcome.errorText = errorText;
    outcome.serviceTooOld = serviceTooOld;
    outcome.newCount = c.newCount;
    outcome.duplicateCount = c.duplicateCount;
    return outcome;
}

SyncRoundOutcome succeeded(const RoundCounters &c, bool moreRemaining)
{
    SyncRoundOutcome outcome;
    outcome.ok = true;
    outcome.newCount = c.newCount;
    outcome.duplicateCount = c.duplicateCount;
    outcome.moreRemaining = moreRemaining;
    // isEmpty means no item beyond the cursor was taken on any page of this round. syncInbox
    // relies on it to unregister retired keys.
    outcome.isEmpty = !c.taken;
    return outcome;
}

// The outcome of an answer that is no page; none for a page.
std::optional<SyncRoundOutcome> refusal(const PullAnswer &answer, const RoundCounters &c)
{
    switch (answer.kind) {
    case PullAnswer::Kind::NotSent:
    case PullAnswer::Kind::Transport:
        StandardOutput::printLine(QStringLiteral("[inbox] v4 领取网络失败 code=%1").arg(answer.code));
        return failed(c, QStringLiteral("网络连接失败，稍后自动重试"));
    case PullAnswer::Kind::UnexpectedStatus:
        StandardOutput::printLine(QStringLiteral("[inbox] v4 领取响应异常 HTTP %1").arg(answer.code));
        return failed(c, QStringLiteral("云端服务响应异常（HTTP %1），稍后自动重试").arg(answer.code));
    case PullAnswer::Kind::ServiceTooOld:
        StandardOutput::printLine(
            QStringLiteral("[inbox] 服务端尚未升级 v4（bindingVersion=%1），暂不可同步").arg(answer.code));
        return failed(c, QStringLiteral("云端服务升级中，暂不可同步，请稍后再试"), true);
    case PullAnswer::Kind::ContractBreach:
        StandardOutput::printLine(QStringLiteral("[inbox] v4 响应版本为 4 但结构异常，暂不处理"));
        return failed(c, QStringLiteral("云端服务响应异常（结构不符 v4 契约），稍后自动重试"));
    case PullAnswer::Kind::Page:
        break;
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<SyncRoundOutcome> CloudKitInbox::syncTagV4(QString key, QUrl baseURL, Store *context)
{
    const QPointer<Store> store(context);
    const QString boxTag = tag(key);
    const QString boxCursorKey = Key::cursorPrefix + boxTag;
    // The cursor is the highest seq already taken, and 0 for a box never pulled, so the first
    // request asks for everything after 0.
    qint64 cursor = defaults().integer(boxCursorKey).value_or(0);
    RoundCounters counters;

    for (int pages = 0;; ++pages) {
        const PullAnswer answer = co_await requestPage(baseURL, boxTag, cursor);
        if (const std::optional<SyncRoundOutcome> outcome = refusal(answer, counters))
            co_return *outcome;

        for (const SyncItemDTO &item : answer.page.items) {
            // Items at or below the cursor were taken before, for example on a page served again.
            // They are skipped without being counted.
            if (item.seq <= cursor)
                continue;
            const std::optional<QString> link = item.payload ? decryptItem(*item.payload, key) : std::nullopt;
            if (!link) {
                StandardOutput::printLine(
                    QStringLiteral("[inbox] v4 条目解密失败 seq=%1，同步停在该条，下轮重试").arg(item.seq));
                co_return failed(counters, QStringLiteral("有 1 条转发解密失败，同步已暂停（下轮自动重试）"));
            }

            bool stored = false;
            bool isNew = false;
            // With the store gone, stored stays false, so the round fails without moving the
            // cursor.
            if (store) {
                if (StoredArticle *found = ArticleImport::findArticle(*link, store)) {
                    // The link is stored once its record is on disk, whatever else stays pending.
                    (void)store->save();
                    stored = store->isSaved(found);
                } else {
                    isNew = true;
                    stored = co_await ArticleImport::importLink(*link, store.data());
                }
            }
            if (!stored) {
                StandardOutput::printLine(
                    QStringLiteral("[inbox] v4 条目入库失败 seq=%1，游标不推进，下轮重试").arg(item.seq));
                co_return failed(counters, QStringLiteral("文章保存失败，同步已暂停（稍后自动重试）"));
            }
            // A link already in the store counts as a duplicate, not as new, and still advances
            // the cursor.
            ++(isNew ? counters.newCount : counters.duplicateCount);
            counters.taken = true;
            cursor = item.seq;
            defaults().set(boxCursorKey, cursor);
        }
        // Cursor writes are flushed once per page. If the flush fails the round stops, even though
        // the articles are already saved.
        if (!defaults().sync()) {
            StandardOutput::printLine(QStringLiteral("[inbox] v4 游标写入设置失败，同步暂停"));
            co_return failed(counters, cursorNotStoredText);
        }

        if (!answer.page.hasMore)
            co_return succeeded(counters, false);
        // Caps a round at pagesPerRound pages and reports moreRemaining, so that a later round
        // continues from the cursor.
        if (pages + 1 == pagesPerRound)
            co_return succeeded(counters, true);
    }
}
