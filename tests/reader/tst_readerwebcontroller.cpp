/*
 * Drives ReaderWebController without a real view. A Recorder connects to its load and script
 * signals and logs each request in order. Setters only schedule an update, which runs when events
 * are processed. The first page text is published in a PageSchemeHandler under a varnette-page
 * address and triggers a load. After the view reports that load, the controller sends a probe, and
 * font, list and colour scheme follow only once the probe answers with the current address.
 * Further tests cover message parsing on the two bridge endpoints, deferred delivery, snapshot
 * JSON, and the navigation and link-opening rules with a swapped UrlOpener handler.
 */
#include "core/web/PageSchemeHandler.h"
#include "platform/Timings.h"
#include "platform/UrlOpener.h"
#include "reader/BridgeEndpoint.h"
#include "reader/HighlightMessage.h"
#include "reader/HighlightSnapshot.h"
#include "reader/ReaderWebController.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <cmath>
#include <limits>

namespace {

// Used as a font size, as a restore position, and in positionMessages_data as the marker for "no
// signal expected".
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The only id form these tests see put into a jump script; its lower-case form is rejected below.
const QString kId = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

// Records what the controller asks of its view, in order.
struct Recorder
{
    // Declared before c, so it is built first and destroyed last. The controller withdraws its
    // page from it when destroyed, so it must outlive c.
    PageSchemeHandler pages;
    ReaderWebController c;
    // "load" for each load request, otherwise the script text, in the order requested.
    QStringList calls;
    int loads = 0;

