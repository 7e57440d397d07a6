#pragma once

#include "app/AppModel.h"
#include "core/AppearancePreference.h"
#include "core/ArticleListModel.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <memory>

class SingleInstance;
class Store;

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

public:
    VarnetteApp();
    ~VarnetteApp() override;

    static VarnetteApp *instance();
    static VarnetteApp *create(QQmlEngine *, QJSEngine *);

    // The start-up steps; false after printing the fatal message.
    bool init(const QStringList &arguments);
    bool harnessMode() const { return m_harness; }

    AppModel *appModel() const { return m_appModel; }
    Store *store() const { return m_store; }
    ArticleListModel *articles() const { return m_articles; }
    QString appearance() const;
    void setAppearance(const QString &raw);
    QStringList appearanceOptions() const { return Appearance::allRawValues(); }

    // Runs each time the window content is shown.
    Q_INVOKABLE void startupTask();

signals:
    void appearanceChanged();

private:
    void harnessTask();

    static inline VarnetteApp *s_instance = nullptr;
    AppearancePreference m_appearance = AppearancePreference::System;
    bool m_harness = false;
    Store *m_store = nullptr;
    AppModel *m_appModel = nullptr;
    ArticleListModel *m_articles = nullptr;
    std::unique_ptr<SingleInstance> m_lock;
};
