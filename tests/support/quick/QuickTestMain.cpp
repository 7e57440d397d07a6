// The main() of every tests/<area>/qml executable: the app's start-up order, the Basic style, the
// Varnette module on the import path, a VarnetteApp for the Theme, and VarnetteTest.Shots.
#include "QuickTestSetup.h"

#include "VarnetteApp.h"
#include "core/web/PageScheme.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtQuickTest/quicktest.h>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <vector>

namespace {

std::vector<QuickTestSetup::Hook> &hooks()
{
    static std::vector<QuickTestSetup::Hook> list;
    return list;
}

// Window grabs for people to look at: saved only when VARNETTE_SHOTS names a folder.
class Shots : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled CONSTANT)
public:
    bool enabled() const { return !folder().isEmpty(); }

    // item: any item of the window to grab; name: the file name without ".png".
    Q_INVOKABLE bool save(QQuickItem *item, const QString &name) const
    {
        if (!enabled() || !item || !item->window())
            return false;
        QDir().mkpath(folder());
        const QImage image = item->window()->grabWindow();
        return !image.isNull() && image.save(QDir(folder()).filePath(name + QStringLiteral(".png")));
    }

private:
    static QString folder() { return qEnvironmentVariable("VARNETTE_SHOTS"); }
};

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        qmlRegisterSingletonInstance("VarnetteTest", 1, 0, "Shots", &m_shots);
        for (QuickTestSetup::Hook hook : hooks())
            hook(engine);
    }

private:
    Shots m_shots;
};

} // namespace

int QuickTestSetup::add(Hook hook)
{
    hooks().push_back(hook);
    return int(hooks().size());
}

int main(int argc, char **argv)
{
    PageScheme::registerScheme();
    QtWebEngineQuick::initialize();
    QGuiApplication::setOrganizationName(QStringLiteral("tolk"));
    QGuiApplication::setApplicationName(QStringLiteral("varnette"));
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    VarnetteApp varnette(nullptr); // the Theme reads its appearance; no store is opened
    Setup setup;
    return quick_test_main_with_setup(argc, argv, VARNETTE_QUICK_TEST_NAME, VARNETTE_QUICK_TEST_DIR, &setup);
}

#include "QuickTestMain.moc"
