// The self-check's mock transport and mock cloud function.
#include "harness/HarnessURLProtocol.h"
#include "harness/MockCloudFunction.h"
#include "inbox/CloudKitInbox.h"
#include "platform/Clock.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <qcoro/qcoronetworkreply.h>

using namespace InboxSyncHarness;

// Lets the data-driven test use a list of sequence numbers as a column type.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

// The single key whose box the tests read; its tag goes into every sync query.
const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
// Box contents in order; an item's seq is its position plus one, so these are seqs 1, 2 and 3.
const QStringList box { QStringLiteral("http://127.0.0.1:9/m1"), QStringLiteral("http://127.0.0.1:9/m2"),
    QStringLiteral("http://127.0.0.1:9/m3") };

// Builds the tag-to-key map the mock uses to find a box by tag; if two pairs share a tag, the
// later one wins.
QMap<QString, QString> keysByTag(const QMap<QString, QStringList> &boxes)
{
    QMap<QString, QString> map;
    for (const auto &[tag, k] : tagPairs(boxes))
        map.insert(tag, k);
    return map;
}

// Calls mockInboxResponse directly, with no transport, and parses the body. A body that is not a
// JSON object becomes an empty object.
std::pair<int, QJsonObject> call(const QString &query, int bindAckStatus, const QMap<QString, QStringList> &boxes,
    int pageSize, int version, const QSet<qint64> &badSeqs = {})
{
    MockRequest request;
    request.method = "GET";
    request.url
        = QUrl(QStringLiteral("https://fn.mock.invalid/fn") + (query.isEmpty() ? QString() : QLatin1Char('?') + query));
    const auto [status, body]
        = mockInboxResponse(request, bindAckStatus, keysByTag(boxes), boxes, pageSize, version, badSeqs);
    return { status, QJsonDocument::fromJson(body).object() };
}

// A version-4 sync request for the page after cursor after, at most limit items.
QString pull(qint64 after, int limit = 100)
{
    return QStringLiteral("tag=%1&sync=1&after=%2&limit=%3").arg(CloudKitInbox::tag(key)).arg(after).arg(limit);
}

} // namespace

class TestMockCloudFunction : public QObject
{
    Q_OBJECT
private slots:
    // Clears the request log, failure and handler so each test starts with a fresh transport.
    void init() { HarnessURLProtocol::reset(); }

