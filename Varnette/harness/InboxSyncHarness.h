#pragma once

#include "harness/HarnessReport.h"
#include "inbox/CloudKitInbox.h"

#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

class AppModel;
class SettingsStore;
class Store;

// The built-in acceptance run of the cloud inbox ("-inboxHarness"): eleven scenarios drive the
// real binding and pull code, the real Secret Service and the real store types against the mock
// cloud function, report one line each and a summary, and end the process with the outcome.
//
// It replaces exactly four things of the cloud inbox: its settings store, its HTTP session, the
// function URL and the keychain service. Suites live in a private temporary folder and every
// keychain service of the run begins with servicePrefix; the key store refuses any other service
// for the rest of the process, so the user's own inbox is never read or changed.
namespace InboxSyncHarness {

inline const QString runtimeSuitePrefix = QStringLiteral("inboxharness.runtime.");
inline const QString sceneSuitePrefix = QStringLiteral("inboxharness.scene.");
inline const QString servicePrefix = QStringLiteral("com.kestrin.plovik.inbox.harness.");
inline const QString probeAccountPrefix = QStringLiteral("harness.envprobe.");
inline const QString probeValue = QStringLiteral("probe");
// Only the mock transport answers this host.
inline const QString mockFunctionURL = QStringLiteral("https://inbox-fn.harness.invalid/fn");

// The transport failures the scenarios inject: no network at all, and a connection that drops.
inline constexpr QNetworkReply::NetworkError notConnectedToInternet = QNetworkReply::NetworkSessionFailedError;
inline constexpr QNetworkReply::NetworkError networkConnectionLost = QNetworkReply::TemporaryNetworkFailureError;

// A new random UUID as 36 upper-case characters.
QString uuidText();

// ---- Process state ----

struct Runtime
{
    std::optional<QString> suiteName;
    std::shared_ptr<SettingsStore> defaults;
    CloudKitInbox::Session session;
    bool keychainProbed = false;
};
Runtime &runtime();

// Before the store and the model exist: the runtime suite and mock session become the inbox's,
// and the keychain is confined to the harness's services.
void install();

// Runs the table, prints the report, removes the runtime suite and ends the event loop with the
// exit status (1 when any scenario failed).
QCoro::Task<> run();

// ---- Scenario table ----

using Scenario = std::function<QCoro::Task<>(std::shared_ptr<Check>)>;
struct ScenarioRow
{
    QString title;
    Scenario scenario;
};
const QList<ScenarioRow> &scenarios();

// Each row in order, one after another; a row that throws fails with "场景异常: " and the next runs.
QCoro::Task<QList<ScenarioResult>> runScenarios();
QCoro::Task<QList<ScenarioResult>> runScenarios(QList<ScenarioRow> table);

// ---- One scenario's environment ----

// Its own suite, keychain service, in-memory store and model. Torn down at the latest when it is
// destroyed, so a scenario that throws still restores the inbox's runtime settings and session.
class Env
{
public:
    QString suiteName;
    std::shared_ptr<SettingsStore> defaults;
    QString service;
    std::unique_ptr<Store> context;
    std::unique_ptr<AppModel> model;

    Env();
    ~Env();
    Env(const Env &) = delete;
    Env &operator=(const Env &) = delete;

private:
    friend std::unique_ptr<Env> makeEnv();
    friend void teardown(Env &env);
    bool m_installed = false; // the inbox statics point at this environment
};

// Throws std::runtime_error when the in-memory store cannot be opened (after undoing the rest).
std::unique_ptr<Env> makeEnv();
// Deletes the service's items, puts back the runtime suite and session, removes the suite.
void teardown(Env &env);
void probeKeychainOnce();

// ---- Helpers of the scenarios ----

// Stores key as the current user key and marks the installation bound.
void seedBoundKey(const QString &key, Env &env, Check &check);
QString makeKey();
// The pull requests the mock transport saw, with their queries.
QList<std::pair<QUrl, QMap<QString, QString>>> syncRequests();
// One failure per logged request that carries an "ack" query item.
void expectNoAck(const QString &label, Check &check);

// The link to a closed port on this machine: its import's page fetch fails at once.
QString fixtureLink(const QString &path);
qint64 cursorOf(const QString &key);
bool hasRecord(const QString &link, Env &env);
qsizetype recordCount(Env &env);
QStringList afterList(); // "after" of every pull so far; empty text when absent
QUrl baseURL();

// ---- Scenarios ----

QCoro::Task<> scenarioBindChain(std::shared_ptr<Check> check);
QCoro::Task<> scenarioPendingNotFound(std::shared_ptr<Check> check);
QCoro::Task<> scenarioMintFailureRecovery(std::shared_ptr<Check> check);
QCoro::Task<> scenarioV4Replay(std::shared_ptr<Check> check);
QCoro::Task<> scenarioDecryptFailurePause(std::shared_ptr<Check> check);
QCoro::Task<> scenarioRealV3Shape(std::shared_ptr<Check> check);
QCoro::Task<> scenarioSyncTagV4Direct(std::shared_ptr<Check> check);
QCoro::Task<> scenarioEmptyRound(std::shared_ptr<Check> check);
QCoro::Task<> scenarioNetworkFailureResume(std::shared_ptr<Check> check);
QCoro::Task<> scenarioRetiredKeys(std::shared_ptr<Check> check);
QCoro::Task<> scenarioFullResync(std::shared_ptr<Check> check);

} // namespace InboxSyncHarness
