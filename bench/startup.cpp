// Starts the app and prints the time from launch to its first rendered frame and the memory of the
// idle app a few seconds later: medians of fresh starts with an empty library and with a large one.
//
//   bench_startup [--runs N] [--count N] [--idle-seconds S] [--folder DIR] [--app BINARY]
//                 [--compare OTHER-BINARY]
//
// The first frame is the render loop's first "Frame rendered" log line. The libraries live in
// DIR (default /tmp/varnette-bench-startup; the large one is built there on the first run) and
// each start gets them as its XDG data folder. --compare starts another build's executable
// interleaved with this one, so that figures before and after a change come from one run.
// Run it in a desktop session or in the test session (offscreen platform).
#include "BenchLibrary.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

struct Start
{
    double firstFrameMs = -1;
    double appMb = -1;  // the app process
    double treeMb = -1; // with its helper processes
};

double rssMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

QList<qint64> descendants(qint64 pid)
{
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 child = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The parent is the second field after the parenthesised command name.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields.at(1).toLongLong(), child);
    }
    QList<qint64> out;
    QList<qint64> queue{pid};
    while (!queue.isEmpty()) {
        for (qint64 c : children.values(queue.takeFirst())) {
            out << c;
            queue << c;
        }
    }
    return out;
}

Start startOnce(const QString &binary, const QString &dataHome, int idleSeconds)
{
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.scenegraph.time.renderloop=true"));
    app.setProcessEnvironment(env);
    app.setReadChannel(QProcess::StandardError);
    Start start;
    QElapsedTimer timer;
    timer.start();
    app.start(binary, {});
    QByteArray log;
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && app.state() != QProcess::NotRunning) {
        app.waitForReadyRead(50);
        log += app.readAllStandardError();
        if (log.contains("Frame rendered")) {
            start.firstFrameMs = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (start.firstFrameMs < 0) {
        std::fprintf(stderr, "%s: no frame (%s)\n", qPrintable(binary), log.right(400).constData());
    } else {
        const QDeadlineTimer idle(idleSeconds * 1000);
        while (!idle.hasExpired() && app.state() != QProcess::NotRunning) {
            app.waitForReadyRead(int(std::max<qint64>(1, idle.remainingTime())));
            app.readAllStandardError();
            app.readAllStandardOutput();
        }
        start.appMb = rssMb(app.processId());
        start.treeMb = start.appMb;
        for (qint64 child : descendants(app.processId()))
            start.treeMb += rssMb(child);
    }
    app.kill();
    app.waitForFinished(10000);
    return start;
}

double median(QList<double> values)
{
    values.removeIf([](double v) { return v < 0; });
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    int runs = 5;
    int count = 100000;
    int idleSeconds = 5;
    QString folder = QStringLiteral("/tmp/varnette-bench-startup");
    QString binary = QStringLiteral(VARNETTE_APP_PATH);
    QString other;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString &key = args.at(i);
        const QString &value = args.at(i + 1);
        if (key == QLatin1String("--runs"))
            runs = std::max(1, value.toInt());
        else if (key == QLatin1String("--count"))
            count = value.toInt();
        else if (key == QLatin1String("--idle-seconds"))
            idleSeconds = value.toInt();
        else if (key == QLatin1String("--folder"))
            folder = value;
        else if (key == QLatin1String("--app"))
            binary = value;
        else if (key == QLatin1String("--compare"))
            other = value;
    }

    // The app's data folder under XDG_DATA_HOME is organisation/application.
    const QString emptyHome = folder + QStringLiteral("/empty");
    const QString libraryHome = folder + QStringLiteral("/library-%1").arg(count);
    const QString libraryFile = libraryHome + QStringLiteral("/tolk/varnette/library.sqlite");
    QDir().mkpath(emptyHome + QStringLiteral("/tolk/varnette"));
    QDir().mkpath(libraryHome + QStringLiteral("/tolk/varnette"));
    // Each start opens and re-creates the empty library: start from nothing every time.
    auto clearEmpty = [&] {
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(emptyHome + QStringLiteral("/tolk/varnette/library.sqlite") + suffix);
    };
    if (!QFile::exists(libraryFile) && createBenchLibrary(libraryFile, count, 20) != 0)
        return 1;

    QStringList binaries{binary};
    if (!other.isEmpty())
        binaries.prepend(other);
    std::printf("medians of %d starts each; idle memory %d s after the first frame\n", runs, idleSeconds);
    std::fflush(stdout);
    for (const auto &[label, home] : {std::pair{QStringLiteral("empty library"), emptyHome},
                                      std::pair{QStringLiteral("%1 articles").arg(count), libraryHome}}) {
        QList<QList<Start>> results(binaries.size());
        for (const QString &b : std::as_const(binaries)) { // warms the page cache
            clearEmpty();
            startOnce(b, home, 0);
        }
        for (int i = 0; i < runs; ++i) {
            for (qsizetype b = 0; b < binaries.size(); ++b) {
                clearEmpty();
                results[b] << startOnce(binaries.at(b), home, idleSeconds);
            }
        }
        for (qsizetype b = 0; b < binaries.size(); ++b) {
            QList<double> frame, appMb, treeMb;
            for (const Start &s : std::as_const(results.at(b))) {
                frame << s.firstFrameMs;
                appMb << s.appMb;
                treeMb << s.treeMb;
            }
            std::printf("%-18s %-14s first frame %6.0f ms  idle memory %6.1f MB (with helper processes %6.1f MB)\n",
                        qPrintable(label),
                        binaries.size() > 1 ? (b == 0 ? "(compared)" : "(this build)") : "", median(frame),
                        median(appMb), median(treeMb));
        }
        std::fflush(stdout);
    }
    clearEmpty();
    return 0;
}
