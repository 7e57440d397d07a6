#pragma once

#include "harness/HarnessURLProtocol.h"
#include "harness/MockCloudFunction.h"
#include "inbox/CloudKitInbox.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/SettingsStore.h"
#include "platform/Timings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

// A cloud inbox of its own for one test: a settings suite on a temporary file, a keychain service
// of its own on the test session's Secret Service, and the mock transport as the only way out.
class InboxTestEnv
{
public:
    static inline const QString functionURL = QStringLiteral("https://fn.mock.invalid/fn");

    std::shared_ptr<SettingsStore> suite;
    QString service;

    // Only the mock transport and a fresh settings suite; no keychain service, no function URL.
    void setUpTransport()
    {
        InboxSyncHarness::HarnessURLProtocol::reset();
        CloudKitInbox::setSession(InboxSyncHarness::HarnessSession::create());
        suite = std::make_shared<SettingsStore>(
            m_dir.filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".conf")));
        CloudKitInbox::setDefaults(suite);
    }

    // Swaps in a suite whose file can never be written (a regular file stands where its folder
    // should be), keeping the keychain service and the function URL in memory.
    void useUnwritableSuite()
    {
        QFile blocker(m_dir.filePath(QStringLiteral("not-a-folder")));
        blocker.open(QIODevice::WriteOnly);
        auto unwritable = std::make_shared<SettingsStore>(blocker.fileName() + QStringLiteral("/suite.conf"));
        for (const QString &k : {CloudKitInbox::Key::keychainService, CloudKitInbox::Key::fnUrl})
            if (suite->contains(k))
                unwritable->set(k, suite->value(k));
        suite = unwritable;
        CloudKitInbox::setDefaults(suite);
    }

    // No usable endpoint, whatever the build names: the setting absent, or empty where the build
    // has a default of its own (a set key wins over the default).
    void setNoEndpoint()
    {
        if (QStringLiteral(VARNETTE_DEFAULT_INBOX_URL).isEmpty())
            suite->remove(CloudKitInbox::Key::fnUrl);
        else
            suite->set(CloudKitInbox::Key::fnUrl, QString());
    }

    void tearDownTransport()
    {
        CloudKitInbox::setSession({});
        CloudKitInbox::setDefaults({});
        Timings::current() = Timings();
    }

    void setUp()
    {
        using namespace CloudKitInbox;
        setUpTransport();
        service = QStringLiteral("varnette.test.") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        suite->set(Key::keychainService, service);
        suite->set(Key::fnUrl, functionURL);
        refreshing = false;
        bindingBusy = false;
        Timings::current().messageClear = std::chrono::minutes(1); // messages must still show when checked
    }

    void tearDown()
    {
        for (const QString &account : Keychain::accounts(service))
            Keychain::remove({ service, account });
        CloudKitInbox::setSession({});
        CloudKitInbox::setDefaults({});
        CloudKitInbox::setRandomSource({});
        Clock::setOverride({});
        Timings::current() = Timings();
        InboxSyncHarness::HarnessURLProtocol::reset();
    }

    // Installed as the current user key with a complete binding record.
    static bool seedBoundKey(const QString &key)
    {
        using namespace CloudKitInbox;
        defaults().set(Key::bindingProtocolVersion, boundProtocolVersion);
        defaults().set(Key::bindConfirmedAt, Clock::now());
        return keychainWrite(Account::userKey, key);
    }

    static QString newKey() { return CloudKitInbox::sha256Hex(QUuid::createUuid().toString()).left(32); }

    static QList<InboxSyncHarness::MockRequest> requests() { return InboxSyncHarness::HarnessURLProtocol::requests; }

    // The code of each registration sent so far.
    static QStringList registeredCodes()
    {
        QStringList codes;
        for (const auto &r : std::as_const(InboxSyncHarness::HarnessURLProtocol::requests)) {
            if (r.method == "POST")
                codes.append(QJsonDocument::fromJson(r.body).object().value(QStringLiteral("code")).toString());
        }
        return codes;
    }

    // Fixes the wall clock at t for the rest of the test.
    static void freezeClock(const QDateTime &t)
    {
        Clock::setOverride([t] { return t; });
    }

private:
    QTemporaryDir m_dir;
};
