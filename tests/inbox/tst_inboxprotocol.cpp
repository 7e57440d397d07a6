// The three cloud-function exchanges: request shapes through the mock transport, the status
// tables, and the transport rules against real loopback servers.
#include "harness/HarnessURLProtocol.h"
#include "harness/MockCloudFunction.h"
#include "inbox/CloudKitInbox.h"
#include "platform/SettingsStore.h"
#include "platform/Timings.h"
#include "support/InboxTestEnv.h"
#include "support/StdoutCapture.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <qcoro/qcorotask.h>

using namespace CloudKitInbox;
using InboxSyncHarness::HarnessSession;
using InboxSyncHarness::HarnessURLProtocol;
using namespace std::chrono_literals;

// QTest data columns and QFETCH need these enum types registered with the meta-type system.
Q_DECLARE_METATYPE(BindInitOutcome)
Q_DECLARE_METATYPE(BindAckAnswer::Kind)
Q_DECLARE_METATYPE(PullAnswer::Kind)

namespace {

// Fixed inputs shared by the tests: a 64-character hex proof, an eight-character bind code and a
// 64-character hex box tag.
const QString proof = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
const QString code = QStringLiteral("ABCD2345");
const QString boxTag = QStringLiteral("5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e");
// The .invalid host never resolves, so only the harness transport answers it. The keep=1 query
// lets requestShapes() show which requests keep the base's query and which replace it.
const QUrl mockBase(QStringLiteral("https://fn.mock.invalid/fn?keep=1"));

// Every canned answer for the status tables: a status (0: not HTTP) and body, or a failure.
void answer(int status, const QByteArray &body, int failure)
{
    // The same status and body answer every request until the handler is replaced. A non-zero
    // failure makes the harness report that QNetworkReply error; zero leaves the failure setting
    // as it is.
    HarnessURLProtocol::handler
        = [status, body](const InboxSyncHarness::MockRequest &) { return std::pair<int, QByteArray>(status, body); };
    if (failure)
        HarnessURLProtocol::failure = QNetworkReply::NetworkError(failure);
}

// A loopback server that hands each new connection, numbered from 0, to a script.
class ScriptedServer : public QTcpServer
{
public:
    using Script = std::function<void(QTcpSocket *socket, int index)>;
    explicit ScriptedServer(Script script)
    {
        // One emission can cover several queued connections, so all pending ones are drained, and
        // each is handed to the script with the next index.
        connect(this, &QTcpServer::newConnection, this, [this, script] {
            while (QTcpSocket *s = nextPendingConnection())
                script(s, connections++);
        });
        // Port 0 lets the system pick a free port, which url() reads back; a failed listen shows
        // up in the tests as isListening() being false.
        listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/fn").arg(serverPort())); }
    // The number of connections accepted so far, which is also the index the next one gets.
    int connections = 0;
};

// Writes the headers (a length when one is announced, else the close ends the body), then body
// bytes as the client takes them, up to total; sent counts the body bytes written.
void stream(QTcpSocket *s, qint64 announced, qint64 total, std::shared_ptr<qint64> sent)
{
    QObject::connect(s, &QTcpSocket::readyRead, s, [s, announced, total, sent] {
        // The request is read and dropped. The answered property makes sure the headers go out
        // once, even when the request arrives over several reads.
        s->readAll();
        if (s->property("answered").toBool())
            return;
        s->setProperty("answered", true);
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        // A non-zero announced length is sent as Content-Length, and it may be far above total;
        // with zero, Connection: close makes the close mark the end of the body.
        head += announced ? "Content-Length: " + QByteArray::number(announced) + "\r\n" : QByteArray("Connection: close\r\n");
        s->write(head + "\r\n");
        const auto more = [s, announced, total, sent] {
            // Stops topping up while more than 256 KiB wait unwritten, and bytesWritten calls it
            // again as the socket drains. So sent grows only as fast as the client takes data, and
            // it stalls once the client stops reading.
            if (s->bytesToWrite() > 256 * 1024 || *sent >= total)
                return;
            // Chunks are at most 64 KiB, so sending 64 MiB takes 1024 chunks.
            const qint64 n = std::min<qint64>(64 * 1024, total - *sent);
            *sent += s->write(QByteArray(n, ' '));
            // Without an announced length the close ends the body, so the close follows the last
            // byte.
            if (*sent >= total && !announced)
                s->disconnectFromHost();
        };
        QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
        more();
    });
}

} // namespace

// m_env sets up the harness transport before each test and removes it afterwards, so each test
// starts with an empty request log.
class TestInboxProtocol : public QObject
{
    Q_OBJECT
    InboxTestEnv m_env;

private slots:
    void init()
    {
        m_env.setUpTransport();
    }
    void cleanup()
    {
        m_env.tearDownTransport();
    }

