#pragma once

#include "app/AppModel.h"
#include "core/AppearancePreference.h"
#include "core/ArticleListModel.h"
#include "core/Store.h"

#include <QLocale>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QWindow>
#include <QQmlEngine>
#include <QStringList>
#include <memory>

class SingleInstance;

// The application: opens the one store, makes the one AppModel and hands both to the window.
class VarnetteApp : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(AppModel *appModel READ appModel CONSTANT)
    Q_PROPERTY(ArticleListModel *articles READ articles CONSTANT)
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(QStringList appearanceOptions READ appearanceOptions CONSTANT)
    Q_PROPERTY(Store *store READ store CONSTANT)
    // Whether the desktop's own palette is dark; what "system" appearance follows.
    Q_PROPERTY(bool systemDark READ systemDark NOTIFY systemDarkChanged)

public:
    // No default constructor: QML would make its own, uninitialised instance instead of calling
    // create(). The one instance is made by main() (or a test).
    explicit VarnetteApp(QObject *parent);
    ~VarnetteApp() override;

    static VarnetteApp *instance();
    static VarnetteApp *create(QQmlEngine *, QJSEngine *);

    // Qt's own texts (dialog buttons, the fallback file dialogs) in the user's language; the
    // number of Qt catalogs installed.
    static int loadQtTranslations(const QLocale &locale);

    // The start-up steps; false after printing the fatal message.
    bool init(const QStringList &arguments);
    bool harnessMode() const { return m_harness; }
    // init() failed because another instance runs and was asked to show its window: not an error.
    bool handedOver() const { return m_handedOver; }
    // The window that a later start brings to the front.
    void setWindow(QWindow *window);

    AppModel *appModel() const { return m_appModel; }
    Store *store() const { return m_store; }
    ArticleListModel *articles() const { return m_articles; }
    QString appearance() const;
    void setAppearance(const QString &raw);
    QStringList appearanceOptions() const { return Appearance::allRawValues(); }
    bool systemDark() const { return m_systemDark; }
    // Window colour lighter than its text reads as light.
    static bool isDarkPalette(const QPalette &palette);

    // Runs each time the window content is shown.
    Q_INVOKABLE void startupTask();
    // Writes what is still pending before the window goes: empty when nothing is left unsaved,
    // otherwise why the save failed.
    Q_INVOKABLE QString saveBeforeClose();

signals:
    void appearanceChanged();
    void systemDarkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void harnessTask();
    void updateSystemDark();
    void showWindow(const QString &activationToken);

    static inline VarnetteApp *s_instance = nullptr;
    AppearancePreference m_appearance = AppearancePreference::System;
    bool m_harness = false;
    bool m_handedOver = false;
    QPointer<QWindow> m_window;
    bool m_systemDark = false;
    bool m_inMemory = true;
    Store *m_store = nullptr;
    AppModel *m_appModel = nullptr;
    ArticleListModel *m_articles = nullptr;
    std::unique_ptr<SingleInstance> m_lock;
};
