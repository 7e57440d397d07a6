/*
 * Sets up and runs the cloud inbox self-check. install() points the inbox at a runtime settings
 * suite in a private temporary folder and at a session that only the mock transport answers. run()
 * then awaits every scenario row in turn, prints one report line per row plus a summary, deletes
 * the runtime suite and ends the event loop with the outcome. Each scenario builds an Env through
 * makeEnv(), which swaps in its own suite, keychain service and a freshly reset mock transport;
 * teardown() puts the runtime suite and session back. Because these are process-wide swaps,
 * scenarios must run one after another. The helpers read the transport's request log and the
 * inbox's current settings to check cursors, pulls and stored records.
 */
#include "harness/InboxSyncHarness.h"

#include "app/AppModel.h"
#include "core/Store.h"
#include "harness/HarnessURLProtocol.h"
#include "harness/MockCloudFunction.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/SettingsStore.h"
#include "platform/StandardOutput.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <stdexcept>

namespace {

using namespace InboxSyncHarness;

// Every suite of the run lives here, never in the user's configuration folder; the folder goes
// when the process ends.
QTemporaryDir &suiteFolder()
{
    // Function-local static, so the folder is created on first use only. Its destructor at process
    // exit deletes the folder with any suite file still in it. The XXXXXX part becomes random
    // characters for each run.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/varnette-harness-XXXXXX"));
    return folder;
}

// Each suite is a file named <name>.conf inside the run's folder. If that folder could not be
// created, qFatal aborts rather than falling back to another location.
std::shared_ptr<SettingsStore> openSuite(const QString &name)
{
    if (!suiteFolder().isValid())
        qFatal("no temporary folder for the self-check's settings");
    return std::make_shared<SettingsStore>(suiteFolder().filePath(name + QStringLiteral(".conf")));
}

void removeSuite(SettingsStore &suite)
{
    // Nothing pending may write the file back later.
    suite.sync();
    // Only the file goes; the SettingsStore object lives on as long as some shared_ptr still holds
    // it.
    QFile::remove(suite.fileName());
}

void print(const QString &line)
{
    StandardOutput::printLine(line);
}

} // namespace

// Shape is 8-4-4-4-12 upper-case hex digits with hyphens. Callers that need a short unique suffix
// take its first 8 characters.
QString InboxSyncHarness::uuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A function-local static, so install(), run(), teardown() and probeKeychainOnce() all share the
// same runtime values.
InboxSyncHarness::Runtime &InboxSyncHarness::runtime()
{
    static Runtime state;
    return state;
}

void InboxSyncHarness::install()
{
    // Done before any service name is written, so every keychain access of the run is already
    // confined. The runtime suite name gets a random suffix so no two runs share a file. The
    // runtime service is servicePrefix plus 8 UUID characters.
    Keychain::allowOnlyServicesStartingWith(servicePrefix);
    Runtime &rt = runtime();
    rt.suiteName = runtimeSuitePrefix + uuidText();
    rt.defaults = openSuite(*rt.suiteName);
    CloudKitInbox::setDefaults(rt.defaults);
    rt.session = HarnessSession::create();
    CloudKitInbox::setSession(rt.session);
    rt.defaults->set(CloudKitInbox::Key::fnUrl, mockFunctionURL);
    rt.defaults->set(CloudKitInbox::Key::keychainService, servicePrefix + uuidText().left(8));
    // Written now: a change still pending at exit would be flushed after the folder is gone,
    // recreating it.
    rt.defaults->sync();
}

QCoro::Task<> InboxSyncHarness::run()
{
    const QList<ScenarioResult> results = co_await runScenarios();
    // After the scenarios, so every line they printed comes first.
    print(reportPrefix
        + QStringLiteral(
            "验收入口：真实产品进程 + 测试 fnURL（mock 传输）+ 合成账户 + 真实系统钥匙串（隔离 service）"));
    for (const ScenarioResult &result : results)
        print(reportLine(result));
    print(summaryLine(results));

    Runtime &rt = runtime();
    // The suite is removed only when install() ran, so both the name and the store are set;
    // otherwise nothing is deleted.
    if (rt.suiteName && rt.defaults)
        removeSuite(*rt.defaults);
    // Released while the event loop can still delete it.
    CloudKitInbox::setSession({});
    rt.session.reset();
    // exit() makes the running event loop return with this status; it does not stop this coroutine
    // or the process on the spot.
    QCoreApplication::exit(exitStatus(results));
}

