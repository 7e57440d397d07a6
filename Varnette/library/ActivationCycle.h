#pragma once

#include "platform/ScenePhase.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

class ActivationWork;
class Cancellation;

// The library column's two tasks: the start-up import or clipboard check each time the column
// is made, and, while the window is active, drain → clipboard check → inbox polling. Made with
// the column and ended with it; a layout switch therefore runs both again.
class ActivationCycle : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool polling READ polling NOTIFY pollingChanged)

public:
    static inline const QString importArgument = QStringLiteral("-uitestImportURL");

    // The app's model, store, arguments and test-host state.
    explicit ActivationCycle(QObject *parent = nullptr);
    // Tests: their own work, arguments (the program first) and test-host state.
    ActivationCycle(std::shared_ptr<ActivationWork> work, QStringList arguments, bool testHost,
                    QObject *parent = nullptr);
    ~ActivationCycle() override;

    // Starts both tasks; done by QML once the column is complete. Once only.
    Q_INVOKABLE void start();
    // True while an activation instance is in its polling loop.
    bool polling() const { return m_polling; }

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

    std::shared_ptr<ActivationWork> m_work;
    QStringList m_arguments;
    bool m_testHost = false;
    bool m_started = false;
    bool m_polling = false;
    QPointer<Cancellation> m_running;
};
