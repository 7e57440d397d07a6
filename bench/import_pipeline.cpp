// Imports the article bodies of the benchmark corpus, each wrapped in an article page and served
// from a local server, one after another through the one intake path into a file store, and
// prints the time per article (median, 95th percentile, the median less the fixed pause after
// each load) and the total. Beside it, in the same run: Readability + jsdom (Node) on the same
// pages, and with --compare the figures of another build's binary.
//
//   bench_import_pipeline [corpus-folder] [--compare other-bench_import_pipeline]
//
// Readability + jsdom come from npm (`npm install @mozilla/readability jsdom`) in
// $VARNETTE_BENCH_NODE_MODULES, bench/node_modules or /tmp/varnette-bench-node/node_modules.
// Needs the web engine: run it in the test session (offscreen platform).
#include "../tests/support/LoopbackOnly.h"
#include "app/AppModel.h"
#include "core/ArticleParser.h"
#include "core/Store.h"
#include "core/StoredArticle.h"
#include "core/web/OffscreenProfile.h"
#include "core/web/PageScheme.h"
#include "platform/Timings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHttpServer>
#include <QLoggingCategory>
#include <QHttpServerResponse>
#include <QTemporaryDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineProfile>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <algorithm>
#include <cstdio>

namespace {

// Builds the page served for one corpus file: the file's base name goes in unescaped as the
// description, the title and the heading, and the body goes inside the content block. Around them
// sit a cover image on port 1 of the loopback address and a script from an outside host, so the
// importer meets the kinds of parts a real article page has.
QByteArray articlePage(const QString &name, const QByteArray &body)
{
    const QByteArray title = name.toUtf8();
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<meta property=\"og:description\" content=\""
        + title
        + " 的摘要\">"
          "<meta property=\"og:image\" content=\"http://127.0.0.1:1/cover.jpg\">"
          "<title>"
        + title
        + "</title>"
          "<script>window.__state = {\"id\": \"js_content\"};</script></head><body>"
          "<div id=\"img-content\"><h1 class=\"rich_media_title\" id=\"activity-name\">"
        + title
        + "</h1>"
          "<div id=\"meta_content\"><a id=\"js_name\">基准公众号</a><em id=\"publish_time\">2024-01-01</em></div>"
          "<div class=\"rich_media_content\" id=\"js_content\">"
        + body
        + "</div></div>"
          "<script src=\"https://res.example.invalid/app.js\"></script></body></html>";
}

// Times `new JSDOM(html, {url})` plus `new Readability(document).parse()` per page, one after
// another in one Node process, and prints the median.
const char readabilityScript[] = R"js(
const path = require('path');
const fs = require('fs');
const [modules, folder] = process.argv.slice(2);
const { JSDOM } = require(path.join(modules, 'jsdom'));
const { Readability } = require(path.join(modules, '@mozilla/readability'));
const times = [];
let parsed = 0;
for (const name of fs.readdirSync(folder).sort()) {
  const html = fs.readFileSync(path.join(folder, name), 'utf8');
  const start = process.hrtime.bigint();
  const dom = new JSDOM(html, { url: 'https://mp.weixin.qq.com/s/' + name });
  const article = new Readability(dom.window.document).parse();
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
  if (article && article.content) parsed++;
  dom.window.close();
}
times.sort((a, b) => a - b);
const mid = times.length >> 1;
const median = times.length % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
console.log(`readability median ${median.toFixed(1)} ms parsed ${parsed} of ${times.length}`);
)js";

// Candidates are tried in order: the environment variable first when it is set, then the folder
// under the source tree, then the one under /tmp. The first that holds both a jsdom and a
// @mozilla/readability folder wins, and an empty string means none does.
QString nodeModules()
{
    QStringList candidates;
    if (qEnvironmentVariableIsSet("VARNETTE_BENCH_NODE_MODULES"))
        candidates << qEnvironmentVariable("VARNETTE_BENCH_NODE_MODULES");
    candidates << QStringLiteral(VARNETTE_BENCH_SOURCE "/node_modules")
               << QStringLiteral("/tmp/varnette-bench-node/node_modules");
    for (const QString &c : std::as_const(candidates))
        if (QFile::exists(c + QStringLiteral("/jsdom")) && QFile::exists(c + QStringLiteral("/@mozilla/readability")))
            return c;
    return {};
}

