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
    // The installed menu entry: the desktop finds the window's icon through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tolk.varnette"));
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    VarnetteApp::loadQtTranslations(QLocale());

    VarnetteApp varnette(nullptr);
    if (!varnette.init(QCoreApplication::arguments()))
        return varnette.handedOver() ? 0 : 1;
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
    auto *window = qobject_cast<QWindow *>(engine.rootObjects().constFirst());
    ScenePhase::activateWhenFirstShown(window);
    varnette.setWindow(window);
    WindowProbe::attachIfRequested(engine.rootObjects().constFirst());
    return app.exec();
}
