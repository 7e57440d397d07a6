/*
 * Maps Qt's application state to a three-value phase and reports changes to it. The single
 * instance reads the state once when it is built, then follows applicationStateChanged, and an
 * override set by tests masks the followed state. Both setters compare the effective phase before
 * and after the change, so phaseChanged fires only when phase() actually differs.
 * activateWhenFirstShown asks for focus at once, or through a one-shot event filter that waits for
 * the first exposure.
 */
#include "platform/ScenePhase.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

ScenePhase::ScenePhase()
{
    // Connects only if a QGuiApplication exists when current() first runs. Otherwise the phase
    // stays Inactive for the whole process.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_fromState = fromApplicationState(QGuiApplication::applicationState());
        connect(app, &QGuiApplication::applicationStateChanged, this, &ScenePhase::setFromState);
    }
}

ScenePhase &ScenePhase::current()
{
    // Built on the heap and never deleted, so destruction order at exit never touches it.
    static ScenePhase *phase = new ScenePhase; // lives as long as the process
    return *phase;
}

ScenePhase::Phase ScenePhase::fromApplicationState(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return Phase::Active;
    case Qt::ApplicationInactive:
        return Phase::Inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        return Phase::Background;
    }
    // Reached only for a state value outside the four handled cases.
    return Phase::Inactive;
}

void ScenePhase::setOverride(std::optional<Phase> phase)
{
    // For example, with the application Active, setting the override to Active leaves phase()
    // unchanged and emits nothing.
    const Phase before = this->phase();
    m_override = phase;
    emitIfChanged(before);
}

void ScenePhase::setFromState(Qt::ApplicationState state)
{
    const Phase before = phase();
    m_fromState = fromApplicationState(state);
    emitIfChanged(before);
}

void ScenePhase::emitIfChanged(Phase before)
{
    if (phase() != before)
        emit phaseChanged();
}

namespace {
class FirstExposeActivator : public QObject
{
public:
    // Parented to the window, so the filter is destroyed along with it even if the window is never
    // exposed.
    explicit FirstExposeActivator(QWindow *window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        // Expose events also arrive with isExposed() false. Only the first real exposure triggers
        // activation, after which the filter removes itself and deletes itself later.
        if (window && event->type() == QEvent::Expose && window->isExposed()) {
            window->removeEventFilter(this);
            window->requestActivate();
            deleteLater();
        }
        // Returning false lets every event, including the Expose itself, go on to the window.
        return false;
    }
};
} // namespace

void ScenePhase::activateWhenFirstShown(QWindow *window)
{
    if (!window)
        return;
    if (window->isExposed()) {
        window->requestActivate();
        return;
    }
    new FirstExposeActivator(window);
}