// The median of Readability + jsdom on the pages, or a negative value (with the reason printed).
double readabilityMedian(const QHash<QString, QByteArray> &pages)
{
    const QString modules = nodeModules();
    if (modules.isEmpty()) {
        std::printf("Readability + jsdom: missing (npm install @mozilla/readability jsdom into bench/node_modules, "
                    "/tmp/varnette-bench-node or $VARNETTE_BENCH_NODE_MODULES)\n");
        return -1;
    }
    // Each page is written as pages/<name>.html into a temporary folder that is removed on return.
    // The script reads that folder back in sorted order, so it parses the same pages this binary
    // serves.
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("pages")));
    for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
        QFile page(dir.filePath(QStringLiteral("pages/") + it.key() + QStringLiteral(".html")));
        if (!page.open(QIODevice::WriteOnly) || page.write(it.value()) != it.value().size())
            return -1;
    }
    QFile script(dir.filePath(QStringLiteral("readability.js")));
    if (!script.open(QIODevice::WriteOnly) || script.write(readabilityScript) < 0)
        return -1;
    script.close();
    QProcess node;
    // The script gets the modules folder and the page folder as its two arguments, and node is
    // looked up on the PATH. A run longer than 600 000 ms (ten minutes) or a non-zero exit counts
    // as failed, and the first 400 bytes of its error output are printed.
    node.start(QStringLiteral("node"), {script.fileName(), modules, dir.filePath(QStringLiteral("pages"))});
    if (!node.waitForFinished(600000) || node.exitCode() != 0) {
        std::printf("Readability + jsdom: node failed: %s\n", node.readAllStandardError().left(400).constData());
        return -1;
    }
    const QString out = QString::fromUtf8(node.readAllStandardOutput()).trimmed();
    std::printf("Readability + jsdom: %s\n", qPrintable(out));
    // Only the number after "median" is taken from the script's one line; output without it gives
    // -1, like the other failures.
    static const QRegularExpression median(QStringLiteral("median ([0-9.]+) ms"));
    const QRegularExpressionMatch m = median.match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// The median per article that another build of this benchmark prints.
