// Selects 1 000 stored articles (bodies from the benchmark corpus, cycled) in a file store and
// exports them into a vault folder with the library's batch export, then deletes them with the
// batch delete. Prints the total time, the rate and the longest time the GUI thread was blocked,
// measured as the lateness of a 1 ms timer.
//
//   bench_batch_export [corpus-folder] [count]
#include "app/AppModel.h"
#include "core/Store.h"
#include "core/StoredArticle.h"
#include "export/VaultBookmark.h"
#include "library/BatchController.h"
#include "library/BatchSelection.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

class AllSelected : public BatchSelection
{
public:
    QList<qint64> ids;
    bool mode = true;
    QList<qint64> selectedIds() const override { return ids; }
    QList<qint64> filteredIds() const override { return ids; }
    void insertIds(const QList<qint64> &) override {}
    void clearSelection() override { ids.clear(); }
    bool selectionMode() const override { return mode; }
    void setSelectionMode(bool on) override { mode = on; }
};

// The longest gap between two ticks of a 1 ms precise timer, less the 1 ms it should be.
class StallProbe : public QObject
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_worst = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return std::max<double>(0, double(m_worst) / 1e6 - 1.0);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

struct Run
{
    double seconds = 0;
    double stallMs = 0;
};

Run timed(BatchController &batch, QCoro::Task<> (BatchController::*op)())
{
    StallProbe probe;
    QElapsedTimer timer;
    probe.start();
    timer.start();
    QCoro::waitFor((batch.*op)());
    Run r;
    r.seconds = double(timer.nsecsElapsed()) / 1e9;
    r.stallMs = probe.stop();
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // settings and share folder away from the user's
    const QString corpus = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral(VARNETTE_BENCH_CORPUS) + QStringLiteral("/article-bodies");
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;

    QStringList bodies;
    const QDir dir(corpus);
    for (const QString &name : dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            bodies << QString::fromUtf8(f.readAll());
    }
    if (bodies.isEmpty()) {
        std::fprintf(stderr, "no corpus bodies in %s\n", qPrintable(corpus));
        return 1;
    }

    QTemporaryDir work;
    const QString path = work.filePath(QStringLiteral("library.sqlite"));
    qint64 bytes = 0;
    {
        Store seed;
        if (!seed.open(path))
            return 1;
        for (int i = 1; i <= count; ++i) {
            auto *a = new StoredArticle(-i, QStringLiteral("https://example.com/a/%1").arg(i));
            a->setTitle(QStringLiteral("基准文章 %1").arg(i));
            a->setAccount(QStringLiteral("基准公众号"));
            a->setStatus(QStringLiteral("ok"));
            const QString &body = bodies.at((i - 1) % bodies.size());
            a->setHtmlContent(body);
            bytes += body.toUtf8().size();
            seed.insert(a);
        }
        if (!seed.save())
            return 1;
    }
    // A fresh store: the bodies are read from disk during the export, as after a restart.
    Store store;
    if (!store.open(path))
        return 1;
    const QString vault = work.filePath(QStringLiteral("vault"));
    QDir().mkpath(vault);
    SettingsStore::standard().set(VaultBookmark::settingsKey, vault.toUtf8());

    AppModel model;
    AllSelected selection;
    BatchController batch;
    batch.setModel(&model);
    batch.setStore(&store);
    batch.setSelection(&selection);

    // The machine's own noise: the same probe while the GUI thread has nothing to do.
    {
        StallProbe idle;
        idle.start();
        QTimer::singleShot(1000, &app, &QCoreApplication::quit);
        app.exec();
        std::printf("idle GUI thread, 1 s: longest timer lateness %.1f ms\n", idle.stop());
    }

    for (int i = 1; i <= count; ++i)
        selection.ids << -i;
    const Run exported = timed(batch, &BatchController::exportSelectedAsync);
    const qsizetype written = QDir(vault).entryList(QDir::Files).size();
    std::printf("batch export: %d articles (%.1f MB of HTML) into a vault folder\n", count, double(bytes) / 1e6);
    std::printf("  message: %s\n", qPrintable(model.message().value_or(QString())));
    std::printf("  files written: %lld\n", qint64(written));
    std::printf("  total: %.2f s, %.0f articles/s\n", exported.seconds, count / exported.seconds);
    std::printf("  longest GUI thread block: %.1f ms\n", exported.stallMs);

    for (int i = 1; i <= count; ++i)
        selection.ids << -i;
    const Run deleted = timed(batch, &BatchController::deleteSelectedAsync);
    std::printf("batch delete: %d articles\n", count);
    std::printf("  message: %s\n", qPrintable(model.message().value_or(QString())));
    std::printf("  total: %.2f s, %.0f articles/s\n", deleted.seconds, count / deleted.seconds);
    std::printf("  longest GUI thread block: %.1f ms\n", deleted.stallMs);
    SettingsStore::standard().remove(VaultBookmark::settingsKey);
    return 0;
}