    void requestShapes()
    {
        // The four calls run one after another, so the log holds them in this order: registration,
        // poll, and two pulls that differ only in the cursor.
        QCOMPARE(QCoro::waitFor(requestBindInit(mockBase, code, proof)).kind,
            BindInitAnswer::Kind::OtherStatus); // no handler: 500
        QCoro::waitFor(requestBindAck(mockBase, code, proof));
        QCoro::waitFor(requestPage(mockBase, boxTag, 0));
        QCoro::waitFor(requestPage(mockBase, boxTag, 3000000000LL));
        const auto &log = HarnessURLProtocol::requests;
        QCOMPARE(log.size(), 4);

        // Registration: the configured URL as it is, the proof only as its hash.
        QCOMPARE(log[0].method, QByteArray("POST"));
        QCOMPARE(log[0].url, mockBase);
        QCOMPARE(log[0].request.rawHeader("Content-Type"), QByteArray("application/json"));
        QVERIFY(!log[0].request.hasRawHeader("X-Bind-Proof"));
        const QJsonObject body = QJsonDocument::fromJson(log[0].body).object();
        QCOMPARE(body.keys(),
            (QStringList { QStringLiteral("action"), QStringLiteral("code"), QStringLiteral("proofHash") }));
        QCOMPARE(body.value(QStringLiteral("action")).toString(), QStringLiteral("bindinit"));
        QCOMPARE(body.value(QStringLiteral("code")).toString(), code);
        // The body carries sha256Hex of the text proof: followed by the proof, never the proof
        // itself, and keys() lists exactly the three fields.
        QCOMPARE(body.value(QStringLiteral("proofHash")).toString(), sha256Hex(QStringLiteral("proof:") + proof));
        QVERIFY(!log[0].body.contains(proof.toUtf8()));

        // Poll: the base's own query replaced, the proof in its header only.
        QCOMPARE(log[1].method, QByteArray("GET"));
        // The keep=1 from mockBase is gone, and the code is the only query item.
        QCOMPARE(log[1].url.toString(), QStringLiteral("https://fn.mock.invalid/fn?bindack=ABCD2345"));
        QCOMPARE(log[1].request.rawHeader("X-Bind-Proof"), proof.toUtf8());
        QVERIFY(log[1].body.isEmpty());

        // Pull: four items in order, the cursor in full, no header of its own.
        QCOMPARE(log[2].url.query(), QStringLiteral("tag=%1&sync=1&after=0&limit=100").arg(boxTag));
        QCOMPARE(log[3].method, QByteArray("GET"));
        QCOMPARE(log[3].url.path(), QStringLiteral("/fn"));
        // 3000000000 is above 2147483647, the largest 32-bit signed value, so a cursor narrowed to
        // 32 bits would show up here.
        QCOMPARE(log[3].url.query(), QStringLiteral("tag=%1&sync=1&after=3000000000&limit=100").arg(boxTag));
        QVERIFY(!log[3].request.hasRawHeader("X-Bind-Proof"));

        for (const auto &r : log)
            QVERIFY(!QUrlQuery(r.url).hasQueryItem(QStringLiteral("ack")));
    }

    void bindInitTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("failure");
        QTest::addColumn<BindInitOutcome>("outcome");
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("expiry"); // stored afterwards; 42 was there before

