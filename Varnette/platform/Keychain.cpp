/*
 * Keeps string secrets in the desktop keyring through libsecret's synchronous password calls, each
 * item keyed by a service and an account attribute under one schema. Every public call first
 * checks the service against a process-wide prefix and answers serviceRefused when it does not
 * match. add and update look up presence first, so add refuses an existing item and update a
 * missing one, then both write through store. GErrors are freed and turned into nonzero codes;
 * read also rejects stored bytes that are not valid UTF-8.
 */
#include "platform/Keychain.h"

#include <QByteArray>
#include <QStringDecoder>

#undef signals
#include <libsecret/secret.h>
// Qt's signals macro clashes with a member of that name in GLib headers, so it is undefined around
// the include and restored here.
#define signals Q_SIGNALS

namespace {

const SecretSchema *schema()
{
    // The attribute list ends with a null name; without SECRET_SCHEMA_DONT_MATCH_NAME, lookups
    // match only items stored under this schema's name.
    static const SecretSchema s = { "com.tolk.varnette.GenericPassword", SECRET_SCHEMA_NONE,
        { { "service", SECRET_SCHEMA_ATTRIBUTE_STRING }, { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return &s;
}

// A failure's number for the caller's message; never 0, which means success.
int failureCode(GError *error)
{
    // A null error or one with code 0 both give -1; the error is freed here, so callers must not
    // use it afterwards.
    const int code = error && error->code != 0 ? error->code : -1;
    if (error)
        g_error_free(error);
    return code;
}

// Whether an item exists, or why that could not be learnt.
struct Presence
{
    bool known = false;
    bool exists = false;
    int code = Keychain::success;
};

Presence presence(const Keychain::Query &query)
{
    const QByteArray service = query.service.toUtf8();
    const QByteArray account = query.account.toUtf8();
    GError *error = nullptr;
    // Without SECRET_SEARCH_ALL the search returns at most one item, enough to learn whether any
    // exists.
    GList *items = secret_password_search_sync(schema(), SECRET_SEARCH_NONE, nullptr, &error, "service",
        service.constData(), "account", account.constData(), nullptr);
    Presence p;
    if (error) {
        p.code = failureCode(error);
        g_list_free_full(items, g_object_unref);
        return p;
    }
    p.known = true;
    // A non-null list means at least one item matched.
    p.exists = items != nullptr;
    g_list_free_full(items, g_object_unref);
    return p;
}

int store(const Keychain::Query &query, const QString &value)
{
    const QByteArray service = query.service.toUtf8();
    const QByteArray account = query.account.toUtf8();
    const QByteArray secret = value.toUtf8();
    // The label is what keyring browsers show: never the value.
    const QByteArray label = QStringLiteral("Varnette %1 (%2)").arg(query.account, query.service).toUtf8();
    GError *error = nullptr;
    // libsecret updates an item whose attributes already match in the collection instead of adding
    // a second one.
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
        secret.constData(), nullptr, &error, "service", service.constData(), "account", account.constData(), nullptr);
    if (stored && !error)
        return Keychain::success;
    return failureCode(error);
}

QString &allowedServicePrefix()
{
    // Set by allowOnlyServicesStartingWith and read by isServiceAllowed before each keyring call.
    static QString prefix;
    return prefix;
}

} // namespace

void Keychain::allowOnlyServicesStartingWith(const QString &prefix)
{
    allowedServicePrefix() = prefix;
}

bool Keychain::isServiceAllowed(const QString &service)
{
    return service.startsWith(allowedServicePrefix());
}

std::optional<QString> Keychain::read(const Query &query, int *status)
{
    int ignored = success;
    // result aliases the caller's status when one is given, else a local, so every path below can
    // assign it the same way.
    int &result = status ? *status : ignored;
    if (!isServiceAllowed(query.service)) {
        result = serviceRefused;
        return std::nullopt;
    }
    const QByteArray service = query.service.toUtf8();
    const QByteArray account = query.account.toUtf8();
    GError *error = nullptr;
    // The binary lookup returns raw bytes so they can be checked as UTF-8 instead of assumed to be
    // text.
    SecretValue *value = secret_password_lookup_binary_sync(
        schema(), nullptr, &error, "service", service.constData(), "account", account.constData(), nullptr);
    if (error) {
        if (value)
            secret_value_unref(value);
        result = failureCode(error);
        return std::nullopt;
    }
    if (!value) {
        result = itemNotFound;
        return std::nullopt;
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // Invalid bytes set hasError on the decoder, which turns a non-text secret into notText below.
    QString text = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
    const bool valid = !decoder.hasError();
    secret_value_unref(value);
    if (!valid) {
        result = notText;
        return std::nullopt;
    }
    result = success;
    return text;
}

int Keychain::add(const Query &query, const QString &value)
{
    if (!isServiceAllowed(query.service))
        return serviceRefused;
    // Presence comes first because store would silently replace an existing item; an unknown
    // presence returns the keyring's code.
    const Presence p = presence(query);
    if (!p.known)
        return p.code;
    if (p.exists)
        return duplicateItem;
    return store(query, value);
}

int Keychain::update(const Query &query, const QString &value)
{
    if (!isServiceAllowed(query.service))
        return serviceRefused;
    const Presence p = presence(query);
    if (!p.known)
        return p.code;
    if (!p.exists)
        return itemNotFound;
    return store(query, value);
}

int Keychain::remove(const Query &query)
{
    if (!isServiceAllowed(query.service))
        return serviceRefused;
    const QByteArray service = query.service.toUtf8();
    const QByteArray account = query.account.toUtf8();
    GError *error = nullptr;
    const gboolean removed = secret_password_clear_sync(
        schema(), nullptr, &error, "service", service.constData(), "account", account.constData(), nullptr);
    if (error)
        return failureCode(error);
    // clear returns false when no item matched, reported as itemNotFound.
    return removed ? success : itemNotFound;
}

QStringList Keychain::accounts(const QString &service)
{
    if (!isServiceAllowed(service))
        return {};
    const QByteArray serviceBytes = service.toUtf8();
    GError *error = nullptr;
    GList *items = secret_password_search_sync(
        schema(), SECRET_SEARCH_ALL, nullptr, &error, "service", serviceBytes.constData(), nullptr);
    QStringList result;
    if (error) {
        g_error_free(error);
        g_list_free_full(items, g_object_unref);
        return result;
    }
    for (GList *l = items; l; l = l->next) {
        // Items without attributes are skipped; the table returned is a new reference, released
        // after reading the account.
        GHashTable *attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(l->data));
        if (!attributes)
            continue;
        const auto *account = static_cast<const gchar *>(g_hash_table_lookup(attributes, "account"));
        if (account)
            result.append(QString::fromUtf8(account));
        g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return result;
}
