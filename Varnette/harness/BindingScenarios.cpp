// Binding: registration of a code, the acknowledgement and the adoption of its key.
#include "harness/InboxSyncHarness.h"

#include "app/AppModel.h"
#include "harness/HarnessURLProtocol.h"
#include "harness/MockCloudFunction.h"
#include "platform/SettingsStore.h"

#include <algorithm>

using namespace InboxSyncHarness;

// The full bind chain: get a code, check that it was published as pending, then poll the
// acknowledgement and check every trace of the key's adoption.
QCoro::Task<> InboxSyncHarness::scenarioBindChain(std::shared_ptr<Check> check)
{
    auto env = makeEnv();
    const QString key = makeKey();
    installMock(200, { { key, QStringList() } }, 2, 4);

    // Every later step needs the code, so the scenario stops here and still tears down before
    // returning.
    const std::optional<QString> code = co_await CloudKitInbox::ensureBindCode();
    if (!code) {
        check->fail(QStringLiteral("bindinit 注册后应返回绑定码（若此处失败先查 Keychain 写入）"));
        teardown(*env);
        co_return;
    }
    // The pending code must be the same code that ensureBindCode returned.
    const std::optional<CloudKitInbox::PendingBinding> pending = CloudKitInbox::pendingBinding();
    if (!pending || pending->code != *code)
        check->fail(QStringLiteral("pending 码应与发布码一致"));

    // Adoption means the acknowledgement was decrypted and its key taken over; the checks below
    // read the state it must leave.
    const bool adopted = co_await CloudKitInbox::pollBindAck(env->model.get());
    if (!adopted)
        check->fail(QStringLiteral("回执解密+收养应成功"));
    if (!CloudKitInbox::isBindConfirmed())
        check->fail(QStringLiteral("isBindConfirmed 应为真"));
    // The adopted key must be exactly the one the mock's box was set up with.
    if (CloudKitInbox::userKey() != key)
        check->fail(QStringLiteral("收养的钥匙应与回执一致"));
    if (env->defaults->string(CloudKitInbox::Key::bindingProtocolVersion) != QStringLiteral("3"))
        check->fail(QStringLiteral("协议标记应置 3"));
    // A successful adoption must clear the pending binding and leave no earlier mint error behind.
    if (CloudKitInbox::pendingBinding())
        check->fail(QStringLiteral("收养成功后 pending 应清除"));
    if (env->model->inboxSyncError())
        check->fail(QStringLiteral("绑定成功后不得残留铸码错误"));
    const QList<QUrl> sent = HarnessURLProtocol::requestURLs();
    // A request with no query items is counted as the bindinit registration. The check fails only
    // when no logged request has that form.
    if (std::none_of(sent.cbegin(), sent.cend(), [](const QUrl &url) { return queryItems(url).isEmpty(); }))
        check->fail(QStringLiteral("应向函数 URL 发出 bindinit 注册（无查询参数 POST）"));
    expectNoAck(QStringLiteral("绑定流程"), *check);

    teardown(*env);
}

// A pending code that the mock answers with 404: the wait for the other side is normal, so it is
// neither an adoption nor a sync error.
QCoro::Task<> InboxSyncHarness::scenarioPendingNotFound(std::shared_ptr<Check> check)
{
    auto env = makeEnv();
    const QString key = makeKey();
    installMock(404, { { key, QStringList() } }, 2, 4);

    const std::optional<QString> code = co_await CloudKitInbox::ensureBindCode();
    // Unlike the bind chain, a missing code is recorded here and polling goes ahead anyway.
    if (!code)
        check->fail(QStringLiteral("应能拿到绑定码"));
    const bool adopted = co_await CloudKitInbox::pollBindAck(env->model.get());
    if (adopted)
        check->fail(QStringLiteral("等待微信侧操作是正常状态，不算成功也不算错误"));
    if (CloudKitInbox::isBindConfirmed())
        check->fail(QStringLiteral("未收养不得置已绑定"));
    if (env->model->inboxSyncError())
        check->fail(QStringLiteral("pending 404 不得进入同步错误状态"));

    teardown(*env);
}

// Two refreshes. The first fails at the transport and must leave a mint error both on the model
// and in the stored lastSyncError. The second has the network back and a 404 pending answer, and
// must show a code, clear the error and still not count as bound.
QCoro::Task<> InboxSyncHarness::scenarioMintFailureRecovery(std::shared_ptr<Check> check)
{
    auto env = makeEnv();
    const QString mintFailed = QStringLiteral("绑定码生成失败");

    // Set before the refresh, this makes every request fail at the transport before any handler is
    // asked.
    HarnessURLProtocol::failure = notConnectedToInternet;
    co_await CloudKitInbox::refresh(env->model.get(), env->context.get());
    const std::optional<QString> error = env->model->inboxSyncError();
    if (!error || !error->contains(mintFailed))
        check->fail(
            QStringLiteral("bindinit 网络失败应有持续可见错误（实际 ") + textOrNil(error) + QStringLiteral("）"));
    const std::optional<QString> stored = env->defaults->string(CloudKitInbox::Key::lastSyncError);
    if (!stored || !stored->contains(mintFailed))
        check->fail(QStringLiteral("铸码失败应持久化跨启动可见"));

    // Cleared so the second refresh reaches the mock.
    HarnessURLProtocol::failure.reset();
    const QString key = makeKey();
    installMock(404, { { key, QStringList() } }, 2, 4);
    co_await CloudKitInbox::refresh(env->model.get(), env->context.get());
    if (!env->model->bindCode())
        check->fail(QStringLiteral("网络恢复后应出码（pending 正常等待）"));
    if (env->model->inboxSyncError())
        check->fail(QStringLiteral("出码后铸码错误应清除"));
    if (CloudKitInbox::isBindConfirmed())
        check->fail(QStringLiteral("恢复后仍未微信确认，不得视为已绑定"));

    teardown(*env);
}
