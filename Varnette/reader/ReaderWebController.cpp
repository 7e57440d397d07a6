/*
 * Connects a QML web view to the reader page. QML sets the page HTML, highlight list, font size,
 * colour scheme and jump target; each setter queues one update per event-loop turn. The update
 * compares these with what was last sent: new HTML is published under a fresh page URL, and other
 * changes become script calls emitted through scriptRequested. After a load, a probe script must
 * answer with the current URL before the font, highlight list, scheme and scroll position are
 * sent. Messages from the page arrive through the "hl" and "reader" channel objects and are
 * parsed, then re-emitted as signals on a later turn.
 */
#include "reader/ReaderWebController.h"

#include "core/Log.h"
#include "core/web/PageSchemeHandler.h"
#include "platform/Timings.h"
#include "platform/UrlOpener.h"
#include "reader/BridgeEndpoint.h"
#include "reader/HighlightMessage.h"
#include "reader/ReaderPage.h"
#include "reader/ReaderProfile.h"

#include <QJsonDocument>
#include <QQmlWebChannel>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineScript>
#include <charconv>
#include <cmath>

namespace {

bool isWebLink(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

} // namespace

ReaderWebController::ReaderWebController(QObject *parent)
    : QObject(parent)
    , m_hl(new BridgeEndpoint(this))
    , m_reader(new BridgeEndpoint(this))
{
    connect(m_hl, &BridgeEndpoint::posted, this, &ReaderWebController::onHighlightBody);
    connect(m_reader, &BridgeEndpoint::posted, this, &ReaderWebController::onReaderBody);
    // Without the page script no channel is created, so nothing is registered under those names.
    if (scriptsEnabled()) {
        m_channel = new QQmlWebChannel(this);
        m_channel->registerObject(QStringLiteral("hl"), m_hl);
        m_channel->registerObject(QStringLiteral("reader"), m_reader);
    }
}

// Withdraws the last page this controller published, if there is one.
ReaderWebController::~ReaderWebController()
{
    if (m_pages && m_pageUrl.isValid())
        m_pages->withdraw(m_pageUrl);
}

void ReaderWebController::setPages(PageSchemeHandler *pages)
{
    m_pages = pages;
}

int ReaderWebController::scriptWorld()
{
    return QWebEngineScript::ApplicationWorld;
}

bool ReaderWebController::scriptsEnabled()
{
    return !ReaderProfile::pageScript().isEmpty();
}

// Each setter returns on an unchanged value; otherwise it stores the value, emits the change
// signal and queues an update.
#define VARNETTE_SETTER(setter, member, signal)  \
    if (member == v)                              \
        return;                                   \
    member = v;                                   \
    emit signal();                                \
    queueUpdate();

void ReaderWebController::setPageHtml(const QString &v) { VARNETTE_SETTER(setPageHtml, m_pageHtml, pageHtmlChanged) }
void ReaderWebController::setApplyJson(const QString &v) { VARNETTE_SETTER(setApplyJson, m_applyJson, applyJsonChanged) }
void ReaderWebController::setRestoreProgress(double v)
{
    // Two NaNs compare unequal, hence the extra check. No update is queued, because the value is
    // read only when a new page is published.
    if (m_restoreProgress == v || (std::isnan(m_restoreProgress) && std::isnan(v)))
        return;
    m_restoreProgress = v;
    emit restoreProgressChanged();
}
void ReaderWebController::setJumpId(const QString &v) { VARNETTE_SETTER(setJumpId, m_jumpId, jumpIdChanged) }
void ReaderWebController::setJumpSerial(int v) { VARNETTE_SETTER(setJumpSerial, m_jumpSerial, jumpSerialChanged) }
void ReaderWebController::setDark(bool v) { VARNETTE_SETTER(setDark, m_dark, darkChanged) }
#undef VARNETTE_SETTER

void ReaderWebController::setFontSize(double v)
{
    if (m_fontSize == v || (std::isnan(m_fontSize) && std::isnan(v)))
        return;
    m_fontSize = v;
    emit fontSizeChanged();
    queueUpdate();
}

// Any number of setter calls in one turn lead to a single update, which runs once control returns
// to the event loop.
void ReaderWebController::queueUpdate()
{
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QTimer::singleShot(0, this, &ReaderWebController::update);
}

void ReaderWebController::update()
{
    m_updateQueued = false;

    // m_lastHtml stays empty until the first update, so the first update always publishes a page,
    // even for empty HTML.
    if (m_lastHtml && *m_lastHtml == m_pageHtml) {
        if (m_applyJson != m_lastApply) {
            m_lastApply = m_applyJson;
            emit scriptRequested(listCall(m_applyJson), QStringLiteral("apply 结果"));
        }
    } else {
        m_lastHtml = m_pageHtml;
        m_lastApply = m_applyJson;
        // A new page carries the current highlight list and restore position with it; the list is
        // replayed and the position restored once the probe answers.
        m_pendingRestore = m_restoreProgress;
        if (!m_pages)
            m_pages = ReaderProfile::instance()->pages();
        // The old URL is withdrawn before the new one is published. m_loadHandled is cleared so
        // the next loadSucceeded for the new URL is acted on.
        if (m_pageUrl.isValid())
            m_pages->withdraw(m_pageUrl);
        m_pageUrl = m_pages->publish(m_pageHtml);
        m_loadHandled = false;
        emit pageUrlChanged();
        emit loadRequested(m_pageUrl);
    }

    // A NaN on either side counts as a change.
    if (m_fontSize != m_lastFont || std::isnan(m_fontSize) || std::isnan(m_lastFont)) {
        m_lastFont = m_fontSize;
        emit scriptRequested(fontCall(m_fontSize), QString());
    }

    if (m_jumpSerial != m_lastJumpSerial && !m_jumpId.isEmpty()) {
        // The serial is recorded even when the id fails the check, so that serial is not tried
        // again. An empty id leaves the serial pending until an id arrives.
        m_lastJumpSerial = m_jumpSerial;
        // The id goes into the script text as it stands: only an id of ours may.
        if (isJumpId(m_jumpId))
            emit scriptRequested(jumpCall(m_jumpId), QString());
    }

    if (m_dark != m_lastDark) {
        m_lastDark = m_dark;
        emit scriptRequested(schemeCall(m_dark), QString());
    }
}

void ReaderWebController::loadSucceeded(const QUrl &url)
{
    // Loads of other URLs, and repeated reports for the same load, are ignored.
    if (url != m_pageUrl || m_loadHandled)
        return;
    m_loadHandled = true;
    m_pageReady = false;
    m_probes = 0;
    // Right after a load the engine can still run a script in the previous document: the
    // finished-load calls wait until a probe answers from the new one.
    emit scriptRequested(probeCall(), probeLabel());
}

void ReaderWebController::probeAnswered(const QVariant &result)
{
    if (!m_loadHandled || m_pageReady)
        return;
    // The probe answers with the page URL only once the page script has run in the new document.
    // Up to 99 retries follow: the first three at once, the rest 20 ms apart. After the hundredth
    // stale answer, the page is treated as ready anyway.
    if (result.toString() != m_pageUrl.toString() && ++m_probes < 100) {
        QPointer<ReaderWebController> self(this);
        const QUrl page = m_pageUrl;
        // A stale answer usually comes once: ask again at once, then back off.
        QTimer::singleShot(m_probes < 4 ? 0 : 20, this, [self, page] {
            // A retry is dropped if the controller is gone, the page has been replaced or the page
            // is already ready.
            if (self && self->m_pageUrl == page && !self->m_pageReady)
                emit self->scriptRequested(probeCall(), probeLabel());
        });
        return;
    }
    m_pageReady = true;
    emit scriptRequested(fontCall(m_fontSize), QString());
    // "[]" is the empty list, so nothing is replayed for it.
    if (m_applyJson != QLatin1String("[]"))
        emit scriptRequested(listCall(m_applyJson), QStringLiteral("载入后重放划线"));
    // Recording the scheme here keeps the next update from sending it again.
    m_lastDark = m_dark;
    emit scriptRequested(schemeCall(m_dark), QString());

    const double position = m_pendingRestore;
    // Positions up to 0.03 of the scroll range stay at the top. A value of 0.5 scrolls halfway,
    // after the scrollRestore delay.
    if (std::isfinite(position) && position > 0.03) {
        const QUrl page = m_pageUrl;
        QPointer<ReaderWebController> self(this);
        QTimer::singleShot(Timings::current().scrollRestore, this, [self, page, position] {
            // Not onto a page that has since been replaced.
            if (self && self->m_pageUrl == page)
                emit self->scriptRequested(restoreCall(position), QString());
        });
    }
}

void ReaderWebController::scriptFinished(const QString &logLabel, const QVariant &result)
{
    // Calls sent with an empty label are neither logged nor reported back.
    if (logLabel.isEmpty())
        return;
    if (logLabel == probeLabel()) {
        probeAnswered(result);
        return;
    }
    const QString text = result.isValid() ? result.toString() : QStringLiteral("nil");
    qCInfo(hlLogger).noquote() << logLabel + QStringLiteral(": ") + text;
    emit scriptCompleted(logLabel, result);
}

bool ReaderWebController::acceptNavigation(const QUrl &url, bool linkClicked, bool mainFrame)
{
    // A clicked link in the main frame never navigates the reader. http and https links are opened
    // outside it, and any other scheme is dropped.
    if (linkClicked && mainFrame) {
        if (isWebLink(url))
            UrlOpener::instance()->open(url);
        return false;
    }
    // An article's frames are never loaded: a frame is a page of its own, with its own requests.
    return mainFrame && url == m_pageUrl;
}

void ReaderWebController::newWindowRequested(const QUrl &url)
{
    if (isWebLink(url))
        UrlOpener::instance()->open(url);
}

void ReaderWebController::onHighlightBody(const QJsonValue &body)
{
    const std::optional<HighlightMessage> m = HighlightMessage::fromBody(body);
    if (!m)
        return;
    QPointer<ReaderWebController> self(this);
    // The signal is emitted on a later event-loop turn rather than inside the channel call, and
    // not at all if the controller has been destroyed by then. The offsets go out as doubles.
    QMetaObject::invokeMethod(this, [self, m = *m] {
        if (self)
            emit self->highlightMessage(m.action, m.text, double(m.s), double(m.so), double(m.e), double(m.eo));
    }, Qt::QueuedConnection);
}

void ReaderWebController::onReaderBody(const QJsonValue &body)
{
    const std::optional<double> value = BridgeEndpoint::positionFrom(body);
    if (!value)
        return;
    QPointer<ReaderWebController> self(this);
    QMetaObject::invokeMethod(this, [self, v = *value] {
        if (self)
            emit self->progressReported(v);
    }, Qt::QueuedConnection);
}

QString ReaderWebController::probeCall()
{
    // The page's address once our script runs in it.
    return scriptsEnabled() ? QStringLiteral("window.__hlApply ? location.href : ''") : QStringLiteral("location.href");
}

QString ReaderWebController::probeLabel()
{
    return QStringLiteral("page check");
}

QString ReaderWebController::listCall(const QString &json)
{
    // The JSON text goes into the script as it stands. Like the other calls, it first checks that
    // the page function exists, so on a page without the script it does nothing.
    return QStringLiteral("window.__hlApply && __hlApply(") + json + u')';
}

QString ReaderWebController::fontCall(double size)
{
    return QStringLiteral("window.__setFont && __setFont(") + cssNumber(size) + u')';
}

QString ReaderWebController::jumpCall(const QString &id)
{
    return QStringLiteral("window.__hlScrollTo && __hlScrollTo('") + id + QStringLiteral("')");
}

QString ReaderWebController::restoreCall(double position)
{
    char buffer[64];
    // to_chars gives the shortest text that reads back exactly, whatever the locale. Whole values
    // such as 1 get ".0", and text with a point, an exponent, nan or inf is left as it is.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, position);
    QString text = QString::fromLatin1(buffer, r.ptr - buffer);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return QStringLiteral("window.scrollTo(0,(document.body.scrollHeight-window.innerHeight)*") + text + u')';
}

QString ReaderWebController::schemeCall(bool dark)
{
    return dark ? QStringLiteral("window.__setScheme && __setScheme('dark')")
                : QStringLiteral("window.__setScheme && __setScheme('light')");
}

bool ReaderWebController::isJumpId(const QString &id)
{
    // Only an upper-case, hyphenated UUID is accepted, so an id holds just hex digits and hyphens
    // and can sit inside the quoted string in jumpCall.
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
    return uuid.match(id).hasMatch();
}