    Recorder()
    {
        c.setPages(&pages);
        // The address is not recorded; tests read it from c.pageUrl().
        QObject::connect(&c, &ReaderWebController::loadRequested, [this](const QUrl &) {
            ++loads;
            calls << QStringLiteral("load");
        });
        // The second argument, the script's label, is ignored.
        QObject::connect(&c, &ReaderWebController::scriptRequested,
                         [this](const QString &code, const QString &) { calls << code; });
    }
    // Lets the queued update run and returns what it sent.
    QStringList settle()
    {
        // Runs the queued update. std::exchange returns what was recorded and empties the list, so
        // each settle shows only new requests.
        QCoreApplication::processEvents();
        return std::exchange(calls, {});
    }
    // The view reports the finished load and the new document answers the probe.
    void finishLoad()
    {
        // Both steps are needed before the controller sends anything beyond the probe: the
        // finished load of its own address, then the probe answering with that same address.
        c.loadSucceeded(c.pageUrl());
        c.scriptFinished(ReaderWebController::probeLabel(), c.pageUrl().toString());
    }
    // Afterwards the page counts as current and calls is empty, so the next settle shows only what
    // later changes send.
    void loaded()
    {
        settle();
        finishLoad();
        calls.clear();
    }
};

QString font(const char *size)
{
    // Each expected script checks that the page defines the function before calling it.
    return QStringLiteral("window.__setFont && __setFont(%1)").arg(QLatin1String(size));
}
QString list(const QString &json)
{
    return QStringLiteral("window.__hlApply && __hlApply(") + json + u')';
}
QString jump(const QString &id)
{
    return QStringLiteral("window.__hlScrollTo && __hlScrollTo('") + id + QStringLiteral("')");
}
const QString kLight = QStringLiteral("window.__setScheme && __setScheme('light')");
const QString kDark = QStringLiteral("window.__setScheme && __setScheme('dark')");

QString body(const QJsonObject &o)
{
    // Compact JSON, one line, the shape a page posts as a message body.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

class TestReaderWebController : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test. A 40 ms restore delay lets the restore fire well within the 150 ms
    // wait below.
    void init() { Timings::current().scrollRestore = std::chrono::milliseconds(40); }

    void firstUpdateLoadsAndTheLoadSendsTheRest()
    {
        Recorder r;
        r.c.setPageHtml(QStringLiteral("<p>a</p>"));
        r.c.setApplyJson(QStringLiteral("[{\"id\":\"x\"}]"));
        r.c.setFontSize(18);
        // The load and font request go out together in the first update; the list waits until the
        // probe answers.
        QCOMPARE(r.settle(), (QStringList{QStringLiteral("load"), font("18")})); // no list call yet
        QCOMPARE(r.c.pageUrl().scheme(), QStringLiteral("varnette-page"));

        r.c.loadSucceeded(QUrl(QStringLiteral("varnette-page:other"))); // not our load
        QVERIFY(r.calls.isEmpty());
        r.c.loadSucceeded(r.c.pageUrl());
        const QString probe = ReaderWebController::probeCall();
        QCOMPARE(r.calls, QStringList{probe});
        r.calls.clear();
        // The answer came from the previous document: ask again, send nothing yet.
        r.c.scriptFinished(ReaderWebController::probeLabel(), QStringLiteral("varnette-page:previous"));
        QVERIFY(r.calls.isEmpty());
        // QTRY_COMPARE keeps processing events until the controller probes again on its own.
        QTRY_COMPARE(r.calls, QStringList{probe});
        r.calls.clear();
        r.c.scriptFinished(ReaderWebController::probeLabel(), r.c.pageUrl().toString());
        // Order after a good probe: font, list, then scheme, which is light unless setDark was
        // called.
        QCOMPARE(r.calls, (QStringList{font("18"), list(QStringLiteral("[{\"id\":\"x\"}]")), kLight}));
        r.calls.clear();
        // A second success report for the same address starts nothing.
        r.c.loadSucceeded(r.c.pageUrl()); // only the first finished load counts
        r.c.scriptFinished(ReaderWebController::probeLabel(), r.c.pageUrl().toString());
        QVERIFY(r.calls.isEmpty());
    }

    // An empty list is the default, so only the probe, font (17 by default) and scheme follow.
    void aPageThatLoadsWithAnEmptyListGetsNoListCall()
    {
        Recorder r;
        r.c.setPageHtml(QStringLiteral("p"));
        r.c.setDark(true);
        r.settle();
        r.finishLoad();
        QCOMPARE(r.calls, (QStringList{ReaderWebController::probeCall(), font("17"), kDark}));
    }

    void listCallOnlyWhenTheListChangesOnTheSamePage()
    {
        Recorder r;
        r.c.setPageHtml(QStringLiteral("p"));
        r.c.setApplyJson(QStringLiteral("[1]"));
        r.loaded();
        // "[]" differs from the last list sent, "[1]", so it is sent, and an empty list clears the
        // page.
        r.c.setApplyJson(QStringLiteral("[]")); // the last highlight deleted
        QCOMPARE(r.settle(), QStringList{list(QStringLiteral("[]"))});
        // Identical page text publishes nothing new and does not reload.
        r.c.setPageHtml(QStringLiteral("p")); // the same text again: nothing
        QCOMPARE(r.settle(), QStringList());

        const QUrl first = r.c.pageUrl();
        r.c.setPageHtml(QStringLiteral("p2"));
        r.c.setApplyJson(QStringLiteral("[2]"));
        // Text and list changed in one update: only the load goes out, and the list follows after
        // the probe.
        QCOMPARE(r.settle(), QStringList{QStringLiteral("load")}); // the list travels with the load
        QVERIFY(r.c.pageUrl() != first);
        // Reports for the replaced address are ignored.
        r.c.loadSucceeded(first); // the replaced page
        r.c.scriptFinished(ReaderWebController::probeLabel(), first.toString());
        QVERIFY(r.calls.isEmpty());
        QVERIFY(!r.pages.isPublished(first)); // its text is not kept
        QVERIFY(r.pages.isPublished(r.c.pageUrl()));
        r.finishLoad();
        QVERIFY(r.calls.contains(list(QStringLiteral("[2]"))));
        QCOMPARE(r.loads, 2);
    }

    void nothingButThePageTextReloads()
    {
        Recorder r;
        r.c.setPageHtml(QStringLiteral("p"));
        r.loaded();
        r.c.setApplyJson(QStringLiteral("[1]"));
        r.c.setFontSize(20);
        r.c.setJumpId(kId);
        r.c.setJumpSerial(1);
        r.c.setDark(true);
        r.c.setRestoreProgress(0.7);
        // Only the page text causes a load. The rest go by script in the order list, font, jump,
        // scheme. A restore position set after the load sends nothing.
        QCOMPARE(r.settle(), (QStringList{list(QStringLiteral("[1]")), font("20"), jump(kId), kDark}));
        QCOMPARE(r.loads, 1);
    }

    void fontCallsOnlyOnChange()
    {
        Recorder r;
        r.c.setPageHtml(QStringLiteral("p"));
        r.loaded();
        r.c.setFontSize(17.5);
        // 17.5 is written with a dot, like 17 without a fraction.
        QCOMPARE(r.settle(), QStringList{font("17.5")});
        r.c.setApplyJson(QStringLiteral("[3]"));
        QCOMPARE(r.settle(), QStringList{list(QStringLiteral("[3]"))}); // same size: no font call
        r.c.setFontSize(NaN);
        QCOMPARE(r.settle().size(), 1);
        r.c.setApplyJson(QStringLiteral("[4]"));
        // NaN compares unequal to itself, so every later update resends the font: list plus font
        // makes 2.
        QCOMPARE(r.settle().size(), 2); // NaN never equals the last size
    }

    // A jump goes out when the serial changes, even for the same id, and never again on unrelated
    // updates.
    void everyJumpRequestIsSentOnce()
    {
        Recorder r;
        r.c.setPageHtml(QStringLiteral("p"));
        r.loaded();
        r.c.setJumpId(kId);
        r.c.setJumpSerial(1);
        QCOMPARE(r.settle(), QStringList{jump(kId)});
        r.c.setJumpSerial(2); // the same highlight again
        QCOMPARE(r.settle(), QStringList{jump(kId)});
        r.c.setFontSize(19); // a later change does not jump again
        QCOMPARE(r.settle(), QStringList{font("19")});

        // Only our own id text goes into a script.
        for (const QString &bad : {kId.toLower(), QStringLiteral("x');alert(1);('"), kId + QStringLiteral("'")}) {
            r.c.setJumpId(bad);
            r.c.setJumpSerial(r.c.jumpSerial() + 1);
            QCOMPARE(r.settle(), QStringList());
        }
        r.c.setJumpId(QString());
        r.c.setJumpSerial(r.c.jumpSerial() + 1);
        QCOMPARE(r.settle(), QStringList());
    }

    // A restore happens only for finite positions above 0.03. Values above 1 are not clamped, and
    // 1.0 keeps its ".0". For 0.5 the page scrolls to half of scrollHeight minus innerHeight.
    void restoreAfterTheLoad_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<QString>("text"); // empty: no restore
        QTest::newRow("half") << 0.5 << QStringLiteral("0.5");
        QTest::newRow("just above the threshold") << 0.031 << QStringLiteral("0.031");
        QTest::newRow("threshold") << 0.03 << QString();
        QTest::newRow("zero") << 0.0 << QString();
        QTest::newRow("negative") << -0.2 << QString();
        QTest::newRow("NaN") << NaN << QString();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << QString();
        QTest::newRow("whole number") << 1.0 << QStringLiteral("1.0");
        QTest::newRow("above the end, unchanged") << 1.25 << QStringLiteral("1.25");
    }

