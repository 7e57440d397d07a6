// Markdown conversion speed over the article corpus, and how it scales with input size.
//
//   bench_markdown [--corpus DIR] [--turndown DIR]
//
// With --turndown, DIR is a folder where `npm install turndown` was run; the same corpus is then
// converted by turndown in node within the same run and the two throughputs are compared.
#include "export/Exporters.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <cstdio>

namespace {

// names and bodies are parallel lists, with one entry per readable file in name order. bytes sums
// the raw file sizes, which is the figure the MB/s rate uses.
struct Corpus
{
    QStringList names;
    QStringList bodies;
    qint64 bytes = 0;
};

Corpus loadCorpus(const QString &folder)
{
    Corpus c;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        // An unreadable file is skipped in both lists, so they stay aligned by index.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = f.readAll();
        c.names << name;
        c.bodies << QString::fromUtf8(data);
        c.bytes += data.size();
    }
    return c;
}

// Every conversion's length is added here, and main returns 1 if it stays 0, so the converted text
// counts as used.
qsizetype sink = 0; // keeps the conversions from being optimised away

// Seconds per conversion of `bodies`, from as many rounds as fit in `budget` seconds (at least 3).
double secondsPerRound(const QStringList &bodies, double budget)
{
    QElapsedTimer timer;
    int rounds = 0;
    double best = 1e300;
    timer.start();
    // Keeps going until at least 3 rounds have run and the budget is spent, then returns the
    // fastest round, not the mean. With a budget of 5 and rounds of 0.8 s, the seventh round ends
    // at 5.6 s and stops the loop; a budget of 0 gives exactly three rounds.
    while (rounds < 3 || timer.elapsed() < budget * 1000) {
        QElapsedTimer one;
        one.start();
        for (const QString &body : bodies)
            sink += Exporters::markdown(QStringLiteral("t"), QStringLiteral("s"), QStringLiteral("u"), body).size();
        best = std::min(best, one.nsecsElapsed() / 1e9);
        ++rounds;
    }
    return best;
}

// Converts every file once untimed, then times rounds the way secondsPerRound does with a 5 s
// budget. It prints the total UTF-8 bytes, the best round in seconds and the installed version as
// one JSON line.
const char turndownScript[] = R"js(
const fs = require('fs'), path = require('path');
const TurndownService = require('turndown');
const dir = process.argv[2];
const files = fs.readdirSync(dir).filter(f => f.endsWith('.html')).sort()
  .map(f => fs.readFileSync(path.join(dir, f), 'utf8'));
const bytes = files.reduce((a, s) => a + Buffer.byteLength(s, 'utf8'), 0);
const td = new TurndownService();
for (const s of files) td.turndown(s);
let best = Infinity, rounds = 0; const start = process.hrtime.bigint();
while (rounds < 3 || Number(process.hrtime.bigint() - start) / 1e9 < 5) {
  const t = process.hrtime.bigint();
  for (const s of files) td.turndown(s);
  best = Math.min(best, Number(process.hrtime.bigint() - t) / 1e9); rounds++;
}
const version = require('turndown/package.json').version;
console.log(JSON.stringify({bytes, seconds: best, version}));
)js";

