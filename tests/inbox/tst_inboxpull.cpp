// Pull rounds against the mock cloud function, importing into an in-memory store.
#include "app/AppModel.h"
#include "core/Store.h"
#include "harness/HarnessURLProtocol.h"
#include "harness/MockCloudFunction.h"
#include "inbox/CloudKitInbox.h"
#include "platform/SettingsStore.h"
#include "support/InboxTestEnv.h"
#include "support/StdoutCapture.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUuid>
#include <qcoro/qcorotask.h>

using namespace CloudKitInbox;
using InboxSyncHarness::HarnessSession;
using InboxSyncHarness::HarnessURLProtocol;
using InboxSyncHarness::MockRequest;

// Registers QList<qint64> as a metatype so that QTest::addColumn and QFETCH can carry the badSeqs
// column.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

// Each request in this file uses this one key: it seals the mock payloads, it names the mock
// function's box, and cursorKey(key) gives the settings entry that holds the round's cursor.
const QString key = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
// The function URL passed to every syncTagV4 call. Requests to it are recorded in
// HarnessURLProtocol::requests and answered by its handler, so the host is never contacted.
const QUrl base(QStringLiteral("https://fn.mock.invalid/fn"));

// Nothing listens on port 9: the import's page fetch fails at once and the record stays.
QString link(const QString &path)
{
    return QStringLiteral("http://127.0.0.1:9/") + path;
}

// Numbers from 1, so links("a", 3) is { link("a1"), link("a2"), link("a3") }. The rows use it both
// for the mock box and for the expected stored or absent lists.
QStringList links(const QString &prefix, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out.append(link(prefix + QString::number(i)));
    return out;
}

// Builds one raw inbox item with id "i<seq>" and the given seq; item(3, x) has id "i3". The text
// is sealed with key into "payload". Passing std::nullopt leaves payload out, which the
// missing-payload row relies on.
QJsonObject item(qint64 seq, const std::optional<QString> &text)
{
    QJsonObject o { { QStringLiteral("id"), QStringLiteral("i%1").arg(seq) }, { QStringLiteral("seq"), seq } };
    if (text)
        o.insert(QStringLiteral("payload"), InboxSyncHarness::seal(*text, key));
    return o;
}

// Builds a compact canned v4 response body that carries bindingVersion 4, items and hasMore
// together. The "contract breach" row omits hasMore from such a body and is then refused.
QByteArray page(const QJsonArray &items, bool hasMore = false)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("bindingVersion"), 4 }, { QStringLiteral("items"), items },
                             { QStringLiteral("hasMore"), hasMore } })
        .toJson(QJsonDocument::Compact);
}

// Returns the "after" query value of every recorded request, in send order, which is the cursor
// each page request started from. A request without "after" gives an empty string.
QStringList afterList()
{
    QStringList out;
    for (const MockRequest &r : std::as_const(HarnessURLProtocol::requests))
        out.append(InboxSyncHarness::queryItems(r.url).value(QStringLiteral("after")));
    return out;
}

} // namespace

// Drives syncTagV4 rounds against the mock function or canned bodies and checks the outcome, the
// stored cursor, the requests sent, the articles imported and the lines printed.
class TestInboxPull : public QObject
{
    Q_OBJECT
    InboxTestEnv m_env;
    // Created fresh in init on Store::inMemoryPath and destroyed in cleanup, so no article or
    // trigger carries over between tests or data rows.
    std::unique_ptr<Store> m_store;

    // Reads the persisted cursor for key. When it was never written this reads as 0, which matches
    // the "after=0" of a first request.
    qint64 cursor() const { return m_env.suite->integer(cursorKey(key)).value_or(0); }

    bool hasArticle(const QString &url) const { return AppModel::findArticle(url, m_store.get()) != nullptr; }

