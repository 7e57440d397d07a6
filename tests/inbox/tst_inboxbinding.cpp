// Bind codes, the pending binding, registration with its conflicts, the acknowledgement poll and
// the adoption of a key, against the mock transport and the test session's Secret Service.
#include "app/AppModel.h"
#include "harness/HarnessURLProtocol.h"
#include "harness/MockCloudFunction.h"
#include "inbox/CloudKitInbox.h"
#include "support/InboxTestEnv.h"
#include "support/StdoutCapture.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

using namespace CloudKitInbox;
using InboxSyncHarness::HarnessURLProtocol;
using InboxSyncHarness::MockRequest;

// Registers QList<int> with the meta-type system so registrationConflicts_data can store it as a
// QTest column value.
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Set only in the child process that adoptionWhenRetirementFails starts. Its value is the path of
// the child's settings file, and its presence alone makes init and cleanup leave the shared
// environment untouched.
const char *childVariable = "VARNETTE_BINDING_CHILD_SUITE";
// 64 hex characters, the length the crypto tests accept as a claim proof. The tests only check
// that it comes back unchanged.
const QString aProof = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
// The fixed instant the clock is frozen to, so that ages and expiries in the data rows are exact
// offsets from it.
const QDateTime frozenNow = QDateTime::fromSecsSinceEpoch(1700000000);

// Truncates each int to a char, so the random-source rows can list byte values 0 to 255 as plain
// numbers.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// Compact JSON text, used as the body of mock HTTP answers.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Each test gets a fresh InboxTestEnv through init and cleanup. The one exception is the
// re-launched child process, which builds its own settings store.
class TestInboxBinding : public QObject
{
    Q_OBJECT
    InboxTestEnv m_env;

    // True only inside the child process. There the shared environment is neither set up nor torn
    // down, so it cannot replace the settings file the child opens.
    bool isChild() const { return qEnvironmentVariableIsSet(childVariable); }

private slots:
    void init()
    {
        if (!isChild())
            m_env.setUp();
    }
    void cleanup()
    {
        if (!isChild())
            m_env.tearDown();
    }

    // Row 1 traces a single 8-byte draw: 247 gives '9', 31 gives 'A', and 0 to 5 give A to F, so
    // the code is "9AABCDEF".
    void mintFromRandomBytes_data()
    {
        QTest::addColumn<QByteArray>("source"); // served in order; the source fails once it runs dry
        QTest::addColumn<QString>("code"); // empty: none
        QTest::addColumn<int>("draws");

        QTest::newRow("247 gives the last character, 31 the first")
            << bytes({ 247, 31, 0, 1, 2, 3, 4, 5 }) << QStringLiteral("9AABCDEF") << 1;
        // 248, 255 and 250 are skipped, while 247 and 30 both give '9'. The first draw therefore
        // yields only two characters. A second draw of 8 supplies A to F from 0 to 5, and 6 to 10
        // are never used.
        QTest::newRow("bytes from 248 on are drawn again, refilling the pool")
            << bytes({ 248, 255, 247, 250, 30, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }) << QStringLiteral("99ABCDEF") << 2;
        // All eight bytes of the first draw are skipped. The second request finds the source empty
        // and fails, so no code comes back, yet two requests were made.
        QTest::newRow("a failing source ends the code")
            << bytes({ 248, 249, 250, 251, 252, 253, 254, 255 }) << QString() << 2;
    }
    // Installs a random source that serves bytes from the front of the row's data and logs every
    // requested count. It then expects each request to be exactly 8 bytes.
    void mintFromRandomBytes()
    {
        QFETCH(QByteArray, source);
        QList<int> asked;
        setRandomSource([&source, &asked](unsigned char *buffer, int count) {
            asked.append(count);
            // A short source fails without consuming anything. This is how row 3 ends after its
            // first 8 bytes are used up.
            if (source.size() < count)
                return false;
            std::memcpy(buffer, source.constData(), size_t(count));
            source.remove(0, count);
            return true;
        });
        const std::optional<QString> minted = generateBindCode();
        QFETCH(QString, code);
        QCOMPARE(minted.value_or(QString()), code);
        if (!code.isEmpty())
            QVERIFY(isValidBindCode(code));
        QFETCH(int, draws);
        QCOMPARE(asked, QList<int>(draws, 8));
    }

