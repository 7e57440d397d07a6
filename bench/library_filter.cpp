// How fast the library list follows the search field, over synthetic libraries of 10 000 and
// 100 000 articles with Chinese titles, digests and accounts: the time to build the list at
// start, one more typed character, a backspace, and the peak memory of the process.
//
//   bench_library_filter [count]      (without a count: 10 000 and 100 000, each in its own process)
#include "app/AppModel.h"
#include "core/Store.h"
#include "library/LibraryController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

// A title is a pattern filled with a topic, and a digest is filled with the same topic. The
// account and category are picked independently, so a keyword taken from one topic matches only
// part of the rows.
const QStringList topics = {
    QStringLiteral("向量数据库"), QStringLiteral("大模型"), QStringLiteral("城市更新"), QStringLiteral("咖啡"), QStringLiteral("新能源汽车"),
    QStringLiteral("半导体"), QStringLiteral("量化投资"), QStringLiteral("育儿"), QStringLiteral("考研"), QStringLiteral("独立开发"),
    QStringLiteral("播客"), QStringLiteral("露营"), QStringLiteral("宋代美学"), QStringLiteral("马拉松"), QStringLiteral("心理学"),
    QStringLiteral("供应链"), QStringLiteral("短视频"), QStringLiteral("出海"), QStringLiteral("Rust"), QStringLiteral("Kubernetes")};
const QStringList patterns = {
    QStringLiteral("%1入门：从零到一的完整指南"), QStringLiteral("一文读懂%1的来龙去脉"), QStringLiteral("我们在%1上踩过的十个坑"),
    QStringLiteral("%1的下一个十年"), QStringLiteral("深度｜%1背后的逻辑"), QStringLiteral("周末读书笔记：关于%1"),
    QStringLiteral("为什么说%1正在改变我们的生活"), QStringLiteral("%1实战复盘")};
const QStringList digests = {
    QStringLiteral("本文从行业现状出发，梳理了%1的发展脉络，并给出了三条可落地的建议。"),
    QStringLiteral("作者结合自身经历，聊聊%1带来的机会与挑战，文末附参考资料。"),
    QStringLiteral("一份关于%1的长文整理，适合收藏后慢慢阅读。")};
const QStringList accounts = {
    QStringLiteral("极客公园"), QStringLiteral("看理想"), QStringLiteral("少数派"), QStringLiteral("晚点LatePost"), QStringLiteral("三联生活周刊"),
    QStringLiteral("InfoQ"), QStringLiteral("人物"), QStringLiteral("得到"), QStringLiteral("虎嗅APP"), QStringLiteral("机器之心")};
const QStringList categories = {QStringLiteral("科技"), QStringLiteral("生活"), QStringLiteral("财经"), QStringLiteral("读书"),
                                QStringLiteral("未分类")};

void fill(Store &store, int count)
{
    // A fixed seed makes every run, and every child process, build the same library, so figures
    // compare across runs.
    QRandomGenerator rng(20240501);
    for (int i = 1; i <= count; ++i) {
        const QString topic = topics.at(rng.bounded(topics.size()));
        auto *a = new StoredArticle(-i, QStringLiteral("https://mp.weixin.qq.com/s/bench-%1").arg(i));
        // The "（i）" suffix keeps every title unique even when topic and pattern repeat.
        a->setTitle(patterns.at(rng.bounded(patterns.size())).arg(topic) + QStringLiteral("（%1）").arg(i));
        a->setDigest(digests.at(rng.bounded(digests.size())).arg(topic));
        a->setAccount(accounts.at(rng.bounded(accounts.size())));
        a->setCategory(categories.at(rng.bounded(categories.size())));
        a->setStatus(QStringLiteral("ok"));
        // The creation time is built from random parts, with month, day, hour and minute
        // zero-padded to two digits. Days stop at 28, so every month gets a valid day.
        a->setCreatedAt(QStringLiteral("20%1-%2-%3 %4:%5")
                            .arg(20 + rng.bounded(5))
                            .arg(1 + rng.bounded(12), 2, 10, QLatin1Char('0'))
                            .arg(1 + rng.bounded(28), 2, 10, QLatin1Char('0'))
                            .arg(rng.bounded(24), 2, 10, QLatin1Char('0'))
                            .arg(rng.bounded(60), 2, 10, QLatin1Char('0')));
        store.insert(a);
    }
}

