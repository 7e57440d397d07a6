/*
 * Manages the bind code that links this installation to the cloud function, and adopts the user
 * key sent back for it. A pending binding is a code and its times in settings plus a claim proof
 * in the keychain; startPendingBinding creates it, pendingBinding returns it only while every part
 * is valid and fresh, and clearPendingBinding drops all of it. ensureBindCode registers the
 * pending code through bindInit and replaces it on conflict. pollBindAck fetches the
 * acknowledgement, opens the sealed key and passes it to adoptKey, which retires the old key
 * before storing the new one. Random bytes come from a replaceable source, OpenSSL by default.
 */
#include "inbox/CloudKitInbox.h"

#include "inbox/InboxModel.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/StandardOutput.h"

#include <QScopeGuard>
#include <openssl/rand.h>

using namespace CloudKitInbox;

namespace {

// Function-local static set by setRandomSource; while empty, randomBytes falls back to the system
// generator.
RandomSource &assignedRandomSource()
{
    static RandomSource source;
    return source;
}

bool systemRandom(unsigned char *buffer, int count)
{
    return RAND_bytes(buffer, count) == 1;
}

QString lowerHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

bool isPendingFresh(SettingsStore &settings)
{
    const double now = Clock::nowSeconds();
    // An expiry from the cloud function replaces the local lifetime, earlier or later.
    if (const std::optional<double> expiresAt = settings.number(Key::bindPendingExpiresAt))
        return now < *expiresAt;
    // Only a stored QDateTime counts; a missing value or one of another type makes the code stale.
    const QVariant created = settings.value(Key::bindPendingTs);
    if (created.metaType().id() != QMetaType::QDateTime)
        return false;
    // Example: created 1000 s ago gives 1000 < 1800, fresh; created 2000 s ago is stale.
    const QDateTime createdAt = created.toDateTime();
    if (!createdAt.isValid())
        return false;
    // A creation time in the future (clock set back) counts as fresh.
    return now - double(createdAt.toMSecsSinceEpoch()) / 1000.0 < pendingBindingLifetime;
}

} // namespace

bool CloudKitInbox::isValidBindCode(const QString &text)
{
    if (text.size() != bindCodeLength)
        return false;
    // Matching is case-sensitive, so lower-case letters and the excluded I, L, O, 0 and 1 all
    // fail.
    for (const QChar c : text) {
        if (!bindAlphabet.contains(c, Qt::CaseSensitive))
            return false;
    }
    return true;
}

void CloudKitInbox::setRandomSource(RandomSource source)
{
    assignedRandomSource() = std::move(source);
}

std::optional<QByteArray> CloudKitInbox::randomBytes(int count)
{
    // Negative counts give none; zero gives an empty array without touching the source.
    if (count < 0)
        return std::nullopt;
    QByteArray out(count, Qt::Uninitialized);
    if (count == 0)
        return out;
    auto *buffer = reinterpret_cast<unsigned char *>(out.data());
    const RandomSource &source = assignedRandomSource();
    if (!(source ? source(buffer, count) : systemRandom(buffer, count)))
        return std::nullopt;
    return out;
}

std::optional<QString> CloudKitInbox::generateBindCode()
{
    // Bytes at or above the largest multiple of the alphabet's size would favour its first
    // characters: they are drawn again.
    const int n = int(bindAlphabet.size());
    // With 31 characters, 256 % 31 = 8 and limit is 248: bytes 248 to 255 are dropped, leaving
    // exactly 8 byte values per character.
    const int limit = 256 - 256 % n;
    QByteArray pool;
    QString code;
    while (code.size() < bindCodeLength) {
        if (pool.isEmpty()) {
            // Bytes are fetched eight at a time, so a rejected byte costs at most another fetch.
            const std::optional<QByteArray> fresh = randomBytes(8);
            if (!fresh)
                return std::nullopt;
            pool = *fresh;
        }
        const int byte = static_cast<unsigned char>(pool.front());
        pool.remove(0, 1);
        if (byte >= limit)
            continue;
        code.append(bindAlphabet.at(byte % n));
    }
    return code;
}

