// The inbox key store against the test session's real Secret Service, each test run on services
// of its own; and once in a child process without any D-Bus session bus.
#include "inbox/CloudKitInbox.h"
#include "platform/SettingsStore.h"
#include "support/StdoutCapture.h"
#include "support/TestMain.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#undef signals
#include <libsecret/secret.h>
// Closing the Qt macro around the libsecret include lets the GLib headers it pulls in use signals
// as an ordinary identifier; defining it again afterwards restores Qt's keyword for Q_OBJECT and
// the slots below.
#define signals Q_SIGNALS

using namespace CloudKitInbox;

namespace {

// Its presence marks the child run started by withoutSecretService(), and its value is the path of
// the settings file that child must use; init() skips its setup when it is set.
const char *childVariable = "VARNETTE_KEYSTORE_CHILD_SUITE";

// Cuts a hex digest of a random UUID to 32 characters, so each call yields a new value in the
// shape the key checks accept; the tests make refused variants from it by upper-casing it or
// dropping a character.
QString newKey()
{
    return sha256Hex(QUuid::createUuid().toString()).left(32);
}

const SecretSchema *rawSchema()
{
    // The entry with a null name closes the attribute list, and the trailing zeros fill the
    // schema's reserved fields. Because the schema is static, it outlives every synchronous call
    // that takes its address. rawLabel() finds a label for an item written by keychainWrite(),
    // which shows that the store's items carry these two attributes.
    static const SecretSchema s = { "com.tolk.varnette.GenericPassword", SECRET_SCHEMA_NONE,
        { { "service", SECRET_SCHEMA_ATTRIBUTE_STRING }, { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return &s;
}

// The label of the one item of (service, account), straight from the Secret Service.
QString rawLabel(const QString &service, const QString &account)
{
    GError *error = nullptr;
    // SECRET_SEARCH_ALL returns every match rather than one, but only the first item's label is
    // read.
    GList *items = secret_password_search_sync(rawSchema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
        service.toUtf8().constData(), "account", account.toUtf8().constData(), nullptr);
    QString label;
    // With no match or with an error the label stays empty, which the callers treat as a failed
    // check.
    if (items && !error) {
        gchar *l = secret_retrievable_get_label(SECRET_RETRIEVABLE(items->data));
        label = QString::fromUtf8(l);
        g_free(l);
    }
    if (error)
        g_error_free(error);
    // This runs on every path: g_list_free_full() accepts an empty list and drops the reference
    // held on each found item.
    g_list_free_full(items, g_object_unref);
    return label;
}

bool rawStore(const QString &service, const QString &account, const QString &label, const QString &value)
{
    // Writes straight through libsecret with a label of the caller's choosing, bypassing the
    // store, so a test can tell whether the store later rewrote the item; errors are discarded and
    // only the success flag is returned.
    return secret_password_store_sync(rawSchema(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(),
        value.toUtf8().constData(), nullptr, nullptr, "service", service.toUtf8().constData(), "account",
        account.toUtf8().constData(), nullptr);
}

// Set by a test: the Secret Service keeps what it is given but its lookups find nothing, as when
// the keyring locks again right after a write.
bool lookupsFindNothing = false;

} // namespace

// Stands in for libsecret's own lookup in this executable, so the store's read-back can be failed.
extern "C" SecretValue *secret_password_lookup_binary_sync(
    const SecretSchema *schema, GCancellable *cancellable, GError **error, ...)
{
    // Because it is defined in the test executable, this takes the place of libsecret's function
    // for calls made here. With the flag set it returns no value and no error, which reads as an
    // item that is not found. Otherwise the arguments after error are rebuilt into an attribute
    // table and passed to the table-taking variant, so real lookups still reach the Secret
    // Service.
    if (lookupsFindNothing)
        return nullptr;
    va_list va;
    va_start(va, error);
    GHashTable *attributes = secret_attributes_buildv(schema, va);
    va_end(va);
    // secret_attributes_buildv() returns null when the arguments do not fit the schema, and that
    // is reported as nothing found.
    if (!attributes)
        return nullptr;
    SecretValue *value = secret_password_lookupv_binary_sync(schema, attributes, cancellable, error);
    g_hash_table_unref(attributes);
    return value;
}

// Each test gets a fresh settings file and a randomly named service, so neither settings nor
// keychain items carry over between tests or runs. Every service a test points the store at is
// recorded so that cleanup() can empty it.
class TestInboxKeyStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<SettingsStore> m_suite;
    QString m_service;
    // Every service the current test has used, each listed once; cleanup() walks it.
    QStringList m_services;

    // Points the store at service through the keychainService setting, which later reads and
    // writes pick up, and records the service for cleanup.
    void useService(const QString &service)
    {
        m_suite->set(Key::keychainService, service);
        if (!m_services.contains(service))
            m_services.append(service);
    }

private slots:
    void init()
    {
        // The child process builds its own store from the environment instead, so nothing is set
        // up here and cleanup() finds no services to empty.
        if (qEnvironmentVariableIsSet(childVariable))
            return;
        m_suite = std::make_shared<SettingsStore>(
            m_dir.filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".conf")));
        setDefaults(m_suite);
        // An eight-character random suffix keeps this test's items apart from those of other
        // tests, other runs and anything already in the keyring.
        m_service = QStringLiteral("varnette.test.") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        useService(m_service);
    }

    void cleanup()
    {
        // Removes every account under every used service, including retired.* items and items
        // written by rawStore(), so no item made by a test stays in the shared keyring.
        for (const QString &service : std::as_const(m_services)) {
            for (const QString &account : Keychain::accounts(service))
                Keychain::remove({ service, account });
        }
        m_services.clear();
        // Drops the default store, so later code no longer reads this test's settings file.
        setDefaults({});
    }

    void writeReplacesAndReadsBack()
    {
        // The second write to the same account replaces the first, which the single entry in
        // keychainAccounts() confirms, and the non-ASCII value comes back unchanged.
        QVERIFY(keychainWrite(QStringLiteral("a"), QStringLiteral("first")));
        QVERIFY(keychainWrite(QStringLiteral("a"), QStringLiteral("第二")));
        QCOMPARE(keychainRead(QStringLiteral("a")), std::optional<QString>(QStringLiteral("第二")));
        QCOMPARE(keychainAccounts(), QStringList { QStringLiteral("a") });
        QVERIFY(!keychainRead(QStringLiteral("b")));
        // What a keyring browser shows never holds the value.
        const QString label = rawLabel(m_service, QStringLiteral("a"));
        QVERIFY(!label.isEmpty());
        QVERIFY(!label.contains(QStringLiteral("第二")));
    }

    void servicesAreIsolated()
    {
        // Writes two accounts under the first service. The second service then sees neither of
        // them, and deleting other there leaves the first service's copy in place.
        QVERIFY(keychainWrite(Account::userKey, QStringLiteral("in-a")));
        QVERIFY(keychainWrite(QStringLiteral("other"), QStringLiteral("x")));
        const QString serviceB = m_service + QStringLiteral(".b");
        useService(serviceB);
        QVERIFY(!keychainRead(Account::userKey));
        QVERIFY(keychainAccounts().isEmpty());
        QVERIFY(keychainWrite(Account::userKey, QStringLiteral("in-b")));
        keychainDelete(QStringLiteral("other"));
        useService(m_service);
        QCOMPARE(keychainRead(Account::userKey), std::optional<QString>(QStringLiteral("in-a")));
        QCOMPARE(keychainRead(QStringLiteral("other")), std::optional<QString>(QStringLiteral("x")));
        QStringList accounts = keychainAccounts();
        accounts.sort();
        // Account::userKey is stored under the account name inboxUserKey.
        QCOMPARE(accounts, (QStringList { QStringLiteral("inboxUserKey"), QStringLiteral("other") }));
        // Without the setting, the default service is used.
        m_suite->remove(Key::keychainService);
        QCOMPARE(keychainService(), QStringLiteral("com.kestrin.plovik.inbox"));
    }

    void retiredKeyRegistry()
    {
        const QString a = newKey();
        const QString b = newKey();
        // These give the service a user key and a claim proof, which retiredKeys() must leave out
        // of its list.
        QVERIFY(keychainWrite(Account::userKey, newKey()));
        QVERIFY(keychainWrite(Account::claimProof, newKey() + newKey()));
        QVERIFY(registerRetiredKey(a));
        QVERIFY(registerRetiredKey(b));
        // The upper-cased and the 31-character forms of a are refused, so nothing is registered
        // for them.
        QVERIFY(!registerRetiredKey(a.toUpper()));
        QVERIFY(!registerRetiredKey(a.left(31)));
        // A "retired." item that holds no valid key is skipped.
        QVERIFY(keychainWrite(QStringLiteral("retired.junk"), QStringLiteral("not a key")));
        QStringList keys = retiredKeys();
        keys.sort();
        QStringList expected { a, b };
        expected.sort();
        QCOMPARE(keys, expected);

        // Registering again finds the value in place and writes nothing: the label stays ours.
        QVERIFY(rawStore(m_service, retiredAccount(a), QStringLiteral("marker"), a));
        QVERIFY(registerRetiredKey(a));
        QCOMPARE(rawLabel(m_service, retiredAccount(a)), QStringLiteral("marker"));

        QVERIFY(!unregisterRetiredKey(a.toUpper())); // not a key: deletes nothing
        QVERIFY(retiredKeys().contains(a));
        QVERIFY(unregisterRetiredKey(a));
        QVERIFY(!retiredKeys().contains(a));
        // Unregistering a valid key that was never registered still reports success, unlike the
        // malformed key above and unlike the child run without a Secret Service.
        QVERIFY(unregisterRetiredKey(newKey())); // never registered
        QCOMPARE(retiredKeys(), QStringList { b });
    }

    void userKeyAndMigration_data()
    {
        // The columns are QVariants so that an invalid one means the item or setting is absent.
        // The rows show four rules. A valid keychain key wins, and any legacy copy is then
        // removed, valid or not. A valid copy replaces an absent or upper-case keychain item. An
        // upper-case item alone is not served but is left in place. An invalid copy with nothing
        // to replace is kept.
        const QString k = newKey();
        const QString legacy = newKey();
        QTest::addColumn<QVariant>("inKeychain");
        QTest::addColumn<QVariant>("inSettings");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QVariant>("keychainAfter");
        QTest::addColumn<bool>("settingsKept");

        QTest::newRow("keychain only") << QVariant(k) << QVariant() << QVariant(k) << QVariant(k) << false;
        QTest::newRow("keychain wins, copy removed")
            << QVariant(k) << QVariant(legacy) << QVariant(k) << QVariant(k) << false;
        QTest::newRow("invalid copy removed too")
            << QVariant(k) << QVariant(QStringLiteral("legacy-but-not-a-key")) << QVariant(k) << QVariant(k) << false;
        QTest::newRow("copy moved into keychain")
            << QVariant() << QVariant(legacy) << QVariant(legacy) << QVariant(legacy) << false;
        QTest::newRow("upper-case item replaced by copy")
            << QVariant(k.toUpper()) << QVariant(legacy) << QVariant(legacy) << QVariant(legacy) << false;
        QTest::newRow("upper-case item, no copy")
            << QVariant(k.toUpper()) << QVariant() << QVariant() << QVariant(k.toUpper()) << false;
        QTest::newRow("invalid copy kept")
            << QVariant() << QVariant(legacy.toUpper()) << QVariant() << QVariant() << true;
        QTest::newRow("nothing") << QVariant() << QVariant() << QVariant() << QVariant() << false;
    }
    void userKeyAndMigration()
    {
        QFETCH(QVariant, inKeychain);
        QFETCH(QVariant, inSettings);
        QFETCH(QVariant, expected);
        QFETCH(QVariant, keychainAfter);
        QFETCH(bool, settingsKept);
        if (inKeychain.isValid())
            QVERIFY(keychainWrite(Account::userKey, inKeychain.toString()));
        if (inSettings.isValid())
            m_suite->set(Key::legacyUserKey, inSettings);

        const std::optional<QString> key = userKey();
        QCOMPARE(key.has_value(), expected.isValid());
        if (key)
            QCOMPARE(*key, expected.toString());
        const std::optional<QString> stored = keychainRead(Account::userKey);
        QCOMPARE(stored.has_value(), keychainAfter.isValid());
        if (stored)
            QCOMPARE(*stored, keychainAfter.toString());
        QCOMPARE(m_suite->contains(Key::legacyUserKey), settingsKept);
        // A removed copy is gone from the file as well.
        if (inSettings.isValid() && !settingsKept) {
            QFile file(m_suite->fileName());
            // A file that cannot be opened counts as holding no copy; otherwise the removed text
            // must not appear anywhere in it.
            QVERIFY(!file.open(QIODevice::ReadOnly) || !file.readAll().contains(inSettings.toString().toUtf8()));
        }
    }

    void legacyCopyStaysUntilTheKeychainReadsItBack()
    {
        const QString legacy = newKey();
        m_suite->set(Key::legacyUserKey, legacy);
        // With lookups failing, userKey() stores the legacy copy but cannot read it back, so it
        // serves the copy and keeps it in the settings. The flag is cleared before any check,
        // because a failing QCOMPARE returns at once and would leave later lookups failing.
        lookupsFindNothing = true;
        const std::optional<QString> key = userKey();
        lookupsFindNothing = false;
        QCOMPARE(key, std::optional<QString>(legacy));
        // The write itself went through: only the failed read-back kept the copy.
        QCOMPARE(keychainRead(Account::userKey), std::optional<QString>(legacy));
        QCOMPARE(m_suite->string(Key::legacyUserKey), std::optional<QString>(legacy));
        // A second call, with lookups working again, finds the stored key and only then drops the
        // legacy copy.
        QCOMPARE(userKey(), std::optional<QString>(legacy));
        QVERIFY(!m_suite->contains(Key::legacyUserKey));
    }

    void bindConfirmed_data()
    {
        // isBindConfirmed() is true only when the binding protocol version is exactly the text 3,
        // a confirmation time is set and the keychain holds a user key; a leading blank is not
        // trimmed away.
        QTest::addColumn<QVariant>("version");
        QTest::addColumn<bool>("confirmedAt");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("expected");
        QTest::newRow("bound") << QVariant(QStringLiteral("3")) << true << true << true;
        QTest::newRow("version 4") << QVariant(QStringLiteral("4")) << true << true << false;
        QTest::newRow("version with blank") << QVariant(QStringLiteral(" 3")) << true << true << false;
        QTest::newRow("no version") << QVariant() << true << true << false;
        QTest::newRow("no confirmation time") << QVariant(QStringLiteral("3")) << false << true << false;
        QTest::newRow("no key") << QVariant(QStringLiteral("3")) << true << false << false;
    }
    void bindConfirmed()
    {
        QFETCH(QVariant, version);
        QFETCH(bool, confirmedAt);
        QFETCH(bool, key);
        QFETCH(bool, expected);
        if (version.isValid())
            m_suite->set(Key::bindingProtocolVersion, version);
        if (confirmedAt)
            m_suite->set(Key::bindConfirmedAt, QDateTime::currentDateTimeUtc());
        if (key)
            QVERIFY(keychainWrite(Account::userKey, newKey()));
        QCOMPARE(isBindConfirmed(), expected);
    }

    void settingsReadAfresh()
    {
        // fnURL() returns the setting's text unchecked, while baseURL() refuses it when it is not
        // a usable URL.
        QCOMPARE(fnURL(), QStringLiteral(VARNETTE_DEFAULT_INBOX_URL));
        m_suite->set(Key::fnUrl, QStringLiteral("not a url"));
        QCOMPARE(fnURL(), QStringLiteral("not a url"));
        QVERIFY(!baseURL());

        QVERIFY(!lastSyncSuccessAt());
        m_suite->set(Key::lastSyncSuccessAt, QStringLiteral("1700000000.5")); // as read back from a file
        // The value is seconds since the epoch held as text: 1700000000.5 seconds becomes
        // 1700000000500 milliseconds, and text that is not a number yields no time.
        QCOMPARE(lastSyncSuccessAt(), std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(1700000000500)));
        m_suite->set(Key::lastSyncSuccessAt, QStringLiteral("soon"));
        QVERIFY(!lastSyncSuccessAt());

        // Replacing the store redirects every later read.
        auto other = std::make_shared<SettingsStore>(m_dir.filePath(QStringLiteral("other.conf")));
        other->set(Key::fnUrl, QStringLiteral("https://fn.example/x"));
        setDefaults(other);
        QCOMPARE(fnURL(), QStringLiteral("https://fn.example/x"));
        // other.conf has no keychainService setting, so the default service is reported; switching
        // back to m_suite brings back its own URL.
        QCOMPARE(keychainService(), QStringLiteral("com.kestrin.plovik.inbox"));
        setDefaults(m_suite);
        QCOMPARE(fnURL(), QStringLiteral("not a url"));
    }

