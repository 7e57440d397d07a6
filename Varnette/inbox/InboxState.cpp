/*
 * Holds the process-wide settings store and network session the inbox uses. Each one can be
 * replaced through a setter and otherwise falls back to the standard settings or an
 * application-owned manager. It also reads the endpoint URL from settings and accepts it only if
 * it is absolute, has a host, and uses https, or http on a loopback host. The last-success time is
 * stored as seconds since the epoch and converted back to a date here.
 */
#include "inbox/CloudKitInbox.h"

#include "platform/SettingsStore.h"
#include "platform/Timings.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QPointer>
#include <cmath>

namespace {

std::shared_ptr<SettingsStore> &assignedDefaults()
{
    static std::shared_ptr<SettingsStore> store;
    return store;
}

CloudKitInbox::Session &assignedSession()
{
    static CloudKitInbox::Session session;
    return session;
}

// The application's own session, owned by the application object.
CloudKitInbox::Session sharedSession()
{
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        // Requests set their own time-outs too; this covers anything sent without one.
        shared->setTransferTimeout(int(Timings::current().inboxRequestTimeout.count()));
    }
    // The aliasing constructor with an empty owner shares no ownership. The returned Session never
    // deletes the manager, which the application object owns.
    return CloudKitInbox::Session(CloudKitInbox::Session(), shared.data());
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

SettingsStore &CloudKitInbox::defaults()
{
    if (const auto &store = assignedDefaults())
        return *store;
    return SettingsStore::standard();
}

void CloudKitInbox::setDefaults(std::shared_ptr<SettingsStore> store)
{
    assignedDefaults() = std::move(store);
}

CloudKitInbox::Session CloudKitInbox::session()
{
    // A session installed with setSession takes precedence over the shared one.
    if (const auto &s = assignedSession())
        return s;
    return sharedSession();
}

void CloudKitInbox::setSession(Session session)
{
    assignedSession() = std::move(session);
}

CloudKitInbox::Session CloudKitInbox::makeSession(QNetworkAccessManager *manager)
{
    // Released from inside a reply's finished signal at the earliest: never delete synchronously.
    return Session(manager, [](QNetworkAccessManager *m) { m->deleteLater(); });
}

QString CloudKitInbox::fnURL()
{
    return defaults().string(Key::fnUrl).value_or(QStringLiteral(VARNETTE_DEFAULT_INBOX_URL));
}

std::optional<QUrl> CloudKitInbox::endpointURL(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!isPermittedEndpoint(url))
        return std::nullopt;
    return url;
}

bool CloudKitInbox::isPermittedEndpoint(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    // Any other scheme, or plain http to a non-loopback host, is refused, and endpointURL then
    // yields nothing.
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

std::optional<QUrl> CloudKitInbox::baseURL()
{
    return endpointURL(fnURL());
}

std::optional<QDateTime> CloudKitInbox::lastSyncSuccessAt()
{
    const std::optional<double> seconds = defaults().number(Key::lastSyncSuccessAt);
    // Values beyond 1e14 seconds are refused, so the conversion to milliseconds stays well inside
    // qint64. For example, 1.5 s becomes 1500 ms.
    if (!seconds || std::fabs(*seconds) > 1e14)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*seconds * 1000.0)));
}
