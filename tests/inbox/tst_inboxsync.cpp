// The refresh cycle and the sync over the current and retired keys, against the mock transport.
#include "app/AppModel.h"
#include "core/Store.h"
#include "harness/HarnessURLProtocol.h"
#include "harness/MockCloudFunction.h"
#include "inbox/CloudKitInbox.h"
#include "support/InboxTestEnv.h"
#include "support/StdoutCapture.h"
#include "support/TestMain.h"

#include <qcoro/qcorotask.h>

using namespace CloudKitInbox;
using InboxSyncHarness::HarnessURLProtocol;
using InboxSyncHarness::MockRequest;

namespace {

// Serialises the object as a compact JSON body for the handler.
QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A request counts as a pull when its query has a "sync" parameter.
bool isPull(const MockRequest &r)
{
    return InboxSyncHarness::queryItems(r.url).contains(QStringLiteral("sync"));
}

} // namespace

// Runs refresh and syncInbox against the mock transport with a fresh model and in-memory store,
// covering re-entry, unusable function URLs, the unbound poll-and-register cycle, binding adoption
// and the rounds over retired keys.
class TestInboxSync : public QObject
{
    Q_OBJECT
    InboxTestEnv m_env;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<AppModel> m_model;

private slots:
    // Unlike the pull tests, this calls the full m_env.setUp, and it also creates a new AppModel
    // for each test.
    void init()
    {
        m_env.setUp();
        m_store = std::make_unique<Store>();
        QVERIFY(m_store->open(Store::inMemoryPath).ok());
        m_model = std::make_unique<AppModel>();
    }
    // Releases in the reverse order of init: model, then store, then environment.
    void cleanup()
    {
        m_model.reset();
        m_store.reset();
        m_env.tearDown();
    }

    // The first refresh suspends once its pull is sent, as the single recorded request shows. A
    // second call while it runs must finish at once, without a request, and the first still
    // completes normally and clears refreshing.
    void secondRefreshReturnsAtOnce()
    {
        const QString key = InboxTestEnv::newKey();
        QVERIFY(InboxTestEnv::seedBoundKey(key));
        InboxSyncHarness::installMock(404, { { key, {} } }, 100, 4);

        QCoro::Task<> first = refresh(m_model.get(), m_store.get());
        QCOMPARE(InboxTestEnv::requests().size(), 1); // its pull is on the way
        QCoro::Task<> second = refresh(m_model.get(), m_store.get());
        QVERIFY(second.isReady());
        QCOMPARE(InboxTestEnv::requests().size(), 1);
        QVERIFY(!first.isReady());

        QCoro::waitFor(std::move(first));
        QCOMPARE(InboxTestEnv::requests().size(), 1);
        QVERIFY(m_model->lastInboxSyncAt());
        QVERIFY(!refreshing);
    }

    // Three function URLs that refresh must refuse before sending anything.
    void unusableFunctionURL_data()
    {
        QTest::addColumn<QString>("fnUrl");
        QTest::newRow("no host") << QStringLiteral("https://");
        QTest::newRow("relative") << QStringLiteral("fn.example.com/fn");
        QTest::newRow("plain http off this machine") << QStringLiteral("http://fn.example.com/fn");
    }
    // With an unusable function URL, refresh sends no request, leaves bindConfirmed as the model
    // had it, shows no bind code and clears both busy flags.
    void unusableFunctionURL()
    {
        QFETCH(QString, fnUrl);
        m_env.suite->set(Key::fnUrl, fnUrl);
        QVERIFY(startPendingBinding());
        m_model->setBindConfirmed(true); // differs from the stored (unbound) state on purpose

        QCoro::waitFor(refresh(m_model.get(), m_store.get()));

        QCOMPARE(InboxTestEnv::requests().size(), 0);
        QVERIFY(m_model->bindConfirmed());
        QCOMPARE(m_model->bindCode(), std::nullopt);
        QVERIFY(!refreshing);
        QVERIFY(!bindingBusy);
    }