    // Without a session bus every keychain write fails and says so; no secret lands anywhere else.
    void withoutSecretService()
    {
        QTemporaryDir root;
        // The child's home and XDG directories all lie under root, so any file it writes can be
        // scanned below.
        for (const char *sub : { "home", "config", "data", "cache" })
            QVERIFY(QDir(root.path()).mkpath(QString::fromLatin1(sub)));
        const QString newUserKey = newKey();
        const QString retired = newKey();
        const QString legacy = newKey();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The bus address names a socket that is never created, so every D-Bus connection the
        // child tries fails.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + root.filePath(QStringLiteral("no-bus")));
        env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        env.insert(QString::fromLatin1(childVariable), root.filePath(QStringLiteral("suite.conf")));
        // The three keys reach the child through the environment, joined by commas; hex keys
        // contain no comma.
        env.insert(
            QStringLiteral("VARNETTE_CHILD_KEYS"), QStringList { newUserKey, retired, legacy }.join(QLatin1Char(',')));
        QProcess child;
        child.setProcessEnvironment(env);
        // The same executable runs only the named test function, which skips itself in a normal
        // run.
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("childWithoutSecretService") });
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // The child's output goes into the failure message. The PASS line checked next shows that
        // the child test ran to the end rather than being skipped.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(out));
        QVERIFY2(
            out.contains(QStringLiteral("PASS   : TestInboxKeyStore::childWithoutSecretService()")), qPrintable(out));
        // The failed writes are logged by account name only, and the next checks show that neither
        // key appears in the output.
        QVERIFY(out.contains(QStringLiteral("[keychain] 写入失败 account=inboxUserKey status=")));
        QVERIFY(out.contains(QStringLiteral("[keychain] 写入失败 account=%1 status=").arg(retiredAccount(retired))));
        QVERIFY(!out.contains(newUserKey));
        QVERIFY(!out.contains(retired));

        // The child only ever had the legacy copy in a file; the keys it failed to store are nowhere.
        int files = 0;
        // Hidden files are included, so dotfiles under home or the XDG directories are searched
        // too. legacy is not searched for, since the child was given it in its settings file on
        // purpose.
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray content = f.readAll();
            QVERIFY2(!content.contains(newUserKey.toUtf8()), qPrintable(f.fileName()));
            QVERIFY2(!content.contains(retired.toUtf8()), qPrintable(f.fileName()));
            ++files;
        }
        QVERIFY(files > 0); // the suite file was written
    }

    void childWithoutSecretService()
    {
        if (!qEnvironmentVariableIsSet(childVariable))
            QSKIP("runs only as the child process of withoutSecretService()");
        const QStringList keys = qEnvironmentVariable("VARNETTE_CHILD_KEYS").split(QLatin1Char(','));
        QCOMPARE(keys.size(), 3);
        const QString &newUserKey = keys.at(0), &retired = keys.at(1), &legacy = keys.at(2);
        auto suite = std::make_shared<SettingsStore>(qEnvironmentVariable(childVariable));
        setDefaults(suite);
        suite->set(Key::keychainService, QStringLiteral("varnette.test.nobus"));
        // The binding version and confirmation time are set so that only the missing user key
        // makes isBindConfirmed() false.
        suite->set(Key::bindingProtocolVersion, QStringLiteral("3"));
        suite->set(Key::bindConfirmedAt, QDateTime::currentDateTimeUtc());

        QVERIFY(!keychainWrite(Account::userKey, newUserKey));
        QVERIFY(!registerRetiredKey(retired));
        // Without the Secret Service the removal cannot be confirmed, so false is returned even
        // though nothing was stored.
        QVERIFY(!unregisterRetiredKey(retired)); // cannot tell that it is gone
        QVERIFY(retiredKeys().isEmpty());
        QVERIFY(keychainAccounts().isEmpty());
        QVERIFY(!userKey());
        QVERIFY(!isBindConfirmed());

        // A legacy copy still serves, and stays until the keychain holds it.
        suite->set(Key::legacyUserKey, legacy);
        // The copy is served but cannot be moved into the keychain, so it stays in the settings,
        // and while it is present isBindConfirmed() becomes true.
        QCOMPARE(userKey(), std::optional<QString>(legacy));
        QCOMPARE(suite->string(Key::legacyUserKey), std::optional<QString>(legacy));
        QVERIFY(isBindConfirmed());
        // Flushes the settings to suite.conf so that the parent's file scan finds at least one
        // file.
        suite->sync();
    }
};

VARNETTE_TEST_MAIN(TestInboxKeyStore)
#include "tst_inboxkeystore.moc"
