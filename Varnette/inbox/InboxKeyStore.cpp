/*
 * Keeps the inbox's secret keys in the keychain under one service name, read from settings or a
 * default. Writes try an add first and fall back to an update when the item already exists. The
 * current user key comes from the keychain. A copy still held in plain settings is moved into the
 * keychain and removed from settings only after it reads back. Retired keys live under per-key
 * account names built from a hash of the key, so retiredKeys can find them by prefix and a sync
 * can replay and then unregister each one.
 */
#include "inbox/CloudKitInbox.h"

#include "platform/SettingsStore.h"
#include "platform/StandardOutput.h"

QString CloudKitInbox::keychainService()
{
    return defaults().string(Key::keychainService).value_or(defaultKeychainService);
}

Keychain::Query CloudKitInbox::keychainQuery(const QString &account)
{
    return { keychainService(), account };
}

std::optional<QString> CloudKitInbox::keychainRead(const QString &account, int *status)
{
    return Keychain::read(keychainQuery(account), status);
}

bool CloudKitInbox::keychainWrite(const QString &account, const QString &value)
{
    const Keychain::Query query = keychainQuery(account);
    const int added = Keychain::add(query, value);
    if (added == Keychain::success)
        return true;
    // Adding over an existing item reports duplicateItem instead of replacing it, so only that
    // status turns into an update of the same query. Any other failure is logged and returns
    // false.
    if (added == Keychain::duplicateItem) {
        const int updated = Keychain::update(query, value);
        if (updated == Keychain::success)
            return true;
        StandardOutput::printLine(QStringLiteral("[keychain] 更新失败 account=%1 status=%2").arg(account).arg(updated));
        return false;
    }
    StandardOutput::printLine(QStringLiteral("[keychain] 写入失败 account=%1 status=%2").arg(account).arg(added));
    return false;
}

void CloudKitInbox::keychainDelete(const QString &account)
{
    Keychain::remove(keychainQuery(account));
}

QStringList CloudKitInbox::keychainAccounts()
{
    return Keychain::accounts(keychainService());
}

std::optional<QString> CloudKitInbox::userKey()
{
    SettingsStore &settings = defaults();
    const std::optional<QString> stored = keychainRead(Account::userKey);
    // A valid keychain key wins, and a leftover plain copy in settings is dropped so that only the
    // keychain holds it.
    if (stored && isValidUserKey(*stored)) {
        if (settings.string(Key::legacyUserKey)) {
            settings.remove(Key::legacyUserKey);
            settings.sync();
        }
        return stored;
    }
    const std::optional<QString> legacy = settings.string(Key::legacyUserKey);
    // With no usable keychain value and no valid plain copy, there is no key, which makes
    // isBindConfirmed false.
    if (!legacy || !isValidUserKey(*legacy))
        return std::nullopt;
    // The plain copy goes only once the keychain demonstrably holds the same key.
    if (keychainWrite(Account::userKey, *legacy) && keychainRead(Account::userKey) == legacy) {
        settings.remove(Key::legacyUserKey);
        settings.sync();
    }
    return legacy;
}

bool CloudKitInbox::isBindConfirmed()
{
    SettingsStore &settings = defaults();
    if (settings.string(Key::bindingProtocolVersion) != boundProtocolVersion)
        return false;
    if (!settings.contains(Key::bindConfirmedAt))
        return false;
    return userKey().has_value();
}

QString CloudKitInbox::retiredAccount(const QString &key)
{
    // The account carries a SHA-256 hex digest of the label plus the key, not the key itself. The
    // same key therefore always maps to the same account.
    return Account::retiredPrefix + sha256Hex(retiredKeyLabel + key);
}

bool CloudKitInbox::registerRetiredKey(const QString &key)
{
    if (!isValidUserKey(key))
        return false;
    const QString account = retiredAccount(key);
    // When the account already holds this exact key, nothing is written and registration succeeds.
    if (keychainRead(account) == key)
        return true;
    return keychainWrite(account, key) && keychainRead(account) == key;
}

bool CloudKitInbox::unregisterRetiredKey(const QString &key)
{
    if (!isValidUserKey(key))
        return false;
    const QString account = retiredAccount(key);
    keychainDelete(account);
    // Gone means "no such item", not "the keychain could not be asked".
    int status = Keychain::success;
    keychainRead(account, &status);
    return status == Keychain::itemNotFound;
}

QStringList CloudKitInbox::retiredKeys()
{
    QStringList keys;
    for (const QString &account : keychainAccounts()) {
        if (!account.startsWith(Account::retiredPrefix))
            continue;
        const std::optional<QString> value = keychainRead(account);
        // A retired account whose value is missing or fails validation is skipped silently, so it
        // never reaches the replay in syncInbox.
        if (value && isValidUserKey(*value))
            keys.append(*value);
    }
    return keys;
}