    void pages_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QStringList>("contents");
        QTest::addColumn<QList<qint64>>("seqs");
        QTest::addColumn<qint64>("nextCursor");
        QTest::addColumn<bool>("hasMore");
        // Worked example with page size 2: after 0 gives seqs 1 and 2 with nextCursor 2 and more
        // to come; after 2 gives only seq 3 and nothing more.
        QTest::newRow("first page of two") << pull(0) << 2 << box << QList<qint64> { 1, 2 } << qint64(2) << true;
        QTest::newRow("second page") << pull(2) << 2 << box << QList<qint64> { 3 } << qint64(3) << false;
        // A cursor past the last item gives no items and keeps nextCursor where the client asked.
        QTest::newRow("after the last") << pull(7) << 2 << box << QList<qint64> {} << qint64(7) << false;
        // The largest cursor must come back unchanged, without overflow.
        QTest::newRow("after the largest cursor")
            << pull(std::numeric_limits<qint64>::max()) << 2 << box << QList<qint64> {}
            << std::numeric_limits<qint64>::max() << false;
        QTest::newRow("empty box") << pull(0) << 100 << QStringList() << QList<qint64> {} << qint64(0) << false;
        // A limit of 1 below the page size of 2 yields one item: the smaller of the two applies.
        QTest::newRow("limit below page size") << pull(0, 1) << 2 << box << QList<qint64> { 1 } << qint64(1) << true;
        // A cursor that is not a number counts as 0, so with page size 100 all three items come
        // back.
        QTest::newRow("after missing or no number")
            << QStringLiteral("tag=%1&sync=1&after=x").arg(CloudKitInbox::tag(key)) << 100 << box
            << QList<qint64> { 1, 2, 3 } << qint64(3) << false;
    }
    void pages()
    {
        QFETCH(QString, query);
        QFETCH(int, pageSize);
        QFETCH(QStringList, contents);
        QFETCH(QList<qint64>, seqs);
        QFETCH(qint64, nextCursor);
        QFETCH(bool, hasMore);
        // 404 is the bind-ack status and 4 the response version; neither affects a sync page.
        const auto [status, body] = call(query, 404, { { key, contents } }, pageSize, 4);
        QCOMPARE(status, 200);
        QCOMPARE(body.value(QStringLiteral("bindingVersion")).toInteger(), 4);
        QCOMPARE(body.value(QStringLiteral("nextCursor")).toInteger(), nextCursor);
        QCOMPARE(body.value(QStringLiteral("hasMore")).toBool(), hasMore);
        const QJsonArray items = body.value(QStringLiteral("items")).toArray();
        QCOMPARE(items.size(), seqs.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QJsonObject item = items[i].toObject();
            const qint64 seq = seqs[i];
            QCOMPARE(
                item.keys(), (QStringList { QStringLiteral("id"), QStringLiteral("payload"), QStringLiteral("seq") }));
            QCOMPARE(item.value(QStringLiteral("seq")).toInteger(), seq);
            QCOMPARE(item.value(QStringLiteral("id")).toString(), QStringLiteral("hist-%1").arg(seq));
            // The payload decrypts with the box key to the content at index seq − 1.
            QCOMPARE(CloudKitInbox::decryptItem(item.value(QStringLiteral("payload")).toString(), key),
                std::optional<QString>(contents.at(seq - 1)));
        }
    }

    void badSeqsAndOldShape()
    {
        // Seq 2 is marked bad, so its payload is replaced by a literal that does not decrypt,
        // while seq 3 still decrypts.
        const auto [status, body] = call(pull(0), 404, { { key, box } }, 100, 4, { 2 });
        QCOMPARE(status, 200);
        const QJsonArray items = body.value(QStringLiteral("items")).toArray();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[1].toObject().value(QStringLiteral("payload")).toString(), QStringLiteral("AAAA2"));
        QVERIFY(!CloudKitInbox::decryptItem(QStringLiteral("AAAA2"), key));
        QVERIFY(CloudKitInbox::decryptItem(items[2].toObject().value(QStringLiteral("payload")).toString(), key));

        // The old shape lists the whole box whatever the cursor, without paging members.
        const auto [v3Status, v3] = call(pull(2), 404, { { key, box } }, 2, 3, { 2 });
        QCOMPARE(v3Status, 200);
        QCOMPARE(v3.keys(), (QStringList { QStringLiteral("bindingVersion"), QStringLiteral("items") }));
        QCOMPARE(v3.value(QStringLiteral("bindingVersion")).toInteger(), 3);
        const QJsonArray all = v3.value(QStringLiteral("items")).toArray();
        QCOMPARE(all.size(), 3);
        for (qsizetype i = 0; i < all.size(); ++i) {
            const QJsonObject item = all[i].toObject();
            QCOMPARE(item.keys(), (QStringList { QStringLiteral("id"), QStringLiteral("payload") }));
            QVERIFY(item.value(QStringLiteral("id")).toString().startsWith(QStringLiteral("hist-")));
            QCOMPARE(CloudKitInbox::decryptItem(item.value(QStringLiteral("payload")).toString(), key),
                std::optional<QString>(box[i]));
        }
    }

    void branches()
    {
        const QMap<QString, QStringList> boxes { { key, box } };
        const double now = Clock::nowSeconds();
        // A request with no tag, and one with a tag that matches no box, both give 404.
        QCOMPARE(call(QStringLiteral("sync=1&after=0"), 404, boxes, 100, 4).first, 404);
        const auto unknown = call(QStringLiteral("tag=ff&sync=1"), 404, boxes, 100, 4);
        QCOMPARE(unknown.first, 404);
        QCOMPARE(unknown.second.value(QStringLiteral("error")).toString(), QStringLiteral("unknown tag"));

        // An empty query and sync=0 both take the registration path, answering ok with an expiry
        // 1800 s from now, checked to within 5 s.
        for (const QString &query : { QString(), QStringLiteral("tag=%1&sync=0").arg(CloudKitInbox::tag(key)) }) {
            const auto [status, body] = call(query, 404, boxes, 100, 4);
            QCOMPARE(status, 200);
            QCOMPARE(body.value(QStringLiteral("ok")), QJsonValue(true));
            QVERIFY(qAbs(body.value(QStringLiteral("expiresAt")).toDouble() - (now + 1800)) < 5);
        }

        // While the bind-ack status is 404, the mock answers 404 with the error "pending".
        const auto pending = call(QStringLiteral("bindack=ABCD2345"), 404, boxes, 100, 4);
        QCOMPARE(pending.first, 404);
        QCOMPARE(pending.second.value(QStringLiteral("error")).toString(), QStringLiteral("pending"));
        // With status 200 but no keys there is nothing to hand over, so the body still reports
        // pending.
        QCOMPARE(call(QStringLiteral("bindack=ABCD2345"), 200, {}, 100, 4).first, 200); // no key: still pending
        QCOMPARE(
            call(QStringLiteral("bindack=ABCD2345"), 200, {}, 100, 4).second.value(QStringLiteral("error")).toString(),
            QStringLiteral("pending"));

        // The code in the request is lower case, but the payload decrypts with the upper-case code
        // to the box key, and it expires 600 s from now.
        const auto [status, ack] = call(QStringLiteral("bindack=abcd2345"), 200, boxes, 100, 4);
        QCOMPARE(status, 200);
        QCOMPARE(CloudKitInbox::decryptAck(ack.value(QStringLiteral("payload")).toString(), QStringLiteral("ABCD2345")),
            std::optional<QString>(key));
        QVERIFY(qAbs(ack.value(QStringLiteral("expiresAt")).toDouble() - (now + 600)) < 5);
        // A query item without a value maps to an empty string; a URL with no query gives an empty
        // map.
        QCOMPARE(queryItems(QUrl(QStringLiteral("https://fn.mock.invalid/fn?ack&x=1"))),
            (QMap<QString, QString> {
                { QStringLiteral("ack"), QString() }, { QStringLiteral("x"), QStringLiteral("1") } }));
        QVERIFY(queryItems(QUrl(QStringLiteral("https://fn.mock.invalid/fn"))).isEmpty());
    }

    void transport()
    {
        const CloudKitInbox::Session session = HarnessSession::create();
        QNetworkRequest request(QUrl(QStringLiteral("https://fn.mock.invalid/fn?x=1")));
        request.setRawHeader("X-Test", "1");

        // With no handler installed, the transport answers 500 with an empty body.
        QNetworkReply *reply = session->post(request, QByteArray("body"));
        QCoro::waitFor(qCoro(reply).waitForFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500); // no handler
        QCOMPARE(reply->error(), QNetworkReply::InternalServerError);
        QVERIFY(reply->readAll().isEmpty());
        reply->deleteLater();

        // Page size 2 over a three-item box gives two items, sent with a JSON content type.
        installMock(404, { { key, box } }, 2, 4);
        reply = session->get(QNetworkRequest(QUrl(QStringLiteral("https://fn.mock.invalid/fn?") + pull(0))));
        QCoro::waitFor(qCoro(reply).waitForFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->rawHeader("Content-Type"), QByteArray("application/json"));
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("items")).toArray().size(), 2);
        reply->deleteLater();

        // With a failure set, the reply fails at the network level and carries no HTTP status.
        HarnessURLProtocol::failure = QNetworkReply::TemporaryNetworkFailureError;
        reply = session->get(QNetworkRequest(QUrl(QStringLiteral("https://fn.mock.invalid/fn?ack=1"))));
        QCoro::waitFor(qCoro(reply).waitForFinished());
        QCOMPARE(reply->error(), QNetworkReply::TemporaryNetworkFailureError);
        QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        reply->deleteLater();

        const auto &log = HarnessURLProtocol::requests;
        // The log keeps method, body and headers for every request, including the failed one.
        QCOMPARE(log.size(), 3); // the failed request is logged too
        QCOMPARE(log[0].method, QByteArray("POST"));
        QCOMPARE(log[0].body, QByteArray("body"));
        QCOMPARE(log[0].request.rawHeader("X-Test"), QByteArray("1"));
        QCOMPARE(HarnessURLProtocol::requestURLs().last(), QUrl(QStringLiteral("https://fn.mock.invalid/fn?ack=1")));
        HarnessURLProtocol::reset();
        // reset clears the log, the failure and the handler.
        QVERIFY(HarnessURLProtocol::requests.isEmpty() && !HarnessURLProtocol::failure && !HarnessURLProtocol::handler);
    }
};

VARNETTE_TEST_MAIN(TestMockCloudFunction)
#include "tst_mockcloudfunction.moc"
