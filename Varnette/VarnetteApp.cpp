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
#include <QLibraryInfo>
#include <QTranslator>
#include <QWindow>
#include <cstdio>

VarnetteApp::VarnetteApp(QObject *parent)
    : QObject(parent)
{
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
    QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

int VarnetteApp::loadQtTranslations(const QLocale &locale)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    int loaded = 0;
    for (const QString &catalog : {QStringLiteral("qtbase"), QStringLiteral("qtdeclarative"),
                                   QStringLiteral("qtwebengine")}) {
        auto *translator = new QTranslator(qApp);
        if (translator->load(locale, catalog, QStringLiteral("_"), folder) && QCoreApplication::installTranslator(translator))
            ++loaded;
        else
            delete translator;
    }
    return loaded;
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
            const SingleInstance::Outcome taken = m_lock->tryLock();
            if (taken == SingleInstance::HeldByRunningProcess) {
                // Started again from a menu: the running window comes to the front instead.
                m_handedOver = m_lock->askOwnerToShow(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"));
                if (!m_handedOver)
                    std::fputs("Varnette 已在运行：同一用户只能打开一个窗口。\n", stderr);
                return false;
            }
            if (taken == SingleInstance::Failed) {
                const QString text = QStringLiteral("无法初始化本地数据库: ") + m_lock->errorText() + u'\n';
                std::fputs(text.toUtf8().constData(), stderr);
                return false;
            }
            connect(m_lock.get(), &SingleInstance::showRequested, this, &VarnetteApp::showWindow);
            m_lock->listen();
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

    m_inMemory = inMemory;

    // 6. The one model.
    m_appModel = new AppModel(this);
    m_appModel->reportSaveFailures(m_store);
    m_appModel->followStore(m_store);
    m_articles = new ArticleListModel(m_store, this);

    // 7. Once the event loop runs; the harness ends the process itself.
    if (m_harness)
        QMetaObject::invokeMethod(this, &VarnetteApp::harnessTask, Qt::QueuedConnection);
    return true;
}

void VarnetteApp::setWindow(QWindow *window)
{
    m_window = window;
}

void VarnetteApp::showWindow(const QString &activationToken)
{
    if (!m_window)
        return;
    // Wayland grants the focus only with the token the desktop gave the later start.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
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

bool VarnetteApp::isDarkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() <= palette.color(QPalette::WindowText).lightnessF();
}

void VarnetteApp::updateSystemDark()
{
    const bool dark = isDarkPalette(QGuiApplication::palette());
    if (dark == m_systemDark)
        return;
    m_systemDark = dark;
    emit systemDarkChanged();
}

bool VarnetteApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        updateSystemDark();
    return QObject::eventFilter(watched, event);
}

void VarnetteApp::startupTask()
{
    AppModel::cleanOrphanHighlights(m_store);
    if (!m_inMemory && !m_harness)
        m_appModel->startDailyStoreCheck(m_store->database().databaseName());
}

QString VarnetteApp::saveBeforeClose()
{
    if (!m_store || !m_store->hasChanges())
        return {};
    const Result<void> saved = m_store->save();
    return saved ? QString() : saved.error();
}
