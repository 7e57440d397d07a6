// Opens a store of many articles with large bodies and prints how long opening and listing
// takes, how many bytes the open read, and the peak memory of the opening process: medians of
// several fresh processes, with a warm page cache and with the file dropped from it (cold).
//
//   bench_store_open [count] [body-kb] [folder] [--runs N] [--compare other-bench_store_open]
//
// --compare runs another build's binary on the same file, interleaved with this one, so that
// figures before and after a change come from one run. Dropping the cache needs no privileges
// (posix_fadvise), but only pages nobody else has dirty are dropped.
#include "BenchLibrary.h"
#include "core/ArticleListModel.h"
#include "core/Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Reads rchar, the total number of characters this process has read through read calls, whether or
// not they came from the page cache. Returns -1 when the file or the field is missing.
qint64 readCharsSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Runs in a fresh child process (--open-only), so the peak memory, bytes read and heap growth it
// prints belong to the open alone.
int openOnly(const QString &path)
{
    // Heap bytes in use before the open. The difference at the end is what the store and model
    // still hold.
    const size_t heapBefore = mallinfo2().uordblks;
    const qint64 before = readCharsSoFar();
    QElapsedTimer timer;
    timer.start();
    Store store;
    if (auto r = store.open(path); !r) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(r.error()));
        return 1;
    }
    // Taken before the model is built; listMs below is the time since this point, so open and list
    // are measured separately on one timer.
    const qint64 openMs = timer.elapsed();
    ArticleListModel list(&store);
    const qint64 listMs = timer.elapsed() - openMs;
    const qint64 read = readCharsSoFar() - before;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The text before the first colon or parenthesis of each line is the key report looks up.
    // Renaming a label makes that figure print as -1.
    std::printf("open store (light columns of %lld articles): %lld ms\n", static_cast<long long>(store.articleCount()),
                static_cast<long long>(openMs));
    std::printf("build sorted list model: %lld ms\n", static_cast<long long>(listMs));
    std::printf("bytes read while opening: %.1f MB\n", read / 1048576.0);
    // On Linux ru_maxrss is in kilobytes, hence the division by 1024 for megabytes.
    std::printf("peak memory of the opening process: %.1f MB\n", usage.ru_maxrss / 1024.0);
    std::printf("heap held by the open store and list: %.1f MB\n", double(mallinfo2().uordblks - heapBefore) / 1048576.0);
    return 0;
}

// Covers the database and its -wal and -shm files, skipping those that do not exist. fdatasync
// writes dirty pages first, since only clean pages can be dropped. Offset 0 with length 0 covers
// the whole file.
void dropFromPageCache(const QString &path)
{
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const int fd = ::open(QFile::encodeName(path + suffix).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// The figures of one child, by the labels both old and new builds print.
QMap<QString, double> runChild(const QString &binary, const QString &path, bool cold)
{
    // A cold run drops the files before every child, so no child profits from the pages an earlier
    // one read.
    if (cold)
        dropFromPageCache(path);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(binary, {QStringLiteral("--open-only"), path});
    // Waits with no time limit.
    child.waitForFinished(-1);
    QMap<QString, double> figures;
    // Captures everything before the first ':' or '(' as the key and the first number after ": "
    // as the value. "open store (light columns of 100000 articles): 412 ms" gives key "open store"
    // and 412. "bytes read while opening: 3.2 MB" gives 3.2.
    static const QRegularExpression line(QStringLiteral("^([^:(]+)[^:]*: ([0-9.]+)"));
    for (const QString &text : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            figures.insert(m.captured(1).trimmed(), m.captured(2).toDouble());
    }
    return figures;
}

// An empty list gives 0. With an even count, the two middle values are averaged: {1, 2, 3, 4}
// gives 2.5.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

void report(const QString &label, const QList<QMap<QString, double>> &runs)
{
    auto figure = [&runs](const QString &key) {
        QList<double> values;
        for (const auto &r : runs)
            if (r.contains(key))
                values << r.value(key);
        // -1 marks a figure that no child printed. It also feeds into open+list.
        return values.isEmpty() ? -1.0 : median(values);
    };
    const double open = figure(QStringLiteral("open store"));
    const double list = figure(QStringLiteral("build sorted list model"));
    std::printf("%-28s open %6.0f ms  list %5.0f ms  open+list %6.0f ms  read %6.1f MB  peak %6.1f MB  heap %6.1f MB\n",
                qPrintable(label), open, list, open + list, figure(QStringLiteral("bytes read while opening")),
                figure(QStringLiteral("peak memory of the opening process")),
                figure(QStringLiteral("heap held by the open store and list")));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // Child mode needs exactly this form; with any other argument count, the same flag falls
    // through as a positional argument.
    if (args.size() == 3 && args.at(1) == QLatin1String("--open-only"))
        return openOnly(args.at(2));

    int runs = 5;
    QString other;
    // Removes the recognised options from args, so the positional arguments read below sit at
    // indexes 1 to 3. The index advances only when nothing was removed.
    for (qsizetype i = 1; i + 1 < args.size();) {
        if (args.at(i) == QLatin1String("--runs")) {
            runs = std::max(1, args.at(i + 1).toInt());
            args.remove(i, 2);
        } else if (args.at(i) == QLatin1String("--compare")) {
            other = args.at(i + 1);
            args.remove(i, 2);
        } else {
            ++i;
        }
    }
    const int count = args.size() > 1 ? args.at(1).toInt() : 100000;
    const int bodyKb = args.size() > 2 ? args.at(2).toInt() : 20;
    QTemporaryDir temp;
    // Without a folder argument, the library lives in a temporary directory deleted at exit, so it
    // is built anew on each run.
    const QString folder = args.size() > 3 ? args.at(3) : temp.path();
    const QString path = folder + QStringLiteral("/library.sqlite");
    // An existing file is reused as it is, even if count or body size now differ from those it was
    // built with.
    if (!QFile::exists(path) && createBenchLibrary(path, count, bodyKb) != 0)
        return 1;
    std::printf("database file: %.0f MB\n", QFile(path).size() / 1048576.0);

    std::printf("medians of %d fresh processes each (a fresh process, so that peak memory and bytes read "
                "belong to the open alone)\n", runs);
    std::fflush(stdout);
    // The other build is put first, so in every round it runs just before this one on the same
    // cache state.
    QStringList binaries{app.applicationFilePath()};
    if (!other.isEmpty())
        binaries.prepend(other);
    // Warm runs come first, after one discarded start of each binary to load the file into the
    // cache. The cold runs follow.
    for (const bool cold : {false, true}) {
        QList<QList<QMap<QString, double>>> results(binaries.size());
        if (!cold)
            for (const QString &binary : std::as_const(binaries))
                runChild(binary, path, false); // warms the cache
        for (int i = 0; i < runs; ++i)
            for (qsizetype b = 0; b < binaries.size(); ++b)
                results[b] << runChild(binaries.at(b), path, cold);
        for (qsizetype b = 0; b < binaries.size(); ++b)
            report(QStringLiteral("%1%2").arg(cold ? QStringLiteral("cold") : QStringLiteral("warm"),
                                             binaries.size() > 1 ? (b == 0 ? QStringLiteral(" (compared)")
                                                                            : QStringLiteral(" (this build)"))
                                                                 : QString()),
                   results.at(b));
    }
    return 0;
}
