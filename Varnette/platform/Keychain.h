#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Stand-in for the keychain's generic passwords: items of the Secret Service (libsecret) named by
// the attributes "service" and "account", holding UTF-8 text. All calls are synchronous. Without a
// reachable Secret Service every call fails; there is deliberately no fallback store.
class Keychain
{
public:
    struct Query
    {
        QString service;
        QString account;
    };

    static constexpr int success = 0;
    // The item already exists (the add refuses to overwrite).
    static constexpr int duplicateItem = -25299;
    // No item matches.
    static constexpr int itemNotFound = -25300;
    // The item holds bytes that are not UTF-8 text.
    static constexpr int notText = -26276;
    // The query's service lies outside the services this process may touch.
    static constexpr int serviceRefused = -26277;

    // From now on every call refuses a service that does not begin with prefix (empty: none is
    // refused). A self-check run confines itself to its own services this way, so that no misread
    // setting can ever reach the user's real items.
    static void allowOnlyServicesStartingWith(const QString &prefix);
    static bool isServiceAllowed(const QString &service);

    // The item's value; none when there is no item, on any error, or when it is not UTF-8 text.
    // status, when given, tells these apart (success only with a value).
    static std::optional<QString> read(const Query &query, int *status = nullptr);
    // Creates the item; duplicateItem when one exists. Other failures give the service's error code.
    static int add(const Query &query, const QString &value);
    // Replaces the value of an existing item; itemNotFound when there is none.
    static int update(const Query &query, const QString &value);
    static int remove(const Query &query);
    // Accounts of all items of the service, in the service's order; empty on any failure.
    static QStringList accounts(const QString &service);
};