std::optional<QString> CloudKitInbox::startPendingBinding()
{
    const std::optional<QString> code = generateBindCode();
    if (!code)
        return std::nullopt;
    // 32 random bytes become the 64-character lower-case hex claim proof.
    const std::optional<QByteArray> bytes = randomBytes(32);
    if (!bytes)
        return std::nullopt;
    const QString proof = lowerHex(*bytes);
    // Reading the proof back confirms the keychain holds it before any code is stored that refers
    // to it.
    if (!keychainWrite(Account::claimProof, proof) || keychainRead(Account::claimProof) != proof)
        return std::nullopt;
    SettingsStore &settings = defaults();
    settings.set(Key::bindPendingCode, *code);
    settings.set(Key::bindPendingTs, Clock::now());
    // An expiry left from an earlier code would otherwise decide this code's freshness.
    settings.remove(Key::bindPendingExpiresAt);
    // A code shown but never stored could be acknowledged for a binding the next start forgets.
    if (!settings.sync()) {
        // This also deletes the proof written above, so no half-made binding remains.
        clearPendingBinding();
        return std::nullopt;
    }
    return code;
}

std::optional<PendingBinding> CloudKitInbox::pendingBinding()
{
    SettingsStore &settings = defaults();
    // Every part must be present and valid; an incomplete or stale binding reads as none, which
    // ensureBindCode answers by starting over.
    const std::optional<QString> code = settings.string(Key::bindPendingCode);
    if (!code || !isValidBindCode(*code))
        return std::nullopt;
    const std::optional<QString> proof = keychainRead(Account::claimProof);
    if (!proof || !isValidClaimProof(*proof))
        return std::nullopt;
    if (!isPendingFresh(settings))
        return std::nullopt;
    return PendingBinding { *code, *proof };
}

void CloudKitInbox::clearPendingBinding()
{
    // Code, times and claim proof go together, so pendingBinding finds nothing afterwards.
    SettingsStore &settings = defaults();
    settings.remove(Key::bindPendingCode);
    settings.remove(Key::bindPendingTs);
    settings.remove(Key::bindPendingExpiresAt);
    settings.sync();
    keychainDelete(Account::claimProof);
}

QCoro::Task<std::optional<QString>> CloudKitInbox::ensureBindCode()
{
    // Without a usable endpoint no code is made or registered.
    if (!baseURL())
        co_return std::nullopt;
    // attempts counts conflicts: after the third refused code (attempts == 2) the loop gives up.
    for (int attempts = 0;; ++attempts) {
        std::optional<PendingBinding> pending = pendingBinding();
        if (!pending) {
            // Leftovers of an invalid binding are removed before a fresh one is started.
            clearPendingBinding();
            if (!startPendingBinding())
                co_return std::nullopt;
            // Read back so the proof used is the one the keychain actually holds.
            pending = pendingBinding();
            if (!pending)
                co_return std::nullopt;
        }
        const BindInitOutcome outcome = co_await bindInit(pending->code, pending->proof);
        if (outcome == BindInitOutcome::registered)
            co_return pending->code;
        if (outcome == BindInitOutcome::retryLater)
            co_return std::nullopt; // the pending code is registered again next time
        // Only a conflict reaches here: the refused code is dropped and the next pass mints a new
        // one.
        clearPendingBinding();
        if (attempts == 2)
            co_return std::nullopt;
    }
}

QCoro::Task<bool> CloudKitInbox::pollBindAck(InboxModel *model)
{
    // After the await the model is reached only through guardedModel.
    const GuardedInboxModel guardedModel(model);
    const std::optional<QUrl> base = baseURL();
    const std::optional<PendingBinding> pending = pendingBinding();
    if (!base || !pending)
        co_return false;
    const BindAckAnswer answer = co_await requestBindAck(*base, pending->code, pending->proof);
    switch (answer.kind) {
    case BindAckAnswer::Kind::NotSent:
    case BindAckAnswer::Kind::Transport:
        StandardOutput::printLine(QStringLiteral("[bind] 回执轮询网络失败 code=%1").arg(answer.code));
        co_return false;
    case BindAckAnswer::Kind::NotYet:
        co_return false;
    case BindAckAnswer::Kind::Void:
        // Clearing makes the next ensureBindCode mint a fresh code.
        clearPendingBinding();
        StandardOutput::printLine(QStringLiteral("[bind] 绑定码已失效 HTTP %1，将生成新码").arg(answer.code));
        co_return false;
    case BindAckAnswer::Kind::OtherStatus:
        StandardOutput::printLine(QStringLiteral("[bind] 回执轮询 HTTP %1，按瞬时失败处理").arg(answer.code));
        co_return false;
    // Undecodable falls through; with no response no key opens, so it is handled as a decryption
    // failure that keeps the pending code.
    case BindAckAnswer::Kind::Undecodable:
    case BindAckAnswer::Kind::Acknowledged:
        break;
    }
    // The payload is checked before the expiry: an acknowledgement that does not open says
    // nothing trustworthy about its own validity.
    const std::optional<QString> key
        = answer.response ? decryptAck(answer.response->payload, pending->code) : std::nullopt;
    if (!key) {
        StandardOutput::printLine(QStringLiteral("[bind] 回执解密失败，保留 pending 重试"));
        co_return false;
    }
    // A key that opened but arrived at or after its expiry is discarded together with the code.
    if (answer.response->expiresAt && Clock::nowSeconds() >= *answer.response->expiresAt) {
        clearPendingBinding();
        StandardOutput::printLine(QStringLiteral("[bind] 回执已过有效期，作废换新码"));
        co_return false;
    }
    co_return adoptKey(*key, guardedModel.data());
}

