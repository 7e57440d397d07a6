#pragma once

#include <QObject>
#include <QPointer>
#include <optional>

class QWindow;

// The window's scene phase, from the application state: active, inactive, or background while
// hidden or suspended. Tests put a phase in place with setOverride().
class ScenePhase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)

public:
    enum class Phase { Active, Inactive, Background };
    Q_ENUM(Phase)

    // The app's one; follows QGuiApplication once it exists.
    static ScenePhase &current();

    Phase phase() const { return m_override.value_or(m_fromState); }
    // None: follow the application state again.
    void setOverride(std::optional<Phase> phase);

    static Phase fromApplicationState(Qt::ApplicationState state);

    // Asks once for activation when the window is first exposed: without a window manager the
    // window would stay inactive and no activation work would ever run.
    static void activateWhenFirstShown(QWindow *window);

signals:
    void phaseChanged();

private:
    ScenePhase();
    void setFromState(Qt::ApplicationState state);
    void emitIfChanged(Phase before);

    Phase m_fromState = Phase::Inactive;
    std::optional<Phase> m_override;
};
