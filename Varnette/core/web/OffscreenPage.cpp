/*
 * Runs one load, script or print at a time on an off-screen page, turning each engine callback
 * into an awaitable Completion bounded by the caller's deadline. loadHtml() publishes the HTML to
 * the scheme handler and loads its URL. onLoadingChanged() records the first terminal status for
 * that URL and wakes the wait, while acceptNavigationRequest() lets the main frame go only to that
 * URL, and only once. Callbacks reach their Completion through a QPointer, so a result that
 * arrives after its wait has ended finds the Completion gone or finished and is dropped.
 */
#include "core/web/OffscreenPage.h"

#include "core/web/Completion.h"
#include "core/web/OffscreenProfile.h"
#include "core/web/PageSchemeHandler.h"

#include <QWebEngineLoadingInfo>
#include <QWebEngineScript>
#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

OffscreenPage::OffscreenPage(QObject *parent)
    : QWebEnginePage(OffscreenProfile::shared(), parent)
    , m_pages(OffscreenProfile::pages())
{
    connect(this, &QWebEnginePage::loadingChanged, this, &OffscreenPage::onLoadingChanged);
}

// Withdraws the published HTML so the handler does not keep serving it after the page is gone.
OffscreenPage::~OffscreenPage()
{
    if (m_url.isValid() && m_pages)
        m_pages->withdraw(m_url);
}

QCoro::Task<OffscreenPage::LoadEnd> OffscreenPage::loadHtml(QString html, QUrl baseUrl, QDeadlineTimer deadline)
{
    if (m_url.isValid() && m_pages)
        m_pages->withdraw(m_url);
    m_url = QUrl();
    m_navigated = false;
    // Clearing m_loadEnd re-arms onLoadingChanged(); events of the previous load are still
    // filtered out by their different URL.
    m_loadEnd.reset();
    const Completion::Ptr loadWait = Completion::create(deadline);
    // m_loadWait is a QPointer: once this coroutine ends and the Completion is released, a late
    // loading event finds it null.
    m_loadWait = loadWait.get();
    if (!m_pages)
        co_return LoadEnd { LoadEnd::Failed, {} };
    m_url = m_pages->publish(html, baseUrl);
    load(m_url);
    co_await loadWait->wait();
    // No recorded end means the deadline came first, and the default LoadEnd has the status
    // TimedOut.
    co_return m_loadEnd.value_or(LoadEnd {});
}

void OffscreenPage::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    // Only the first terminal event for the current URL counts; later ones, and any for another
    // URL, are ignored.
    if (m_loadEnd || info.url() != m_url)
        return;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_loadEnd = LoadEnd { LoadEnd::Loaded, {} };
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_loadEnd = LoadEnd { LoadEnd::Failed, info.errorString() };
        break;
    }
    if (m_loadWait)
        m_loadWait->complete(QVariant(true));
}

bool OffscreenPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
{
    if (!isMainFrame)
        return true;
    // m_navigated lets exactly one main-frame navigation through, the load() of m_url; any later
    // one, even back to the same URL, is refused.
    if (m_navigated || url != m_url)
        return false;
    m_navigated = true;
    return true;
}

QCoro::Task<std::optional<QVariant>> OffscreenPage::runScript(QString source, QDeadlineTimer deadline)
{
    const Completion::Ptr answer = Completion::create(deadline);
    // The callback holds only a QPointer: if the wait has ended and the Completion was deleted, a
    // late result is dropped.
    QPointer<Completion> target(answer.get());
    runJavaScript(source, QWebEngineScript::ApplicationWorld, [target](const QVariant &value) {
        if (target)
            target->complete(value);
    });
    co_return co_await answer->wait();
}

QCoro::Task<std::optional<QByteArray>> OffscreenPage::printPdf(QPageLayout layout, QDeadlineTimer deadline)
{
    const Completion::Ptr printed = Completion::create(deadline);
    QPointer<Completion> target(printed.get());
    printToPdf(
        [target](const QByteArray &data) {
            if (target)
                target->complete(data);
        },
        layout);
    const std::optional<QVariant> data = co_await printed->wait();
    // With the deadline first there is no value; a failed print still delivers, as empty data.
    if (!data)
        co_return std::nullopt;
    co_return data->toByteArray();
}

namespace {
// A coarse timer may fire 5 % early; the page gets its full pause.
QCoro::Task<> sleepAtLeast(std::chrono::nanoseconds delay)
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        const qint64 left = delay.count() - elapsed.nsecsElapsed();
        if (left <= 0)
            co_return;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        // Rounds up to whole milliseconds: with 1,000,001 ns left, a 2 ms timer starts, and an
        // early fire only costs another pass of the loop.
        timer.start(std::chrono::milliseconds((left + 999999) / 1000000));
        co_await qCoro(&timer, &QTimer::timeout);
    }
}
} // namespace

QCoro::Task<bool> OffscreenPage::settle(std::chrono::milliseconds delay, QDeadlineTimer deadline)
{
    if (!deadline.isForever()) {
        const std::chrono::nanoseconds left(std::max<qint64>(0, deadline.remainingTimeNSecs()));
        // When the deadline is nearer than the delay, sleeps only until the deadline and reports
        // false; a 300 ms delay with 120 ms left sleeps 120 ms.
        if (left < delay) {
            co_await sleepAtLeast(left);
            co_return false;
        }
    }
    co_await sleepAtLeast(delay);
    // The deadline may still have passed during a full delay, which gives false.
    co_return !deadline.hasExpired();
}