bool CloudKitInbox::adoptKey(const QString &newKey, InboxModel *model)
{
    if (!isValidUserKey(newKey))
        return false;
    // The old key must be safe as a retired key before anything overwrites it.
    const std::optional<QString> old = userKey();
    // An old key equal to the new one needs no retiring; otherwise a failed registration stops
    // adoption before anything changes.
    if (old && *old != newKey && !registerRetiredKey(*old)) {
        StandardOutput::printLine(QStringLiteral("[bind] 旧钥匙退役登记失败：推迟收养，保留 pending 原地重试"));
        return false;
    }
    // A key that comes back as the current key must not be pulled as a retired one as well.
    unregisterRetiredKey(newKey);
    // The read-back proves the keychain holds the new key before settings mark the binding
    // confirmed.
    if (!keychainWrite(Account::userKey, newKey) || keychainRead(Account::userKey) != newKey) {
        StandardOutput::printLine(QStringLiteral("[bind] 新钥匙落 Keychain 失败：保留 pending 下轮重试"));
        return false;
    }
    SettingsStore &settings = defaults();
    // Captured so a failed sync can restore both keys to what they held, removing any that were
    // absent.
    const QVariant confirmedBefore = settings.value(Key::bindConfirmedAt);
    const QVariant versionBefore = settings.value(Key::bindingProtocolVersion);
    settings.set(Key::bindConfirmedAt, Clock::now());
    settings.set(Key::bindingProtocolVersion, boundProtocolVersion);
    if (!settings.sync()) {
        // The pending code stays, so the same acknowledgement is adopted again once writes work.
        for (const auto &[key, before] : {std::pair{Key::bindConfirmedAt, confirmedBefore},
                                          std::pair{Key::bindingProtocolVersion, versionBefore}}) {
            if (before.isValid())
                settings.set(key, before);
            else
                settings.remove(key);
        }
        StandardOutput::printLine(QStringLiteral("[bind] 绑定记录写入设置失败：保留 pending 下轮重试"));
        return false;
    }
    // Only once the binding is durably stored is the pending code dropped and the old error
    // cleared.
    clearPendingBinding();
    settings.remove(Key::lastSyncError);
    settings.sync();
    // A null model still adopts the key; only the display updates are skipped.
    if (model) {
        model->setInboxSyncError(std::nullopt);
        model->setBindConfirmed(true);
        model->setBindCode(std::nullopt);
        model->flash(QStringLiteral("公众号绑定成功 🎉"));
    }
    return true;
}

QCoro::Task<std::optional<QString>> CloudKitInbox::regenerateBindCode(InboxModel *model)
{
    const GuardedInboxModel guardedModel(model);
    // Single-flight: a second call while a binding step runs changes nothing.
    if (bindingBusy) {
        if (guardedModel)
            guardedModel->flash(QStringLiteral("绑定操作处理中，请稍候"));
        co_return std::nullopt;
    }
    bindingBusy = true;
    // Resets the flag on every exit, including returns after the await.
    const auto notBusy = qScopeGuard([] { bindingBusy = false; });
    clearPendingBinding();
    if (guardedModel)
        guardedModel->setBindCode(std::nullopt);
    const std::optional<QString> code = co_await ensureBindCode();
    // Only a code that is still the pending one may be shown to the user.
    const std::optional<PendingBinding> pending = pendingBinding();
    // ensureBindCode may have replaced or cleared the code during its requests, so the result is
    // checked against the current pending binding.
    if (code && pending && pending->code == *code)
        co_return code;
    co_return std::nullopt;
}
