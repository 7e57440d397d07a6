// Opens each corpus body in a warm reader view and prints the time from handing over the page
// text until the page has loaded and its highlight list is drawn (median, 95th percentile, worst),
// then the time of one __hlApply with 500 highlights on the largest body.
//
//   bench_reader_open [corpus-folder]
//
// Needs the web engine: run it in the test session (offscreen platform).
#include "../tests/support/LoopbackOnly.h"
#include "VarnetteApp.h"
#include "core/StoredArticle.h"
#include "core/web/PageScheme.h"
#include "reader/HighlightSnapshot.h"
#include "reader/ReaderPage.h"
#include "reader/ReaderProfile.h"
#include "reader/ReaderWebController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <algorithm>
#include <cstdio>

namespace {

// Interpolates linearly between the two nearest ranks of an already sorted list, with p from 0 to
// 1; an empty list gives 0. With five values and p = 0.95, rank is 3.8, so the result is sorted[3]
// + 0.8 × (sorted[4] − sorted[3]).
double percentile(std::vector<double> sorted, double p)
{
    if (sorted.empty())
        return 0;
    const double rank = p * double(sorted.size() - 1);
    const auto low = size_t(rank);
    // Clamped so that p = 1, or a single value, never reads past the end: with one value, rank,
    // low and high are all 0.
    const size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (rank - double(low));
}

// Every body gets the same id, link and metadata, so rendered pages differ only in title and body
// and the timings compare the bodies alone.
QString pageFor(const QString &name, const QString &body)
{
    StoredArticle a(1, QStringLiteral("https://mp.weixin.qq.com/s/bench"));
    a.setTitle(name);
    a.setAccount(QStringLiteral("基准公众号"));
    a.setCreatedAt(QStringLiteral("2024-01-01 08:00"));
    a.setCategory(QStringLiteral("技术"));
    a.setHtmlContent(body);
    return readerPageHTML(a, 17);
}

// Twenty short highlights on the first text nodes: what a well-read article carries.
QString someHighlights()
{
    QList<HighlightSnapshot> list;
    // The index is zero-padded to a 12-digit field, so each id is a distinct string of the same
    // shape: k = 3 ends in 000000000003.
    for (int k = 0; k < 20; ++k)
        list << HighlightSnapshot{QStringLiteral("00000000-0000-4000-8000-%1").arg(k, 12, 10, QLatin1Char('0')),
                                  k, 0, k, 1, QStringLiteral("x"), QString(), QStringLiteral("yellow")};
    return HighlightSnapshot::listJson(list);
}

// Waits for the controller's next completed call with this label; false on time-out.
bool waitFor(QSignalSpy &spy, const QString &label, int timeoutMs = 20000)
{
    // Scans every recorded emission, not only the latest, because calls with other labels may
    // complete first and sit ahead of the one awaited.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        for (qsizetype i = 0; i < spy.size(); ++i) {
            if (spy.at(i).at(0).toString() == label) {
                // Drops all recorded emissions, including any after the match, so the next wait
                // starts from an empty record and cannot match an old call.
                spy.clear();
                return true;
            }
        }
        // Runs the event loop for up to 50 ms so the page can progress and new emissions can be
        // recorded between scans.
        spy.wait(50);
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt WebEngine requires the URL scheme to be registered and the engine to be initialised
    // before the QGuiApplication exists, so these two calls must stay first.
    PageScheme::registerScheme();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    // Standard paths now resolve to test locations, so the benchmark does not touch the user's own
    // settings or data.
    QStandardPaths::setTestModeEnabled(true);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    VarnetteApp varnette(nullptr); // the Theme reads its appearance

