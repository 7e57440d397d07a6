/*
 * Tests clipboard import in AppModel. extractLinks picks links out of text, importFromClipboard
 * fetches each new link into a Store and shows a count message, and checkClipboard asks the
 * Pasteboard whether a link is present. init swaps the network fetch for slowFetch through
 * LocalFetcher::setFetchOverride and opens a fresh in-memory Store; cleanup removes the override,
 * the fake pasteboard and any Timings change. The last test reads the system clipboard through
 * SystemPasteboard and checks that it follows the same link rule as extractLinks.
 */
#include "app/AppModel.h"
#include "core/LocalFetcher.h"
#include "core/Store.h"
#include "platform/Pasteboard.h"
#include "platform/Timings.h"
#include "support/FakePasteboard.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QSignalSpy>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

// Records every fetch and how many ran at once; each takes a little while.
struct FetchLog
{
    // Links in the order the fetches began, including repeats.
    QStringList links;
    int running = 0;
    // Highest value running ever reached, used to show whether fetches overlapped.
    int mostAtOnce = 0;
};

// running goes up before the 30 ms sleep and down after it, so a second fetch started meanwhile
// would push mostAtOnce to 2. Every fetch succeeds, with a title made from the link.
QCoro::Task<Result<LocalFetcher::ParsedArticle>> slowFetch(FetchLog *log, QString link)
{
    log->links.append(link);
    log->mostAtOnce = std::max(log->mostAtOnce, ++log->running);
    co_await QCoro::sleepFor(30ms);
    --log->running;
    LocalFetcher::ParsedArticle parsed;
    parsed.title = QStringLiteral("标题 ") + link;
    parsed.html = QStringLiteral("<p>正文</p>");
    parsed.text = QStringLiteral("正文");
    co_return parsed;
}

// The message an import shows, with count the number of newly added articles; a count of 0 is
// shown too.
QString importMessage(int count)
{
    return QStringLiteral("剪贴板导入：新增 %1 篇（本地抓取）").arg(count);
}

} // namespace

class TestClipboardIntake : public QObject
{
    Q_OBJECT

    FetchLog m_fetches;
    // Held by pointer so that each test gets a new, empty store and cleanup can drop it.
    std::unique_ptr<Store> m_store;

    void storeLink(const QString &url)
    {
        // Gives distinct negative ids, -100, -101 and so on, one per stored link. The save must
        // succeed before the model looks links up.
        QVERIFY(m_store->insert(new StoredArticle(-100 - m_store->articleCount(), url)));
        QVERIFY(m_store->save().ok());
    }

private slots:
    void init()
    {
        // The default delay could clear the message before the test reads it.
        Timings::current().messageClear = 60s; // the message must still show when checked
        m_fetches = {};
        // Every import in this file goes through slowFetch, so no network is used.
        LocalFetcher::setFetchOverride([this](QString link) { return slowFetch(&m_fetches, link); });
        m_store = std::make_unique<Store>();
        QVERIFY(m_store->open(Store::inMemoryPath).ok());
    }

    void cleanup()
    {
        LocalFetcher::setFetchOverride({});
        Pasteboard::setGeneral(nullptr);
        Timings::current() = Timings();
        m_store.reset();
    }

