// Imports the article bodies of the benchmark corpus, each wrapped in an article page and served
// from a local server, one after another through the one intake path into a file store, and
// prints the time per article (median, 95th percentile) and the total.
//
//   bench_import_pipeline [corpus-folder]
//
// Needs the web engine: run it in the test session (offscreen platform).
#include "../tests/support/LoopbackOnly.h"
#include "app/AppModel.h"
#include "core/Store.h"
#include "core/StoredArticle.h"
#include "core/web/OffscreenProfile.h"
#include "core/web/PageScheme.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <algorithm>
#include <cstdio>

namespace {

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

double percentile(std::vector<double> sorted, double p)
{
    if (sorted.empty())
        return 0;
    const double rank = p * double(sorted.size() - 1);
    const auto low = size_t(rank);
    const size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (rank - double(low));
}

QCoro::Task<int> run(QString corpus)
{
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
        pages.insert(QFileInfo(name).completeBaseName(), articlePage(QFileInfo(name).completeBaseName(), body));
    }

    QHttpServer server;
    server.route(QStringLiteral("/s/<arg>"), [&pages](const QString &name) {
        return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), pages.value(name));
    });
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    if (port == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        co_return 1;
    }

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

    std::sort(times.begin(), times.end());
    std::printf("articles: %lld (%.1f MB of bodies), imported %d, status ok %d\n", static_cast<long long>(names.size()),
        double(bodyBytes) / 1048576.0, imported, ok);
    std::printf("per article: median %.1f ms, 95th percentile %.1f ms, slowest %.1f ms\n", percentile(times, 0.5),
        percentile(times, 0.95), times.back());
    std::printf("total: %.2f s\n", totalMs / 1000.0);
    for (const QString &f : std::as_const(failed))
        std::printf("not ok: %s\n", qPrintable(f));
    co_return ok == int(names.size()) ? 0 : 2;
}

} // namespace

int main(int argc, char *argv[])
{
    PageScheme::registerScheme();
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    const QString corpus
        = app.arguments().size() > 1 ? app.arguments().at(1) : QStringLiteral(VARNETTE_BENCH_CORPUS "/article-bodies");
    // The bodies name images and frames on outside hosts; keep the run on this machine.
    LoopbackOnly loopbackOnly;
    OffscreenProfile::shared()->setUrlRequestInterceptor(&loopbackOnly);

    int status = 1;
    QTimer::singleShot(0, &app, [&] {
        QCoro::connect(run(corpus), &app, [&](int result) {
            status = result;
            app.quit();
        });
    });
    app.exec();
    return status;
}