    // When an expected line does not appear on stdout, the rows compare the captured list against
    // an empty list.
    void unboundCycle_data()
    {
        QTest::addColumn<int>("registrationStatus");
        QTest::addColumn<bool>("codeShown"); // else the code shown before stays
        QTest::addColumn<QString>("error"); // empty: none
        QTest::addColumn<QStringList>("printed");

        // The poll finds no binding, and the registration succeeds, so the pending code is shown
        // and the earlier error is cleared.
        QTest::newRow("poll 404, registration 200") << 200 << true << QString() << QStringList();
        // A 503 registration leaves the earlier bind code on screen and sets mintFailedText as the
        // error.
        QTest::newRow("registration refused")
            << 503 << false << mintFailedText
            << QStringList { QStringLiteral("[bind] bindinit 暂不可注册 HTTP 503，保留待重试") };
    }
    void unboundCycle()
    {
        QFETCH(int, registrationStatus);
        QFETCH(QString, error);
        const std::optional<QString> pending = startPendingBinding();
        QVERIFY(pending);
        // A marker bind code, which tells whether the cycle replaced the shown code.
        const QString shownBefore = QStringLiteral("ZZZZZZZZ");
        m_model->setBindCode(shownBefore);
        // An error from the previous round. The success row expects it cleared, and the refused
        // row expects it replaced.
        setLastSyncError(QStringLiteral("上一轮的错误"), m_model.get());
        // POST requests are registrations and get registrationStatus. Every other request gets 404
        // with "{}".
        HarnessURLProtocol::handler = [registrationStatus](const MockRequest &r) {
            if (r.method == "POST")
                return std::pair<int, QByteArray>(
                    registrationStatus, json({ { QStringLiteral("ok"), registrationStatus == 200 } }));
            return std::pair<int, QByteArray>(404, QByteArray("{}"));
        };

        StdoutCapture out;
        QCoro::waitFor(refresh(m_model.get(), m_store.get()));
        QTEST(out.finish(), "printed");

        const QList<MockRequest> sent = InboxTestEnv::requests();
        // Exactly two requests are expected: the poll, which carries the pending code as
        // "bindack", and the registration. No pull is sent while unbound.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(InboxSyncHarness::queryItems(sent[0].url).value(QStringLiteral("bindack")), *pending);
        QCOMPARE(InboxTestEnv::registeredCodes(), QStringList { *pending });
        QVERIFY(std::none_of(sent.begin(), sent.end(), isPull));

        QFETCH(bool, codeShown);
        QCOMPARE(m_model->bindCode(), std::optional<QString>(codeShown ? *pending : shownBefore));
        const std::optional<QString> expected = error.isEmpty() ? std::nullopt : std::optional<QString>(error);
        QCOMPARE(m_model->inboxSyncError(), expected);
        // The same error must also be persisted under Key::lastSyncError.
        QCOMPARE(m_env.suite->string(Key::lastSyncError), expected);
        QVERIFY(!m_model->bindConfirmed());
        QVERIFY(!refreshing);
        QVERIFY(!bindingBusy);
    }

    void adoptionAndPullInOneCycle()
    {
        QVERIFY(startPendingBinding());
        const QString key = InboxTestEnv::newKey();
        const QStringList box = { QStringLiteral("http://127.0.0.1:9/n1"), QStringLiteral("http://127.0.0.1:9/n2"),
            QStringLiteral("http://127.0.0.1:9/n3") };
        // Unlike the 404 used elsewhere, installMock is given 200 here, and the pending binding is
        // adopted in this same cycle before the pull.
        InboxSyncHarness::installMock(200, { { key, box } }, 100, 4);
        QStringList shown;
        // Records every non-empty message, in the order shown.
        connect(m_model.get(), &AppModel::messageChanged, this, [&] {
            if (const std::optional<QString> text = m_model->message())
                shown.append(*text);
        });

        StdoutCapture quiet;
        QCoro::waitFor(refresh(m_model.get(), m_store.get()));
        quiet.finish();

        // Binding success is shown before the pull result, and the key the mock bound becomes
        // userKey.
        QCOMPARE(shown, (QStringList { QStringLiteral("公众号绑定成功 🎉"), QStringLiteral("收件箱：新收录 3 篇") }));
        QVERIFY(m_model->bindConfirmed());
        QCOMPARE(userKey(), std::optional<QString>(key));
        for (const QString &url : box)
            QVERIFY2(AppModel::findArticle(url, m_store.get()), qPrintable(url));
    }

