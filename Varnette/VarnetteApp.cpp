#include "VarnetteApp.h"

#include "harness/InboxSyncHarness.h"
#include "app/AppModel.h"
#include "core/ArticleListModel.h"
#include "core/Store.h"
#include "platform/AppPaths.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"

#include <cstdio>

VarnetteApp::VarnetteApp()
{
    s_instance = this;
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
    QString path = Store::inMemoryPath;
    if (!inMemory) {
        const QString folder = AppPaths::dataFolder();
        if (!folder.isEmpty()) {
            m_lock = std::make_unique<SingleInstance>(folder + QStringLiteral("/varnette.lock"));
            if (!m_lock->tryLock()) {
                std::fputs("Varnette 已在运行：同一用户只能打开一个窗口。\n", stderr);
                return false;
            }
        }
        path = AppPaths::databasePath();
    }
    m_store = new Store(this);
    const Result<void> opened = m_store->open(path);
    if (!opened) {
        const QString text = QStringLiteral("无法初始化本地数据库: ") + opened.error() + u'\n';
        std::fputs(text.toUtf8().constData(), stderr);
        return false;
    }

    // 6. The one model.
    m_appModel = new AppModel(this);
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
    if (p == m_appearance)
        return;
    m_appearance = p;
    emit appearanceChanged();
}

void VarnetteApp::startupTask()
{
    AppModel::cleanOrphanHighlights(m_store);
}