    // Without a stored expiry, the age must be strictly below 1800 s: 1799 is valid, 1800 is not.
    // A stored expiry replaces the age rule in both directions. A creation time in the future, a
    // negative age, still counts as valid.
    void pendingValidity_data()
    {
        QTest::addColumn<int>("createdAgo"); // seconds before now
        QTest::addColumn<QVariant>("expiresIn"); // seconds after now; invalid: no expiry stored
        QTest::addColumn<bool>("valid");

        QTest::newRow("1799 s old") << 1799 << QVariant() << true;
        QTest::newRow("1800 s old") << 1800 << QVariant() << false;
        QTest::newRow("expiry 1 s ahead outlives a day-old code") << 86400 << QVariant(1.0) << true;
        QTest::newRow("expiry 1 s past ends a new code") << 0 << QVariant(-1.0) << false;
        QTest::newRow("created in the future") << -3600 << QVariant() << true;
    }
    // Writes the proof to the keychain and the code, timestamp and optional expiry to settings,
    // then reopens the settings file before asking for the pending binding.
    void pendingValidity()
    {
        QFETCH(int, createdAgo);
        QFETCH(QVariant, expiresIn);
        InboxTestEnv::freezeClock(frozenNow);
        QVERIFY(keychainWrite(Account::claimProof, aProof));
        m_env.suite->set(Key::bindPendingCode, QStringLiteral("ABCDEFGH"));
        m_env.suite->set(Key::bindPendingTs, frozenNow.addSecs(-createdAgo));
        if (expiresIn.isValid())
            m_env.suite->set(Key::bindPendingExpiresAt, double(frozenNow.toSecsSinceEpoch()) + expiresIn.toDouble());
        m_env.suite->sync();
        // Read back as the next launch would.
        setDefaults(std::make_shared<SettingsStore>(m_env.suite->fileName()));

        // The expected proof comes from the keychain and the code from settings. Both are checked
        // when a binding is returned.
        const std::optional<PendingBinding> pending = pendingBinding();
        QTEST(pending.has_value(), "valid");
        if (pending) {
            QCOMPARE(pending->code, QStringLiteral("ABCDEFGH"));
            QCOMPARE(pending->proof, aProof);
        }
    }