// Reads the second field of /proc/self/statm, the resident page count, and multiplies it by 4 to
// get KB, treating pages as 4 KB. Returns -1 when the file cannot be read or has fewer than two
// fields.
long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * 4 : -1;
}

// Median of several runs of one keyword change, each starting from the same keyword.
double medianMs(LibraryController &library, const QString &from, const QString &to, int runs = 15)
{
    // Each run first sets the start keyword untimed, so only the change from -> to is measured.
    // With 15 runs, index 7 of the sorted list is the exact median.
    QList<double> times;
    for (int r = 0; r < runs; ++r) {
        library.setKeyword(from);
        QElapsedTimer t;
        t.start();
        library.setKeyword(to);
        times << t.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

int run(int count)
{
    Store store;
    // An in-memory store keeps disk speed out of the figures.
    if (!store.open(Store::inMemoryPath)) {
        std::fprintf(stderr, "store did not open\n");
        return 1;
    }
    fill(store, count);
    AppModel model;
    // Memory is read after filling the store, so the later difference covers only building the two
    // list models.
    const long before = residentKb();

    // As at start-up: the application sorts all articles once, the library filters that list.
    QElapsedTimer timer;
    timer.start();
    // Constructing ArticleListModel over the store is the start-up sort of all articles, and it is
    // timed apart from the filtered list.
    ArticleListModel all(&store);
    const double sortMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    LibraryController library;
    library.setAppModel(&model);
    library.setAllArticles(&all);
    library.setStore(&store); // the searchable text of every row and the first filtering
    const double filterMs = timer.nsecsElapsed() / 1e6;
    const long after = residentKb();

    std::printf("== %d articles ==\n", count);
    std::printf("build the list model at start: %.1f ms (sorted list of all articles %.1f ms, "
                "filtered list with its search text %.1f ms; rows shown: %d)\n",
                sortMs + filterMs, sortMs, filterMs, library.articles()->count());
    struct Step { const char *what; QString from; QString to; };
    const QList<Step> steps = {
        {"first character (\"数\")", QString(), QStringLiteral("数")},
        {"one more character (\"数据\" -> \"数据库\")", QStringLiteral("数据"), QStringLiteral("数据库")},
        {"one more character (\"k\" -> \"ku\", Latin)", QStringLiteral("k"), QStringLiteral("ku")},
        {"backspace (\"数据库\" -> \"数据\")", QStringLiteral("数据库"), QStringLiteral("数据")},
        {"backspace to empty (\"数\" -> \"\")", QStringLiteral("数"), QString()},
    };
    for (const Step &s : steps) {
        // The row count comes from one untimed change to the target keyword; medianMs then repeats
        // the from -> to change 15 times.
        library.setKeyword(s.to);
        const int shown = library.articles()->count();
        std::printf("keystroke, %s: %.3f ms (rows shown: %d)\n", s.what, medianMs(library, s.from, s.to), shown);
    }
    // The keyword is cleared before the category is set, so the step below goes from empty to "入门"
    // within one category. That step is a single measurement, not a median.
    library.setKeyword(QString());
    library.setFilter(QStringLiteral("科技"));
    {
        QElapsedTimer t;
        t.start();
        library.setKeyword(QStringLiteral("入门"));
        std::printf("keystroke under a category filter (\"\" -> \"入门\"): %.3f ms\n", t.nsecsElapsed() / 1e6);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in KB on Linux, so dividing by 1024 gives MB; it is the peak of this process
    // alone.
    std::printf("memory of the list models (resident growth while building both): %.1f MB\n", (after - before) / 1024.0);
    std::printf("peak memory of the process (store records included): %.1f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // With a count argument only that size runs, in this process; toInt gives 0 for text that is
    // not a number.
    if (args.size() > 1)
        return run(args.at(1).toInt());
    int status = 0;
    for (const int count : {10000, 100000}) {
        // Flushing first keeps this process's earlier output ahead of the child's forwarded
        // output.
        std::fflush(stdout);
        // A fresh process per size, so that the peak memory belongs to that size alone.
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {QString::number(count)});
        child.waitForFinished(-1);
        // Exit codes are OR-ed together, so the parent returns non-zero if either size fails.
        status |= child.exitCode();
    }
    return status;
}
