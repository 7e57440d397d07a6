// The sync cycle of a bound installation: an empty round, a network failure and its recovery,
// a retired key's box, and the model's full resync.
#include "harness/InboxSyncHarness.h"

#include "app/AppModel.h"
#include "harness/HarnessURLProtocol.h"
#include "harness/MockCloudFunction.h"
#include "platform/SettingsStore.h"

using namespace InboxSyncHarness;

QCoro::Task<> InboxSyncHarness::scenarioEmptyRound(std::shared_ptr<Check> check)
{
    auto env = makeEnv();
    const QString key = makeKey();
    seedBoundKey(key, *env, *check);
    const QString earlier = QStringLiteral("上一轮的网络错误");
    // Plants a stale error both in the scene's settings and on the model before the round, so the
    // check below shows the successful round removes it.
    env->defaults->set(CloudKitInbox::Key::lastSyncError, earlier);
    env->model->setInboxSyncError(earlier);
    // An empty box: the pull gets no items, nextCursor 0 and hasMore false.
    installMock(200, { { key, QStringList() } }, 100, 4);

    co_await CloudKitInbox::syncInbox(baseURL(), env->model.get(), env->context.get());
    if (!env->model->lastInboxSyncAt())
        check->fail(QStringLiteral("空成功也要更新上次成功"));
    if (!CloudKitInbox::lastSyncSuccessAt())
        check->fail(QStringLiteral("上次成功应持久化"));
    if (env->model->inboxSyncError())
        check->fail(QStringLiteral("成功后错误应清除"));

    teardown(*env);
}

QCoro::Task<> InboxSyncHarness::scenarioNetworkFailureResume(std::shared_ptr<Check> check)
{
    auto env = makeEnv();
    const QString key = makeKey();
    const QString d1 = fixtureLink(QStringLiteral("/d1"));
    const QString d2 = fixtureLink(QStringLiteral("/d2"));
    const QString d3 = fixtureLink(QStringLiteral("/d3"));
    seedBoundKey(key, *env, *check);
    installMock(200, { { key, QStringList { d1, d2 } } }, 100, 4);

    co_await CloudKitInbox::syncInbox(baseURL(), env->model.get(), env->context.get());
    if (cursorOf(key) != 2)
        check->fail(QStringLiteral("首轮应推进到 2"));
    // Kept so the failing round can be compared against it; a failure must leave it unchanged.
    const std::optional<QDateTime> lastSuccess = env->model->lastInboxSyncAt();

    // The box grows to three before the failure, so the recovery round has a new item, d3, to
    // fetch.
    installMock(200, { { key, QStringList { d1, d2, d3 } } }, 100, 4);
    // Every request of the next round is logged and then fails at the transport, so the failed
    // pull still shows up in afterList.
    HarnessURLProtocol::failure = networkConnectionLost;
    co_await CloudKitInbox::syncInbox(baseURL(), env->model.get(), env->context.get());
    if (cursorOf(key) != 2)
        check->fail(QStringLiteral("网络失败不得推进游标"));
    if (!env->model->inboxSyncError())
        check->fail(QStringLiteral("网络失败应有可见错误"));
    if (env->model->lastInboxSyncAt() != lastSuccess)
        check->fail(QStringLiteral("失败不清空上次成功"));
    expectNoAck(QStringLiteral("网络失败"), *check);

    // Must be cleared here: failure is process-wide, and otherwise only reset() in the next
    // makeEnv clears it.
    HarnessURLProtocol::failure.reset();
    co_await CloudKitInbox::syncInbox(baseURL(), env->model.get(), env->context.get());
    const QStringList after = afterList();
    // Only the last pull is checked. The failed round also logged a pull from 2, and the recovery
    // pull must again ask for items after 2.
    if (after.isEmpty() || after.last() != QStringLiteral("2"))
        check->fail(
            QStringLiteral("恢复后应从游标 2 继续，不重拉旧件（实际 ") + listText(after) + QStringLiteral("）"));
    if (!hasRecord(d3, *env))
        check->fail(QStringLiteral("新条目应入库"));
    if (cursorOf(key) != 3)
        check->fail(QStringLiteral("恢复后游标应到 3"));
    if (env->model->inboxSyncError())
        check->fail(QStringLiteral("恢复后错误应清除"));

    teardown(*env);
}

