// The pull round called directly with a key: needs no keychain, so it also runs where the
// Secret Service cannot be reached.
#include "harness/InboxSyncHarness.h"

#include "harness/HarnessURLProtocol.h"
#include "harness/MockCloudFunction.h"
#include "platform/SettingsStore.h"

using namespace InboxSyncHarness;

// Five rounds against one key, each with a new mock. The key's cursor is checked after each round,
// because only a fully successful page may advance it.
QCoro::Task<> InboxSyncHarness::scenarioSyncTagV4Direct(std::shared_ptr<Check> check)
{
    auto env = makeEnv();
    const QString key = makeKey();
    const QStringList links { fixtureLink(QStringLiteral("/f1")), fixtureLink(QStringLiteral("/f2")),
        fixtureLink(QStringLiteral("/f3")) };
    const QMap<QString, QStringList> boxes { { key, links } };
    const QUrl base = baseURL();
    Store *context = env->context.get();

    // This mock must be judged a service that is too old: no success, no import and the cursor
    // still at 0.
    installMock(200, boxes, 100, 3);
    const CloudKitInbox::SyncRoundOutcome o1 = co_await CloudKitInbox::syncTagV4(key, base, context);
    if (o1.ok || !o1.serviceTooOld)
        check->fail(QStringLiteral("v3 形态应判服务未升级"));
    if (!o1.errorText || !o1.errorText->contains(QStringLiteral("暂不可同步")))
        check->fail(QStringLiteral("应给出明确暂不可同步文案"));
    if (cursorOf(key) != 0)
        check->fail(QStringLiteral("游标不得推进"));
    if (hasRecord(links[0], *env))
        check->fail(QStringLiteral("不得导入 v3 条目"));
    expectNoAck(QStringLiteral("v3 形态直连"), *check);

    // With three links the round takes two pages. The first asks after 0 and gets seq 1 and 2; the
    // second asks after 2 and gets seq 3. So the last two after values must be "0" then "2", and
    // the cursor must end at 3.
    installMock(200, boxes, 2, 4);
    const CloudKitInbox::SyncRoundOutcome o2 = co_await CloudKitInbox::syncTagV4(key, base, context);
    if (!o2.ok || o2.newCount != 3 || o2.moreRemaining)
        check->fail(QStringLiteral("v4 两页应完整领取 3 条"));
    for (const QString &link : links) {
        if (!hasRecord(link, *env))
            check->fail(QStringLiteral("URL 应入库：") + link);
    }
    if (cursorOf(key) != 3)
        check->fail(QStringLiteral("游标应到 3"));
    const QStringList after = afterList();
    if (after.size() < 2 || after.last(2) != QStringList { QStringLiteral("0"), QStringLiteral("2") })
        check->fail(QStringLiteral("分页 after 应依次 0、2（实际 ") + listText(after) + QStringLiteral("）"));

    // The cursor goes back to 0 so that this round reads the items again. The round with the extra
    // { 2 } must fail and leave the cursor at 1.
    CloudKitInbox::defaults().set(CloudKitInbox::cursorKey(key), qint64(0));
    installMock(200, boxes, 100, 4, { 2 });
    const CloudKitInbox::SyncRoundOutcome o3 = co_await CloudKitInbox::syncTagV4(key, base, context);
    if (o3.ok)
        check->fail(QStringLiteral("解密失败轮不得成功"));
    if (cursorOf(key) != 1)
        check->fail(QStringLiteral("游标应停在 seq=1"));

    installMock(200, boxes, 100, 4);
    // A transport failure on every request must keep the cursor where the previous round left it.
    HarnessURLProtocol::failure = networkConnectionLost;
    const CloudKitInbox::SyncRoundOutcome o4 = co_await CloudKitInbox::syncTagV4(key, base, context);
    // Reset at once, so the empty-box round below reaches the mock.
    HarnessURLProtocol::failure.reset();
    if (o4.ok || cursorOf(key) != 1)
        check->fail(QStringLiteral("网络失败游标保留在 1"));

    // An empty box must be a success with nothing new and nothing left.
    installMock(200, { { key, QStringList() } }, 100, 4);
    const CloudKitInbox::SyncRoundOutcome o5 = co_await CloudKitInbox::syncTagV4(key, base, context);
    if (!o5.ok || !o5.isEmpty || o5.moreRemaining)
        check->fail(QStringLiteral("空成功轮应为 ok+isEmpty"));
    expectNoAck(QStringLiteral("syncTagV4 全程"), *check);

    teardown(*env);
}