const QList<ScenarioRow> &InboxSyncHarness::scenarios()
{
    // Row order is both the run order and the report order, and each title is the text its report
    // line shows. Built once, on the first call.
    static const QList<ScenarioRow> table {
        { QStringLiteral("绑定全链路（铸码注册→回执解密→收养）"), scenarioBindChain },
        { QStringLiteral("pending 绑定 404 属正常等待"), scenarioPendingNotFound },
        { QStringLiteral("铸码网络失败持续可见→恢复后出码清错"), scenarioMintFailureRecovery },
        { QStringLiteral("v4 回放：解密/入库/两页分页/游标推进/无ACK/不误判绑定"), scenarioV4Replay },
        { QStringLiteral("解密失败：游标暂停不越过→修复后重试续传"), scenarioDecryptFailurePause },
        { QStringLiteral("真实v3形态：明确暂不可同步，不回退不消费"), scenarioRealV3Shape },
        { QStringLiteral("syncTagV4 协议与游标（免钥匙串路径，无签名环境可验证）"), scenarioSyncTagV4Direct },
        { QStringLiteral("空成功轮：更新上次成功并清除错误"), scenarioEmptyRound },
        { QStringLiteral("网络失败：游标与上次成功保留→恢复续传"), scenarioNetworkFailureResume },
        { QStringLiteral("退役钥匙：独立游标回放，空箱才移除且不伤当前钥匙"), scenarioRetiredKeys },
        { QStringLiteral("重新同步：全量重放 URL 去重"), scenarioFullResync },
    };
    return table;
}

QCoro::Task<QList<ScenarioResult>> InboxSyncHarness::runScenarios()
{
    return runScenarios(scenarios());
}