    // Saves articles under ids -100, -101 and onward, then saves the store. The rows use this to
    // make the round meet duplicates. QVERIFY here only returns from this helper, not from the
    // calling test.
    void preStore(const QStringList &urls)
    {
        qint64 id = -100;
        for (const QString &url : urls)
            QVERIFY(m_store->insert(new StoredArticle(id--, url)));
        QVERIFY(m_store->save().ok());
    }

    // Runs raw SQL on the store's own connection. This is how the store-failure tests install
    // their TEMP triggers. On failure, QVERIFY2 shows the statement.
    void runSql(const QString &sql)
    {
        QSqlQuery q(m_store->database());
        QVERIFY2(q.exec(sql), qPrintable(sql));
    }

private slots:
    // The transport is set up before the store is opened, so every test starts with an empty
    // request list and a new in-memory database.
    void init()
    {
        m_env.setUpTransport();
        m_store = std::make_unique<Store>();
        QVERIFY(m_store->open(Store::inMemoryPath).ok());
    }
    // Drops the store before tearing the transport down, which is the reverse of init.
    void cleanup()
    {
        m_store.reset();
        m_env.tearDownTransport();
    }

    // The columns fall into three groups: setup inputs, then the fields of SyncRoundOutcome, then
    // the observable effects on settings, requests, store and stdout.
    void rounds_data()
    {
        QTest::addColumn<QStringList>("box"); // the mock function's box of key, unless canned is set
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("version");
        QTest::addColumn<QList<qint64>>("badSeqs");
        QTest::addColumn<QList<QByteArray>>("canned"); // fixed (status 200) bodies, one per request
        QTest::addColumn<int>("failFrom"); // requests from this number on fail (0: none)
        // Zero leaves the cursor setting unwritten. Any other value is stored before the round
        // starts.
        QTest::addColumn<qint64>("startCursor");
        // URLs saved before the round, so that the import meets them as duplicates.
        QTest::addColumn<QStringList>("preStored");
        // outcome
        QTest::addColumn<bool>("ok");
        // An empty string means no error is expected. The text also decides the expected
        // serviceTooOld flag in rounds.
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<int>("newCount");
        QTest::addColumn<int>("duplicateCount");
        QTest::addColumn<bool>("moreRemaining");
        QTest::addColumn<bool>("isEmpty");
        // effects
        QTest::addColumn<qint64>("cursor");
        // The expected "after" value of each request, in order. Their count is the number of page
        // requests.
        QTest::addColumn<QStringList>("afters");
        // Besides being checked one by one, this list's size must equal the store's article count.
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("absent");
        // The stdout lines captured during the round.
        QTest::addColumn<QStringList>("printed");

        // clang-format off
        const QList<qint64> none;
        // An empty canned list makes rounds install the live mock function instead of fixed
        // bodies.
        const QList<QByteArray> live;
        // Shared by the two rows where an item cannot be opened, whether its decryption fails or
        // its payload is missing.
        const QString decryptText = QStringLiteral("有 1 条转发解密失败，同步已暂停（下轮自动重试）");

        // Traced with a page size of 2: request 1 (after=0) gets seq 1 and 2 with more, so the
        // cursor becomes 2. Request 2 (after=2) gets seq 3, so the cursor ends at 3.
        QTest::newRow("three items in pages of two")
            << links(QStringLiteral("a"), 3) << 2 << 4 << none << live << 0 << qint64(0) << QStringList()
            << true << QString() << 3 << 0 << false << false
            << qint64(3) << QStringList{"0", "2"} << links(QStringLiteral("a"), 3) << QStringList() << QStringList();
        // Seven items in pages of two take three requests (after 0, 2, 4) and cover seq 1 to 6.
        // The expected data shows that no fourth request is sent. The round reports moreRemaining
        // and leaves m7 unimported.
        QTest::newRow("third page still has more: no fourth request")
            << links(QStringLiteral("m"), 7) << 2 << 4 << none << live << 0 << qint64(0) << QStringList()
            << true << QString() << 6 << 0 << true << false
            << qint64(6) << QStringList{"0", "2", "4"} << links(QStringLiteral("m"), 6) << QStringList{link("m7")} << QStringList();
        // d1 is already stored, so it counts as a duplicate, not as new. The cursor still passes
        // it and reaches 2.
        QTest::newRow("duplicate moves the cursor")
            << links(QStringLiteral("d"), 2) << 100 << 4 << none << live << 0 << qint64(0) << QStringList{link("d1")}
            << true << QString() << 1 << 1 << false << false
            << qint64(2) << QStringList{"0"} << links(QStringLiteral("d"), 2) << QStringList() << QStringList();
        // Starting at cursor 2, the single request asks after=2 and gets nothing. isEmpty is true
        // and the cursor is left at 2.
        QTest::newRow("nothing beyond the cursor")
            << links(QStringLiteral("n"), 2) << 100 << 4 << none << live << 0 << qint64(2) << QStringList()
            << true << QString() << 0 << 0 << false << true
            << qint64(2) << QStringList{"2"} << QStringList() << links(QStringLiteral("n"), 2) << QStringList();
        // 3000000000 exceeds the qint32 maximum of 2147483647. It must appear unchanged both in
        // the after parameter and in the stored cursor.
        QTest::newRow("cursor beyond 32 bits sent in full")
            << QStringList() << 100 << 4 << none << live << 0 << qint64(3000000000LL) << QStringList()
            << true << QString() << 0 << 0 << false << true
            << qint64(3000000000LL) << QStringList{"3000000000"} << QStringList() << QStringList() << QStringList();
        // Seq 2 is marked bad. Seq 1 is imported and the cursor stops at 1, so the next round asks
        // again from seq 2, while b3 is never reached.
        QTest::newRow("item that does not open stops the round")
            << links(QStringLiteral("b"), 3) << 100 << 4 << QList<qint64>{2} << live << 0 << qint64(0) << QStringList()
            << false << decryptText << 1 << 0 << false << false
            << qint64(1) << QStringList{"0"} << QStringList{link("b1")} << QStringList{link("b2"), link("b3")}
            << QStringList{QStringLiteral("[inbox] v4 条目解密失败 seq=2，同步停在该条，下轮重试")};
        // A mock that reports bindingVersion 3 imports nothing and leaves the cursor at 0. Its
        // error text contains the service-too-old phrase, so serviceTooOld is expected true.
        QTest::newRow("old shape takes nothing")
            << links(QStringLiteral("c"), 2) << 100 << 3 << none << live << 0 << qint64(0) << QStringList()
            << false << QStringLiteral("云端服务升级中，暂不可同步，请稍后再试") << 0 << 0 << false << false
            << qint64(0) << QStringList{"0"} << QStringList() << links(QStringLiteral("c"), 2)
            << QStringList{QStringLiteral("[inbox] 服务端尚未升级 v4（bindingVersion=3），暂不可同步")};
        // A body with no bindingVersion is printed as version -1 and is handled like a service
        // that is too old.
        QTest::newRow("object without version")
            << QStringList() << 100 << 4 << none << QList<QByteArray>{"{}"} << 0 << qint64(0) << QStringList()
            << false << QStringLiteral("云端服务升级中，暂不可同步，请稍后再试") << 0 << 0 << false << false
            << qint64(0) << QStringList{"0"} << QStringList() << QStringList()
            << QStringList{QStringLiteral("[inbox] 服务端尚未升级 v4（bindingVersion=-1），暂不可同步")};
        // The version is 4 but hasMore is missing. This is reported as a structure error, not as a
        // service that is too old.
        QTest::newRow("contract breach")
            << QStringList() << 100 << 4 << none << QList<QByteArray>{R"({"bindingVersion":4,"items":[]})"} << 0 << qint64(0)
            << QStringList() << false << QStringLiteral("云端服务响应异常（结构不符 v4 契约），稍后自动重试") << 0 << 0 << false << false
            << qint64(0) << QStringList{"0"} << QStringList() << QStringList()
            << QStringList{QStringLiteral("[inbox] v4 响应版本为 4 但结构异常，暂不处理")};
        // A JSON array instead of an object gets the generic unexpected-HTTP-200 error.
        QTest::newRow("empty array is an unexpected 200")
            << QStringList() << 100 << 4 << none << QList<QByteArray>{"[]"} << 0 << qint64(0) << QStringList()
            << false << QStringLiteral("云端服务响应异常（HTTP 200），稍后自动重试") << 0 << 0 << false << false
            << qint64(0) << QStringList{"0"} << QStringList() << QStringList()
            << QStringList{QStringLiteral("[inbox] v4 领取响应异常 HTTP 200")};
        // The items are listed as seq 1, 3, 2. Per the expected data, o1 and o3 are stored and the
        // cursor ends at 3, while o2 (seq 2, below a seq already taken) is not imported.
        QTest::newRow("items listed 1, 3, 2")
            << QStringList() << 100 << 4 << none
            << QList<QByteArray>{page(QJsonArray{item(1, link("o1")), item(3, link("o3")), item(2, link("o2"))})}
            << 0 << qint64(0) << QStringList()
            << true << QString() << 2 << 0 << false << false
            << qint64(3) << QStringList{"0"} << QStringList{link("o1"), link("o3")} << QStringList{link("o2")} << QStringList();
        // Items with seq 0 and -5 are neither stored nor counted. The round reports isEmpty and
        // the cursor stays 0.
        QTest::newRow("seq 0 and below never stored")
            << QStringList() << 100 << 4 << none
            << QList<QByteArray>{page(QJsonArray{item(0, link("z0")), item(-5, link("z-5"))})} << 0 << qint64(0) << QStringList()
            << true << QString() << 0 << 0 << false << true
            << qint64(0) << QStringList{"0"} << QStringList() << QStringList{link("z0"), link("z-5")} << QStringList();
        // A missing payload stops the round exactly as a failed decryption does, with the same
        // text, the same printed line and a cursor of 1.
        QTest::newRow("item without payload stops the round")
            << QStringList() << 100 << 4 << none
            << QList<QByteArray>{page(QJsonArray{item(1, link("p1")), item(2, std::nullopt), item(3, link("p3"))})}
            << 0 << qint64(0) << QStringList()
            << false << decryptText << 1 << 0 << false << false
            << qint64(1) << QStringList{"0"} << QStringList{link("p1")} << QStringList{link("p3")}
            << QStringList{QStringLiteral("[inbox] v4 条目解密失败 seq=2，同步停在该条，下轮重试")};
        // With failFrom 2, request 2 meets QNetworkReply::RemoteHostClosedError, whose enum value
        // 2 appears in the printed code. Page one's t1 and t2, and cursor 2, are kept.
        QTest::newRow("network failure on page two keeps page one")
            << links(QStringLiteral("t"), 3) << 2 << 4 << none << live << 2 << qint64(0) << QStringList()
            << false << QStringLiteral("网络连接失败，稍后自动重试") << 2 << 0 << false << false
            << qint64(2) << QStringList{"0", "2"} << links(QStringLiteral("t"), 2) << QStringList{link("t3")}
            << QStringList{QStringLiteral("[inbox] v4 领取网络失败 code=2")};
        // clang-format on
    }
    // Arranges the transport, the cursor and the pre-stored articles from the row, runs one
    // syncTagV4 round to completion, then checks every outcome and effect column.
    void rounds()
    {
        QFETCH(QStringList, box);
        QFETCH(int, pageSize);
        QFETCH(int, version);
        QFETCH(QList<qint64>, badSeqs);
        QFETCH(QList<QByteArray>, canned);
        QFETCH(int, failFrom);
        QFETCH(qint64, startCursor);
        QFETCH(QStringList, preStored);

        if (canned.isEmpty()) {
            // The mock function serves box for key in pages of pageSize with the given
            // bindingVersion, and treats badSeqs as the items that fail to open.
            InboxSyncHarness::installMock(
                404, { { key, box } }, pageSize, version, QSet<qint64>(badSeqs.begin(), badSeqs.end()));
        } else {
            // The request being answered is already in requests, so the first request picks
            // canned[0]. QList::value returns an empty body once the list runs out.
            HarnessURLProtocol::handler = [canned](const MockRequest &) {
                return std::pair<int, QByteArray>(200, canned.value(HarnessURLProtocol::requests.size() - 1));
            };
        }
        if (failFrom > 0) {
            // The transport checks its failure before the handler: arm it for the later requests.
            auto inner = HarnessURLProtocol::handler;
            // Traced with failFrom 2: request 1's handler sees size 1, and 1 + 1 >= 2 arms the
            // failure. Request 2 then fails before any handler runs.
            HarnessURLProtocol::handler = [inner, failFrom](const MockRequest &r) {
                if (HarnessURLProtocol::requests.size() + 1 >= failFrom)
                    HarnessURLProtocol::failure = QNetworkReply::RemoteHostClosedError;
                return inner(r);
            };
        }
        // A zero start cursor is left unwritten, and cursor() reads the unwritten setting as 0.
        if (startCursor)
            m_env.suite->set(cursorKey(key), startCursor);
        preStore(preStored);

        StdoutCapture out;
        // QCoro::waitFor runs the coroutine to completion, so the capture covers the whole round.
        const SyncRoundOutcome o = QCoro::waitFor(syncTagV4(key, base, m_store.get()));
        const QStringList printed = out.finish();

        QTEST(o.ok, "ok");
        QFETCH(QString, errorText);
        // An empty expected text means errorText must be std::nullopt.
        QCOMPARE(o.errorText, errorText.isEmpty() ? std::nullopt : std::optional<QString>(errorText));
        // In these rows only the version-3 and missing-version rows carry this phrase, so
        // serviceTooOld must be true for exactly those rows.
        QCOMPARE(o.serviceTooOld, errorText.contains(QStringLiteral("暂不可同步")));
        QTEST(o.newCount, "newCount");
        QTEST(o.duplicateCount, "duplicateCount");
        QTEST(o.moreRemaining, "moreRemaining");
        QTEST(o.isEmpty, "isEmpty");
        QTEST(cursor(), "cursor");
        QTEST(afterList(), "afters");
        QFETCH(QStringList, stored);
        QFETCH(QStringList, absent);
        for (const QString &url : stored)
            QVERIFY2(hasArticle(url), qPrintable(url));
        for (const QString &url : absent)
            QVERIFY2(!hasArticle(url), qPrintable(url));
        // The store must hold exactly the stored list, which also shows that no absent item
        // slipped in.
        QCOMPARE(m_store->articleCount(), stored.size());
        QTEST(printed, "printed");
        // No page request in any row may carry an "ack" parameter.
        for (const MockRequest &r : std::as_const(HarnessURLProtocol::requests))
            QVERIFY(!InboxSyncHarness::queryItems(r.url).contains(QStringLiteral("ack")));
    }

