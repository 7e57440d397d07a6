#include "app/AppModel.h"

#include "core/BusyFlag.h"
#include "core/Store.h"
#include "inbox/CloudKitInbox.h"
#include "platform/Pasteboard.h"
#include "platform/SettingsStore.h"

#include <QPointer>

QCoro::Task<> AppModel::refreshInbox(Store *context)
{
    updateInboxEndpoint();
    if (m_refreshingInbox)
        co_return;
    const BusyFlag busy(this, &AppModel::setRefreshingInbox);
    co_await CloudKitInbox::refresh(this, context);
}

QCoro::Task<> AppModel::requestInboxRefresh(Store *context)
{
    updateInboxEndpoint();
    if (!m_hasInboxEndpoint) {
        // A press that cannot do anything says why; the automatic rounds stay silent.
        flash(noInboxEndpointText);
        co_return;
    }
    co_await refreshInbox(context);
}

QCoro::Task<> AppModel::resyncInbox(Store *context)
{
    updateInboxEndpoint();
    if (m_refreshingInbox)
        co_return;
    const BusyFlag busy(this, &AppModel::setRefreshingInbox);
    const QPointer<AppModel> self(this);
    const quint64 action = beginAction(context);
    // Stored before the cycle starts, so a failed cycle still leaves the next one pulling from
    // the start. Retired keys keep their cursors.
    if (const std::optional<QString> key = CloudKitInbox::userKey()) {
        CloudKitInbox::defaults().set(CloudKitInbox::cursorKey(*key), qint64(0));
        CloudKitInbox::defaults().sync();
    }
    co_await CloudKitInbox::refresh(this, context);
    if (!self)
        co_return;
    if (const std::optional<QString> error = m_inboxSyncError)
        flash(*error);
    else if (!CloudKitInbox::baseURL())
        // No endpoint means nothing was pulled: never report that as a resync.
        flash(QStringLiteral("云端收件箱地址未设置（inboxFnUrl），没有同步"));
    else
        flashSuccess(action, QStringLiteral("云端文章已重新同步，重复内容自动去重"));
}

QCoro::Task<> AppModel::regenerateBindCode()
{
    // Tested before the call: a declined request has already shown the busy message.
    const bool declined = CloudKitInbox::bindingBusy;
    setBindCode(std::nullopt);
    const QPointer<AppModel> self(this);
    const std::optional<QString> code = co_await CloudKitInbox::regenerateBindCode(this);
    if (!self || declined)
        co_return;
    if (code) {
        setBindCode(code);
        flash(QStringLiteral("新绑定码：%1（30 分钟内有效）").arg(*code));
    } else if (!m_bindCode) {
        flash(QStringLiteral("生成绑定码失败，请检查网络，稍后自动重试"));
    }
}

void AppModel::copyBindCode()
{
    if (!m_bindCode || m_bindCode->isEmpty())
        return;
    const QString code = *m_bindCode;
    Pasteboard::general().setText(code);
    flash(QStringLiteral("已复制 %1，去微信发给 ZEV-BOT").arg(code));
}