// The table is taken by value, so it stays valid while the coroutine is suspended between rows.
// Each row gets a fresh Check that it shares with its scenario.
QCoro::Task<QList<ScenarioResult>> InboxSyncHarness::runScenarios(QList<ScenarioRow> table)
{
    QList<ScenarioResult> results;
    for (const ScenarioRow &row : std::as_const(table)) {
        auto check = std::make_shared<Check>();
        try {
            // Creating the task and awaiting it both sit inside the try, so a throw from either
            // step lands on this row's Check. The loop then goes on with the next row.
            QCoro::Task<> task = row.scenario(check);
            co_await std::move(task);
        } catch (const std::exception &e) {
            check->fail(QStringLiteral("场景异常: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            check->fail(QStringLiteral("场景异常: 未知错误"));
        }
        results.append(resultOf(row.title, *check));
    }
    co_return results;
}

// ---- Environment ----

InboxSyncHarness::Env::Env() = default;

InboxSyncHarness::Env::~Env()
{
    // teardown returns at once once it has run, so a scenario that already called teardown(*env)
    // pays nothing here. One that threw gets the runtime suite and session restored at this point.
    teardown(*this);
}

std::unique_ptr<InboxSyncHarness::Env> InboxSyncHarness::makeEnv()
{
    auto env = std::make_unique<Env>();
    env->suiteName = sceneSuitePrefix + uuidText();
    env->defaults = openSuite(env->suiteName);
    env->service = servicePrefix + uuidText().left(8);
    CloudKitInbox::setDefaults(env->defaults);
    // Set right after the inbox defaults switch, so from here on the destructor's teardown undoes
    // it, including when the store fails to open below.
    env->m_installed = true;
    // Clears the handler, injected failure and request log before the new session exists, so the
    // log holds only this scenario's requests.
    HarnessURLProtocol::reset();
    CloudKitInbox::setSession(HarnessSession::create());
    env->defaults->set(CloudKitInbox::Key::fnUrl, mockFunctionURL);
    env->defaults->set(CloudKitInbox::Key::keychainService, env->service);
    env->defaults->sync();
    // Runs in the first environment only. It writes through CloudKitInbox, so it needs the scene's
    // service stored and synced just above.
    probeKeychainOnce();

    env->context = std::make_unique<Store>();
    const Result<void> opened = env->context->open(Store::inMemoryPath);
    if (!opened)
        throw std::runtime_error(opened.error().toStdString()); // env's destructor undoes the above
    env->model = std::make_unique<AppModel>();
    return env;
}

void InboxSyncHarness::teardown(Env &env)
{
    // A second call does nothing. Scenarios end with teardown(*env), and the destructor calls it
    // again.
    if (!env.m_installed)
        return;
    env.m_installed = false;
    // The environment's own service, never one read back from settings, and only a harness one.
    if (env.service.startsWith(servicePrefix)) {
        // Deletes every account under the scene's service, so keys written during the scenario do
        // not outlive it.
        for (const QString &account : Keychain::accounts(env.service))
            Keychain::remove({ env.service, account });
    }
    // The runtime suite and session are put back before the scene's file is deleted, so the inbox
    // never points at a removed file.
    CloudKitInbox::setDefaults(runtime().defaults);
    CloudKitInbox::setSession(runtime().session);
    removeSuite(*env.defaults);
}

// Writes a throwaway value under a unique probe account through the inbox's own keychain path,
// then deletes it. It prints one line either way, and the run continues in both cases.
void InboxSyncHarness::probeKeychainOnce()
{
    Runtime &rt = runtime();
    if (rt.keychainProbed)
        return;
    rt.keychainProbed = true;
    const QString account = probeAccountPrefix + uuidText().left(8);
    if (CloudKitInbox::keychainWrite(account, probeValue)) {
        Keychain::remove(CloudKitInbox::keychainQuery(account));
        print(reportPrefix + QStringLiteral("存储：真实系统 Secret Service 可用（隔离 service，动态合成钥匙）"));
    } else {
        print(reportPrefix
            + QStringLiteral("KEYCHAIN-UNAVAILABLE: 系统 Secret Service 不可用（没有 D-Bus "
                             "会话，或密钥环未运行、未解锁）。以下场景如实失败，待密钥环可用后复验。"));
    }
}

// ---- Helpers ----

void InboxSyncHarness::seedBoundKey(const QString &key, Env &env, Check &check)
{
    using namespace CloudKitInbox;
    // The key counts as held only when a read-back returns the same text. A failure is recorded on
    // check, but the binding marks below are still set, so the scenario carries on and reports its
    // own checks.
    const bool held = keychainWrite(Account::userKey, key) && keychainRead(Account::userKey) == key;
    if (!held)
        check.fail(
            QStringLiteral("真实系统 Keychain 隔离 service 写入失败（service=") + env.service + QStringLiteral("）"));
    env.defaults->set(Key::bindingProtocolVersion, boundProtocolVersion);
    env.defaults->set(Key::bindConfirmedAt, Clock::now());
    env.model->setBindConfirmed(true);
}

QString InboxSyncHarness::makeKey()
{
    // The hex text of the SHA-256 of a random UUID, cut to its first 32 characters, so each call
    // yields a fresh key of fixed length.
    const QByteArray digest = QCryptographicHash::hash(uuidText().toUtf8(), QCryptographicHash::Sha256);
    return CloudKitInbox::hexDigits(digest).join(QString()).left(32);
}

QList<std::pair<QUrl, QMap<QString, QString>>> InboxSyncHarness::syncRequests()
{
    QList<std::pair<QUrl, QMap<QString, QString>>> pulls;
    // Only requests whose query has sync=1 count as pulls; bind and bindack requests are skipped.
    // The order follows the log, which is the order the requests started in.
    for (const QUrl &url : HarnessURLProtocol::requestURLs()) {
        const QMap<QString, QString> query = queryItems(url);
        if (query.contains(QStringLiteral("sync")) && query.value(QStringLiteral("sync")) == QLatin1String("1"))
            pulls.append({ url, query });
    }
    return pulls;
}

void InboxSyncHarness::expectNoAck(const QString &label, Check &check)
{
    // Scans the whole log since makeEnv reset it, so the check covers every round of the scenario
    // so far. Each offending request adds its own failure.
    for (const QUrl &url : HarnessURLProtocol::requestURLs()) {
        if (queryItems(url).contains(QStringLiteral("ack")))
            check.fail(label + QStringLiteral("：请求携带 ack 参数"));
    }
}

QString InboxSyncHarness::fixtureLink(const QString &path)
{
    return QStringLiteral("http://127.0.0.1:9") + path;
}

qint64 InboxSyncHarness::cursorOf(const QString &key)
{
    // Reads through CloudKitInbox::defaults(), which is whatever suite the inbox points at now;
    // inside an Env that is the scene suite. A missing cursor reads as 0.
    return CloudKitInbox::defaults().integer(CloudKitInbox::cursorKey(key)).value_or(0);
}

bool InboxSyncHarness::hasRecord(const QString &link, Env &env)
{
    // Looks the link up in this environment's own in-memory store only.
    return AppModel::findArticle(link, env.context.get()) != nullptr;
}

qsizetype InboxSyncHarness::recordCount(Env &env)
{
    return env.context->articles().size();
}

QStringList InboxSyncHarness::afterList()
{
    QStringList values;
    for (const auto &[url, query] : syncRequests())
        values.append(query.value(QStringLiteral("after")));
    return values;
}

QUrl InboxSyncHarness::baseURL()
{
    // Aborts the process instead of returning an empty URL, since every scenario pulls from it.
    const std::optional<QUrl> url = CloudKitInbox::baseURL();
    if (!url)
        qFatal("the self-check's function URL is no URL");
    return *url;
}
