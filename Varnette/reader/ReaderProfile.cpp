/*
 * Sets up the one web engine profile used by reader views: off the record, with an in-memory HTTP
 * cache, the page scheme handler installed under PageScheme::name and the request policy as its
 * interceptor. When the highlight script resource exists, it also installs the web channel script
 * and that script in the application world. instance() creates the object once, and create() hands
 * that same object to QML.
 */
#include "reader/ReaderProfile.h"

#include "core/web/PageScheme.h"
#include "core/web/PageSchemeHandler.h"
#include "core/web/ReaderRequestPolicy.h"

#include <QCoreApplication>
#include <QFile>
#include <QWebEngineScript>

namespace {

QString readResource(const QString &path)
{
    QFile f(path);
    // A resource that cannot be opened gives an empty string rather than an error.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QWebEngineScript script(const QString &name, const QString &source, QWebEngineScript::InjectionPoint at)
{
    QWebEngineScript s;
    s.setName(name);
    s.setSourceCode(source);
    s.setInjectionPoint(at);
    s.setWorldId(QWebEngineScript::ApplicationWorld);
    // Scripts run only in the main frame and in the application world, apart from the page's own
    // scripts.
    s.setRunsOnSubFrames(false);
    return s;
}

} // namespace

ReaderProfile::ReaderProfile()
{
    // No storage name: nothing of what the reader loads is written to disk.
    m_profile = new QQuickWebEngineProfile(this);
    m_profile->setOffTheRecord(true);
    m_profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    m_pages = new PageSchemeHandler(m_profile);
    m_profile->installUrlSchemeHandler(QByteArray(PageScheme::name), m_pages);
    m_policy = new ReaderRequestPolicy(this);
    m_profile->setUrlRequestInterceptor(m_policy);

    const QString page = pageScript();
    // Without the highlight script, neither script is installed; the channel script is not
    // installed alone.
    if (page.isEmpty())
        return;
    // The collection's class is not public API; its invokable insert() is.
    auto *scripts = m_profile->property("userScripts").value<QObject *>();
    // The channel script is injected at document creation, before the highlight script at document
    // ready, so the channel code is present when the highlight script runs.
    const QList<QWebEngineScript> list{
        script(QStringLiteral("qwebchannel"), readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")),
               QWebEngineScript::DocumentCreation),
        script(QStringLiteral("highlight"), page, QWebEngineScript::DocumentReady)};
    for (const QWebEngineScript &s : list) {
        if (!scripts || !QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, s)))
            qWarning("reader profile: cannot install script %s", qPrintable(s.name()));
    }
}

QString ReaderProfile::pageScript()
{
    static const QString text = readResource(QStringLiteral(":/qt/qml/Varnette/reader/resources/highlight.js"));
    return text;
}

ReaderProfile *ReaderProfile::instance()
{
    // The profile is built on the first call and parented to the application, so it is deleted
    // with the application.
    static ReaderProfile *profile = [] {
        auto *p = new ReaderProfile;
        p->setParent(QCoreApplication::instance());
        return p;
    }();
    return profile;
}

ReaderProfile *ReaderProfile::create(QQmlEngine *, QJSEngine *)
{
    ReaderProfile *p = instance();
    // C++ ownership keeps the QML engine from deleting the shared instance.
    QJSEngine::setObjectOwnership(p, QJSEngine::CppOwnership);
    return p;
}
