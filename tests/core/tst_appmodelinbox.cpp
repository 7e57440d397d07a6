// The model's cloud-inbox operations: new bind code, resync, copying the code, and the inbox state
// a new model starts from.
#include "app/AppModel.h"
#include "core/Store.h"
#include "harness/HarnessURLProtocol.h"
#include "harness/MockCloudFunction.h"
#include "inbox/CloudKitInbox.h"
#include "support/FakePasteboard.h"
#include "support/InboxTestEnv.h"
#include "support/StdoutCapture.h"
#include "support/TestMain.h"

#include "export/VaultBookmark.h"

#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

using namespace CloudKitInbox;
using InboxSyncHarness::HarnessURLProtocol;
using InboxSyncHarness::MockRequest;

// Each test gets a fresh environment, in-memory Store and AppModel from init(). m_shown records
// every message text the model showed, in order, so a test can compare the whole sequence a call
// produced.
class TestAppModelInbox : public QObject
{
    Q_OBJECT
    InboxTestEnv m_env;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<AppModel> m_model;
    QStringList m_shown; // every text the message line showed

    // Flushes the suite, then reads its file back as INI and keeps only keys starting with
    // "inbox.cursor.", so the result is what a separate reader of the file would see.
    QStringList cursorKeys() const
    {
        m_env.suite->sync();
        const QSettings file(m_env.suite->fileName(), QSettings::IniFormat);
        return file.allKeys().filter(QRegularExpression(QStringLiteral("^inbox\\.cursor\\.")));
    }

private slots:
    // The environment is set up before the model is built, because a new AppModel reads its inbox
    // state when it is constructed (see startsFromStoredInboxState).
    void init()
    {
        m_env.setUp();
        m_store = std::make_unique<Store>();
        QVERIFY(m_store->open(Store::inMemoryPath).ok());
        m_model = std::make_unique<AppModel>();
        m_shown.clear();
        // Only present messages are recorded; a message cleared to nullopt still emits the signal
        // but adds nothing.
        connect(m_model.get(), &AppModel::messageChanged, this, [this] {
            if (const std::optional<QString> text = m_model->message())
                m_shown.append(*text);
        });
    }
    // Released in reverse order of init. The general pasteboard is reset to null because
    // copyBindCode installs a FakePasteboard that lives on that test's stack.
    void cleanup()
    {
        m_model.reset();
        m_store.reset();
        Pasteboard::setGeneral(nullptr);
        m_env.tearDown();
    }

    // Three rows: a running binding step, where regeneration must refuse without sending anything;
    // a 200 registration; and a 500 registration, which shows failureText.
    void regenerateBindCode_data()
    {
        QTest::addColumn<bool>("busy"); // a binding step is running
        QTest::addColumn<int>("registrationStatus");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("failureText"); // shown when nothing was registered; empty: busy text only

        QTest::newRow("binding step running") << true << 200 << false << QString();
        QTest::newRow("registered") << false << 200 << true << QString();
        QTest::newRow("registration fails")
            << false << 500 << false << QStringLiteral("生成绑定码失败，请检查网络，稍后自动重试");
    }
    // Each row starts from a pending binding whose code the model already shows, answers every
    // request with the row's status, then checks one of three outcomes. Busy: the pending binding
    // and the flag stay as they were. Success: exactly one code is registered, and it becomes both
    // the shown code and the pending code. Failure: the shown code is cleared and only the failure
    // text appears.
    void regenerateBindCode()
    {
        QFETCH(bool, busy);
        QFETCH(int, registrationStatus);
        const std::optional<QString> before = startPendingBinding();
        QVERIFY(before);
        m_model->setBindCode(before);
        HarnessURLProtocol::handler = [registrationStatus](const MockRequest &) {
            return std::pair<int, QByteArray>(registrationStatus, QByteArray(R"({"ok":true})"));
        };
        // bindingBusy is a global flag; setting it true makes regenerateBindCode meet a binding
        // step that is already running.
        bindingBusy = busy;

        StdoutCapture quiet;
        QCoro::waitFor(m_model->regenerateBindCode());
        quiet.finish();

        QFETCH(bool, registered);
        QFETCH(QString, failureText);
        if (busy) {
            QCOMPARE(m_shown, QStringList { QStringLiteral("绑定操作处理中，请稍候") });
            // In the busy case the shown code is cleared, even though the pending binding keeps
            // its old code.
            QCOMPARE(m_model->bindCode(), std::nullopt);
            QCOMPARE(InboxTestEnv::requests().size(), 0);
            // value_or(PendingBinding()) turns a missing binding into a default one, so the
            // comparison fails instead of dereferencing an empty optional.
            QCOMPARE(pendingBinding().value_or(PendingBinding()).code, *before); // left alone
            QVERIFY(bindingBusy); // still the running step's
        } else if (registered) {
            // The code is read back from what the mock received, so the check does not depend on
            // how codes are generated.
            const QStringList sent = InboxTestEnv::registeredCodes();
            QCOMPARE(sent.size(), 1);
            QCOMPARE(m_model->bindCode(), std::optional<QString>(sent[0]));
            QCOMPARE(pendingBinding().value_or(PendingBinding()).code, sent[0]);
            // Exactly one message, the new code: no busy or failure text is shown before it.
            QCOMPARE(m_shown, QStringList { QStringLiteral("新绑定码：%1（30 分钟内有效）").arg(sent[0]) });
            QVERIFY(!bindingBusy);
        } else {
            QCOMPARE(m_shown, QStringList { failureText });
            QCOMPARE(m_model->bindCode(), std::nullopt);
            QVERIFY(!bindingBusy);
        }
    }

