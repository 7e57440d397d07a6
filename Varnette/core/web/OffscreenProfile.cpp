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
QPointer<QObject> s_pageOwner;

void create()
{
    // Children go in the order they came: the page owner before the profile.
    s_pageOwner = new QObject(QCoreApplication::instance());
    // No storage name: off the record, nothing written to disk.
    s_profile = new QWebEngineProfile(QCoreApplication::instance());
    // The engine tears its profiles down before the application object deletes its children;
    // routines registered later run earlier.
    qAddPostRoutine([] { delete s_pageOwner.data(); });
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

QObject *pageOwner()
{
    if (!s_profile)
        create();
    return s_pageOwner;
}

PageSchemeHandler *pages()
{
    if (!s_profile)
        create();
    return s_pages;
}

} // namespace OffscreenProfile
