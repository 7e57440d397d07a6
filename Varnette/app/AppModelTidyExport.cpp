// The tidy export: brings the vault folder up to date with the library in one run.
#include "app/AppModel.h"

#include "core/BusyFlag.h"
#include "core/Store.h"
#include "export/Exporters.h"
#include "export/VaultBookmark.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"

#include <QPointer>
#include <algorithm>

QCoro::Task<> AppModel::tidyExport(Store *contextPtr)
{
    QPointer<AppModel> self(this);
    QPointer<Store> context(contextPtr);
    // Without a resolvable vault folder nothing can be written, so the run stops before the busy
    // flag is taken.
    if (!VaultBookmark::resolve()) {
        flash(QStringLiteral("请先在设置里绑定 Obsidian vault 文件夹"));
        co_return;
    }
    // A run already in progress turns this one away.
    if (m_syncing)
        co_return;
    const BusyFlag busy(this, &AppModel::setSyncing);
    const quint64 action = beginAction(context);

    // The inbox is pulled first, so articles arriving from it can fall inside this run's window.
    co_await refreshInbox(context);
    if (!self)
        co_return;

    // The window is (last, now]. With no stored progress last is 0, so the first run exports every
    // ok article; now is read once, so an article updated during the run waits for the next one.
    const double last = SettingsStore::standard().number(lastTidyExportKey).value_or(0.0);
    const double now = Clock::nowSeconds();
    if (!context || !context->isOpen()) {
        flash(QStringLiteral("整理失败：本地数据读取失败，导出进度未推进，请重试"));
        co_return;
    }
    QList<QPointer<StoredArticle>> window;
    QList<StoredArticle *> matching;
    for (StoredArticle *a : context->articles())
        if (a->updatedAt() > last && a->updatedAt() <= now && a->status() == QLatin1String("ok"))
            matching << a;
    // Oldest update first; stable_sort keeps the store's order among equal times.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const StoredArticle *a, const StoredArticle *b) { return a->updatedAt() < b->updatedAt(); });
    // Held as QPointer, so an article deleted during an awaited write reads as null at its turn.
    for (StoredArticle *a : std::as_const(matching))
        window << a;

    int written = 0;
    int failures = 0;
    int noBody = 0;
    for (const QPointer<StoredArticle> &article : std::as_const(window)) {
        // Deleted while an earlier write was in flight: nothing left to export for it.
        if (!article || !article->isLive())
            continue;
        // Converted just before its write, with its content at that moment.
        const std::optional<QString> markdown = Exporters::markdown(article);
        if (!markdown) {
            ++noBody;
            continue;
        }
        const QString name = Exporters::fileName(article->id(), article->title());
        const std::optional<ExportFailure> failure = co_await VaultBookmark::writeFile(*markdown, name);
        if (!self)
            co_return;
        if (failure)
            ++failures;
        else
            ++written;
    }

    // Progress moves to now only when every article in the window was written. Example: last 100,
    // now 200, one write fails: last stays 100 and the next run writes the whole window again.
    if (failures == 0 && noBody == 0) {
        SettingsStore::standard().set(lastTidyExportKey, now);
        flashSuccess(action, window.isEmpty() ? QStringLiteral("整理完成：没有需要导出的更新")
                                              : QStringLiteral("整理完成：新增导出 %1 篇").arg(written));
    } else {
        QString text = QStringLiteral("整理完成：成功 %1").arg(written);
        if (failures > 0)
            text += QStringLiteral("，写入失败 %1").arg(failures);
        if (noBody > 0)
            text += QStringLiteral("，暂无正文 %1").arg(noBody);
        text += QStringLiteral("（进度未推进，下次整理自动重试）");
        flash(text);
    }
}