    void secondRequestWhileARefreshRunsReturnsAtOnce_data()
    {
        QTest::addColumn<bool>("resync");
        QTest::newRow("refresh") << false;
        QTest::newRow("resync") << true;
    }
    // The first refresh is started and not awaited. The second call, a refresh or a resync, must
    // be ready at once, send no request, show nothing, and leave the cursor alone.
    void secondRequestWhileARefreshRunsReturnsAtOnce()
    {
        QFETCH(bool, resync);
        const QString key = InboxTestEnv::newKey();
        QVERIFY(InboxTestEnv::seedBoundKey(key));
        // 5 is a nonzero marker: a resync resets the cursor to 0 (see resync), so a value still at
        // 5 shows the second call did nothing.
        m_env.suite->set(cursorKey(key), 5);
        InboxSyncHarness::installMock(404, { { key, {} } }, 100, 4);

        QCoro::Task<> first = m_model->refreshInbox(m_store.get());
        // The first task has already sent its request before it suspends, so a refresh is running
        // when the second call arrives.
        QCOMPARE(InboxTestEnv::requests().size(), 1);
        QCoro::Task<> second = resync ? m_model->resyncInbox(m_store.get()) : m_model->refreshInbox(m_store.get());
        // isReady() straight after the call means the second task finished without suspending.
        QVERIFY(second.isReady());
        QCoro::waitFor(std::move(first));

        QCOMPARE(InboxTestEnv::requests().size(), 1);
        QCOMPARE(m_env.suite->integer(cursorKey(key)), std::optional<qint64>(5)); // no resync reset
        QCOMPARE(m_shown, QStringList());
        // Once the first task ends the flag is false, so the early-returning second call did not
        // leave it set.
        QVERIFY(!m_model->refreshingInbox());
    }

    // The tidy export's own refresh returns at once while another runs; the export goes on.
    void tidyExportDoesNotWaitForARunningRefresh()
    {
        // The local server accepts connections and never answers, so the refresh's pull stays in
        // flight until the request time-out.
        QTcpServer stall;
        QVERIFY(stall.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> held;
        // Accepted sockets are kept in held, which both keeps the connections open and counts
        // them.
        connect(&stall, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = stall.nextPendingConnection())
                held.append(s);
        });
        QVERIFY(InboxTestEnv::seedBoundKey(InboxTestEnv::newKey()));
        // listen() with port 0 picks a free port; the function URL points at that port.
        m_env.suite->set(Key::fnUrl, QStringLiteral("http://127.0.0.1:%1/fn").arg(stall.serverPort()));
        setSession({});
        // 1500 ms limits how long the stalled refresh runs before it ends at its time-out.
        Timings::current().inboxRequestTimeout = std::chrono::milliseconds(1500);
        QTemporaryDir vault;
        // save returns an empty value on success, so the export has a vault to write to.
        QVERIFY(!VaultBookmark::save(vault.path()));

        QCoro::Task<> refreshTask = m_model->refreshInbox(m_store.get());
        QCoro::waitFor(m_model->tidyExport(m_store.get()));
        QCOMPARE(m_shown, QStringList { QStringLiteral("整理完成：没有需要导出的更新") });
        QVERIFY(!refreshTask.isReady());
        QVERIFY(m_model->refreshingInbox());