// MB/s of turndown over the corpus, or a negative number when it could not run.
double turndownThroughput(const QString &installFolder, const QString &corpus, QString *version)
{
    // XXXXXX is replaced by a unique name while the .js suffix is kept, so node runs the file as a
    // script.
    QTemporaryFile script(QDir::tempPath() + QStringLiteral("/turndown-bench-XXXXXX.js"));
    if (!script.open() || script.write(turndownScript) < 0)
        return -1;
    script.close();
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // NODE_PATH points at the install folder's node_modules, so require('turndown') resolves even
    // though the script lives in the temp folder.
    env.insert(QStringLiteral("NODE_PATH"), QDir(installFolder).filePath(QStringLiteral("node_modules")));
    node.setProcessEnvironment(env);
    node.start(QStringLiteral("node"), {script.fileName(), corpus});
    if (!node.waitForFinished(600000) || node.exitCode() != 0) {
        std::fprintf(stderr, "turndown failed: %s\n", node.readAllStandardError().constData());
        return -1;
    }
    const QJsonObject result = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    *version = result.value(QStringLiteral("version")).toString();
    // Bytes divided by the best round's seconds, then by 1e6, gives MB/s in the same unit as the
    // local figure.
    return result.value(QStringLiteral("bytes")).toDouble() / result.value(QStringLiteral("seconds")).toDouble() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString corpusFolder = QStringLiteral(VARNETTE_BENCH_CORPUS "/article-bodies");
    QString turndownFolder;
    const QStringList args = app.arguments();
    // Flags are read as flag-value pairs. A flag in last place with no value is ignored, and
    // unknown arguments are skipped.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--corpus"))
            corpusFolder = args.at(++i);
        else if (args.at(i) == QLatin1String("--turndown"))
            turndownFolder = args.at(++i);
    }

    const Corpus corpus = loadCorpus(corpusFolder);
    if (corpus.bodies.isEmpty()) {
        std::fprintf(stderr, "no .html files in %s\n", qPrintable(corpusFolder));
        return 1;
    }
    secondsPerRound(corpus.bodies, 0); // compiles the patterns, warms the caches

    const double corpusSeconds = secondsPerRound(corpus.bodies, 5);
    const double mbps = corpus.bytes / corpusSeconds / 1e6;
    std::printf("corpus: %lld files, %.2f MB, %.1f ms per pass, %.1f MB/s\n", static_cast<long long>(corpus.bodies.size()),
                corpus.bytes / 1e6, corpusSeconds * 1000, mbps);

    qsizetype largest = 0;
    // Finds the longest body by character count, keeping the earlier one on ties.
    for (qsizetype i = 1; i < corpus.bodies.size(); ++i) {
        if (corpus.bodies.at(i).size() > corpus.bodies.at(largest).size())
            largest = i;
    }
    const QString one = corpus.bodies.at(largest);
    // Four copies of the largest body test scaling: linear cost gives a ratio near 4, and the
    // printed limit of 4.5 leaves some margin.
    const QString four = one + one + one + one;
    const double t1 = secondsPerRound({one}, 3);
    const double t4 = secondsPerRound({four}, 3);
    std::printf("largest: %s, %.1f KB: 1x %.2f ms, 4x %.2f ms, ratio %.2f (limit 4.5)\n", qPrintable(corpus.names.at(largest)),
                one.toUtf8().size() / 1e3, t1 * 1000, t4 * 1000, t4 / t1);

    // Hostile shapes: unclosed opening tags before one end tag, at 40 000 and 160 000 characters.
    const struct
    {
        const char *name;
        QString opening;
        QString closing;
    } shapes[] = {
        {"unclosed <b ", QStringLiteral("<b "), QStringLiteral("</b>")},
        {"unclosed <b> before </strong>", QStringLiteral("<b>"), QStringLiteral("</strong><strong>")},
        {"unclosed <a href", QStringLiteral("<a href=\"x\" "), QStringLiteral("</a>")},
        {"unclosed <h2 ", QStringLiteral("<h2 "), QStringLiteral("</h2>")},
        {"unclosed <img src", QStringLiteral("<img src=\"x\" "), QStringLiteral(">")},
    };
    for (const auto &shape : shapes) {
        // The repeat count is the target size divided by the opening's length. For "<b " (3
        // characters) that is 13 333 copies, 39 999 characters before the closing tag, and 53 333
        // copies in the large case.
        const QString small = shape.opening.repeated(40000 / shape.opening.size()) + shape.closing;
        const QString large = shape.opening.repeated(160000 / shape.opening.size()) + shape.closing;
        const double s1 = secondsPerRound({small}, 1);
        const double s4 = secondsPerRound({large}, 1);
        std::printf("%s: 40k %.2f ms, 160k %.2f ms, ratio %.2f (limit 4.5)\n", shape.name, s1 * 1000, s4 * 1000,
                    s4 / s1);
    }

    if (!turndownFolder.isEmpty()) {
        QString version;
        // The comparison is printed only when node ran and gave a positive throughput; mbps / td
        // says how many times faster the local conversion is.
        const double td = turndownThroughput(turndownFolder, corpusFolder, &version);
        if (td > 0)
            std::printf("turndown %s: %.2f MB/s; this conversion is %.1fx as fast (target 10x)\n", qPrintable(version), td,
                        mbps / td);
    }
    return sink > 0 ? 0 : 1;
}