    void restoreAfterTheLoad()
    {
        QFETCH(double, position);
        QFETCH(QString, text);
        Recorder r;
        r.c.setPageHtml(QStringLiteral("p"));
        r.c.setRestoreProgress(position);
        r.loaded();
        QVERIFY(r.calls.isEmpty()); // not at once
        // Longer than the 40 ms restore delay set in init.
        QTest::qWait(150);
        if (text.isEmpty())
            QCOMPARE(r.calls, QStringList());
        else
            QCOMPARE(r.calls, QStringList{QStringLiteral("window.scrollTo(0,(document.body.scrollHeight-window.innerHeight)*") + text + u')'});
    }

    // Accepted: a JSON string holding one object whose action and text are strings and whose s,
    // so, e and eo are whole numbers no larger than 2^53. 3.0 counts as whole, and extra keys are
    // ignored. Anything after the object, a non-string body or an array is rejected.
    void highlightMessages_data()
    {
        QTest::addColumn<QJsonValue>("message");
        QTest::addColumn<bool>("accepted");
        const QJsonObject ok{{"action", "highlight"}, {"text", "文字"}, {"s", 3}, {"so", 0}, {"e", 4}, {"eo", 12}};
        auto with = [&](const char *key, const QJsonValue &v) {
            QJsonObject o = ok;
            o.insert(QLatin1String(key), v);
            return QJsonValue(body(o));
        };
        auto without = [&](const char *key) {
            QJsonObject o = ok;
            o.remove(QLatin1String(key));
            return QJsonValue(body(o));
        };
        QTest::newRow("complete") << QJsonValue(body(ok)) << true;
        QTest::newRow("extra key ignored") << with("extra", 1) << true;
        QTest::newRow("3.0 is whole") << QJsonValue(QStringLiteral(R"({"action":"note","text":"t","s":3.0,"so":0,"e":3,"eo":1})")) << true;
        QTest::newRow("2^53") << with("eo", 9007199254740992.0) << true;
        QTest::newRow("without eo") << without("eo") << false;
        QTest::newRow("without action") << without("action") << false;
        QTest::newRow("s 3.5") << with("s", 3.5) << false;
        QTest::newRow("s as text") << with("s", "3") << false;
        QTest::newRow("text as number") << with("text", 1) << false;
        QTest::newRow("action null") << with("action", QJsonValue::Null) << false;
        QTest::newRow("beyond 2^53") << with("so", 1e17) << false;
        QTest::newRow("not a string body") << QJsonValue(ok) << false;
        QTest::newRow("number body") << QJsonValue(3) << false;
        QTest::newRow("array") << QJsonValue(QStringLiteral("[1]")) << false;
        QTest::newRow("broken JSON") << QJsonValue(QStringLiteral(R"({"action":"x")")) << false;
        QTest::newRow("trailing garbage") << QJsonValue(body(ok) + QStringLiteral("x")) << false;
    }