        // The expiry column is bindPendingExpiresAt after the call, preset to 42. Only a
        // registered answer with a numeric expiresAt changes it, and null keeps it. A 200 answer
        // prints the malformed line and leaves the registration for a retry when ok is not the
        // boolean true or expiresAt is neither a number nor null.
        const QString malformed = QStringLiteral("[bind] bindinit 响应形态异常，保留待重试");
        QTest::newRow("registered with expiry") << 200 << QByteArray(R"({"ok":true,"expiresAt":1700000123.5,"x":[1]})")
                                                << 0 << BindInitOutcome::registered << QString() << 1700000123.5;
        QTest::newRow("registered, expiry kept") << 200 << QByteArray(R"({"ok":true,"expiresAt":null})") << 0
                                                 << BindInitOutcome::registered << QString() << 42.0;
        QTest::newRow("ok false") << 200 << QByteArray(R"({"ok":false})") << 0 << BindInitOutcome::retryLater
                                  << malformed << 42.0;
        QTest::newRow("ok absent") << 200 << QByteArray("{}") << 0 << BindInitOutcome::retryLater << malformed << 42.0;
        QTest::newRow("ok as text") << 200 << QByteArray(R"({"ok":"true"})") << 0 << BindInitOutcome::retryLater
                                    << malformed << 42.0;
        QTest::newRow("expiry as text") << 200 << QByteArray(R"({"ok":true,"expiresAt":"soon"})") << 0
                                        << BindInitOutcome::retryLater << malformed << 42.0;
        QTest::newRow("array") << 200 << QByteArray("[]") << 0 << BindInitOutcome::retryLater << malformed << 42.0;
        QTest::newRow("conflict") << 409 << QByteArray() << 0 << BindInitOutcome::conflict << QString() << 42.0;
        QTest::newRow("server error") << 500 << QByteArray() << 0 << BindInitOutcome::retryLater
                                      << QStringLiteral("[bind] bindinit 暂不可注册 HTTP 500，保留待重试") << 42.0;
        // A non-HTTP answer is logged as HTTP -1 even when its body is good, and a transport
        // failure is logged by its error number, 2 for RemoteHostClosedError.
        QTest::newRow("not HTTP") << 0 << QByteArray(R"({"ok":true})") << 0 << BindInitOutcome::retryLater
                                  << QStringLiteral("[bind] bindinit 暂不可注册 HTTP -1，保留待重试") << 42.0;
        QTest::newRow("transport") << 200 << QByteArray() << int(QNetworkReply::RemoteHostClosedError)
                                   << BindInitOutcome::retryLater << QStringLiteral("[bind] bindinit 网络失败 code=2")
                                   << 42.0;
    }
    void bindInitTable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, failure);
        QFETCH(BindInitOutcome, outcome);
        QFETCH(QString, line);
        QFETCH(double, expiry);
        // bindInit() reads its base URL from the settings, unlike requestBindInit(), which takes
        // it as an argument.
        m_env.suite->set(Key::fnUrl, mockBase.toString());
        m_env.suite->set(Key::bindPendingExpiresAt, 42.0);
        answer(status, body, failure);
        // StdoutCapture collects what the call prints, and finish() returns it as lines; each row
        // allows at most one line.
        StdoutCapture out;
        const BindInitOutcome result = QCoro::waitFor(bindInit(code, proof));
        const QStringList printed = out.finish();
        QCOMPARE(result, outcome);
        QCOMPARE(printed, line.isEmpty() ? QStringList() : QStringList { line });
        QCOMPARE(m_env.suite->number(Key::bindPendingExpiresAt), std::optional<double>(expiry));
    }

    // No usable base URL: nothing is sent and nothing printed.
    void bindInitWithoutURL()
    {
        // This plain-http host is not loopback, so endpointURL() refuses it; the outcome is still
        // retryLater, which leaves the registration to a later try.
        m_env.suite->set(Key::fnUrl, QStringLiteral("http://fn.example/plain-http"));
        StdoutCapture out;
        const BindInitOutcome result = QCoro::waitFor(bindInit(code, proof));
        QVERIFY(out.finish().isEmpty());
        QCOMPARE(result, BindInitOutcome::retryLater);
        QVERIFY(HarnessURLProtocol::requests.isEmpty());
    }

    void bindAckTable_data()
    {
        // code is the HTTP status, -1 when the answer is not HTTP, and the QNetworkReply error
        // number on a transport failure, 3 for HostNotFoundError. Acknowledged needs payload as a
        // string and expiresAt either absent or a number. Extra fields are ignored, and 410 and
        // 423 both give Void.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("failure");
        QTest::addColumn<BindAckAnswer::Kind>("kind");
        QTest::addColumn<int>("code");
        using K = BindAckAnswer::Kind;
        QTest::newRow("acknowledged") << 200 << QByteArray(R"({"payload":"AAAA","expiresAt":5,"extra":true})") << 0
                                      << K::Acknowledged << 200;
        QTest::newRow("without expiry") << 200 << QByteArray(R"({"payload":"AAAA"})") << 0 << K::Acknowledged << 200;
        QTest::newRow("expiry as text") << 200 << QByteArray(R"({"payload":"AAAA","expiresAt":"5"})") << 0
                                        << K::Undecodable << 200;
        QTest::newRow("payload null") << 200 << QByteArray(R"({"payload":null})") << 0 << K::Undecodable << 200;
        QTest::newRow("payload missing") << 200 << QByteArray(R"({"expiresAt":5})") << 0 << K::Undecodable << 200;
        QTest::newRow("not JSON") << 200 << QByteArray("pending") << 0 << K::Undecodable << 200;
        QTest::newRow("not yet") << 404 << QByteArray(R"({"error":"pending"})") << 0 << K::NotYet << 404;
        QTest::newRow("gone") << 410 << QByteArray() << 0 << K::Void << 410;
        QTest::newRow("locked") << 423 << QByteArray() << 0 << K::Void << 423;
        QTest::newRow("server error") << 500 << QByteArray() << 0 << K::OtherStatus << 500;
        QTest::newRow("not HTTP") << 0 << QByteArray() << 0 << K::OtherStatus << -1;
        QTest::newRow("transport") << 200 << QByteArray() << int(QNetworkReply::HostNotFoundError) << K::Transport << 3;
    }
    void bindAckTable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, failure);
        QFETCH(BindAckAnswer::Kind, kind);
        QFETCH(int, code);
        answer(status, body, failure);
        // ::code names the file's bind code, because the local code holds the expected result.
        const BindAckAnswer a = QCoro::waitFor(requestBindAck(mockBase, ::code, proof));
        QCOMPARE(a.kind, kind);
        QCOMPARE(a.code, code);
        // A parsed response exists only for Acknowledged, and its payload is the AAAA from the
        // body.
        QCOMPARE(a.response.has_value(), kind == BindAckAnswer::Kind::Acknowledged);
        if (a.response)
            QCOMPARE(a.response->payload, QStringLiteral("AAAA"));
    }

    void pullTable_data()
    {
        // Only bindingVersion 4 is accepted. Versions 3 and 5 give ServiceTooOld with the version
        // as code, and a missing version gives -1. With version 4, hasMore must be a boolean, each
        // item needs an id and an integer seq that fits 64 bits, nextCursor must be a number or
        // null, and payload may be absent. An answer other than Page carries no items, even when
        // its body had some.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("failure");
        QTest::addColumn<PullAnswer::Kind>("kind");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<int>("items");
        using K = PullAnswer::Kind;
        const QByteArray item = R"({"id":"a","payload":"P","seq":3000000000})";
        QTest::newRow("page") << 200
                              << QByteArray(R"({"bindingVersion":4,"items":[)" + item
                                     + R"(],"hasMore":true,"nextCursor":3000000000,"x":"y"})")
                              << 0 << K::Page << qint64(200) << 1;
        QTest::newRow("empty page") << 200
                                    << QByteArray(
                                           R"({"bindingVersion":4,"items":[],"hasMore":false,"nextCursor":null})")
                                    << 0 << K::Page << qint64(200) << 0;
        QTest::newRow("item without payload")
            << 200 << QByteArray(R"({"bindingVersion":4,"items":[{"id":"a","seq":1}],"hasMore":false})") << 0 << K::Page
            << qint64(200) << 1;
        QTest::newRow("empty array") << 200 << QByteArray("[]") << 0 << K::UnexpectedStatus << qint64(200) << 0;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << 0 << K::UnexpectedStatus << qint64(200) << 0;
        QTest::newRow("version as text") << 200 << QByteArray(R"({"bindingVersion":"4"})") << 0 << K::UnexpectedStatus
                                         << qint64(200) << 0;
        QTest::newRow("empty object") << 200 << QByteArray("{}") << 0 << K::ServiceTooOld << qint64(-1) << 0;
        QTest::newRow("version 3") << 200 << QByteArray(R"({"bindingVersion":3,"items":[{"id":"h","payload":"P"}]})")
                                   << 0 << K::ServiceTooOld << qint64(3) << 0;
        QTest::newRow("version 5") << 200 << QByteArray(R"({"bindingVersion":5,"items":[],"hasMore":false})") << 0
                                   << K::ServiceTooOld << qint64(5) << 0;
        QTest::newRow("no hasMore") << 200 << QByteArray(R"({"bindingVersion":4,"items":[]})") << 0 << K::ContractBreach
                                    << qint64(200) << 0;
        QTest::newRow("hasMore as number") << 200 << QByteArray(R"({"bindingVersion":4,"items":[],"hasMore":0})") << 0
                                           << K::ContractBreach << qint64(200) << 0;
        QTest::newRow("item without id")
            << 200 << QByteArray(R"({"bindingVersion":4,"items":[{"payload":"P","seq":1}],"hasMore":false})") << 0
            << K::ContractBreach << qint64(200) << 0;
        QTest::newRow("item without seq")
            << 200 << QByteArray(R"({"bindingVersion":4,"items":[{"id":"a","payload":"P"}],"hasMore":false})") << 0
            << K::ContractBreach << qint64(200) << 0;
        QTest::newRow("fractional seq") << 200
                                        << QByteArray(
                                               R"({"bindingVersion":4,"items":[{"id":"a","seq":1.5}],"hasMore":false})")
                                        << 0 << K::ContractBreach << qint64(200) << 0;
        // 9300000000000000000 exceeds 9223372036854775807, the largest signed 64-bit value.
        QTest::newRow("seq beyond 64 bits")
            << 200
            << QByteArray(R"({"bindingVersion":4,"items":[{"id":"a","seq":9300000000000000000}],"hasMore":false})") << 0
            << K::ContractBreach << qint64(200) << 0;
        QTest::newRow("cursor as text") << 200
                                        << QByteArray(
                                               R"({"bindingVersion":4,"items":[],"hasMore":false,"nextCursor":"2"})")
                                        << 0 << K::ContractBreach << qint64(200) << 0;
        QTest::newRow("not found") << 404 << QByteArray(R"({"error":"unknown tag"})") << 0 << K::UnexpectedStatus
                                   << qint64(404) << 0;
        QTest::newRow("redirect status") << 302 << QByteArray() << 0 << K::UnexpectedStatus << qint64(302) << 0;
        QTest::newRow("not HTTP") << 0 << QByteArray("{}") << 0 << K::UnexpectedStatus << qint64(-1) << 0;
        QTest::newRow("transport") << 200 << QByteArray() << int(QNetworkReply::RemoteHostClosedError) << K::Transport
                                   << qint64(2) << 0;
    }
    void pullTable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, failure);
        QFETCH(PullAnswer::Kind, kind);
        QFETCH(qint64, code);
        QFETCH(int, items);
        answer(status, body, failure);
        const PullAnswer a = QCoro::waitFor(requestPage(mockBase, boxTag, 0));
        QCOMPARE(a.kind, kind);
        QCOMPARE(a.code, code);
        QCOMPARE(a.page.items.size(), items);
        // Only two rows are checked further: the page keeps its 3000000000 seq and its payload and
        // has hasMore set, and the item without a payload keeps an empty optional.
        if (QByteArray(QTest::currentDataTag()) == "page") {
            QCOMPARE(a.page.items[0].seq, 3000000000LL);
            QCOMPARE(a.page.items[0].payload, std::optional<QString>(QStringLiteral("P")));
            QVERIFY(a.page.hasMore);
        }
        if (QByteArray(QTest::currentDataTag()) == "item without payload")
            QVERIFY(!a.page.items[0].payload);
    }

    void endpoints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("usable");
        QTest::newRow("https with path and query") << QStringLiteral("https://fn.example/p?q=1") << true;
        QTest::newRow("loopback http") << QStringLiteral("http://127.0.0.1:8080/fn") << true;
        QTest::newRow("localhost http") << QStringLiteral("http://localhost:8080/fn") << true;
        QTest::newRow("loopback IPv6 http") << QStringLiteral("http://[::1]:8080/fn") << true;
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://fn.example/fn") << false;
        QTest::newRow("plain http to a LAN address") << QStringLiteral("http://192.168.1.5/fn") << false;
        QTest::newRow("plain http to a public IPv6 address") << QStringLiteral("http://[2001:db8::1]/fn") << false;
        QTest::newRow("other scheme") << QStringLiteral("ftp://fn.example/fn") << false;
        QTest::newRow("no host") << QStringLiteral("https://") << false;
        QTest::newRow("relative") << QStringLiteral("fn.example/fn") << false;
        QTest::newRow("blank inside") << QStringLiteral("https://fn example/") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void endpoints()
    {
        QFETCH(QString, text);
        QFETCH(bool, usable);
        QCOMPARE(endpointURL(text).has_value(), usable);
        if (!usable) {
            // A URL the caller made anyway is still not sent.
            const PullAnswer a = QCoro::waitFor(requestPage(QUrl(text), boxTag, 0));
            // requestPage() refuses the URL by itself: it returns NotSent, and the harness saw no
            // request.
            QCOMPARE(a.kind, PullAnswer::Kind::NotSent);
            QVERIFY(HarnessURLProtocol::requests.isEmpty());
        }
    }

    // A session replaced while its request is in flight still delivers the answer.
    void replacedSessionFinishesItsRequest()
    {
        // QCoro::connect stores the answer when the task completes, and QTRY_VERIFY_WITH_TIMEOUT
        // runs the event loop for up to 5 s while waiting. So the request finishes after
        // setSession() has swapped in a new harness session.
        InboxSyncHarness::installMock(404, { { QStringLiteral("0123456789abcdef0123456789abcdef"), {} } }, 100, 4);
        std::optional<PullAnswer> result;
        QCoro::connect(requestPage(mockBase, tag(QStringLiteral("0123456789abcdef0123456789abcdef")), 0), this,
            [&result](const PullAnswer &a) { result = a; });
        setSession(HarnessSession::create()); // the first session's last owner is the request now
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
        QCOMPARE(result->kind, PullAnswer::Kind::Page);
    }

    // ---- Real HTTP on loopback ----

    void realServerStatusAndRedirects_data()
    {
        // code is the status the pull reports. The 404 body is not taken for a transport failure,
        // a 302 to the same host and port is followed to a page, and a 307 to another port is
        // refused and reported with its own status.
        QTest::addColumn<QString>("path");
        QTest::addColumn<PullAnswer::Kind>("kind");
        QTest::addColumn<qint64>("code");
        QTest::newRow("page") << QStringLiteral("/page") << PullAnswer::Kind::Page << qint64(200);
        QTest::newRow("404 despite the reply's error")
            << QStringLiteral("/missing") << PullAnswer::Kind::UnexpectedStatus << qint64(404);
        QTest::newRow("same-origin redirect followed")
            << QStringLiteral("/moved") << PullAnswer::Kind::Page << qint64(200);
        QTest::newRow("cross-origin redirect refused")
            << QStringLiteral("/away") << PullAnswer::Kind::UnexpectedStatus << qint64(307);
    }
    void realServerStatusAndRedirects()
    {
        QFETCH(QString, path);
        QFETCH(PullAnswer::Kind, kind);
        QFETCH(qint64, code);

        QHttpServer other;
        // otherHits must stay 0. The only way to this server is the cross-origin redirect, so a
        // hit would mean the redirect was followed.
        int otherHits = 0;
        other.route(QStringLiteral("/page"), [&otherHits] {
            ++otherHits;
            return QHttpServerResponse(QByteArray(R"({"bindingVersion":4,"items":[],"hasMore":false})"));
        });
        const quint16 otherPort = other.listen(QHostAddress::LocalHost, 0);
        QVERIFY(otherPort);

        QHttpServer server;
        QStringList proofsSeen;
        server.route(QStringLiteral("/page"), [] {
            return QHttpServerResponse(
                QByteArray("application/json"), QByteArray(R"({"bindingVersion":4,"items":[],"hasMore":false})"));
        });
        server.route(QStringLiteral("/missing"), [] {
            return QHttpServerResponse(
                QByteArray(R"({"error":"unknown tag"})"), QHttpServerResponder::StatusCode::NotFound);
        });
        server.route(QStringLiteral("/moved"), [](const QHttpServerRequest &request) {
            QHttpServerResponse r(QHttpServerResponder::StatusCode::Found);
            // A relative Location keeps the redirect on the same origin and carries the pull's
            // query along.
            r.addHeader(QByteArrayLiteral("Location"), QByteArrayLiteral("/page?") + request.url().query().toUtf8());
            return r;
        });
        // An absolute Location on the other server's port: the same address but a different port,
        // and so a different origin.
        server.route(QStringLiteral("/away"), [otherPort] {
            QHttpServerResponse r(QHttpServerResponder::StatusCode::TemporaryRedirect);
            r.addHeader(
                QByteArrayLiteral("Location"), QStringLiteral("http://127.0.0.1:%1/page").arg(otherPort).toUtf8());
            return r;
        });
        const quint16 port = server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port);

        setSession({}); // the application's own session
        // requestPage() adds its own query to this base, as seen in requestShapes().
        const QUrl base(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
        const PullAnswer a = QCoro::waitFor(requestPage(base, boxTag, 0));
        QCOMPARE(a.kind, kind);
        QCOMPARE(a.code, code);
        QCOMPARE(otherHits, 0);
    }

    // Each byte resets the transfer time-out: only the overall deadline ends this answer.
    void drippingServerMeetsTheDeadline()
    {
        // After announcing 100000 bytes the server sends a space every 100 ms, so the body would
        // take about 10000 s to finish. The checks below require the pull to end, cancelled, in
        // under 3 s, well before the 6-second hang-up.
        ScriptedServer server([this](QTcpSocket *s, int) {
            connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{");
                auto *drip = new QTimer(s);
                connect(drip, &QTimer::timeout, s, [s] { s->write(" "); });
                drip->start(100);
                // Hangs up in the end, so that a missing deadline fails the test instead of hanging it.
                QTimer::singleShot(6000, s, [s] { s->abort(); });
            });
        });
        QVERIFY(server.isListening());
        Timings::current().inboxRequestTimeout = 400ms;
        setSession({});
        QElapsedTimer timer;
        timer.start();
        const PullAnswer a = QCoro::waitFor(requestPage(server.url(), boxTag, 0));
        QCOMPARE(a.kind, PullAnswer::Kind::Transport);
        // The deadline that ends the pull is reported as OperationCanceledError, the same code a
        // stalled server produces below.
        QCOMPARE(a.code, qint64(QNetworkReply::OperationCanceledError));
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }

    void oversizedAnswerIsAbandoned_data()
    {
        QTest::addColumn<qint64>("announced"); // 0: none
        // One row announces 1 GiB, and the other announces nothing and ends the body by closing;
        // either way the server offers 64 MiB.
        QTest::newRow("length announced") << (qint64(1) << 30);
        QTest::newRow("length unknown") << qint64(0);
    }
    void oversizedAnswerIsAbandoned()
    {
        QFETCH(qint64, announced);
        const qint64 total = qint64(64) * 1024 * 1024;
        // sent is shared with the server's lambda, so after the pull the test can read how many
        // body bytes were written.
        auto sent = std::make_shared<qint64>(0);
        Timings::current().inboxRequestTimeout = 2s;
        ScriptedServer server([=](QTcpSocket *s, int) { stream(s, announced, total, sent); });
        QVERIFY(server.isListening());
        setSession({});
        // The pull stops taking the body part-way. It reports UnexpectedStatus with status 200,
        // and fewer than 64 MiB were written, which the 256 KiB back-pressure in stream() makes
        // visible.
        const PullAnswer a = QCoro::waitFor(requestPage(server.url(), boxTag, 0));
        QCOMPARE(a.kind, PullAnswer::Kind::UnexpectedStatus);
        QCOMPARE(a.code, qint64(200));
        QVERIFY2(*sent < total, "the whole answer was taken");
    }

    // A connection closed before any answer is tried once more; every inbox request can repeat.
    void firstConnectionDroppedIsRetriedOnce_data()
    {
        QTest::addColumn<bool>("registration"); // POST bind registration, else GET pull
        QTest::newRow("pull") << false;
        QTest::newRow("registration") << true;
    }
    void firstConnectionDroppedIsRetriedOnce()
    {
        QFETCH(bool, registration);
        const QByteArray body = registration ? QByteArray(R"({"ok":true})")
                                             : QByteArray(R"({"bindingVersion":4,"items":[],"hasMore":false})");
        // The first connection reads the request and closes without answering; the second gets a
        // complete 200 answer with a Content-Length.
        ScriptedServer server([body](QTcpSocket *s, int index) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, index, body] {
                s->readAll();
                if (index == 0) {
                    s->close();
                    return;
                }
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            });
        });
        QVERIFY(server.isListening());
        setSession({});
        if (registration) {
            const BindInitAnswer a = QCoro::waitFor(requestBindInit(server.url(), code, proof));
            QCOMPARE(a.kind, BindInitAnswer::Kind::Registered);
        } else {
            const PullAnswer a = QCoro::waitFor(requestPage(server.url(), boxTag, 0));
            QCOMPARE(a.kind, PullAnswer::Kind::Page);
        }
        // Exactly two connections means the drop was retried once, for the POST as well as for the
        // GET.
        QCOMPARE(server.connections, 2);
    }

    // A server that accepts and never answers cannot hold a pull for longer than its time-out.
    void stalledServerTimesOut()
    {
        QTcpServer stall;
        QVERIFY(stall.listen(QHostAddress::LocalHost, 0));
        // Accepted sockets are kept and never answered or closed, so the pull can end only through
        // its 300 ms time-out.
        QList<QTcpSocket *> held;
        connect(&stall, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = stall.nextPendingConnection())
                held.append(s);
        });
        Timings::current().inboxRequestTimeout = 300ms;
        setSession({});
        QElapsedTimer timer;
        timer.start();
        const PullAnswer a = QCoro::waitFor(
            requestPage(QUrl(QStringLiteral("http://127.0.0.1:%1/fn").arg(stall.serverPort())), boxTag, 0));
        QCOMPARE(a.kind, PullAnswer::Kind::Transport);
        QCOMPARE(a.code, qint64(QNetworkReply::OperationCanceledError));
        QVERIFY(timer.elapsed() < 5000);
        // A single held connection shows that a time-out, unlike a dropped connection, is not
        // retried.
        QCOMPARE(held.size(), 1);
    }
};

VARNETTE_TEST_MAIN(TestInboxProtocol)
#include "tst_inboxprotocol.moc"
