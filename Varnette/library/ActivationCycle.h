#pragma once

#include "app/AppModel.h"
#include "core/Store.h"
#include "platform/ScenePhase.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

class ActivationWork;
class AppModel;
class Cancellation;
class Store;

// The library column's two tasks: the start-up import or clipboard check each time the column
// is made, and, while the window is active, drain → clipboard check → inbox polling. Made with
// the column and ended with it; a layout switch therefore runs both again.
class ActivationCycle : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool polling READ polling NOTIFY pollingChanged)
    // Set once, before the column completes; the tasks work on the app's model and store.
    Q_PROPERTY(AppModel *model READ model WRITE setModel)
    Q_PROPERTY(Store *store READ store WRITE setStore)

public:
    static inline const QString importArgument = QStringLiteral("-uitestImportURL");

    // The process's arguments and test-host state; model and store come from QML.
    explicit ActivationCycle(QObject *parent = nullptr);
    // Tests: their own work, arguments (the program first) and test-host state.
    ActivationCycle(std::shared_ptr<ActivationWork> work, QStringList arguments, bool testHost,
                    QObject *parent = nullptr);
    ~ActivationCycle() override;

    // Starts both tasks; done by QML once the column is complete. Once only.
    Q_INVOKABLE void start();
    // True while an activation instance is in its polling loop.
    bool polling() const { return m_polling; }
    AppModel *model() const { return m_model; }
    void setModel(AppModel *model) { m_model = model; }
    Store *store() const { return m_store; }
    void setStore(Store *store) { m_store = store; }

    // The text after the first import argument, when one follows it.
    static std::optional<QString> importText(const QStringList &arguments);

    void classBegin() override {}
    void componentComplete() override { start(); }

signals:
    void pollingChanged();

private:
    QCoro::Task<> startupTask();
    QCoro::Task<> activationTask(QPointer<Cancellation> cancel, ScenePhase::Phase phase);
    void phaseChanged();
    void setPolling(bool v);

    QPointer<AppModel> m_model;
    QPointer<Store> m_store;
    std::shared_ptr<ActivationWork> m_work;
    QStringList m_arguments;
    bool m_testHost = false;
    bool m_started = false;
    bool m_polling = false;
    QPointer<Cancellation> m_running;
};