    void highlightMessages()
    {
        QFETCH(QJsonValue, message);
        QFETCH(bool, accepted);
        Recorder r;
        QSignalSpy spy(&r.c, &ReaderWebController::highlightMessage);
        // Called by name through the meta-object system, the way the page side reaches the
        // endpoint.
        QMetaObject::invokeMethod(r.c.hlEndpoint(), "postMessage", Q_ARG(QJsonValue, message));
        QCOMPARE(spy.size(), 0); // delivered later, never inside the page's call
        QCoreApplication::processEvents();
        QCOMPARE(spy.size(), accepted ? 1 : 0);
        if (accepted) {
            const std::optional<HighlightMessage> m = HighlightMessage::fromBody(message);
            QVERIFY(m);
            // Signal arguments in order: action, text, s, so, e, eo; indices 0, 1, 2 and 5 are
            // checked.
            QCOMPARE(spy.at(0).at(0).toString(), m->action);
            QCOMPARE(spy.at(0).at(1).toString(), m->text);
            QCOMPARE(spy.at(0).at(2).toDouble(), double(m->s));
            QCOMPARE(spy.at(0).at(5).toDouble(), double(m->eo));
        }
    }

    void parsedHighlightFields()
    {
        // Key order does not matter, an unknown array key is ignored, and 3.0 is read as 3.
        const auto m = HighlightMessage::fromBody(QJsonValue(QStringLiteral(
            R"({"eo":12,"e":4,"so":0,"s":3.0,"text":"文字","action":"note","x":[1]})")));
        QVERIFY(m);
        QCOMPARE(m->action, QStringLiteral("note"));
        QCOMPARE(m->text, QStringLiteral("文字"));
        QCOMPARE((QList<qint64>{m->s, m->so, m->e, m->eo}), (QList<qint64>{3, 0, 4, 12}));
    }