    // After the item is repaired, the next round starts at the item that failed.
    void resumesAfterRepair()
    {
        // Seq 2 fails in the first round only. The mock is then reinstalled without bad seqs, and
        // the requests of both rounds stay recorded.
        const QStringList box = links(QStringLiteral("r"), 3);
        InboxSyncHarness::installMock(404, { { key, box } }, 100, 4, { 2 });
        // Keeps the failing round's printed lines out of the test output.
        StdoutCapture quiet;
        const bool firstOk = QCoro::waitFor(syncTagV4(key, base, m_store.get())).ok;
        quiet.finish();
        QVERIFY(!firstOk);
        QCOMPARE(cursor(), 1);
        InboxSyncHarness::installMock(404, { { key, box } }, 100, 4);
        // The second round starts at cursor 1 and imports seq 2 and 3, so afterList reads "0" then
        // "1".
        const SyncRoundOutcome o = QCoro::waitFor(syncTagV4(key, base, m_store.get()));
        QVERIFY(o.ok);
        QCOMPARE(o.newCount, 2);
        QCOMPARE(cursor(), 3);
        QCOMPARE(afterList(), (QStringList { "0", "1" }));
    }

    // A page size of 1 makes the first page report more. The unwritable settings suite then makes
    // the cursor write after that page fail.
    void cursorThatCannotBeStoredStopsTheRound()
    {
        const QStringList box = links(QStringLiteral("u"), 2);
        InboxSyncHarness::installMock(404, { { key, box } }, 1, 4);
        m_env.useUnwritableSuite();
        StdoutCapture out;
        const SyncRoundOutcome o = QCoro::waitFor(syncTagV4(key, base, m_store.get()));
        const QStringList printed = out.finish();
        QVERIFY(!o.ok);
        QCOMPARE(o.errorText, std::optional<QString>(cursorNotStoredText));
        // The article from page one is already imported when the cursor write fails, so it still
        // counts as new.
        QCOMPARE(o.newCount, 1);
        QCOMPARE(afterList(), QStringList { "0" }); // no second page after the failed write
        QCOMPARE(printed, QStringList { QStringLiteral("[inbox] v4 游标写入设置失败，同步暂停") });
    }