    void extractLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        // A link is trimmed of a trailing comma or parenthesis, and repeats are dropped. The copy
        // after an opening parenthesis is not picked up at all, so all three occurrences give one
        // link.
        QTest::newRow("comma and parenthesis trimmed, one link")
            << QStringLiteral("see https://a.example/x, again (https://a.example/x) and https://a.example/x)")
            << QStringList { QStringLiteral("https://a.example/x") };
        QTest::newRow("order of first appearance")
            << QStringLiteral("http://b.example/2 https://a.example/1 http://b.example/2.")
            << QStringList { QStringLiteral("http://b.example/2"), QStringLiteral("https://a.example/1") };
        // The ideographic full stop stays part of the link. Corner brackets, the enumeration
        // comma, semicolons and full stops are stripped repeatedly from the end.
        QTest::newRow("full stop kept, corner bracket trimmed")
            << QStringLiteral("读 https://a.example/x。 https://a.example/y」 https://a.example/z】、;.")
            << QStringList { QStringLiteral("https://a.example/x。"), QStringLiteral("https://a.example/y"),
                   QStringLiteral("https://a.example/z") };
        QTest::newRow("other punctuation kept")
            << QStringLiteral("https://a.example/q?x=1! https://a.example/r\" https://a.example/s>")
            << QStringList { QStringLiteral("https://a.example/q?x=1!"), QStringLiteral("https://a.example/r\""),
                   QStringLiteral("https://a.example/s>") };
        // A link must start a whitespace-separated token with a lower-case scheme, so a leading
        // bracket or any capital letter in the scheme means no match.
        QTest::newRow("opening bracket or upper-case scheme: nothing")
            << QStringLiteral("(https://a.example/x) 【https://a.example/y】 HTTPS://a.example/z Http://a.example/w")
            << QStringList {};
        // Only whitespace separates tokens, so a comma with no space after it leaves a single
        // link.
        QTest::newRow("comma without space joins two links")
            << QStringLiteral("https://a.example/1,https://a.example/2")
            << QStringList { QStringLiteral("https://a.example/1,https://a.example/2") };
        QTest::newRow("ideographic and no-break space separate")
            << QStringLiteral("https://a.example/1\u3000https://a.example/2\u00a0https://a.example/3")
            << QStringList { QStringLiteral("https://a.example/1"), QStringLiteral("https://a.example/2"),
                   QStringLiteral("https://a.example/3") };
        // Unicode whitespace, including NEL, the line separator and the vertical tab, separates
        // links just as a space does.
        QTest::newRow("tab, line breaks, NEL, line separator")
            << QStringLiteral("https://a.example/1\thttps://a.example/2\r\nhttps://a.example/3\u0085"
                              "https://a.example/4\u2028https://a.example/5\u000bhttps://a.example/6")
            << QStringList { QStringLiteral("https://a.example/1"), QStringLiteral("https://a.example/2"),
                   QStringLiteral("https://a.example/3"), QStringLiteral("https://a.example/4"),
                   QStringLiteral("https://a.example/5"), QStringLiteral("https://a.example/6") };
        // U+200B is not whitespace, so the two links stay one token.
        QTest::newRow("zero-width space is no separator")
            << QStringLiteral("https://a.example/1\u200bhttps://a.example/2")
            << QStringList { QStringLiteral("https://a.example/1\u200bhttps://a.example/2") };
        QTest::newRow("bare scheme is a link") << QStringLiteral("https:// http://")
                                               << QStringList { QStringLiteral("https://"), QStringLiteral("http://") };
        // Trimming stops at the scheme prefix, so the prefix itself survives as a link.
        QTest::newRow("scheme trimmed to nothing stays as far as the prefix")
            << QStringLiteral("http://.,") << QStringList { QStringLiteral("http://") };
        // Text without an http or https scheme gives nothing, including a www host and an ftp
        // link.
        QTest::newRow("no link") << QStringLiteral("  没有链接 www.example.com ftp://x ") << QStringList {};
        QTest::newRow("empty") << QString() << QStringList {};
    }

    void extractLinks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QCOMPARE(AppModel::extractLinks(text), links);
    }

    void importFlashesTheCount_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("newCount");
        QTest::addColumn<QStringList>("fetched");
        const QString a = QStringLiteral("https://a.example/1");
        const QString b = QStringLiteral("https://a.example/2");
        // The full stop after b is kept, so the second fetched link is b with it, a different link
        // from b.
        QTest::newRow("two new, one after the other")
            << QStringList {} << QStringLiteral("%1 和 %2。").arg(a, b) << 2 << QStringList { a, b + u'。' };
        // a is already stored and not fetched again; the trailing comma is trimmed from b, so the
        // stored link matches exactly.
        QTest::newRow("one stored, one new")
            << QStringList { a } << QStringLiteral("%1\n%2,").arg(a, b) << 1 << QStringList { b };
        QTest::newRow("all stored: the count is 0")
            << QStringList { a, b } << QStringLiteral("%1 %2").arg(a, b) << 0 << QStringList {};
    }

    void importFlashesTheCount()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, text);
        QFETCH(int, newCount);
        QFETCH(QStringList, fetched);
        for (const QString &url : std::as_const(stored))
            storeLink(url);
        AppModel model;
        // Set beforehand so the test can see that the import clears it.
        model.setPasteDetected(true);

        QCoro::waitFor(model.importFromClipboard(text, m_store.get()));

        QVERIFY(!model.pasteDetected());
        QCOMPARE(model.message(), std::optional(importMessage(newCount)));
        QCOMPARE(model.lastImportedClipboard(), text);
        QCOMPARE(m_fetches.links, fetched);
        // Shows that the links of one import are fetched one after another, never at once.
        QVERIFY(m_fetches.mostAtOnce <= 1);
        for (const QString &url : std::as_const(fetched)) {
            StoredArticle *article = m_store->articleByUrl(url);
            QVERIFY2(article, qPrintable(url));
            QCOMPARE(article->status(), QStringLiteral("ok"));
        }
        // Every new link adds exactly one article and no stored link is duplicated.
        QCOMPARE(m_store->articleCount(), stored.size() + fetched.size());
    }

    void sameTextTwiceInARowIsTurnedAway()
    {
        const QString first = QStringLiteral("https://a.example/1");
        const QString second = QStringLiteral("https://a.example/2");
        AppModel model;
        QCoro::waitFor(model.importFromClipboard(first, m_store.get()));
        model.clearMessage();
        model.setPasteDetected(true);

        // The same text right after a finished import is turned away with no message and no fetch,
        // yet pasteDetected is still cleared.
        QCoro::waitFor(model.importFromClipboard(first, m_store.get()));
        QVERIFY(!model.pasteDetected());
        QCOMPARE(model.message(), std::optional<QString>());
        QCOMPARE(m_fetches.links.size(), 1);

        // After another text the first one runs again; its link is stored by now.
        QCoro::waitFor(model.importFromClipboard(second, m_store.get()));
        // After another text has been imported, the first is processed again; its link is already
        // stored, so the count is 0 and no fetch runs.
        QCoro::waitFor(model.importFromClipboard(first, m_store.get()));
        QCOMPARE(model.message(), std::optional(importMessage(0)));
        QCOMPARE(model.lastImportedClipboard(), first);
        QCOMPARE(m_fetches.links, (QStringList { first, second }));
    }

    void sameTextWhileImportingIsTurnedAway()
    {
        const QString text = QStringLiteral("https://a.example/1 https://a.example/2");
        AppModel model;
        // Not awaited: the coroutine runs up to its first suspension, so lastImportedClipboard is
        // already set while the first fetch is still sleeping.
        QCoro::Task<> running = model.importFromClipboard(text, m_store.get());
        QCOMPARE(model.lastImportedClipboard(), text); // set before the first fetch ends
        // A second call with the same text while the first import is running returns at once
        // without a message.
        QCoro::waitFor(model.importFromClipboard(text, m_store.get()));
        QCOMPARE(model.message(), std::optional<QString>());
        QCoro::waitFor(running);
        QCOMPARE(model.message(), std::optional(importMessage(2)));
        // Two fetches, not four, so the repeated call fetched nothing.
        QCOMPARE(m_fetches.links.size(), 2);
    }

    void textWithoutLinksKeepsTheLastImportedText()
    {
        const QString text = QStringLiteral("https://a.example/1");
        AppModel model;
        QCoro::waitFor(model.importFromClipboard(text, m_store.get()));
        model.clearMessage();
        QSignalSpy changed(&model, &AppModel::lastImportedClipboardChanged);

        model.setPasteDetected(true);
        // The upper-case scheme does not count as a link, so this text clears pasteDetected but
        // leaves the last imported text and the message unchanged.
        QCoro::waitFor(model.importFromClipboard(QStringLiteral("HTTPS://a.example/2 无链接"), m_store.get()));
        QVERIFY(!model.pasteDetected());
        QCOMPARE(model.lastImportedClipboard(), text);
        QCOMPARE(model.message(), std::optional<QString>());

        // The earlier text is still the last one imported, so it is turned away as a repeat.
        QCoro::waitFor(model.importFromClipboard(text, m_store.get()));
        QCOMPARE(model.message(), std::optional<QString>());
        // Neither call changed lastImportedClipboard, so the signal never fired.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_fetches.links.size(), 1);
    }

    void checkClipboard_data()
    {
        QTest::addColumn<bool>("detectedBefore");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<int>("asks");
        QTest::addColumn<bool>("detectedAfter");
        // A failed detection, an empty optional, counts as no link; when a paste is already
        // detected the pasteboard is not asked at all.
        QTest::newRow("link found") << false << std::optional(true) << 1 << true;
        QTest::newRow("no link") << false << std::optional(false) << 1 << false;
        QTest::newRow("detection failed") << false << std::optional<bool>() << 1 << false;
        QTest::newRow("already set: not asked") << true << std::optional(false) << 0 << true;
    }

    void checkClipboard()
    {
        QFETCH(bool, detectedBefore);
        QFETCH(std::optional<bool>, answer);
        QFETCH(int, asks);
        QFETCH(bool, detectedAfter);
        FakePasteboard pasteboard;
        pasteboard.answer = answer;
        Pasteboard::setGeneral(&pasteboard);
        AppModel model;
        model.setPasteDetected(detectedBefore);

        QCoro::waitFor(model.checkClipboard());

        QCOMPARE(pasteboard.asks, asks);
        QCOMPARE(model.pasteDetected(), detectedAfter);
    }

    void systemPasteboardAnswersByTheLinkRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("link among words") << QStringLiteral("看看 https://mp.weixin.qq.com/s/abc 吧") << true;
        QTest::newRow("bare host, no scheme") << QStringLiteral("mp.weixin.qq.com/s/abc") << false;
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://mp.weixin.qq.com/s/abc") << false;
        QTest::newRow("bracketed") << QStringLiteral("(https://mp.weixin.qq.com/s/abc)") << false;
        QTest::newRow("empty clipboard") << QString() << false;
    }

    void systemPasteboardAnswersByTheLinkRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QClipboard *clipboard = QGuiApplication::clipboard();
        // An empty row clears the clipboard instead of setting an empty string. text() must still
        // return an engaged optional holding that empty text.
        if (text.isEmpty())
            clipboard->clear(QClipboard::Clipboard);
        else
            clipboard->setText(text, QClipboard::Clipboard);
        SystemPasteboard pasteboard;
        QCOMPARE(pasteboard.hasProbableWebLink(), std::optional(expected));
        QCOMPARE(pasteboard.text(), std::optional(text));
        // The app's own entry point reaches the same clipboard.
        AppModel model;
        QCoro::waitFor(model.checkClipboard());
        QCOMPARE(model.pasteDetected(), expected);
    }
};

VARNETTE_TEST_MAIN(TestClipboardIntake)
#include "tst_clipboardintake.moc"
