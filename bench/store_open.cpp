// Opens a store of many articles with large bodies and prints how long opening and listing
// takes, how many bytes the open read, and the peak memory of the opening process.
//
//   bench_store_open [count] [body-kb] [folder]
#include "core/ArticleListModel.h"
#include "core/Store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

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

int create(const QString &path, int count, int bodyKb)
{
    Store store;
    if (auto r = store.open(path); !r) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(r.error()));
        return 1;
    }
    const QString body = QStringLiteral("<p>正文") + QString(bodyKb * 1024 - 9, u'x');
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= count; ++i) {
        auto *a = new StoredArticle(-i, QStringLiteral("https://mp.weixin.qq.com/s/article-%1").arg(i));
        a->setTitle(QStringLiteral("第 %1 篇文章的标题").arg(i));
        a->setDigest(QStringLiteral("这是一段摘要，用来模拟列表里显示的文字。%1").arg(i));
        a->setAccount(QStringLiteral("公众号 %1").arg(i % 97));
        a->setStatus(QStringLiteral("ok"));
        a->setCreatedAt(QStringLiteral("2024-%1-%2 10:%3").arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                            .arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')));
        a->setHtmlContent(body);
        a->setTextContent(body);
        store.insert(a);
        if (i % 2000 == 0 || i == count) {
            if (auto r = store.save(); !r) {
                std::fprintf(stderr, "save failed: %s\n", qPrintable(r.error()));
                return 1;
            }
        }
    }
    std::printf("created %d articles with %d KB bodies (x2) in %.1f s\n", count, bodyKb, timer.elapsed() / 1000.0);
    return 0;
}

int openOnly(const QString &path)
{
    const qint64 before = readCharsSoFar();
    QElapsedTimer timer;
    timer.start();
    Store store;
    if (auto r = store.open(path); !r) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(r.error()));
        return 1;
    }
    const qint64 openMs = timer.elapsed();
    ArticleListModel list(&store);
    const qint64 listMs = timer.elapsed() - openMs;
    const qint64 read = readCharsSoFar() - before;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("open store (light columns of %lld articles): %lld ms\n", static_cast<long long>(store.articleCount()),
                static_cast<long long>(openMs));
    std::printf("build sorted list model: %lld ms\n", static_cast<long long>(listMs));
    std::printf("bytes read while opening: %.1f MB\n", read / 1048576.0);
    std::printf("peak memory of the opening process: %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--open-only"))
        return openOnly(args.at(2));

    const int count = args.size() > 1 ? args.at(1).toInt() : 100000;
    const int bodyKb = args.size() > 2 ? args.at(2).toInt() : 20;
    QTemporaryDir temp;
    const QString folder = args.size() > 3 ? args.at(3) : temp.path();
    const QString path = folder + QStringLiteral("/library.sqlite");
    if (!QFile::exists(path) && create(path, count, bodyKb) != 0)
        return 1;
    std::printf("database file: %.0f MB\n", QFile(path).size() / 1048576.0);

    std::fflush(stdout);
    // A fresh process, so that peak memory and bytes read belong to the open alone.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(app.applicationFilePath(), {QStringLiteral("--open-only"), path});
    child.waitForFinished(-1);
    return child.exitCode();
}