    // Each row sets the retired key relative to the current key, what its box holds, and the
    // expected pulls, registration and printed line.
    void retiredKeyRounds_data()
    {
        QTest::addColumn<bool>("retiredIsCurrent");
        QTest::addColumn<QStringList>("retiredBox");
        QTest::addColumn<int>("pulls");
        QTest::addColumn<bool>("stillRetired");
        QTest::addColumn<QStringList>("printed");

        // When the retired key equals the current key it is pulled once only, and it stays
        // registered.
        QTest::newRow("retired key equal to the current key is not pulled twice")
            << true << QStringList() << 1 << true << QStringList();
        // An empty retired box yields an empty replay, so the key is removed from the retired list
        // and one line is printed.
        QTest::newRow("emptied retired box is unregistered")
            << false << QStringList() << 2 << false
            << QStringList { QStringLiteral("[bind] 1 把退役钥匙旧箱已清空（v4 空回放），移除登记") };
        // A retired box that still gave an item keeps its key registered and reports one new
        // article.
        QTest::newRow("retired box that still gave an item stays")
            << false << QStringList { QStringLiteral("http://127.0.0.1:9/r1") } << 2 << true << QStringList();
    }
    void retiredKeyRounds()
    {
        QFETCH(bool, retiredIsCurrent);
        QFETCH(QStringList, retiredBox);
        const QString current = InboxTestEnv::newKey();
        const QString retired = retiredIsCurrent ? current : InboxTestEnv::newKey();
        QVERIFY(InboxTestEnv::seedBoundKey(current));
        QVERIFY(registerRetiredKey(retired));
        // The current key's box is empty, so any message can only come from the retired box.
        InboxSyncHarness::installMock(404, { { current, {} }, { retired, retiredBox } }, 100, 4);

        StdoutCapture out;
        QCoro::waitFor(syncInbox(QUrl(InboxTestEnv::functionURL), m_model.get(), m_store.get()));
        QTEST(out.finish(), "printed");

        QTEST(int(InboxTestEnv::requests().size()), "pulls");
        QFETCH(bool, stillRetired);
        QCOMPARE(retiredKeys(), stillRetired ? QStringList { retired } : QStringList());
        QCOMPARE(m_model->inboxSyncError(), std::nullopt);
        // A message is expected only when the retired box gave an item.
        QCOMPARE(m_model->message(),
            retiredBox.isEmpty() ? std::nullopt : std::optional<QString>(QStringLiteral("收件箱：新收录 1 篇")));
    }

    void errorPrecedence_data()
    {
        QTest::addColumn<bool>("currentFails"); // the current key's pull meets a network error
        QTest::addColumn<QString>("error");

        QTest::newRow("current key's network error outranks a retired key's breach")
            << true << QStringLiteral("网络连接失败，稍后自动重试");
        QTest::newRow("retired key's error when the current round succeeds")
            << false << QStringLiteral("云端服务响应异常（结构不符 v4 契约），稍后自动重试");
    }
    // Both keys are pulled in one sync. The current key's error, when there is one, is the error
    // reported, and the retired key stays registered either way.
    void errorPrecedence()
    {
        QFETCH(bool, currentFails);
        const QString current = InboxTestEnv::newKey();
        const QString retired = InboxTestEnv::newKey();
        QVERIFY(InboxTestEnv::seedBoundKey(current));
        QVERIFY(registerRetiredKey(retired));
        const QString retiredTag = tag(retired);
        // Pulls for the retired tag get a version-4 body without hasMore, a contract breach. The
        // current key gets a valid empty page.
        HarnessURLProtocol::handler = [retiredTag](const MockRequest &r) {
            if (InboxSyncHarness::queryItems(r.url).value(QStringLiteral("tag")) == retiredTag)
                return std::pair<int, QByteArray>(200, R"({"bindingVersion":4,"items":[]})");
            return std::pair<int, QByteArray>(200, R"({"bindingVersion":4,"items":[],"hasMore":false})");
        };

        StdoutCapture quiet;
        // Armed before syncInbox starts, so the current key's pull, sent before the first
        // suspension, meets the failure.
        if (currentFails)
            HarnessURLProtocol::failure = QNetworkReply::RemoteHostClosedError;
        QCoro::Task<> sync = syncInbox(QUrl(InboxTestEnv::functionURL), m_model.get(), m_store.get());
        HarnessURLProtocol::failure.reset(); // only the first request, already on its way, fails
        QCoro::waitFor(std::move(sync));
        quiet.finish();

        const QList<MockRequest> sent = InboxTestEnv::requests();
        // The retired key is still pulled second even when the current key's pull failed.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(InboxSyncHarness::queryItems(sent[1].url).value(QStringLiteral("tag")), retiredTag);
        QFETCH(QString, error);
        QCOMPARE(m_model->inboxSyncError(), std::optional<QString>(error));
        QCOMPARE(m_env.suite->string(Key::lastSyncError), std::optional<QString>(error));
        // Sync timestamps advance only when the current key's round succeeded. The retired key's
        // breach does not hold them back.
        QCOMPARE(m_model->lastInboxSyncAt().has_value(), !currentFails);
        QCOMPARE(lastSyncSuccessAt().has_value(), !currentFails);
        QCOMPARE(retiredKeys(), QStringList { retired });
    }
};

VARNETTE_TEST_MAIN(TestInboxSync)
#include "tst_inboxsync.moc"
