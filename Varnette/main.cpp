#include "VarnetteApp.h"
#include "WindowProbe.h"
#include "core/web/PageScheme.h"
#include "platform/ScenePhase.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QWindow>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

int main(int argc, char *argv[])
{
    // Web engine order: scheme, engine initialisation, then the application object.
    PageScheme::registerScheme();
    QtWebEngineQuick::initialize();
    QGuiApplication::setOrganizationName(QStringLiteral("tolk"));
    QGuiApplication::setApplicationName(QStringLiteral("varnette"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Varnette"));
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    VarnetteApp varnette(nullptr);
    if (!varnette.init(QCoreApplication::arguments()))
        return 1;
    // The self-check decides when the process ends, not a closed window.
    if (varnette.harnessMode())
        QGuiApplication::setQuitOnLastWindowClosed(false);

    QQmlApplicationEngine engine;
    // The module's own files, wherever the executable is installed.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Varnette/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    // Without a window manager the window would stay inactive, and no activation work would run.
    ScenePhase::activateWhenFirstShown(qobject_cast<QWindow *>(engine.rootObjects().constFirst()));
    WindowProbe::attachIfRequested(engine.rootObjects().constFirst());
    return app.exec();
}
