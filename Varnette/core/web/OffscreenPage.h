#pragma once

#include <QDeadlineTimer>
#include <QPageLayout>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

class Completion;
class PageSchemeHandler;
class QWebEngineLoadingInfo;

// A page that is never shown, for jobs (extraction, PDF) on the shared off-screen profile, one at
// a time. Each load serves one HTML text from memory, counts only the first terminal event of that
// load (a refused navigation or a meta refresh later reports loads of their own) and refuses every
// main-frame navigation away from it. Each wait ends at the job's deadline at the latest, and a
// callback that arrives after its wait has ended, or for an earlier load, is dropped.
//
// The owner keeps the page alive while it awaits one of these calls and releases it with
// deleteLater(): a wait can resume from inside the page's own signals.
class OffscreenPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit OffscreenPage(QObject *parent = nullptr);
    ~OffscreenPage() override;

    struct LoadEnd
    {
        enum Status { Loaded, Failed, TimedOut };
        Status status = TimedOut;
        QString errorText; // Failed only; may be empty
    };

    // Loads html in place of whatever the page held and waits for the end of that load. Without
    // a base URL, relative references resolve to nothing.
    QCoro::Task<LoadEnd> loadHtml(QString html, QUrl baseUrl, QDeadlineTimer deadline);

    // Our own script, always in the application world. None when the deadline came first; an
    // invalid value when the script threw.
    QCoro::Task<std::optional<QVariant>> runScript(QString source, QDeadlineTimer deadline);

    // The loaded page as PDF; none at the deadline, empty data when printing failed.
    QCoro::Task<std::optional<QByteArray>> printPdf(QPageLayout layout, QDeadlineTimer deadline);

    // Waits delay, never less, or until the deadline when that comes first; false once the
    // deadline has passed.
    static QCoro::Task<bool> settle(std::chrono::milliseconds delay, QDeadlineTimer deadline);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    // Console lines come from outside content (its links and markup); they are not ours to log.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    void onLoadingChanged(const QWebEngineLoadingInfo &info);

    QPointer<PageSchemeHandler> m_pages;
    QUrl m_url;
    bool m_navigated = false;
    std::optional<LoadEnd> m_loadEnd;
    QPointer<Completion> m_loadWait;
};
