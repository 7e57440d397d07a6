#pragma once

#include "inbox/DerivationLabels.h"
#include "platform/Keychain.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class InboxModel;
class QNetworkAccessManager;
class SettingsStore;
class Store;

// The cloud inbox: the installation's binding to the chat bot's cloud function and the pull of
// the sealed article links it keeps for this installation's key.
//
// Everything here runs on the GUI thread. Nothing caches a setting: every read and write goes to
// defaults() at the moment it is needed, and every request goes through session() as it is then.
namespace CloudKitInbox {

// ---- Settings keys and keychain accounts ----

namespace Key {
inline const QString fnUrl = QStringLiteral("inboxFnUrl");
inline const QString keychainService = QStringLiteral("inboxKeychainService");
inline const QString bindPendingCode = QStringLiteral("bindPendingCode");
inline const QString bindPendingTs = QStringLiteral("bindPendingTs");
inline const QString bindPendingExpiresAt = QStringLiteral("bindPendingExpiresAt");
inline const QString bindConfirmedAt = QStringLiteral("bindConfirmedAt");
inline const QString bindingProtocolVersion = QStringLiteral("bindingProtocolVersion");
inline const QString cursorPrefix = QStringLiteral("inbox.cursor."); // + tag
inline const QString lastSyncSuccessAt = QStringLiteral("inbox.lastSyncSuccessAt");
inline const QString lastSyncError = QStringLiteral("inbox.lastSyncError");
inline const QString legacyUserKey = QStringLiteral("inboxUserKey"); // read and removed, never written
} // namespace Key

namespace Account {
inline const QString userKey = QStringLiteral("inboxUserKey");
inline const QString claimProof = QStringLiteral("bindClaimProof");
inline const QString retiredPrefix = QStringLiteral("retired."); // + retired account digest
} // namespace Account

inline const QString defaultKeychainService = QStringLiteral("com.kestrin.plovik.inbox");
inline const QString boundProtocolVersion = QStringLiteral("3");

// ---- Shared state ----

// The settings store of every inbox key: the application's settings unless replaced (a named
// suite in the self-check). Assigning an empty pointer puts the application's settings back.
SettingsStore &defaults();
void setDefaults(std::shared_ptr<SettingsStore> store);

// The HTTP session of every inbox request. Shared ownership keeps a replaced session alive until
// its last request has finished. Assigning an empty pointer puts the shared session back.
using Session = std::shared_ptr<QNetworkAccessManager>;
Session session();
void setSession(Session session);
// Owns manager from now on; it is deleted through the event loop once nobody uses it.
Session makeSession(QNetworkAccessManager *manager);

// The cloud function's base URL as text: "inboxFnUrl", else the built-in default (empty when
// the build names none).
QString fnURL();
// The URL made from a base URL text; none when the text is no usable endpoint: not an absolute
// URL with a host, or not https (plain http only to this machine, since the claim proof and the
// tags travel in the request).
std::optional<QUrl> endpointURL(const QString &text);
bool isPermittedEndpoint(const QUrl &url);
std::optional<QUrl> baseURL(); // endpointURL(fnURL())

// End of the last successful pull of the current key; none when absent or not a number.
std::optional<QDateTime> lastSyncSuccessAt();

// Single-flight flags of the refresh cycle and of the binding steps; never stored.
inline bool refreshing = false;
inline bool bindingBusy = false;

// ---- Digests and sealed payloads ----

// Each byte of a digest as two lowercase hexadecimal digits.
QStringList hexDigits(const QByteArray &digest);
// SHA-256 of the text's UTF-8 bytes as 64 lowercase hexadecimal characters.
QString sha256Hex(const QString &text);
// Opens a sealed payload (Base64 of nonce, ciphertext and tag) with a 32-byte AES key.
std::optional<QString> openSealed(const QString &payload, const QByteArray &key);
// The user key sealed for a bind code; none unless it opens to a valid user key.
std::optional<QString> decryptAck(const QString &payload, const QString &code);
// The article link sealed for a user key, unchanged.
std::optional<QString> decryptItem(const QString &payload, const QString &userKey);

bool isValidUserKey(const QString &text); // exactly 32 lowercase hexadecimal characters
bool isValidClaimProof(const QString &text); // exactly 64 lowercase hexadecimal characters
QString tag(const QString &userKey); // names the key's box and its cursor
QString cursorKey(const QString &userKey); // "inbox.cursor." + tag

// ---- Key store ----

QString keychainService(); // "inboxKeychainService", else the default service
Keychain::Query keychainQuery(const QString &account);
std::optional<QString> keychainRead(const QString &account, int *status = nullptr); // status: as Keychain::read
// Adds or replaces the item; prints a "[keychain] " line on failure.
bool keychainWrite(const QString &account, const QString &value);
void keychainDelete(const QString &account);
QStringList keychainAccounts();

// The current user key, moving a legacy settings copy into the keychain on the way.
std::optional<QString> userKey();
// Bound: protocol "3", a confirmation time and a valid user key, tested in that order.
bool isBindConfirmed();

QString retiredAccount(const QString &key); // "retired." + digest of the label and the key
bool registerRetiredKey(const QString &key);
bool unregisterRetiredKey(const QString &key);
QStringList retiredKeys();

// ---- Cloud function protocol ----

// Response records. Unknown members are ignored; an optional member that is missing or null is
// absent; a required member that is missing, or any member of the wrong type, fails the record.
struct BindInitResp
{
    std::optional<bool> ok;
    std::optional<double> expiresAt;
    static std::optional<BindInitResp> decode(const QByteArray &json);
};

struct BindAckResp
{
    QString payload;
    std::optional<double> expiresAt;
    static std::optional<BindAckResp> decode(const QByteArray &json);
};

struct SyncEnvelopeDTO
{
    std::optional<qint64> bindingVersion;
    static std::optional<SyncEnvelopeDTO> decode(const QByteArray &json);
};

struct SyncItemDTO
{
    QString id;
    std::optional<QString> payload;
    qint64 seq = 0;
};

struct SyncRespDTO
{
    QList<SyncItemDTO> items;
    std::optional<qint64> nextCursor;
    bool hasMore = false;
    static std::optional<SyncRespDTO> decode(const QByteArray &json);
};

// What one request brought back, before any record is read.
struct HttpAnswer
{
    enum class Kind {
        NotSent, // no request could be formed for the URL
        Transport, // no response; code is the network error's number
        Response, // code is the HTTP status, -1 for a response that is not HTTP
    };
    Kind kind = Kind::NotSent;
    int code = -1;
    QByteArray body;
};

// Bind registration: POST of {"action","code","proofHash"} to the base URL as configured.
struct BindInitAnswer
{
    enum class Kind { NotSent, Transport, Registered, Malformed, Conflict, OtherStatus };
    Kind kind = Kind::NotSent;
    int code = -1; // Transport: the network error; OtherStatus: the status
    std::optional<double> expiresAt;
};
QCoro::Task<BindInitAnswer> requestBindInit(QUrl base, QString code, QString proof);

// Acknowledgement poll: GET with the single query item "bindack", the claim proof in a header.
struct BindAckAnswer
{
    enum class Kind { NotSent, Transport, Acknowledged, Undecodable, NotYet, Void, OtherStatus };
    Kind kind = Kind::NotSent;
    int code = -1; // Transport: the network error; Void and OtherStatus: the status
    std::optional<BindAckResp> response;
};
QCoro::Task<BindAckAnswer> requestBindAck(QUrl base, QString code, QString proof);

// Pull of one page of a box: GET with "tag", "sync", "after", "limit" in this order.
inline constexpr int pageLimit = 100;
struct PullAnswer
{
    enum class Kind { NotSent, Transport, UnexpectedStatus, ServiceTooOld, ContractBreach, Page };
    Kind kind = Kind::NotSent;
    qint64 code = -1; // Transport: the network error; UnexpectedStatus: the status; ServiceTooOld: the version
    SyncRespDTO page;
};
QCoro::Task<PullAnswer> requestPage(QUrl base, QString tag, qint64 after);

// One registration of a bind code, with its printed "[bind] " lines; stores the expiry it is given.
enum class BindInitOutcome { registered, conflict, retryLater };
QCoro::Task<BindInitOutcome> bindInit(QString code, QString proof);

// ---- Binding ----

// The 31 characters of a bind code: A to Z without I, L and O, then 2 to 9.
inline const QString bindAlphabet = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789");
inline constexpr int bindCodeLength = 8;
// A pending code without an expiry from the cloud function lives this long.
inline constexpr double pendingBindingLifetime = 1800.0;

// Exactly eight characters of the bind alphabet (case-sensitive).
bool isValidBindCode(const QString &text);

// Fills count bytes at buffer; false when the source fails. Replaceable for tests.
using RandomSource = std::function<bool(unsigned char *buffer, int count)>;
// An empty function puts the system source (OpenSSL) back.
void setRandomSource(RandomSource source);
// count bytes from the random source; none when it fails.
std::optional<QByteArray> randomBytes(int count);

// A new code drawn without bias from the random source; none when the source fails.
std::optional<QString> generateBindCode();

struct PendingBinding
{
    QString code;
    QString proof; // the claim proof, 64 lowercase hexadecimal characters
};
// A fresh code and claim proof, the proof verified in the keychain before the code is stored;
// none on any failure (settings then untouched).
std::optional<QString> startPendingBinding();
// The pending binding while it is valid: a valid code, a valid proof and not expired.
std::optional<PendingBinding> pendingBinding();
void clearPendingBinding();

// The pending code once registered, making a fresh one when none is valid; replaces a code the
// cloud function refuses as a conflict, at most three codes per call. None when no code could be
// registered.
QCoro::Task<std::optional<QString>> ensureBindCode();
// Polls the acknowledgement of the pending code and adopts the key it carries; true when adopted.
QCoro::Task<bool> pollBindAck(InboxModel *model);
// Makes newKey the current user key, keeping the old key as a retired one first; true when adopted.
bool adoptKey(const QString &newKey, InboxModel *model);
// Drops the pending code and registers a fresh one; none on any failure, also when another
// binding step is running (then the busy message is shown).
QCoro::Task<std::optional<QString>> regenerateBindCode(InboxModel *model);

// ---- Pull round ----

struct SyncRoundOutcome
{
    bool ok = false;
    std::optional<QString> errorText;
    bool serviceTooOld = false;
    int newCount = 0;
    int duplicateCount = 0;
    bool moreRemaining = false; // stopped at the page limit while the box reported more
    bool isEmpty = false; // ended without error and took no item
};

inline constexpr int pagesPerRound = 3;
inline const QString cursorNotStoredText = QStringLiteral("同步进度无法保存（设置文件不可写），同步已暂停");

// Pulls the box of key page by page from the stored cursor on, imports each opened link into
// context and moves the cursor past every item that is safely stored. Never passes an item that
// could not be opened or stored.
QCoro::Task<SyncRoundOutcome> syncTagV4(QString key, QUrl baseURL, Store *context);

// ---- Sync cycle ----

inline const QString mintFailedText
    = QStringLiteral("绑定码生成失败：网络或服务暂不可达，稍后自动重试，也可在设置中手动重试");

// Stores the inbox error text (removes it when none) and shows it in the model.
void setLastSyncError(const std::optional<QString> &text, InboxModel *model);
// One pull round for the current key, then one for each retired key; records the outcome.
QCoro::Task<> syncInbox(QUrl baseURL, InboxModel *model, Store *context);
// One refresh cycle: takes the binding a step further while not bound, then syncs. Returns at
// once while another cycle runs.
QCoro::Task<> refresh(InboxModel *model, Store *context);

} // namespace CloudKitInbox