    // The body must be a string that is exactly a finite decimal number. Blanks, nan, inf,
    // overflow, a comma or hex are rejected. Negative values and values above 1 are passed on
    // unchanged.
    void positionMessages_data()
    {
        QTest::addColumn<QJsonValue>("message");
        QTest::addColumn<double>("value"); // NaN: ignored
        QTest::newRow("plain") << QJsonValue(QStringLiteral("0.42")) << 0.42;
        QTest::newRow("exponent") << QJsonValue(QStringLiteral("1e-7")) << 1e-7;
        QTest::newRow("above one") << QJsonValue(QStringLiteral("1.3")) << 1.3;
        QTest::newRow("negative") << QJsonValue(QStringLiteral("-0.2")) << -0.2;
        QTest::newRow("leading blank") << QJsonValue(QStringLiteral(" 0.42")) << NaN;
        QTest::newRow("trailing blank") << QJsonValue(QStringLiteral("0.42 ")) << NaN;
        QTest::newRow("empty") << QJsonValue(QString()) << NaN;
        QTest::newRow("number, not text") << QJsonValue(0.42) << NaN;
        QTest::newRow("nan") << QJsonValue(QStringLiteral("nan")) << NaN;
        QTest::newRow("inf") << QJsonValue(QStringLiteral("inf")) << NaN;
        QTest::newRow("overflow") << QJsonValue(QStringLiteral("1e999")) << NaN;
        QTest::newRow("comma") << QJsonValue(QStringLiteral("0,42")) << NaN;
        QTest::newRow("hex") << QJsonValue(QStringLiteral("0x1")) << NaN;
    }

    void positionMessages()
    {
        QFETCH(QJsonValue, message);
        QFETCH(double, value);
        Recorder r;
        QSignalSpy spy(&r.c, &ReaderWebController::progressReported);
        QMetaObject::invokeMethod(r.c.readerEndpoint(), "postMessage", Q_ARG(QJsonValue, message));
        QCoreApplication::processEvents();
        if (std::isnan(value)) {
            QCOMPARE(spy.size(), 0);
        } else {
            QCOMPARE(spy.size(), 1);
            QCOMPARE(spy.at(0).at(0).toDouble(), value);
        }
    }

    void aGoneControllerWithdrawsItsPage()
    {
        PageSchemeHandler pages;
        QUrl url;
        {
            ReaderWebController c;
            c.setPages(&pages);
            c.setPageHtml(QStringLiteral("p"));
            QCoreApplication::processEvents();
            url = c.pageUrl();
            QVERIFY(pages.isPublished(url));
        }
        QVERIFY(!pages.isPublished(url));
    }

