#include "export/PDFMaker.h"

#include "core/APIError.h"
#include "core/web/Completion.h"
#include "core/web/OffscreenPage.h"
#include "core/web/ReaderRequestPolicy.h"
#include "platform/Timings.h"

#include <QDeadlineTimer>
#include <QPageSize>
#include <QSize>
#include <exception>
#include <memory>

QPointer<PDFMaker> PDFMaker::s_current;

namespace {
Result<QByteArray> timedOut()
{
    return Result<QByteArray>::failure(APIError::server(-1, QStringLiteral("渲染超时")).errorDescription());
}

// The engine reports some failed loads (a stopped load, a refused request) without any text.
Result<QByteArray> loadFailed(const QString &errorText)
{
    return Result<QByteArray>::failure(errorText.isEmpty() ? QStringLiteral("页面加载失败") : errorText);
}

// Printing reports no reason when it fails, only empty data.
Result<QByteArray> printFailed()
{
    return Result<QByteArray>::failure(QStringLiteral("PDF 数据生成失败"));
}
} // namespace

PDFMaker::PDFMaker()
    : m_page(new OffscreenPage(this))
    , m_policy(new ReaderRequestPolicy(this))
{
    // The shared off-screen profile serves extraction, which needs more than a reader page may
    // load; the page's own interceptor narrows it for this page alone.
    m_page->setUrlRequestInterceptor(m_policy);
}

PDFMaker::~PDFMaker() = default;

PDFMaker *PDFMaker::current()
{
    return s_current;
}

QPageLayout PDFMaker::pageLayout()
{
    // The engine takes the page size in whole points and lays the page out at a whole number of
    // CSS pixels, floored: 518 pt (690.67 px) is the width that lays out at 690 px, printed on a
    // page 517.92 pt wide (517.5 pt is not among the widths it can produce).
    const QPageSize size(QSize(518, 900), QString(), QPageSize::ExactMatch);
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(), QPageLayout::Point);
}

QCoro::Task<Result<QByteArray>> PDFMaker::pdfData(QString html)
{
    const std::unique_ptr<PDFMaker, DeleteLater> maker(new PDFMaker);
    s_current = maker.get();
    Result<QByteArray> result = printFailed();
    try {
        result = co_await maker->run(std::move(html));
    } catch (const std::exception &e) {
        qWarning("PDF rendering failed: %s", e.what());
    }
    s_current = nullptr;
    co_return result;
}

QCoro::Task<Result<QByteArray>> PDFMaker::run(QString html)
{
    const Timings timings = Timings::current();
    const QDeadlineTimer deadline(timings.pdfTimeout, Qt::PreciseTimer);

    const OffscreenPage::LoadEnd loaded = co_await m_page->loadHtml(std::move(html), QUrl(), deadline);
    if (loaded.status == OffscreenPage::LoadEnd::TimedOut)
        co_return timedOut();
    if (loaded.status == OffscreenPage::LoadEnd::Failed)
        co_return loadFailed(loaded.errorText);
    if (!co_await OffscreenPage::settle(timings.pdfDelay, deadline))
        co_return timedOut();

    const std::optional<QByteArray> pdf = co_await m_page->printPdf(pageLayout(), deadline);
    if (!pdf)
        co_return timedOut();
    if (pdf->isEmpty())
        co_return printFailed();
    co_return *pdf;
}