double otherMedian(const QString &binary, const QString &corpus)
{
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Only the corpus is passed, never --compare, so the other binary does one plain run and does
    // not start a third one. Its error output goes straight to this terminal, while its standard
    // output is kept for parsing.
    other.start(binary, {corpus});
    // -1 waits with no time limit for the other build to finish its whole run.
    other.waitForFinished(-1);
    const QString out = QString::fromUtf8(other.readAllStandardOutput());
    // The pattern matches the "per article" line this file prints itself, so the other binary must
    // print the same wording; if it does not, the result is -1.
    static const QRegularExpression median(QStringLiteral("per article: median ([0-9.]+) ms"));
    const QRegularExpressionMatch m = median.match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// Interpolates linearly between the two nearest ranks of an already sorted list. For five values
// and p = 0.95, rank = 3.8, so the result is sorted[3] plus 0.8 of the step to sorted[4]. One
// value gives that value, and an empty list gives 0.
double percentile(std::vector<double> sorted, double p)
{
    if (sorted.empty())
        return 0;
    const double rank = p * double(sorted.size() - 1);
    const auto low = size_t(rank);
    const size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (rank - double(low));
}

QCoro::Task<int> run(QString corpus, QString compare)
{
    // Names are sorted, so the import, the extraction and the printed failures follow the same
    // order. A folder without .html files ends the run with status 1.
    const QStringList names = QDir(corpus).entryList({ QStringLiteral("*.html") }, QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        std::fprintf(stderr, "no article bodies in %s\n", qPrintable(corpus));
        co_return 1;
    }
    QHash<QString, QByteArray> pages;
    qint64 bodyBytes = 0;
    for (const QString &name : names) {
        QFile file(corpus + u'/' + name);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
            co_return 1;
        }
        const QByteArray body = file.readAll();
        bodyBytes += body.size();
        // Pages are keyed by the base name without its extension. That is also the last segment of
        // each served link, so the route looks them up directly.
        pages.insert(QFileInfo(name).completeBaseName(), articlePage(QFileInfo(name).completeBaseName(), body));
    }

    QHttpServer server;
    // An unknown name gets an empty body, because QHash::value returns a default-constructed
    // value. The handler captures pages by reference, so the hash must outlive the server.
    server.route(QStringLiteral("/s/<arg>"), [&pages](const QString &name) {
        return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), pages.value(name));
    });
    // Port 0 lets the system pick a free port, and listen returns 0 when it cannot bind.
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    if (port == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        co_return 1;
    }

    // The Node run and the compared build finish before the timed loop, so they do not compete
    // with it for the machine. The flush makes their lines appear before the long import starts.
    const double readability = readabilityMedian(pages);
    double before = -1;
    if (!compare.isEmpty()) {
        before = otherMedian(compare, corpus);
        std::printf("compared build: per article median %.1f ms\n", before);
    }
    std::fflush(stdout);

    QTemporaryDir folder;
    Store store;
    if (const auto opened = store.open(folder.filePath(QStringLiteral("library.sqlite"))); !opened) {
        std::fprintf(stderr, "cannot open the store: %s\n", qPrintable(opened.error()));
        co_return 1;
    }

    std::vector<double> times;
    QElapsedTimer total;
    total.start();
    int imported = 0;
    // Each link is imported and awaited before the next one starts, so each time covers the whole
    // path for one article. Failed imports are timed too; only the imported count tells them
    // apart.
    for (const QString &name : names) {
        const QString link
            = QStringLiteral("http://127.0.0.1:%1/s/%2").arg(port).arg(QFileInfo(name).completeBaseName());
        QElapsedTimer one;
        one.start();
        if (co_await AppModel::importLink(link, &store))
            ++imported;
        times.push_back(double(one.nsecsElapsed()) / 1e6);
    }
    const double totalMs = double(total.nsecsElapsed()) / 1e6;

    // Success is judged again from the store. An article counts only if it is found under the same
    // link with status "ok"; every other one is listed with its error message, or as missing.
    int ok = 0;
    QStringList failed;
    for (const QString &name : names) {
        const StoredArticle *a = AppModel::findArticle(
            QStringLiteral("http://127.0.0.1:%1/s/%2").arg(port).arg(QFileInfo(name).completeBaseName()), &store);
        if (a && a->status() == QLatin1String("ok"))
            ++ok;
        else
            failed << name + QStringLiteral(" (") + (a ? a->errorMessage() : QStringLiteral("missing")) + u')';
    }

    // The extraction alone on the same pages, to tell it from the fetch and the save.
    std::vector<double> extraction;
    // Parses the same pages directly, with no fetch or save, awaited one at a time. The results
    // are discarded and only the times are kept.
    for (const QString &name : names) {
        QElapsedTimer one;
        one.start();
        (void)co_await ArticleParser::parse(QString::fromUtf8(pages.value(QFileInfo(name).completeBaseName())));
        extraction.push_back(double(one.nsecsElapsed()) / 1e6);
    }
    std::sort(extraction.begin(), extraction.end());

    // percentile needs sorted input. After sorting, times.back() is the slowest article, and times
    // is not empty here because names was not.
    std::sort(times.begin(), times.end());
    std::printf("articles: %lld (%.1f MB of bodies), imported %d, status ok %d\n", static_cast<long long>(names.size()),
        double(bodyBytes) / 1048576.0, imported, ok);
    std::printf("per article: median %.1f ms, 95th percentile %.1f ms, slowest %.1f ms\n", percentile(times, 0.5),
        percentile(times, 0.95), times.back());
    std::printf("total: %.2f s\n", totalMs / 1000.0);
    // The fixed pause after each load comes from the current timings and is subtracted from the
    // median, leaving the pipeline's own work. The compared build's figure has the same pause
    // removed.
    const double pause = double(Timings::current().extractionDelay.count());
    const double ours = percentile(times, 0.5) - pause;
    std::printf("median less the fixed %.0f ms pause: %.1f ms", pause, ours);
    if (before >= 0)
        std::printf(" (compared build: %.1f ms)", before - pause);
    // The ratio is printed only when the Node run produced a positive median; its failures return
    // -1.
    if (readability > 0)
        std::printf("; Readability + jsdom %.1f ms; ratio %.2f", readability, ours / readability);
    std::printf("\n");
    std::printf("extraction alone, median less the pause: %.1f ms\n", percentile(extraction, 0.5) - pause);
    for (const QString &f : std::as_const(failed))
        std::printf("not ok: %s\n", qPrintable(f));
    // Exit status is 0 when every article ended with status ok and 2 when any did not; the setup
    // failures above return 1.
    co_return ok == int(names.size()) ? 0 : 2;
}

} // namespace

int main(int argc, char *argv[])
{
    // QtWebEngineQuick::initialize has to run before the QGuiApplication is constructed, so both
    // it and the scheme registration come first.
    PageScheme::registerScheme();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    // Turns off the info messages of that logging category, so they do not mix with the printed
    // figures.
    QLoggingCategory::setFilterRules(QStringLiteral("com.tolk.varnette.hl.info=false"));
    QStringList args = app.arguments();
    QString compare;
    // at > 0 skips the program name. The flag and its value are removed together, so a corpus
    // folder, when given, is always args[1].
    if (const qsizetype at = args.indexOf(QStringLiteral("--compare")); at > 0 && at + 1 < args.size()) {
        compare = args.at(at + 1);
        args.remove(at, 2);
    }
    const QString corpus = args.size() > 1 ? args.at(1) : QStringLiteral(VARNETTE_BENCH_CORPUS "/article-bodies");
    // The bodies name images and frames on outside hosts; keep the run on this machine.
    LoopbackOnly loopbackOnly;
    OffscreenProfile::shared()->setUrlRequestInterceptor(&loopbackOnly);

    int status = 1;
    // The coroutine starts from a zero-delay timer, so it runs inside app.exec(). Its result
    // becomes the exit status and quits the loop; status stays 1 if the loop ends any other way.
    QTimer::singleShot(0, &app, [&] {
        QCoro::connect(run(corpus, compare), &app, [&](int result) {
            status = result;
            app.quit();
        });
    });
    app.exec();
    return status;
}