QCoro::Task<> InboxSyncHarness::scenarioRetiredKeys(std::shared_ptr<Check> check)
{
    auto env = makeEnv();
    const QString current = makeKey();
    const QString retired = makeKey();
    const QString oldLink = fixtureLink(QStringLiteral("/old-from-B"));
    seedBoundKey(current, *env, *check);
    // The retired key is registered in the scene suite. The current box is empty and the retired
    // one holds one link, so only the retired cursor can reach 1.
    if (!CloudKitInbox::registerRetiredKey(retired))
        check->fail(QStringLiteral("退役登记应成功"));
    installMock(200, { { current, QStringList() }, { retired, QStringList { oldLink } } }, 100, 4);

    co_await CloudKitInbox::syncInbox(baseURL(), env->model.get(), env->context.get());
    if (!hasRecord(oldLink, *env))
        check->fail(QStringLiteral("退役钥匙旧箱内容应回放入库"));
    if (cursorOf(retired) != 1)
        check->fail(QStringLiteral("退役钥匙游标独立"));
    if (!CloudKitInbox::retiredKeys().contains(retired))
        check->fail(QStringLiteral("非空箱不得移除退役登记"));
    if (CloudKitInbox::userKey() != current)
        check->fail(QStringLiteral("当前钥匙不受退役流程影响"));

    // Second round with both boxes empty: the retired key's replay ends with nothing left, so its
    // registration is expected to be removed.
    installMock(200, { { current, QStringList() }, { retired, QStringList() } }, 100, 4);
    co_await CloudKitInbox::syncInbox(baseURL(), env->model.get(), env->context.get());
    if (CloudKitInbox::retiredKeys().contains(retired))
        check->fail(QStringLiteral("v4 空回放完整成功后才移除登记"));
    if (CloudKitInbox::userKey() != current)
        check->fail(QStringLiteral("移除后当前钥匙仍在"));
    expectNoAck(QStringLiteral("退役钥匙回放"), *check);

    teardown(*env);
}

QCoro::Task<> InboxSyncHarness::scenarioFullResync(std::shared_ptr<Check> check)
{
    auto env = makeEnv();
    const QString key = makeKey();
    seedBoundKey(key, *env, *check);
    installMock(200,
        { { key, QStringList { fixtureLink(QStringLiteral("/e1")), fixtureLink(QStringLiteral("/e2")) } } }, 100, 4);

    co_await CloudKitInbox::syncInbox(baseURL(), env->model.get(), env->context.get());
    if (recordCount(*env) != 2)
        check->fail(QStringLiteral("首轮应入库 2 条"));
    // Resets the cursor of the key the inbox reads back as current. The check below on the local
    // key therefore also confirms both keys are the same.
    if (const std::optional<QString> current = CloudKitInbox::userKey())
        CloudKitInbox::defaults().set(CloudKitInbox::cursorKey(*current), qint64(0));
    if (cursorOf(key) != 0)
        check->fail(QStringLiteral("重置后游标归零"));

    // Replays from cursor 0, so both items arrive again. The count check expects the store to
    // match them by link rather than add rows.
    co_await env->model->resyncInbox(env->context.get());
    const qsizetype count = recordCount(*env);
    if (count != 2)
        check->fail(QStringLiteral("全量重放按 URL 去重，不得产生重复行（实际 ") + QString::number(count)
            + QStringLiteral("）"));
    if (cursorOf(key) != 2)
        check->fail(QStringLiteral("重放后游标回 2"));
    if (env->model->inboxSyncError())
        check->fail(QStringLiteral("重放成功不得有错误"));
    expectNoAck(QStringLiteral("重新同步"), *check);

    teardown(*env);
}