    void registrationConflicts_data()
    {
        QTest::addColumn<QList<int>>("statuses"); // answers to the registrations, in order
        QTest::addColumn<int>("registeredIndex"); // the registration whose code comes back; -1: none

        QTest::newRow("three conflicts") << QList<int> { 409, 409, 409 } << -1;
        QTest::newRow("conflict, then registered") << QList<int> { 409, 200 } << 1;
    }
    // Each registration is answered with the next status in the row, and the test checks how many
    // codes were sent and which one is kept.
    void registrationConflicts()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, registeredIndex);
        // Picks the status by how many requests have been recorded, minus one. QList::value falls
        // back to 500 past the end of the list, so any extra attempt would get a 500.
        HarnessURLProtocol::handler = [statuses](const MockRequest &) {
            const int status = statuses.value(HarnessURLProtocol::requests.size() - 1, 500);
            return std::pair<int, QByteArray>(status, json({ { QStringLiteral("ok"), status == 200 } }));
        };

        // QCoro::waitFor runs the coroutine to completion on this thread before the checks below.
        const std::optional<QString> code = QCoro::waitFor(ensureBindCode());

        const QStringList sent = InboxTestEnv::registeredCodes();
        // The number of codes sent must equal the number of statuses. With three 409 answers, that
        // means exactly three attempts and no fourth.
        QCOMPARE(sent.size(), statuses.size());
        // Equal sizes of the set and the list mean no code is sent twice after a conflict.
        QCOMPARE(QSet<QString>(sent.begin(), sent.end()).size(), sent.size());
        for (const QString &c : sent)
            QVERIFY2(isValidBindCode(c), qPrintable(c));
        // When every attempt conflicts, nothing from the failed attempts may survive: no code, no
        // pending binding and no claim proof.
        if (registeredIndex < 0) {
            QVERIFY(!code);
            QVERIFY(!pendingBinding());
            QVERIFY(!m_env.suite->contains(Key::bindPendingCode));
            QVERIFY(!keychainRead(Account::claimProof));
        } else {
            QCOMPARE(code, std::optional<QString>(sent.at(registeredIndex)));
            // value_or gives a default PendingBinding so that a missing binding fails the
            // comparison instead of dereferencing an empty optional.
            QCOMPARE(pendingBinding().value_or(PendingBinding()).code, sent.at(registeredIndex));
        }
    }

    // An expiry equal to now already counts as expired. A payload sealed for another code is
    // reported as a decryption failure, and the pending binding is kept, even though its expiry
    // lies 60 s in the past. So decryption is judged first.
    void pollAcknowledgement_data()
    {
        QTest::addColumn<bool>("opens"); // the payload is sealed for the pending code
        QTest::addColumn<double>("expiresIn"); // seconds after now
        QTest::addColumn<bool>("adopted");
        QTest::addColumn<bool>("pendingKept");
        QTest::addColumn<QStringList>("printed");

        QTest::newRow("expiry equal to now is expired")
            << true << 0.0 << false << false << QStringList { QStringLiteral("[bind] 回执已过有效期，作废换新码") };
        QTest::newRow("expiry a second ahead is adopted") << true << 1.0 << true << false << QStringList();
        QTest::newRow("the payload is checked before the expiry")
            << false << -60.0 << false << true
            << QStringList { QStringLiteral("[bind] 回执解密失败，保留 pending 重试") };
    }
    // The harness seal takes the plaintext first and key material second. The acknowledgement
    // therefore carries the new user key, sealed with the bind-key label plus the pending code, or
    // with "OTHER" to make it fail.
    void pollAcknowledgement()
    {
        QFETCH(bool, opens);
        QFETCH(double, expiresIn);
        InboxTestEnv::freezeClock(frozenNow);
        const std::optional<QString> code = startPendingBinding();
        QVERIFY(code);
        const QString key = InboxTestEnv::newKey();
        const QByteArray body
            = json({ { QStringLiteral("payload"),
                         opens ? InboxSyncHarness::seal(key, bindKeyLabel + *code)
                               : InboxSyncHarness::seal(key, bindKeyLabel + QStringLiteral("OTHER")) },
                { QStringLiteral("expiresAt"), double(frozenNow.toSecsSinceEpoch()) + expiresIn } });
        // Every poll request gets the same 200 answer with this body.
        HarnessURLProtocol::handler = [body](const MockRequest &) { return std::pair<int, QByteArray>(200, body); };
        AppModel model;
        model.setBindCode(code);

        // Collects the lines printed to stdout until finish(), so the exact log lines can be
        // compared.
        StdoutCapture out;
        const bool adopted = QCoro::waitFor(pollBindAck(&model));
        const QStringList printed = out.finish();

        QTEST(adopted, "adopted");
        QTEST(printed, "printed");
        QTEST(pendingBinding().has_value(), "pendingKept");
        // Only an adopted acknowledgement changes the stored key, the confirmation flag and the
        // model. Otherwise, the model keeps showing the code and has no message.
        QCOMPARE(userKey(), adopted ? std::optional<QString>(key) : std::nullopt);
        QCOMPARE(isBindConfirmed(), adopted);
        QCOMPARE(model.bindConfirmed(), adopted);
        QCOMPARE(model.bindCode(), adopted ? std::nullopt : code);
        QCOMPARE(model.message(), adopted ? std::optional<QString>(QStringLiteral("公众号绑定成功 🎉")) : std::nullopt);
    }

    // 410 and 423 void the code, so the pending binding and its claim proof are removed. 500 is
    // treated as a passing failure and keeps both.
    void pollStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("pendingKept");
        QTest::addColumn<QString>("printed");
        QTest::newRow("410 voids the code") << 410 << false << QStringLiteral("[bind] 绑定码已失效 HTTP 410，将生成新码");
        QTest::newRow("423 voids the code") << 423 << false << QStringLiteral("[bind] 绑定码已失效 HTTP 423，将生成新码");
        QTest::newRow("500 is passing") << 500 << true << QStringLiteral("[bind] 回执轮询 HTTP 500，按瞬时失败处理");
    }
    // Every status here makes the poll return false. None of them confirms the binding or sets a
    // message.
    void pollStatuses()
    {
        QFETCH(int, status);
        const std::optional<QString> code = startPendingBinding();
        QVERIFY(code);
        HarnessURLProtocol::handler = [status](const MockRequest &) { return std::pair<int, QByteArray>(status, "{}"); };
        AppModel model;
        model.setBindCode(code);

        StdoutCapture out;
        QVERIFY(!QCoro::waitFor(pollBindAck(&model)));
        QFETCH(QString, printed);
        QCOMPARE(out.finish(), QStringList { printed });
        QTEST(pendingBinding().has_value(), "pendingKept");
        QFETCH(bool, pendingKept);
        // The claim proof is kept or dropped together with the pending binding.
        QCOMPARE(keychainRead(Account::claimProof).has_value(), pendingKept);
        QVERIFY(!isBindConfirmed());
        QVERIFY(!model.bindConfirmed());
        QCOMPARE(model.message(), std::nullopt);
    }

    // With a different key, the old one must end up retired. The adopted key was registered as
    // retired beforehand and must leave that list.
    void adoption_data()
    {
        QTest::addColumn<bool>("sameKey");
        QTest::newRow("old key retired, returning key not pulled twice") << false;
        QTest::newRow("same key is not retired") << true;
    }
    void adoption()
    {
        QFETCH(bool, sameKey);
        const QString old = InboxTestEnv::newKey();
        const QString adopted = sameKey ? old : InboxTestEnv::newKey();
        QVERIFY(keychainWrite(Account::userKey, old));
        if (!sameKey)
            QVERIFY(registerRetiredKey(adopted)); // an earlier key coming back
        const std::optional<QString> code = startPendingBinding();
        QVERIFY(code);
        // The stale sync error is written before the model is built, because the model reads it at
        // construction, as the next check shows. Adoption must clear it both in settings and in
        // the model.
        m_env.suite->set(Key::lastSyncError, QStringLiteral("旧错误"));
        AppModel model;
        QCOMPARE(model.inboxSyncError(), std::optional<QString>(QStringLiteral("旧错误")));
        model.setBindCode(code);

        StdoutCapture out;
        QVERIFY(adoptKey(adopted, &model));
        QCOMPARE(out.finish(), QStringList());

        QCOMPARE(userKey(), std::optional<QString>(adopted));
        // Only the old key stays retired. The returning key is no longer listed, so it is not also
        // fetched as a retired key.
        QCOMPARE(retiredKeys(), sameKey ? QStringList() : QStringList { old });
        QVERIFY(isBindConfirmed());
        QVERIFY(!pendingBinding());
        QVERIFY(!m_env.suite->contains(Key::bindPendingCode));
        QVERIFY(!m_env.suite->contains(Key::lastSyncError));
        QCOMPARE(model.inboxSyncError(), std::nullopt);
        QVERIFY(model.bindConfirmed());
        QCOMPARE(model.bindCode(), std::nullopt);
        QCOMPARE(model.message(), std::optional<QString>(QStringLiteral("公众号绑定成功 🎉")));
    }

    // With an unwritable settings store, starting a binding returns nothing and stores no code. A
    // pending code set directly on that store then fails to be recorded at adoption. Adoption
    // prints one line, returns false and leaves the code pending in both the settings and the
    // model.
    void bindingThatCannotBeStoredIsNotBound()
    {
        m_env.useUnwritableSuite();
        QCOMPARE(startPendingBinding(), std::nullopt);
        QVERIFY(!m_env.suite->contains(Key::bindPendingCode));

        m_env.suite->set(Key::bindPendingCode, QStringLiteral("ABCDEFGH"));
        m_env.suite->set(Key::bindPendingTs, QDateTime::currentDateTime());
        AppModel model;
        model.setBindCode(QStringLiteral("ABCDEFGH"));
        StdoutCapture out;
        const bool adopted = adoptKey(InboxTestEnv::newKey(), &model);
        QCOMPARE(out.finish(), QStringList { QStringLiteral("[bind] 绑定记录写入设置失败：保留 pending 下轮重试") });
        QVERIFY(!adopted);
        QVERIFY(!isBindConfirmed());
        QVERIFY(!model.bindConfirmed());
        QCOMPARE(model.bindCode(), std::optional<QString>(QStringLiteral("ABCDEFGH")));
        QCOMPARE(m_env.suite->string(Key::bindPendingCode), std::optional<QString>(QStringLiteral("ABCDEFGH")));
        QCOMPARE(model.message(), std::nullopt);
    }

    // Without a Secret Service the old key (a legacy settings copy) cannot be retired: the new key
    // must then not be written and the binding must stay pending.
    void adoptionWhenRetirementFails()
    {
        // The temporary directory holds both the settings file and a bus socket path that nothing
        // listens on.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the child's D-Bus session at a socket that does not exist, so the Secret Service
        // cannot be reached and every keychain write fails.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=") + root.filePath(QStringLiteral("no-bus")));
        // The child's marker variable, which also gives the path of its settings file.
        env.insert(QString::fromLatin1(childVariable), root.filePath(QStringLiteral("suite.conf")));
        QProcess child;
        child.setProcessEnvironment(env);
        // Reruns this test binary with only childRetirementFails selected.
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("childRetirementFails") });
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(out));
        // A skipped test also exits with code 0, so the PASS line is what proves the child's
        // checks actually ran.
        QVERIFY2(out.contains(QStringLiteral("PASS   : TestInboxBinding::childRetirementFails()")), qPrintable(out));
    }
    // Its checks run only when the marker variable is set. Without it, the test skips.
    void childRetirementFails()
    {
        if (!isChild())
            QSKIP("runs only as the child process of adoptionWhenRetirementFails()");
        // Opens the settings file named by the marker variable and installs it as the defaults
        // store, in place of the shared environment.
        auto suite = std::make_shared<SettingsStore>(qEnvironmentVariable(childVariable));
        setDefaults(suite);
        suite->set(Key::keychainService, QStringLiteral("varnette.test.nobus"));
        const QString old = InboxTestEnv::newKey();
        const QString adopted = InboxTestEnv::newKey();
        // The old key exists only as the legacy settings copy. Adoption must therefore first move
        // it into the keychain, and that write fails without a bus.
        suite->set(Key::legacyUserKey, old);
        suite->set(Key::bindPendingCode, QStringLiteral("ABCDEFGH"));
        suite->set(Key::bindPendingTs, QDateTime::currentDateTime());
        AppModel model;
        model.setBindCode(QStringLiteral("ABCDEFGH"));

        StdoutCapture out;
        const bool result = adoptKey(adopted, &model);
        const QStringList printed = out.finish();

        QVERIFY(!result);
        // The legacy copy's move into the keychain, the retirement, then the refusal: no write of
        // the new key was tried.
        QCOMPARE(printed.size(), 3);
        QVERIFY(printed[0].startsWith(QStringLiteral("[keychain] 写入失败 account=inboxUserKey status=")));
        QVERIFY(
            printed[1].startsWith(QStringLiteral("[keychain] 写入失败 account=%1 status=").arg(retiredAccount(old))));
        QCOMPARE(printed[2], QStringLiteral("[bind] 旧钥匙退役登记失败：推迟收养，保留 pending 原地重试"));
        // userKey() still yields the old key, and no write of the adopted key took place.
        QCOMPARE(userKey(), std::optional<QString>(old));
        // Neither the confirmation time nor the protocol version is recorded when adoption is
        // refused.
        QVERIFY(!suite->contains(Key::bindConfirmedAt));
        QVERIFY(!suite->contains(Key::bindingProtocolVersion));
        QCOMPARE(suite->string(Key::bindPendingCode), std::optional<QString>(QStringLiteral("ABCDEFGH")));
        QCOMPARE(model.bindCode(), std::optional<QString>(QStringLiteral("ABCDEFGH")));
        QVERIFY(!model.bindConfirmed());
        QCOMPARE(model.message(), std::nullopt);
    }
};

VARNETTE_TEST_MAIN(TestInboxBinding)
#include "tst_inboxbinding.moc"
