/*
 * Tests the share inbox queue and the drain that imports its files into the article store. The
 * queue side covers decoding entry JSON, normalizing article links, listing the "Ready" folder,
 * and moving files into "Invalid". The drain side runs AppModel::drainShareInbox against a Store.
 * Each test gets a fresh queue under a private HOME, an empty database file, and a new Store and
 * AppModel. Article fetches go through an override that only records the link and returns a fixed
 * article, so no network is used. Outcomes are read from four places: the recorded fetches, the
 * captured log lines of one category, the model's message, and the folder listings.
 * checkNoFileLost then asserts that no queued file vanished without its link reaching disk. FIFOs
 * are guarded by a watchdog, so code that blocks on one fails instead of hanging.
 */
#include "app/AppModel.h"
#include "core/LocalFetcher.h"
#include "core/ShareInboxQueue.h"
#include "core/Store.h"
#include "platform/Timings.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Item = ShareInboxQueue::ReadyItem;

namespace {

// One file placed in "Ready" before a drain.
struct QueueFile
{
    // For Fifo and Folder the content is unused.
    enum Kind { Regular, Fifo, Folder, Link }; // Link: content is the target, relative to "Ready"
    QString name;
    QByteArray content;
    Kind kind = Regular;
};

// An empty path gives a link with the bare host and no path, which the normalization rows expect
// to be rejected.
QString articleLink(const QString &path, const QString &host = LocalFetcher::articleHost())
{
    return QStringLiteral("https://") + host + path;
}

// Every entry shares the same id and creation time; only the link and the version vary. Version 2
// still decodes through fromJson, but the Ready listing reports such a file as corrupt.
QByteArray entryJson(const QString &url, qint64 schemaVersion = 1)
{
    return QStringLiteral("{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"url\":\"%1\",\"createdAt\":\"2024-05-"
                          "01T08:30:00Z\",\"schemaVersion\":%2}")
        .arg(url, QString::number(schemaVersion)) // one pass: the link may hold "%2"
        .toUtf8();
}

QueueFile entryFile(const QString &name, const QString &url)
{
    return { name, entryJson(url) };
}

// Filled by captureHl. Cleared in init, and again between two drains within a test.
QStringList g_hlLines;
QtMessageHandler g_previousHandler = nullptr;

// Keeps only messages of the given category that begin with the inbox prefix, so each test
// compares exactly the drain's summary lines. Every message is still passed on to the earlier
// handler, so normal output is unchanged.
void captureHl(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "com.tolk.varnette.hl") == 0
        && message.startsWith(QStringLiteral("分享收件箱")))
        g_hlLines.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Records each requested link in order and always succeeds with the same article. An empty fetched
// list therefore proves the drain fetched nothing.
QCoro::Task<Result<LocalFetcher::ParsedArticle>> parsedPage(QStringList *fetched, QString link)
{
    fetched->append(link);
    LocalFetcher::ParsedArticle parsed;
    parsed.title = QStringLiteral("标题");
    parsed.html = QStringLiteral("<p>正文</p>");
    parsed.text = QStringLiteral("正文");
    co_return parsed;
}

// Off the GUI thread, so that the FIFO watchdog below can fire.
QCoro::Task<QList<Item>> listOffThread(ShareInboxQueue queue)
{
    // The queue is copied into the lambda, so the worker thread does not touch the member object.
    QFuture<QList<Item>> listed = QtConcurrent::run([queue] { return queue.readyItems(); });
    co_return co_await listed; // not the lambda inside co_await: GCC 12 would destroy it twice
}

