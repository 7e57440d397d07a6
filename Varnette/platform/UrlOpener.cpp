/*
 * Single opener that checks each link with canOpen(), then hands it to the test handler or to
 * QDesktopServices, emitting opened() only on success.
 */
#include "platform/UrlOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>

UrlOpener *UrlOpener::instance()
{
    // Built once. It is parented to the application object so it is deleted with it; if no
    // application exists yet, it has no parent.
    static UrlOpener *opener = [] {
        auto *o = new UrlOpener;
        o->setParent(QCoreApplication::instance());
        return o;
    }();
    return opener;
}

bool UrlOpener::canOpen(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool UrlOpener::open(const QUrl &url)
{
    if (!canOpen(url))
        return false;
    const bool ok = m_handler ? m_handler(url) : QDesktopServices::openUrl(url);
    if (ok)
        emit opened(url);
    return ok;
}

UrlOpener::Handler UrlOpener::setHandler(Handler handler)
{
    return std::exchange(instance()->m_handler, std::move(handler));
}