    const QString folder = app.arguments().size() > 1 ? app.arguments().at(1)
                                                      : QStringLiteral(VARNETTE_BENCH_CORPUS "/article-bodies");
    QDir dir(folder);
    // Sorting by name makes every run open the bodies in the same order.
    const QStringList names = dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        std::fprintf(stderr, "no corpus bodies in %s\n", qPrintable(folder));
        return 1;
    }
    // The bodies name outside hosts (images): nothing leaves the machine.
    ReaderProfile::instance()->profile()->setUrlRequestInterceptor(new LoopbackOnly(&app));

    // The window is built from inline QML. The alias exposes the ArticleWebView, so the C++ side
    // can set its properties and find its controller.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Varnette\n"
                      "Window { width: 820; height: 900; visible: true\n"
                      "  property alias view: view\n"
                      "  ArticleWebView { id: view; anchors.fill: parent }\n}\n",
                      QUrl(QStringLiteral("qrc:/bench/ReaderBench.qml")));
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QObject *view = window->property("view").value<QObject *>();
    // The controller is looked up among the view's children. Its scriptCompleted signal carries
    // the call's label as argument 0 and the script's result as argument 1, which is how every
    // wait below reads it.
    auto *controller = view->findChild<ReaderWebController *>();
    QSignalSpy done(controller, &ReaderWebController::scriptCompleted);
    // The label of the call the view completes once a loaded page has replayed its highlight list;
    // its arrival marks the page as ready.
    const QString replay = QStringLiteral("载入后重放划线");

    // Warm-up: the engine's first page pays for starting the renderer.
    const QString highlights = someHighlights();
    // Set before pageHtml, so the list is already in place when the page finishes loading and the
    // replay call is made.
    view->setProperty("applyJson", highlights);
    view->setProperty("pageHtml", pageFor(QStringLiteral("warm"), QStringLiteral("<p>warm</p>")));
    // The warm-up gets 60 s instead of the default 20 s because this first page also starts the
    // renderer.
    if (!waitFor(done, replay, 60000)) {
        std::fprintf(stderr, "warm-up page did not load\n");
        return 1;
    }

    std::vector<double> times;
    QString largestName, largestBody;
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString body = QString::fromUtf8(f.readAll());
        // The largest body, by character count, is kept for the 500-highlight test. A body that
        // failed to open never counts.
        if (body.size() > largestBody.size()) {
            largestBody = body;
            largestName = name;
        }
        const QString html = pageFor(name, body);
        // Cleared just before timing, so a leftover completion from the previous page cannot end
        // this measurement early.
        done.clear();
        QElapsedTimer t;
        t.start();
        view->setProperty("pageHtml", html);
        // A page that does not finish within the default 20 s is left out, so times can hold fewer
        // entries than there are bodies.
        if (!waitFor(done, replay)) {
            std::fprintf(stderr, "%s: no finished load\n", qPrintable(name));
            continue;
        }
        // nsecsElapsed divided by 1e6 gives milliseconds with a fraction, finer than elapsed()
        // would give.
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // Sorting is needed both for percentile and for back() to be the maximum.
    std::sort(times.begin(), times.end());
    std::printf("reader_open: %zu pages, page ready (load + highlight list): median %.1f ms, p95 %.1f ms, max %.1f ms\n",
                times.size(), percentile(times, 0.5), percentile(times, 0.95), times.empty() ? 0.0 : times.back());

    // 500 highlights spread over the largest body's text nodes, timed inside the page.
    view->setProperty("applyJson", QStringLiteral("[]"));
    view->setProperty("pageHtml", pageFor(largestName, largestBody));
    // Loading with "[]" never triggers the replay call, so a fixed wait stands in for the ready
    // signal.
    QTest::qWait(3000); // a page that loads with "[]" gets no list call to wait for
    const QString label = QStringLiteral("bench");
    // The script indexes the body's text nodes, then builds 500 highlights from the last to the
    // first. Highlight i starts at offset 0 of node floor(i × nodes / 500); with 1000 nodes, i =
    // 499 lands on node 998. Each spans at most 8 characters, and the colours cycle in threes. The
    // timing is taken inside the page, so the round trip to C++ is not counted. The result is the
    // JSON array [milliseconds, drawn count].
    const QString code = QStringLiteral(
        "(() => { const w = document.createTreeWalker(document.getElementById('js_content'), NodeFilter.SHOW_TEXT);"
        " const lens = []; let n; while ((n = w.nextNode())) lens.push(n.length);"
        " const list = [];"
        " for (let i = 499; i >= 0; i--) { const k = Math.floor(i * lens.length / 500);"
        "   list.push({id: 'B' + i, s: k, so: 0, e: k, eo: Math.min(lens[k], 8), text: '', note: '',"
        "              color: ['yellow', 'green', 'blue'][i % 3]}); }"
        " const t = performance.now(); const drawn = __hlApply(list);"
        " return JSON.stringify([performance.now() - t, drawn]); })()");
    std::vector<double> applies;
    int drawn = 0;
    // Seven rounds give an odd count, so the median is the fourth sorted value.
    for (int round = 0; round < 7; ++round) {
        done.clear();
        emit controller->scriptRequested(code, label);
        // done.wait returns on the first emission after the clear. The label check fails the run
        // if that emission belongs to another call.
        if (!done.wait(20000) || done.at(0).at(0).toString() != label) {
            std::fprintf(stderr, "500-highlight apply did not answer\n");
            return 1;
        }
        const QJsonArray r = QJsonDocument::fromJson(done.at(0).at(1).toString().toUtf8()).array();
        applies.push_back(r.at(0).toDouble());
        // Only the last round's drawn count is reported.
        drawn = r.at(1).toInt();
    }
    std::sort(applies.begin(), applies.end());
    std::printf("reader_open: __hlApply of 500 highlights on %s (%lld characters, %d drawn): median %.1f ms, max %.1f ms\n",
                qPrintable(largestName), static_cast<long long>(largestBody.size()), drawn, percentile(applies, 0.5),
                applies.back());

    // With VARNETTE_SHOTS set: the largest corpus body with its marks, light and dark.
    const QString shots = qEnvironmentVariable("VARNETTE_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        auto *quickWindow = qobject_cast<QQuickWindow *>(window.get());
        done.clear();
        // The script scrolls the mark a third of the way through the list into view, and returns
        // the mark count and scroll offset for the log.
        emit controller->scriptRequested(QStringLiteral("(() => { const m = document.querySelectorAll('#js_content mark');"
                                                        " m[Math.floor(m.length / 3)].scrollIntoView({block: 'center'});"
                                                        " return m.length + ' ' + scrollY; })()"),
                                         label);
        // The result is not checked. If nothing arrived, value(0).value(1) yields an empty string
        // and the shots are still taken.
        done.wait(5000);
        std::printf("shots: %s\n", qPrintable(done.value(0).value(1).toString()));
        QTest::qWait(500);
        quickWindow->grabWindow().save(QDir(shots).filePath(QStringLiteral("bench-corpus-marks-light.png")));
        // The switch applies to the live page; the 500 ms wait lets it repaint before the dark
        // grab.
        varnette.setAppearance(QStringLiteral("dark"));
        QTest::qWait(500);
        quickWindow->grabWindow().save(QDir(shots).filePath(QStringLiteral("bench-corpus-marks-dark.png")));
    }
    return 0;
}