// If the code under test waits on the FIFO, open its writing end so that the test fails
// instead of hanging.
class FifoWatchdog
{
public:
    // The timer is tied to m_context, so it is dropped with the watchdog if the test finishes
    // first. Opening the write end non-blocking releases a reader stuck opening the FIFO; when no
    // reader waits, the open fails and nothing else happens.
    explicit FifoWatchdog(const QString &path)
    {
        QTimer::singleShot(3s, &m_context, [this, path] {
            m_fired = true;
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
    }
    bool fired() const { return m_fired; }

private:
    QObject m_context;
    bool m_fired = false;
};

// Hidden and system entries are included so that FIFOs and dangling links are listed. Names are
// sorted, and a missing folder gives an empty list.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Lets QueueFile and QList<QueueFile> be used as test data columns.
Q_DECLARE_METATYPE(QueueFile)

class TestShareInboxQueue : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Parent of the queue root. cleanup removes it when a test has left a plain file in its place.
    QString m_container;
    // Replaced in init by the queue from ShareInboxQueue::make().
    ShareInboxQueue m_queue { QString() };
    QTemporaryDir m_dbDir;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<AppModel> m_model;
    // Links handed to the fetch override, in call order.
    QStringList m_fetched;

    // Creates "Ready" first, then the file, FIFO, folder or symlink named by file.kind. A
    // symlink's target is taken verbatim from content.
    void placeFile(const QueueFile &file)
    {
        QVERIFY(QDir().mkpath(m_queue.readyFolder()));
        const QString path = m_queue.readyFolder() + u'/' + file.name;
        switch (file.kind) {
        case QueueFile::Regular: {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // Checks that the whole content was written, not just part of it.
            QCOMPARE(out.write(file.content), file.content.size());
            break;
        }
        case QueueFile::Fifo:
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case QueueFile::Folder:
            QVERIFY(QDir().mkpath(path));
            break;
        case QueueFile::Link:
            QCOMPARE(::symlink(file.content.constData(), QFile::encodeName(path).constData()), 0);
            break;
        }
    }

    QList<Item> readyItemsOffThread() { return QCoro::waitFor(listOffThread(m_queue)); }

    void drain() { QCoro::waitFor(m_model->drainShareInbox(m_store.get())); }

    // Every file placed before a drain is still in "Ready", in "Invalid", or its link is on disk.
    void checkNoFileLost(const QList<QueueFile> &files)
    {
        Store onDisk;
        QVERIFY(onDisk.open(m_dbDir.filePath(QStringLiteral("library.sqlite"))).ok());
        for (const QueueFile &file : files) {
            const auto present = [](const QString &path) {
                const QFileInfo info(path);
                return info.exists() || info.isSymLink(); // a dangling link is there too
            };
            if (present(m_queue.readyFolder() + u'/' + file.name) || present(m_queue.invalidFolder() + u'/' + file.name))
                continue;
            const std::optional<ShareInboxQueue::Entry> entry = ShareInboxQueue::Entry::fromJson(file.content);
            QVERIFY2(entry, qPrintable(file.name));
            const std::optional<QString> link = ShareInboxQueue::normalizedArticleURL(entry->url);
            QVERIFY2(link && onDisk.articleByUrl(*link),
                qPrintable(file.name + QStringLiteral(" deleted, link not stored")));
        }
    }

    // A temporary trigger on the store's connection aborts every insert into the article table,
    // which makes saving fail until it is dropped again.
    void refuseArticleInserts(bool refuse)
    {
        QSqlQuery query(m_store->database());
        QVERIFY(query.exec(refuse ? QStringLiteral("CREATE TEMP TRIGGER refuse_article BEFORE INSERT ON article "
                                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                  : QStringLiteral("DROP TRIGGER refuse_article")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY(m_dbDir.isValid());
        // Test mode puts the generic data folder under HOME: keep it private to this run.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        // Installed for the whole run and restored in cleanupTestCase.
        g_previousHandler = qInstallMessageHandler(captureHl);
    }

    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void init()
    {
        // A minute is far longer than any single test; cleanup restores the default timings.
        Timings::current().messageClear = 60s;
        const std::optional<ShareInboxQueue> queue = ShareInboxQueue::make();
        QVERIFY(queue);
        m_queue = *queue;
        m_container = QFileInfo(m_queue.rootURL()).path();
        // Starts every test without "Ready" or "Invalid". Removing a folder that is already absent
        // still reports success.
        QVERIFY(QDir(m_queue.rootURL()).removeRecursively());
        // Removing the database file gives every test an empty library.
        QFile::remove(m_dbDir.filePath(QStringLiteral("library.sqlite")));
        m_store = std::make_unique<Store>();
        QVERIFY(m_store->open(m_dbDir.filePath(QStringLiteral("library.sqlite"))).ok());
        m_model = std::make_unique<AppModel>();
        m_fetched.clear();
        // The lambda captures this, so the override is cleared in cleanup before the test object's
        // state can go away.
        LocalFetcher::setFetchOverride([this](QString link) { return parsedPage(&m_fetched, link); });
        g_hlLines.clear();
    }

    void cleanup()
    {
        LocalFetcher::setFetchOverride({});
        Timings::current() = Timings();
        m_model.reset();
        m_store.reset();
        // drainWithoutContainerIsSkipped leaves a plain file where the container belongs. Removing
        // it lets the next init create folders there again.
        const QString container = m_container;
        if (QFileInfo(container).isFile())
            QFile::remove(container);
    }

    void queueLivesInTheGroupContainer()
    {
        // The queue root sits under the generic data location, which is itself under the temporary
        // HOME set in initTestCase.
        QCOMPARE(m_queue.rootURL(),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/group.com.kestrin.plovik/ShareInbox"));
        QCOMPARE(m_queue.readyFolder(), m_queue.rootURL() + QStringLiteral("/Ready"));
        QCOMPARE(m_queue.invalidFolder(), m_queue.rootURL() + QStringLiteral("/Invalid"));
    }

    void entryDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // Joins the given raw JSON fragments into one object, leaving out any member whose pointer
        // is null. chop drops the trailing comma. With all four values the result is
        // {"id":…,"url":…,"createdAt":…,"schemaVersion":1}.
        const auto with = [](const char *id, const char *url, const char *createdAt, const char *version) {
            QByteArray json = "{";
            if (id)
                json += QByteArray("\"id\":") + id + ',';
            if (url)
                json += QByteArray("\"url\":") + url + ',';
            if (createdAt)
                json += QByteArray("\"createdAt\":") + createdAt + ',';
            if (version)
                json += QByteArray("\"schemaVersion\":") + version + ',';
            json.chop(1);
            return json + '}';
        };
        const char *id = "\"6f9619ff-8b86-d011-b42d-00c04fc964ff\"";
        const char *url = "\"https://mp.weixin.qq.com/s/x\"";
        const char *at = "\"2024-05-01T08:30:00Z\"";
        // All four members are required. Any other members are ignored.
        QTest::newRow("complete") << with(id, url, at, "1") << true;
        QTest::newRow("offset zone, upper-case id")
            << with("\"6F9619FF-8B86-D011-B42D-00C04FC964FF\"", url, "\"2024-05-01T08:30:00+08:00\"", "1") << true;
        // Any string passes as url here ("x"); checking the link is left to normalizedArticleURL.
        QTest::newRow("other members ignored")
            << QByteArray("{\"id\":\"6f9619ff-8b86-d011-b42d-00c04fc964ff\",\"url\":\"x\",\"createdAt\":\"2024-05-"
                          "01T08:30:00-05:30\",\"schemaVersion\":1,\"title\":null}")
            << true;
        QTest::newRow("schema version 2 still decodes") << with(id, url, at, "2") << true;
        QTest::newRow("missing id") << with(nullptr, url, at, "1") << false;
        QTest::newRow("missing url") << with(id, nullptr, at, "1") << false;
        QTest::newRow("missing createdAt") << with(id, url, nullptr, "1") << false;
        QTest::newRow("missing schemaVersion") << with(id, url, at, nullptr) << false;
        // url must be a string.
        QTest::newRow("null url") << with(id, "null", at, "1") << false;
        QTest::newRow("url a number") << with(id, "5", at, "1") << false;
        // schemaVersion must be a whole JSON number.
        QTest::newRow("version as text") << with(id, url, at, "\"1\"") << false;
        QTest::newRow("version a fraction") << with(id, url, at, "1.5") << false;
        // The id must be a hyphenated hex UUID without braces; upper or lower case is accepted.
        QTest::newRow("id in braces") << with("\"{6f9619ff-8b86-d011-b42d-00c04fc964ff}\"", url, at, "1") << false;
        QTest::newRow("id without hyphens") << with("\"6f9619ff8b86d011b42d00c04fc964ff\"", url, at, "1") << false;
        QTest::newRow("id not hex") << with("\"6f9619ff-8b86-d011-b42d-00c04fc964fg\"", url, at, "1") << false;
        // createdAt must have exactly seconds precision and end in Z or ±hh:mm, with T as the
        // separator.
        QTest::newRow("fractional seconds") << with(id, url, "\"2024-05-01T08:30:00.250Z\"", "1") << false;
        QTest::newRow("no seconds") << with(id, url, "\"2024-05-01T08:30Z\"", "1") << false;
        QTest::newRow("no zone") << with(id, url, "\"2024-05-01T08:30:00\"", "1") << false;
        QTest::newRow("offset without colon") << with(id, url, "\"2024-05-01T08:30:00+0800\"", "1") << false;
        QTest::newRow("space for T") << with(id, url, "\"2024-05-01 08:30:00Z\"", "1") << false;
        // 2023 is not a leap year, so the date itself is rejected.
        QTest::newRow("no such day") << with(id, url, "\"2023-02-29T08:30:00Z\"", "1") << false;
        QTest::newRow("signed year") << with(id, url, "\"-024-05-01T08:30:00Z\"", "1") << false;
        // The document must be a single object and nothing more.
        QTest::newRow("array") << QByteArray("[") + with(id, url, at, "1") + ']' << false;
        // chopped(1) removes the closing brace.
        QTest::newRow("cut short") << with(id, url, at, "1").chopped(1) << false;
        QTest::newRow("trailing garbage") << with(id, url, at, "1") + " x" << false;
        // A byte that is not valid UTF-8 makes the whole document fail.
        QTest::newRow("broken UTF-8") << with(id, "\"https://mp.weixin.qq.com/s/\xff\"", at, "1") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void entryDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(ShareInboxQueue::Entry::fromJson(json).has_value(), decodes);
    }

    void entryFields()
    {
        // The url is kept exactly as written, spaces included, with no trimming. The creation time
        // 08:30 at +08:00 is 00:30 UTC, the instant compared below.
        const auto entry
            = ShareInboxQueue::Entry::fromJson("{\"id\":\"6f9619ff-8b86-d011-b42d-00c04fc964ff\",\"url\":\" a b "
                                               "\",\"createdAt\":\"2024-05-01T08:30:00+08:00\",\"schemaVersion\":1}");
        QVERIFY(entry);
        QCOMPARE(entry->id, QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")));
        QCOMPARE(entry->url, QStringLiteral(" a b "));
        QCOMPARE(entry->createdAt.toSecsSinceEpoch(),
            QDateTime(QDate(2024, 5, 1), QTime(0, 30), Qt::UTC).toSecsSinceEpoch());
        QCOMPARE(entry->schemaVersion, qint64(1));
        // Round trip: toJson must give back JSON that decodes to an equal entry.
        QCOMPARE(ShareInboxQueue::Entry::fromJson(entry->toJson()), entry);
    }

    void normalizedArticleURL_data()
    {
        const QString host = LocalFetcher::articleHost();
        const QString upper = host.toUpper();
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected"); // null: none
        // Only the scheme and host are lowered. The path, query, escapes and fragment are kept as
        // written.
        QTest::newRow("scheme and host lowered, the rest as written")
            << QStringLiteral("HTTPS://%1/s?__biz=MzA%3d%3D&Sn=AbC#Rd").arg(upper)
            << QStringLiteral("https://%1/s?__biz=MzA%3d%3D&Sn=AbC#Rd").arg(host);
        QTest::newRow("escapes not re-encoded")
            << articleLink(QStringLiteral("/s/%7Ea%2f~b'()")) << articleLink(QStringLiteral("/s/%7Ea%2f~b'()"));
        // Only http and https are accepted; each keeps its own scheme.
        QTest::newRow("http stays http") << QStringLiteral("Http://%1/s/x").arg(host)
                                         << QStringLiteral("http://%1/s/x").arg(host);
        QTest::newRow("root path is enough") << articleLink(QStringLiteral("/")) << articleLink(QStringLiteral("/"));
        // User info and a numeric port are kept, with the host still lowered.
        QTest::newRow("user and port kept") << QStringLiteral("https://User:Pw@%1:8443/s").arg(upper)
                                            << QStringLiteral("https://User:Pw@%1:8443/s").arg(host);
        QTest::newRow("empty query and fragment kept")
            << articleLink(QStringLiteral("/s?#")) << articleLink(QStringLiteral("/s?#"));
        // A path is required; "/" is the shortest accepted.
        QTest::newRow("no path") << articleLink(QString()) << QString();
        QTest::newRow("query without path") << articleLink(QStringLiteral("?a=1")) << QString();
        QTest::newRow("other host") << QStringLiteral("https://example.com/s/x") << QString();
        // The host must equal the article host exactly, with no subdomain and no longer name.
        QTest::newRow("subdomain") << QStringLiteral("https://a.%1/s/x").arg(host) << QString();
        QTest::newRow("host as prefix") << QStringLiteral("https://%1.example.com/s/x").arg(host) << QString();
        QTest::newRow("other scheme") << QStringLiteral("ftp://%1/s/x").arg(host) << QString();
        QTest::newRow("no authority") << QStringLiteral("https:%1/s/x").arg(host) << QString();
        QTest::newRow("no scheme") << QStringLiteral("//%1/s/x").arg(host) << QString();
        // Spaces, broken or cut-short escapes and non-ASCII characters all reject the link instead
        // of being encoded.
        QTest::newRow("space") << articleLink(QStringLiteral("/s/a b")) << QString();
        QTest::newRow("broken escape") << articleLink(QStringLiteral("/s/%zz")) << QString();
        QTest::newRow("escape cut short") << articleLink(QStringLiteral("/s/%4")) << QString();
        QTest::newRow("non-ASCII") << articleLink(QStringLiteral("/s/文章")) << QString();
        QTest::newRow("letters in port") << QStringLiteral("https://%1:80a/s").arg(host) << QString();
        QTest::newRow("second @") << QStringLiteral("https://a@b@%1/s").arg(host) << QString();
        QTest::newRow("empty host") << QStringLiteral("https:///s") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void normalizedArticleURL()
    {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        QCOMPARE(ShareInboxQueue::normalizedArticleURL(link),
            expected.isNull() ? std::optional<QString>() : std::optional(expected));
    }

    // Only names ending in ".json" in any letter case, with something before the dot, are listed.
    // Other names, and the bare ".json", are skipped.
    void readyItemsListsJsonFilesByName()
    {
        const QString link = articleLink(QStringLiteral("/s/x"));
        const QList<QueueFile> files = {
            entryFile(QStringLiteral("b.json"), link),
            entryFile(QStringLiteral("a.JSON"), link),
            { QStringLiteral("c.Json"), "{not json" },
            { QStringLiteral("v2.json"), entryJson(link, 2) },
            entryFile(QStringLiteral("note.txt"), link),
            entryFile(QStringLiteral("json"), link),
            entryFile(QStringLiteral(".json"), link),
            entryFile(QStringLiteral("x.json.bak"), link),
            entryFile(QStringLiteral("\U0001F600.json"), link), // after U+FF01 by scalar value
            entryFile(QStringLiteral("\uFF01.json"), link),
            { QStringLiteral("pipe.json"), {}, QueueFile::Fifo },
            { QStringLiteral("dir.json"), {}, QueueFile::Folder },
        };
        for (const QueueFile &file : files)
            placeFile(file);
        const QString ready = m_queue.readyFolder() + u'/';
        // Set up before the listing so that its timer can fire while the listing runs on its
        // worker thread.
        FifoWatchdog watchdog(ready + QStringLiteral("pipe.json"));

        const QList<Item> items = readyItemsOffThread();

        QVERIFY2(!watchdog.fired(), "the listing waited on a FIFO");
        const ShareInboxQueue::Entry entry = *ShareInboxQueue::Entry::fromJson(entryJson(link));
        // A FIFO is reported corrupt without being read, a folder is reported unreadable, and a
        // version 2 entry is reported corrupt.
        const QList<Item> expected = {
            Item::makeEntry(entry, ready + QStringLiteral("a.JSON")),
            Item::makeEntry(entry, ready + QStringLiteral("b.json")),
            Item::corrupt(ready + QStringLiteral("c.Json")),
            Item::unreadable(ready + QStringLiteral("dir.json")),
            Item::corrupt(ready + QStringLiteral("pipe.json")),
            Item::corrupt(ready + QStringLiteral("v2.json")),
            Item::makeEntry(entry, ready + QStringLiteral("\uFF01.json")),
            Item::makeEntry(entry, ready + QStringLiteral("\U0001F600.json")),
        };
        // Kind and name are compared first, as text, so a mismatch prints two readable lists. The
        // full comparison that follows also checks the decoded entries.
        QStringList got;
        for (const Item &item : items)
            got << QStringLiteral("%1 %2").arg(int(item.kind)).arg(QFileInfo(item.fileURL).fileName());
        QStringList want;
        for (const Item &item : expected)
            want << QStringLiteral("%1 %2").arg(int(item.kind)).arg(QFileInfo(item.fileURL).fileName());
        QCOMPARE(got, want);
        QVERIFY(items == expected);
    }

    void readyItemsSizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("kind");
        // A file of exactly maxFileSize bytes is still read; a single byte over makes it corrupt.
        QTest::newRow("exactly 1 MiB") << ShareInboxQueue::maxFileSize << int(Item::Kind::Entry);
        QTest::newRow("one byte more") << ShareInboxQueue::maxFileSize + 1 << int(Item::Kind::Corrupt);
    }

    void readyItemsSizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(int, kind);
        QByteArray json = entryJson(articleLink(QStringLiteral("/s/x")));
        // Pads the entry with spaces to exactly size bytes. Trailing white space keeps the JSON
        // valid, so only the size decides the kind.
        json += QByteArray(size - json.size(), ' '); // JSON allows trailing white space
        placeFile({ QStringLiteral("big.json"), json });
        const QList<Item> items = readyItemsOffThread();
        QCOMPARE(items.size(), 1);
        QCOMPARE(int(items.first().kind), kind);
    }

    void readyItemsWithoutFolderIsEmpty()
    {
        // init removed the queue root, so "Ready" does not exist here.
        QVERIFY(!QFileInfo::exists(m_queue.readyFolder()));
        QVERIFY(readyItemsOffThread().isEmpty());
    }

    // Columns: an earlier copy already in "Invalid" (null for none), whether "Invalid" is blocked,
    // the expected result, the expected content in "Invalid", and whether the file stays in
    // "Ready".
    void quarantine_data()
    {
        QTest::addColumn<QByteArray>("earlierCopy"); // null: none
        QTest::addColumn<bool>("invalidBlocked");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QByteArray>("inInvalid");
        QTest::addColumn<bool>("leftInReady");
        QTest::newRow("moved, folder created") << QByteArray() << false << true << QByteArray("new") << false;
        // When the name is already taken in "Invalid", the new file is deleted and the earlier
        // copy is left as it was.
        QTest::newRow("name taken: deleted, earlier copy kept")
            << QByteArray("earlier") << false << true << QByteArray("earlier") << false;
        QTest::newRow("folder cannot be made: stays") << QByteArray() << true << false << QByteArray() << true;
    }

    void quarantine()
    {
        QFETCH(QByteArray, earlierCopy);
        QFETCH(bool, invalidBlocked);
        QFETCH(bool, succeeds);
        QFETCH(QByteArray, inInvalid);
        QFETCH(bool, leftInReady);
        placeFile({ QStringLiteral("x.json"), "new" });
        if (!earlierCopy.isNull()) {
            QVERIFY(QDir().mkpath(m_queue.invalidFolder()));
            QFile earlier(m_queue.invalidFolder() + QStringLiteral("/x.json"));
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write(earlierCopy);
        }
        if (invalidBlocked) {
            // A plain file at the "Invalid" path keeps the folder from being created. The
            // quarantine then fails and the source stays in "Ready".
            QFile blocker(m_queue.invalidFolder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const QString source = m_queue.readyFolder() + QStringLiteral("/x.json");

        QCOMPARE(m_queue.quarantine(source).ok(), succeeds);

        QCOMPARE(QFileInfo::exists(source), leftInReady);
        QFile target(m_queue.invalidFolder() + QStringLiteral("/x.json"));
        if (inInvalid.isNull()) {
            QVERIFY(!target.exists());
        } else {
            QVERIFY(target.open(QIODevice::ReadOnly));
            QCOMPARE(target.readAll(), inInvalid);
        }
    }

    void drainIsSilentWhenNothingIsReady_data()
    {
        QTest::addColumn<bool>("makeReady");
        QTest::addColumn<QList<QueueFile>>("files");
        // In each case the drain must stay silent: no summary line, no message, no article, and
        // "Ready" left as it was.
        QTest::newRow("no Ready folder") << false << QList<QueueFile> {};
        QTest::newRow("empty Ready folder") << true << QList<QueueFile> {};
        QTest::newRow("only other files")
            << true << QList<QueueFile> { entryFile(QStringLiteral("a.txt"), articleLink(QStringLiteral("/s/x"))) };
    }

    void drainIsSilentWhenNothingIsReady()
    {
        QFETCH(bool, makeReady);
        QFETCH(QList<QueueFile>, files);
        if (makeReady)
            QVERIFY(QDir().mkpath(m_queue.readyFolder()));
        for (const QueueFile &file : std::as_const(files))
            placeFile(file);

        drain();

        QCOMPARE(g_hlLines, QStringList());
        QCOMPARE(m_model->message(), std::optional<QString>());
        QCOMPARE(m_store->articleCount(), 0);
        if (makeReady)
            QCOMPARE(namesIn(m_queue.readyFolder()).size(), files.size());
    }

    void drainWithoutContainerIsSkipped()
    {
        QVERIFY(QDir(m_container).removeRecursively());
        // The container path now holds a file, so the drain logs a skip line instead of a summary
        // and sets no message.
        QFile blocker(m_container); // a file where the container folder belongs
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        drain();

        QCOMPARE(g_hlLines, QStringList { QStringLiteral("分享收件箱: App Group 容器不可用，跳过 drain") });
        QCOMPARE(m_model->message(), std::optional<QString>());
    }

    void drainThroughALinkedContainer()
    {
        QTemporaryDir elsewhere;
        QVERIFY(QDir(m_container).removeRecursively());
        // The container is replaced by a symlink to another folder, so the queue file below is
        // written through the link into that folder.
        QVERIFY(QFile::link(elsewhere.path(), m_container));
        const QString link = articleLink(QStringLiteral("/s/linked"));
        placeFile(entryFile(QStringLiteral("a.json"), link));
        QVERIFY(QFileInfo::exists(elsewhere.filePath(QStringLiteral("ShareInbox/Ready/a.json"))));

        drain();
        // Read before removing the link, to confirm the drain did not replace it with a real
        // folder.
        const bool wasLink = QFileInfo(m_container).isSymLink();
        QFile::remove(m_container); // the link only

        QCOMPARE(g_hlLines, QStringList { QStringLiteral("分享收件箱 drain: 导入 1，隔离 0，保留 0") });
        QCOMPARE(m_fetched, QStringList { link });
        // The file in the link's target folder was consumed after its link was fetched.
        QCOMPARE(namesIn(elsewhere.filePath(QStringLiteral("ShareInbox/Ready"))), QStringList());
        QVERIFY(wasLink);
    }

    void drainOutcome_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QList<QueueFile>>("files");
        QTest::addColumn<QStringList>("fetched");
        QTest::addColumn<QString>("logCounts");
        QTest::addColumn<QString>("message"); // null: none
        QTest::addColumn<QStringList>("leftInReady");
        QTest::addColumn<QStringList>("inInvalid");

        const QString host = LocalFetcher::articleHost();
        const QString one = articleLink(QStringLiteral("/s/one"));
        // The "%2F" escape stays as written when the link is fetched.
        const QString two = articleLink(QStringLiteral("/s/two?a=%2F"));
        // Three different reasons for corruption: broken JSON, schema version 2, and a missing
        // createdAt.
        QTest::newRow("only corrupt files: quarantined")
            << QStringList {}
            << QList<QueueFile> { { QStringLiteral("a.json"), "{" }, { QStringLiteral("b.json"), entryJson(one, 2) },
                   { QStringLiteral("c.json"),
                       QByteArray("{\"id\":\"6f9619ff-8b86-d011-b42d-00c04fc964ff\",\"url\":\"") + one.toUtf8()
                           + "\",\"schemaVersion\":1}" } }
            << QStringList {} << QStringLiteral("导入 0，隔离 3，保留 0") << QStringLiteral("3 条无效已隔离")
            << QStringList {}
            << QStringList { QStringLiteral("a.json"), QStringLiteral("b.json"), QStringLiteral("c.json") };
        // A link that is already stored is not fetched again. Its file is simply deleted and adds
        // to no count, so no message appears.
        QTest::newRow("stored link: deleted, counted nowhere")
            << QStringList { one } << QList<QueueFile> { entryFile(QStringLiteral("a.json"), one) } << QStringList {}
            << QStringLiteral("导入 0，隔离 0，保留 0") << QString() << QStringList {} << QStringList {};
        // The upper-case scheme and host normalize to the same link, which is fetched once, in
        // lower case. Both files are deleted.
        QTest::newRow("same link in two letter cases: one import")
            << QStringList {}
            << QList<QueueFile> { entryFile(
                                      QStringLiteral("a.json"), QStringLiteral("HTTPS://%1/s/one").arg(host.toUpper())),
                   entryFile(QStringLiteral("b.json"), one) }
            << QStringList { one } << QStringLiteral("导入 1，隔离 0，保留 0")
            << QStringLiteral("分享收件箱：新增 1 篇（本地抓取）") << QStringList {} << QStringList {};
        QTest::newRow("other host or no path: quarantined")
            << QStringList {}
            << QList<QueueFile> { entryFile(QStringLiteral("a.json"), QStringLiteral("https://example.com/s/one")),
                   entryFile(QStringLiteral("b.json"), QStringLiteral("https://") + host) }
            << QStringList {} << QStringLiteral("导入 0，隔离 2，保留 0") << QStringLiteral("2 条无效已隔离")
            << QStringList {} << QStringList { QStringLiteral("a.json"), QStringLiteral("b.json") };
        QTest::newRow("upper-case extension drained, other extension left")
            << QStringList {}
            << QList<QueueFile> { entryFile(QStringLiteral("a.JSON"), one), entryFile(QStringLiteral("b.txt"), two) }
            << QStringList { one } << QStringLiteral("导入 1，隔离 0，保留 0")
            << QStringLiteral("分享收件箱：新增 1 篇（本地抓取）") << QStringList { QStringLiteral("b.txt") }
            << QStringList {};
        QTest::newRow("folder named like a queue file: kept")
            << QStringList {} << QList<QueueFile> { { QStringLiteral("d.json"), {}, QueueFile::Folder } }
            << QStringList {} << QStringLiteral("导入 0，隔离 0，保留 1") << QStringLiteral("1 条待重试")
            << QStringList { QStringLiteral("d.json") } << QStringList {};
        // The summary counts imports, quarantines and kept files, in that order. The message lists
        // only the nonzero parts, in the same order.
        QTest::newRow("mixed run: three parts in order")
            << QStringList {}
            << QList<QueueFile> { entryFile(QStringLiteral("1.json"), one), { QStringLiteral("2.json"), "[]" },
                   { QStringLiteral("3.json"), {}, QueueFile::Folder }, entryFile(QStringLiteral("4.json"), two) }
            << QStringList { one, two } << QStringLiteral("导入 2，隔离 1，保留 1")
            << QStringLiteral("分享收件箱：新增 2 篇（本地抓取），1 条无效已隔离，1 条待重试")
            << QStringList { QStringLiteral("3.json") } << QStringList { QStringLiteral("2.json") };
        // Each would repeat "1 条待重试" at every drain; a link moves itself, never its target.
        QTest::newRow("FIFO and links of every kind: quarantined, targets untouched")
            << QStringList {}
            << QList<QueueFile> { { QStringLiteral("a.json"), {}, QueueFile::Fifo },
                   { QStringLiteral("b.json"), "../target-folder", QueueFile::Link },
                   { QStringLiteral("c.json"), "../nowhere.json", QueueFile::Link },
                   { QStringLiteral("d.json"), "../target.json", QueueFile::Link } }
            << QStringList {} << QStringLiteral("导入 0，隔离 4，保留 0") << QStringLiteral("4 条无效已隔离")
            << QStringList {}
            << QStringList { QStringLiteral("a.json"), QStringLiteral("b.json"), QStringLiteral("c.json"),
                   QStringLiteral("d.json") };
    }

    void drainOutcome()
    {
        QFETCH(QStringList, stored);
        QFETCH(QList<QueueFile>, files);
        QFETCH(QStringList, fetched);
        QFETCH(QString, logCounts);
        QFETCH(QString, message);
        QFETCH(QStringList, leftInReady);
        QFETCH(QStringList, inInvalid);
        for (const QString &url : std::as_const(stored))
            QVERIFY(m_store->insert(new StoredArticle(-100 - m_store->articleCount(), url)));
        // Saved so that these links are on disk for checkNoFileLost too, not only in memory.
        QVERIFY(m_store->save().ok());
        // Link targets beside "Ready": a folder and an entry file that must never be imported.
        const QString shareInbox = QFileInfo(m_queue.readyFolder()).path();
        QVERIFY(QDir().mkpath(shareInbox + QStringLiteral("/target-folder")));
        QFile target(shareInbox + QStringLiteral("/target.json"));
        QVERIFY(target.open(QIODevice::WriteOnly) && target.write(entryJson(articleLink(QStringLiteral("/s/target")))) > 0);
        target.close();
        // One watchdog per FIFO, created after the FIFO exists, so a blocked open can be released.
        std::vector<std::unique_ptr<FifoWatchdog>> watchdogs;
        for (const QueueFile &file : std::as_const(files)) {
            placeFile(file);
            if (file.kind == QueueFile::Fifo)
                watchdogs.push_back(std::make_unique<FifoWatchdog>(m_queue.readyFolder() + u'/' + file.name));
        }

        drain();

        for (const auto &watchdog : watchdogs)
            QVERIFY2(!watchdog->fired(), "the drain waited on a FIFO");
        QCOMPARE(m_fetched, fetched);
        QCOMPARE(g_hlLines, QStringList { QStringLiteral("分享收件箱 drain: ") + logCounts });
        QCOMPARE(m_model->message(), message.isNull() ? std::optional<QString>() : std::optional(message));
        QCOMPARE(namesIn(m_queue.readyFolder()), leftInReady);
        QCOMPARE(namesIn(m_queue.invalidFolder()), inInvalid);
        for (const QString &url : std::as_const(fetched))
            QVERIFY2(m_store->articleByUrl(url), qPrintable(url));
        // Quarantining a link must move only the link: the folder and the entry file it points at
        // must remain, and the target entry must never be fetched.
        QVERIFY(QFileInfo(shareInbox + QStringLiteral("/target-folder")).isDir());
        QVERIFY(QFileInfo(shareInbox + QStringLiteral("/target.json")).isFile());
        checkNoFileLost(files);
    }

    void drainKeepsTheEarlierQuarantinedCopy()
    {
        QVERIFY(QDir().mkpath(m_queue.invalidFolder()));
        QFile earlier(m_queue.invalidFolder() + QStringLiteral("/a.json"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        // "later" does not decode, so this file goes to quarantine, where the name is already
        // taken.
        placeFile({ QStringLiteral("a.json"), "later" });

        drain();

        // The later file is gone from "Ready", and the earlier quarantined content is unchanged.
        QCOMPARE(namesIn(m_queue.readyFolder()), QStringList());
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier"));
        QCOMPARE(g_hlLines, QStringList { QStringLiteral("分享收件箱 drain: 导入 0，隔离 1，保留 0") });
        QCOMPARE(m_model->message(), std::optional(QStringLiteral("1 条无效已隔离")));
    }

    // Saving fails, so the file must stay in "Ready" for a later drain and is counted as kept, not
    // imported.
    void drainKeepsTheFileWhenTheSaveFails()
    {
        const QList<QueueFile> files = { entryFile(QStringLiteral("a.json"), articleLink(QStringLiteral("/s/one"))) };
        placeFile(files.first());
        refuseArticleInserts(true);

        drain();

        QCOMPARE(namesIn(m_queue.readyFolder()), QStringList { QStringLiteral("a.json") });
        QCOMPARE(m_store->articleCount(), 0);
        QCOMPARE(g_hlLines, QStringList { QStringLiteral("分享收件箱 drain: 导入 0，隔离 0，保留 1") });
        QCOMPARE(m_model->message(), std::optional(QStringLiteral("1 条待重试")));
        checkNoFileLost(files);
    }

    void drainDeletesAFileOfAnUnsavedLinkOnlyAfterSaving()
    {
        const QString link = articleLink(QStringLiteral("/s/one"));
        const QList<QueueFile> files = { entryFile(QStringLiteral("a.json"), link) };
        placeFile(files.first());
        refuseArticleInserts(true);
        // The link is now known to the store's context, but the trigger keeps it from ever being
        // saved.
        QVERIFY(m_store->insert(new StoredArticle(-1, link))); // in the context, not on disk

        // The link is not fetched again, since it is already known. The save still fails, so the
        // file has to stay in "Ready".
        drain();
        QCOMPARE(namesIn(m_queue.readyFolder()), QStringList { QStringLiteral("a.json") });
        QCOMPARE(m_model->message(), std::optional(QStringLiteral("1 条待重试")));
        checkNoFileLost(files);

        refuseArticleInserts(false);
        g_hlLines.clear();
        // With inserts allowed again, the save succeeds and only then is the file deleted. The
        // file counts nowhere, and across both drains nothing was fetched.
        drain();
        QCOMPARE(namesIn(m_queue.readyFolder()), QStringList());
        QCOMPARE(m_fetched, QStringList());
        QCOMPARE(g_hlLines, QStringList { QStringLiteral("分享收件箱 drain: 导入 0，隔离 0，保留 0") });
        checkNoFileLost(files);
    }
};

VARNETTE_TEST_MAIN(TestShareInboxQueue)
#include "tst_shareinboxqueue.moc"
