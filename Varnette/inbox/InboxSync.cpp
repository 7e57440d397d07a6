/*
 * Runs one inbox refresh. If the binding is not confirmed, it first tries to adopt an acknowledged
 * binding or to mint a bind code. It then pulls the current key's box and replays every retired
 * key's box. Only the first error of these rounds is kept and written to settings and the model.
 * The model is reached through a guard because it can be destroyed while a step is suspended. A
 * retired key is unregistered once a complete round finds its box empty.
 */
#include "inbox/CloudKitInbox.h"

#include "inbox/InboxModel.h"
#include "core/Store.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/StandardOutput.h"

#include <QPointer>
#include <QScopeGuard>

using namespace CloudKitInbox;

void CloudKitInbox::setLastSyncError(const std::optional<QString> &text, InboxModel *model)
{
    SettingsStore &settings = defaults();
    if (text)
        settings.set(Key::lastSyncError, *text);
    else
        settings.remove(Key::lastSyncError);
    if (!settings.sync())
        StandardOutput::printLine(QStringLiteral("[inbox] 同步状态写入设置失败"));
    if (model)
        model->setInboxSyncError(text);
}

QCoro::Task<> CloudKitInbox::syncInbox(QUrl baseURL, InboxModel *model, Store *context)
{
    const GuardedInboxModel guardedModel(model);
    const QPointer<Store> store(context);
    // The mark is taken before any await, so a save failure told during the sync suppresses the
    // success flash.
    const quint64 action = model ? model->saveFailuresTold() : 0;
    const std::optional<QString> key = userKey();
    if (!key)
        co_return;

    const SyncRoundOutcome current = co_await syncTagV4(*key, baseURL, store.data());
    // Only the current key's round stamps the success time. Retired rounds never do.
    if (current.ok) {
        const QDateTime now = Clock::now();
        defaults().set(Key::lastSyncSuccessAt, double(now.toMSecsSinceEpoch()) / 1000.0);
        defaults().sync();
        if (guardedModel)
            guardedModel->setLastInboxSyncAt(now);
    }
    int total = current.newCount;
    std::optional<QString> error = current.errorText;
    int removed = 0;

    // Each retired key is replayed with its own cursor until a complete round finds its box empty.
    const QStringList retired = retiredKeys();
    for (const QString &retiredKey : retired) {
        if (retiredKey == *key)
            continue;
        const SyncRoundOutcome r = co_await syncTagV4(retiredKey, baseURL, store.data());
        total += r.newCount;
        // The first error is kept: the current box's error outranks any retired one.
        if (!error)
            error = r.errorText;
        // This needs ok, nothing taken and no pages left. A box that still yielded items waits for
        // a later refresh to find it empty.
        if (r.ok && r.isEmpty && !r.moreRemaining) {
            if (unregisterRetiredKey(retiredKey))
                ++removed;
            else
                StandardOutput::printLine(QStringLiteral("[bind] 退役钥匙移除失败，下轮重试"));
        }
    }

    setLastSyncError(error, guardedModel.data());
    if (total > 0 && guardedModel)
        guardedModel->flashSuccess(action, QStringLiteral("收件箱：新收录 %1 篇").arg(total));
    if (removed > 0)
        StandardOutput::printLine(QStringLiteral("[bind] %1 把退役钥匙旧箱已清空（v4 空回放），移除登记").arg(removed));
}

QCoro::Task<> CloudKitInbox::refresh(InboxModel *model, Store *context)
{
    // A refresh already running makes this call return at once. The guard clears the flag on every
    // exit, early returns included.
    if (refreshing)
        co_return;
    refreshing = true;
    const auto notRefreshing = qScopeGuard([] { refreshing = false; });

    const GuardedInboxModel guardedModel(model);
    const QPointer<Store> store(context);
    const std::optional<QUrl> base = baseURL();
    if (!base)
        co_return;

    if (!isBindConfirmed() && !bindingBusy) {
        bindingBusy = true;
        const auto notBusy = qScopeGuard([] { bindingBusy = false; });
        const bool adopted = co_await pollBindAck(guardedModel.data());
        if (!adopted) {
            const std::optional<QString> code = co_await ensureBindCode();
            const std::optional<PendingBinding> pending = pendingBinding();
            // The code is shown only when the stored pending binding carries that same code.
            // Otherwise the minting error is recorded instead.
            if (code && pending && pending->code == *code) {
                if (guardedModel)
                    guardedModel->setBindCode(code);
                setLastSyncError(std::nullopt, guardedModel.data());
            } else {
                // The code shown so far stays: it may still be the valid one.
                setLastSyncError(mintFailedText, guardedModel.data());
            }
        }
    }
    co_await syncInbox(*base, guardedModel.data(), store.data());

    // Read again after the sync, so a binding adopted during this refresh shows as confirmed.
    if (guardedModel)
        guardedModel->setBindConfirmed(isBindConfirmed());
}