    void noDeliveryAfterTheControllerIsGone()
    {
        auto *r = new Recorder;
        int delivered = 0;
        connect(&r->c, &ReaderWebController::progressReported, this, [&] { ++delivered; });
        // Posted directly, then the controller is deleted before the event loop runs, so the
        // queued delivery must be dropped.
        r->c.readerEndpoint()->postMessage(QJsonValue(QStringLiteral("0.5")));
        delete r;
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);
    }

    // The list is one JSON line with all eight fields per entry. A quote, a backslash, "</script>"
    // and 2^53 must round-trip through fromJson, and an empty list gives "[]".
    void snapshotListIsJsonOfAllEightFields()
    {
        const QList<HighlightSnapshot> list{
            {kId, 1, 2, 3, 4, QStringLiteral("引\"号\\"), QStringLiteral("</script>"), QStringLiteral("green")},
            {QStringLiteral("00000000-0000-0000-0000-000000000001"), 0, 0, 0, 9007199254740992, {}, {}, {}}};
        const QString json = HighlightSnapshot::listJson(list);
        QVERIFY(!json.contains(u'\n'));
        QJsonParseError error;
        const QJsonArray array = QJsonDocument::fromJson(json.toUtf8(), &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(array.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(array.at(i).toObject().keys().size(), 8);
            QCOMPARE(HighlightSnapshot::fromJson(array.at(i).toObject()), list.at(i));
        }
        QCOMPARE(HighlightSnapshot::listJson({}), QStringLiteral("[]"));
    }

    // Only the page's own address loads, and only as a main-frame non-click. Clicked http and
    // https links open on the desktop instead. Everything else is refused without opening,
    // including subframes and clicks on the page itself.
    void navigation_data()
    {
        QTest::addColumn<QString>("url"); // "PAGE" stands for the page's own address
        QTest::addColumn<bool>("linkClicked");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("opened");
        QTest::newRow("our page") << "PAGE" << false << true << true << false;
        QTest::newRow("clicked https link") << "https://example.com/a" << true << true << false << true;
        QTest::newRow("clicked http link") << "http://example.com/a" << true << true << false << true;
        QTest::newRow("clicked javascript link") << "javascript:alert(1)" << true << true << false << false;
        QTest::newRow("clicked file link") << "file:///etc/passwd" << true << true << false << false;
        QTest::newRow("clicked link to our page") << "PAGE" << true << true << false << false;
        QTest::newRow("meta refresh / redirect") << "https://example.com/" << false << true << false << false;
        QTest::newRow("another page of the scheme") << "varnette-page:other" << false << true << false << false;
        QTest::newRow("web subframe") << "https://video.example.com/embed" << false << false << false << false;
        QTest::newRow("srcdoc subframe") << "about:srcdoc" << false << false << false << false;
        QTest::newRow("file subframe") << "file:///etc/passwd" << false << false << false << false;
    }

    void navigation()
    {
        QFETCH(QString, url);
        QFETCH(bool, linkClicked);
        QFETCH(bool, mainFrame);
        QFETCH(bool, accepted);
        QFETCH(bool, opened);
        QList<QUrl> desktop;
        // The handler records instead of opening; the previous one is restored at the end so later
        // tests are unaffected.
        const auto previous = UrlOpener::setHandler([&](const QUrl &u) { desktop << u; return true; });
        Recorder r;
        r.c.setPageHtml(QStringLiteral("p"));
        r.settle();
        const QUrl target = url == QLatin1String("PAGE") ? r.c.pageUrl() : QUrl(url);
        QCOMPARE(r.c.acceptNavigation(target, linkClicked, mainFrame), accepted);
        QCOMPARE(desktop, opened ? QList<QUrl>{target} : QList<QUrl>{});

        desktop.clear();
        // New-window requests never load; they only reach the desktop for http and https targets.
        r.c.newWindowRequested(target);
        QCOMPARE(desktop.size(), target.scheme().startsWith(QLatin1String("http")) ? 1 : 0);
        UrlOpener::setHandler(previous);
    }

    // Allowed: http or https in any case, and a host is required; no other scheme and no empty
    // address.
    void urlOpenerRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://mp.weixin.qq.com/s/abc" << true;
        QTest::newRow("upper-case http") << "HTTP://example.com/" << true;
        QTest::newRow("no host") << "http:foo" << false;
        QTest::newRow("file") << "file:///tmp/x" << false;
        QTest::newRow("custom scheme") << "weixin://dl/chat" << false;
        QTest::newRow("empty") << "" << false;
    }

    void urlOpenerRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QList<QUrl> desktop;
        const auto previous = UrlOpener::setHandler([&](const QUrl &u) { desktop << u; return true; });
        // open returns whether the address passed the rule and calls the handler only in that
        // case.
        QCOMPARE(UrlOpener::instance()->open(QUrl(url)), allowed);
        QCOMPARE(desktop.size(), allowed ? 1 : 0);
        UrlOpener::setHandler(previous);
    }
};

VARNETTE_TEST_MAIN(TestReaderWebController)
#include "tst_readerwebcontroller.moc"
