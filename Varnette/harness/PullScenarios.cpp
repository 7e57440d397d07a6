// Pulls of a bound installation through the sync cycle: two pages, an item that does not open,
// an answer in the old shape.
#include "harness/InboxSyncHarness.h"

#include "app/AppModel.h"
#include "harness/MockCloudFunction.h"

using namespace InboxSyncHarness;

namespace {

// Example: links("/a", 3) gives the fixture links /a1, /a2 and /a3, which become seq 1, 2 and 3
// once placed in a box.
QStringList links(const QString &prefix, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out.append(fixtureLink(prefix + QString::number(i)));
    return out;
}

} // namespace

QCoro::Task<> InboxSyncHarness::scenarioV4Replay(std::shared_ptr<Check> check)
{
    auto env = makeEnv();
    const QString key = makeKey();
    const QStringList box = links(QStringLiteral("/a"), 3);
    seedBoundKey(key, *env, *check);
    // pageSize 2 with 3 items forces two pulls: after 0 returns seq 1 and 2, then after 2 returns
    // seq 3. That is why the expected after list is 0 then 2.
    installMock(200, { { key, box } }, 2, 4);

    co_await CloudKitInbox::syncInbox(baseURL(), env->model.get(), env->context.get());
    for (const QString &link : box) {
        if (!hasRecord(link, *env))
            check->fail(QStringLiteral("URL 应入库：") + link);
    }
    const qsizetype count = recordCount(*env);
    if (count != 3)
        check->fail(QStringLiteral("应恰好 3 条记录，实际 ") + QString::number(count));
    if (cursorOf(key) != 3)
        check->fail(QStringLiteral("游标应推进到最后已持久 seq=3"));
    if (!env->model->lastInboxSyncAt())
        check->fail(QStringLiteral("成功轮应更新上次成功"));
    if (env->model->inboxSyncError())
        check->fail(QStringLiteral("成功轮不得有错误"));
    const QStringList after = afterList();
    if (after != QStringList { QStringLiteral("0"), QStringLiteral("2") })
        check->fail(QStringLiteral("分页 after 应依次 0、2，实际 ") + listText(after));
    expectNoAck(QStringLiteral("v4 领件全程"), *check);
    // The v4 answers carry bindingVersion 4; this checks that the round left the binding
    // confirmed.
    if (!CloudKitInbox::isBindConfirmed())
        check->fail(QStringLiteral("v4 版本字段不得误判绑定失效"));

    teardown(*env);
}

QCoro::Task<> InboxSyncHarness::scenarioDecryptFailurePause(std::shared_ptr<Check> check)
{
    auto env = makeEnv();
    const QString key = makeKey();
    const QStringList box = links(QStringLiteral("/b"), 3);
    seedBoundKey(key, *env, *check);
    // Seq 2 gets an unopenable payload. With pageSize 100, all three items arrive in one page, so
    // a stop at cursor 1 can only come from the client, not from paging.
    installMock(200, { { key, box } }, 100, 4, { 2 });

    co_await CloudKitInbox::syncInbox(baseURL(), env->model.get(), env->context.get());
    if (!hasRecord(box[0], *env))
        check->fail(QStringLiteral("第 1 条应入库"));
    if (hasRecord(box[1], *env))
        check->fail(QStringLiteral("解密失败条目不得入库"));
    if (hasRecord(box[2], *env))
        check->fail(QStringLiteral("失败之后不得越过"));
    if (cursorOf(key) != 1)
        check->fail(QStringLiteral("游标应停在 seq=1"));
    if (env->model->lastInboxSyncAt())
        check->fail(QStringLiteral("未完整成功不得记上次成功"));
    const std::optional<QString> error = env->model->inboxSyncError();
    if (!error || !error->contains(QStringLiteral("暂停")))
        check->fail(QStringLiteral("应给出持续可见的暂停错误"));
    expectNoAck(QStringLiteral("解密失败暂停"), *check);

    // Reinstalling without badSeqs stands for the repaired server. The next round should resume
    // after cursor 1 and pick up seq 2 and 3.
    installMock(200, { { key, box } }, 100, 4);
    co_await CloudKitInbox::syncInbox(baseURL(), env->model.get(), env->context.get());
    if (cursorOf(key) != 3)
        check->fail(QStringLiteral("修复后游标应推进到 3"));
    if (!hasRecord(box[1], *env) || !hasRecord(box[2], *env))
        check->fail(QStringLiteral("修复后剩余条目应入库"));
    if (env->model->inboxSyncError())
        check->fail(QStringLiteral("恢复后错误应清除"));

    teardown(*env);
}

QCoro::Task<> InboxSyncHarness::scenarioRealV3Shape(std::shared_ptr<Check> check)
{
    auto env = makeEnv();
    const QString key = makeKey();
    const QStringList box = links(QStringLiteral("/c"), 2);
    seedBoundKey(key, *env, *check);
    // Version 3 makes the mock send the old shape, with all items and no seq or cursor. The checks
    // expect nothing consumed and a clear error.
    installMock(200, { { key, box } }, 100, 3);

    co_await CloudKitInbox::syncInbox(baseURL(), env->model.get(), env->context.get());
    const std::optional<QString> error = env->model->inboxSyncError();
    if (!error || !error->contains(QStringLiteral("暂不可同步")))
        check->fail(
            QStringLiteral("真实 v3 形态必须明确报“暂不可同步”（实际 ") + textOrNil(error) + QStringLiteral("）"));
    if (cursorOf(key) != 0)
        check->fail(QStringLiteral("游标不得推进"));
    if (hasRecord(box[0], *env) || hasRecord(box[1], *env))
        check->fail(QStringLiteral("不得回退消费 v3 待领条目"));
    if (env->model->lastInboxSyncAt())
        check->fail(QStringLiteral("未完整成功不得记上次成功"));
    expectNoAck(QStringLiteral("服务未升级"), *check);

    teardown(*env);
}
