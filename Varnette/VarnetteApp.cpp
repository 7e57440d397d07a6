/*
 * Builds and holds the application's single instance. init() reads the stored appearance, can
 * install the inbox harness, takes the per-user lock file, opens the store and creates the
 * AppModel and the article list model on it. QML reaches the same object through create(), which
 * returns the pointer the constructor recorded. An event filter on the application keeps
 * systemDark in step with the desktop palette, and setAppearance saves the user's choice.
 */
#include "VarnetteApp.h"

#include "harness/InboxSyncHarness.h"
#include "app/AppModel.h"
#include "core/ArticleListModel.h"
#include "core/Store.h"
#include "platform/AppPaths.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"

#include <QEvent>
#include <QGuiApplication>
#include <cstdio>

VarnetteApp::VarnetteApp(QObject *parent)
    : QObject(parent)
{
    // Recorded for instance() and create(); if QML asks for the singleton before this constructor
    // runs, create() returns null.
    s_instance = this;
    m_systemDark = isDarkPalette(QGuiApplication::palette());
    // The desktop announces a new colour scheme with a new application palette.
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
}

VarnetteApp::~VarnetteApp()
{
    if (s_instance == this)
        s_instance = nullptr;
}

VarnetteApp *VarnetteApp::instance()
{
    return s_instance;
}

VarnetteApp *VarnetteApp::create(QQmlEngine *, QJSEngine *)
{
    // The QML engine must not delete an object that C++ owns and that outlives the engine's use of
    // it.
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

bool VarnetteApp::init(const QStringList &arguments)
{
    // 1. Appearance.
    m_appearance = Appearance::fromRaw(SettingsStore::standard().string(Appearance::settingsKey).value_or(QString()));

    // 2. Harness switch: before any store or model exists.
    m_harness = arguments.mid(1).contains(QStringLiteral("-inboxHarness"));
    if (m_harness)
        InboxSyncHarness::install();

    // 3–5. The store, in memory for a test host.
    const bool inMemory = AppModel::isTestHost();
    // A test host keeps the in-memory path and never touches the data folder or the lock.
    QString path = Store::inMemoryPath;
    if (!inMemory) {
        const QString folder = AppPaths::dataFolder();
        // With no data folder, no lock is taken, but the database path is still used.
        if (!folder.isEmpty()) {
            m_lock = std::make_unique<SingleInstance>(folder + QStringLiteral("/varnette.lock"));
            const SingleInstance::Outcome taken = m_lock->tryLock();
            // Another process holds the lock, so start-up stops before the store is opened.
            if (taken == SingleInstance::HeldByRunningProcess) {
                std::fputs("Varnette 已在运行：同一用户只能打开一个窗口。\n", stderr);
                return false;
            }
            if (taken == SingleInstance::Failed) {
                const QString text = QStringLiteral("无法初始化本地数据库: ") + m_lock->errorText() + u'\n';
                std::fputs(text.toUtf8().constData(), stderr);
                return false;
            }
        }
        path = AppPaths::databasePath();
    }
    // The store and both models are children of this object and are deleted with it.
    m_store = new Store(this);
    const Result<void> opened = m_store->open(path);
    if (!opened) {
        const QString text = QStringLiteral("无法初始化本地数据库: ") + opened.error() + u'\n';
        std::fputs(text.toUtf8().constData(), stderr);
        return false;
    }

    // 6. The one model.
    m_appModel = new AppModel(this);
    m_appModel->followStore(m_store);
    m_articles = new ArticleListModel(m_store, this);

    // 7. Once the event loop runs; the harness ends the process itself.
    if (m_harness)
        QMetaObject::invokeMethod(this, &VarnetteApp::harnessTask, Qt::QueuedConnection);
    return true;
}

void VarnetteApp::harnessTask()
{
    // Runs on by itself; it ends the event loop with its exit status.
    QCoro::Task<> task = InboxSyncHarness::run();
}

QString VarnetteApp::appearance() const
{
    return Appearance::rawValue(m_appearance);
}

void VarnetteApp::setAppearance(const QString &raw)
{
    const AppearancePreference p = Appearance::fromRaw(raw);
    SettingsStore::standard().set(Appearance::settingsKey, Appearance::rawValue(p));
    // The setting is written before the comparison, so an unchanged choice is still saved in its
    // normalised form; only a real change notifies.
    if (p == m_appearance)
        return;
    m_appearance = p;
    emit appearanceChanged();
}

bool VarnetteApp::isDarkPalette(const QPalette &palette)
{
    // Example: window lightness 0.1 and text lightness 0.9 give true; equal lightness also counts
    // as dark.
    return palette.color(QPalette::Window).lightnessF() <= palette.color(QPalette::WindowText).lightnessF();
}

void VarnetteApp::updateSystemDark()
{
    const bool dark = isDarkPalette(QGuiApplication::palette());
    // A palette change that leaves the lightness order as it was emits nothing.
    if (dark == m_systemDark)
        return;
    m_systemDark = dark;
    emit systemDarkChanged();
}

bool VarnetteApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        updateSystemDark();
    // The event is passed on unchanged, so the application still handles it.
    return QObject::eventFilter(watched, event);
}

void VarnetteApp::startupTask()
{
    AppModel::cleanOrphanHighlights(m_store);
}