    void storeFailures_data()
    {
        QTest::addColumn<bool>("duplicate");
        QTest::newRow("import cannot save") << false;
        QTest::newRow("duplicate cannot save") << true;
    }
    // A TEMP trigger aborts either inserts or updates on the article table, so the round's save of
    // its first item fails.
    void storeFailures()
    {
        QFETCH(bool, duplicate);
        const QStringList box = links(QStringLiteral("s"), 2);
        InboxSyncHarness::installMock(404, { { key, box } }, 100, 4);
        if (duplicate) {
            preStore({ box[0] });
            // A pending change that cannot be written makes the duplicate's save fail.
            AppModel::findArticle(box[0], m_store.get())->setTitle(QStringLiteral("changed"));
            // The BEFORE UPDATE trigger aborts saving the pending title change together with the
            // duplicate.
            runSql(QStringLiteral(
                "CREATE TEMP TRIGGER fail_update BEFORE UPDATE ON article BEGIN SELECT RAISE(ABORT, 'injected'); END"));
        } else {
            runSql(QStringLiteral(
                "CREATE TEMP TRIGGER fail_insert BEFORE INSERT ON article BEGIN SELECT RAISE(ABORT, 'injected'); END"));
        }
        StdoutCapture out;
        const SyncRoundOutcome o = QCoro::waitFor(syncTagV4(key, base, m_store.get()));
        const QStringList printed = out.finish();
        QVERIFY(!o.ok);
        QCOMPARE(o.errorText, std::optional<QString>(QStringLiteral("文章保存失败，同步已暂停（稍后自动重试）")));
        // A failed save is counted neither as new nor as duplicate, and the cursor stays 0 so that
        // seq 1 is retried.
        QCOMPARE(o.newCount + o.duplicateCount, 0);
        QCOMPARE(cursor(), 0);
        QCOMPARE(printed, QStringList { QStringLiteral("[inbox] v4 条目入库失败 seq=1，游标不推进，下轮重试") });
        // The round stops at seq 1, so s2 is never imported.
        QVERIFY(!hasArticle(box[1]));
    }
};

VARNETTE_TEST_MAIN(TestInboxPull)
#include "tst_inboxpull.moc"
