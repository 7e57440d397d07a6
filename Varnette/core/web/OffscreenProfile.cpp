#include "core/web/OffscreenProfile.h"

#include "core/web/PageScheme.h"
#include "core/web/PageSchemeHandler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace OffscreenProfile {

namespace {
QPointer<QWebEngineProfile> s_profile;
QPointer<PageSchemeHandler> s_pages;

void create()
{
    // No storage name: off the record, nothing written to disk.
    s_profile = new QWebEngineProfile(QCoreApplication::instance());
    s_pages = new PageSchemeHandler(s_profile);
    s_profile->installUrlSchemeHandler(QByteArray(PageScheme::name), s_pages);
    QWebEngineSettings *settings = s_profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
}
} // namespace

QWebEngineProfile *shared()
{
    if (!s_profile)
        create();
    return s_profile;
}

PageSchemeHandler *pages()
{
    if (!s_profile)
        create();
    return s_pages;
}

} // namespace OffscreenProfile