        QTRY_COMPARE(held.size(), 1); // its pull was on the way all along
        StdoutCapture quiet; // and ends at its time-out
        QCoro::waitFor(std::move(refreshTask));
        quiet.finish();
        QVERIFY(!m_model->refreshingInbox());
        // These two entries are removed from the standard store so that later tests do not see
        // this test's bookmark or its last export entry.
        SettingsStore::standard().remove(VaultBookmark::settingsKey);
        SettingsStore::standard().remove(AppModel::lastTidyExportKey);
    }

    void resync_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<bool>("withURL");
        QTest::addColumn<QString>("shown");

        QTest::newRow("no key: nothing reset, success text")
            << false << true << QStringLiteral("云端文章已重新同步，重复内容自动去重");
        QTest::newRow("failed cycle shows its error, cursor still reset")
            << true << true << QStringLiteral("网络连接失败，稍后自动重试");
        QTest::newRow("no function URL: no success claimed")
            << false << false << QStringLiteral("云端收件箱地址未设置（inboxFnUrl），没有同步");
    }
    // A resync resets the cursor of each bound key to 0 and then runs a cycle. The message then
    // shows the success text, the cycle's error, or the missing-URL notice. With a key, the
    // transport fails with RemoteHostClosedError, yet afterwards the cursor is 0 and is the only
    // cursor key.
    void resync()
    {
        QFETCH(bool, withKey);
        QFETCH(bool, withURL);
        const QString key = InboxTestEnv::newKey();
        if (!withURL)
            m_env.suite->remove(QStringLiteral("inboxFnUrl"));
        if (withKey) {
            QVERIFY(InboxTestEnv::seedBoundKey(key));
            m_env.suite->set(cursorKey(key), 5);
            HarnessURLProtocol::failure = QNetworkReply::RemoteHostClosedError;
        } else {
            // With no key, the mock answers instead of a transport failure, so the cycle succeeds.
            InboxSyncHarness::installMock(404, {}, 100, 4);
        }

        StdoutCapture quiet;
        QCoro::Task<> task = m_model->resyncInbox(m_store.get());
        // Without a function URL the cycle ends before the first await.
        QCOMPARE(m_model->refreshingInbox(), withURL);
        QCoro::waitFor(std::move(task));
        quiet.finish();

        QFETCH(QString, shown);
        QCOMPARE(m_model->message(), std::optional<QString>(shown));
        QVERIFY(!m_model->refreshingInbox());
        if (withKey) {
            // Exactly one cursor key remains: the reset writes 0 to the key instead of removing it
            // or adding others.
            QCOMPARE(cursorKeys(), QStringList { cursorKey(key) });
            QCOMPARE(m_env.suite->integer(cursorKey(key)), std::optional<qint64>(0));
        } else {
            // With no bound key, no cursor is written at all.
            QCOMPARE(cursorKeys(), QStringList());
        }
    }

    // With no bind code, copying writes nothing to the pasteboard and shows nothing. Once a code
    // is set, that code goes to the pasteboard and one message names it.
    void copyBindCode()
    {
        FakePasteboard pasteboard;
        Pasteboard::setGeneral(&pasteboard);
        m_model->copyBindCode();
        QCOMPARE(pasteboard.content, std::nullopt);
        QVERIFY(m_shown.isEmpty());

        m_model->setBindCode(QStringLiteral("ABCD2345"));
        m_model->copyBindCode();
        QCOMPARE(pasteboard.content, std::optional<QString>(QStringLiteral("ABCD2345")));
        QCOMPARE(m_shown, QStringList { QStringLiteral("已复制 ABCD2345，去微信发给 ZEV-BOT") });
    }

    // Writes a bound key, the last error and the last success time, then points the defaults at a
    // new SettingsStore on the same file, so a freshly built AppModel reads them as the next
    // launch would.
    void startsFromStoredInboxState()
    {
        QVERIFY(InboxTestEnv::seedBoundKey(InboxTestEnv::newKey()));
        m_env.suite->set(Key::lastSyncError, QStringLiteral("上次的错误"));
        // The time is stored as seconds with a fraction: 1700000000.5 s is expected back as
        // 1700000000500 ms.
        m_env.suite->set(Key::lastSyncSuccessAt, 1700000000.5);
        // Flushed so that the SettingsStore created next, which reads the file, sees these values.
        m_env.suite->sync();
        setDefaults(std::make_shared<SettingsStore>(m_env.suite->fileName())); // as the next launch reads it

        const AppModel model;
        QVERIFY(model.bindConfirmed());
        QCOMPARE(model.inboxSyncError(), std::optional<QString>(QStringLiteral("上次的错误")));
        QCOMPARE(model.lastInboxSyncAt(), std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(1700000000500)));
    }
};

// The .moc include after this line supplies the meta-object code for the Q_OBJECT class defined in
// this .cpp file.
VARNETTE_TEST_MAIN(TestAppModelInbox)
#include "tst_appmodelinbox.moc"
