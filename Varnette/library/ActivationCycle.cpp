/*
 * Runs the library column's start-up intake once, and on each scene-phase change a fresh
 * activation task that drains the share inbox, checks the clipboard and then polls the cloud inbox
 * until stopped. Each activation task gets its own Cancellation, kept in m_running; a phase change
 * or the destructor cancels the one before. The work object is copied into every coroutine, so it
 * stays alive across awaits even if the cycle is destroyed. start() must come after model and
 * store are set, since it builds the default work from them.
 */
#include "library/ActivationCycle.h"

#include "library/ActivationWork.h"
#include "platform/Cancellation.h"
#include "platform/Clock.h"
#include "platform/Timings.h"

#include <QCoreApplication>

// Delegates with no work object, so start() builds one from the model and store that QML sets
// after construction.
ActivationCycle::ActivationCycle(QObject *parent)
    : ActivationCycle(nullptr, QCoreApplication::arguments(), AppModel::isTestHost(), parent)
{
}

ActivationCycle::ActivationCycle(std::shared_ptr<ActivationWork> work, QStringList arguments, bool testHost,
                                 QObject *parent)
    : QObject(parent), m_work(std::move(work)), m_arguments(std::move(arguments)), m_testHost(testHost)
{
}

ActivationCycle::~ActivationCycle()
{
    // The column is gone: the polling loop ends; work already running finishes on its own.
    if (m_running)
        m_running->cancel();
}

std::optional<QString> ActivationCycle::importText(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(importArgument);
    // Example: for {program, -uitestImportURL} the argument is at 1, but 1 + 1 equals the size 2,
    // so the result is nullopt.
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

void ActivationCycle::start()
{
    if (m_started)
        return;
    m_started = true;
    // Made here rather than in the constructor because model and store are only known once QML has
    // set them.
    if (!m_work)
        m_work = std::make_shared<AppModelActivationWork>(m_model, m_store);
    connect(&ScenePhase::current(), &ScenePhase::phaseChanged, this, &ActivationCycle::phaseChanged);
    startupTask();
    // Acts on the phase already current at start, without waiting for a change.
    phaseChanged();
}

void ActivationCycle::phaseChanged()
{
    if (m_running)
        m_running->cancel();
    // Cleared at once; the new task sets it again only if it reaches its loop.
    setPolling(false);
    // Parented to this cycle, so an older task's token stays readable as cancelled until the cycle
    // itself goes.
    auto *cancel = new Cancellation(this);
    m_running = cancel;
    activationTask(cancel, ScenePhase::current().phase());
}

QCoro::Task<> ActivationCycle::startupTask()
{
    const std::shared_ptr<ActivationWork> work = m_work;
    if (const std::optional<QString> text = importText(m_arguments)) {
        co_await work->importFromClipboard(*text);
        co_return;
    }
    if (m_testHost)
        co_return;
    co_await work->checkClipboard();
}

QCoro::Task<> ActivationCycle::activationTask(QPointer<Cancellation> cancel, ScenePhase::Phase phase)
{
    // self detects destruction of the cycle across awaits; a destroyed token also counts as
    // stopped.
    const QPointer<ActivationCycle> self(this);
    const std::shared_ptr<ActivationWork> work = m_work;
    const auto stopped = [&cancel] { return !cancel || cancel->isCancelled(); };
    if (phase != ScenePhase::Phase::Active)
        co_return;
    // Present anywhere, also without a text after it.
    if (m_arguments.contains(importArgument) || m_testHost)
        co_return;

    co_await work->drainShareInbox();
    co_await work->checkClipboard();
    if (!self)
        co_return;
    if (!stopped())
        setPolling(true);
    while (!stopped()) {
        // A refresh already running (the toolbar's, the settings screen's) stands in for this round.
        if (!work->refreshingInbox())
            co_await work->refreshInbox();
        if (stopped())
            break;
        // Read after the round: a round that confirmed the binding already pauses longer.
        const Timings &t = Timings::current();
        // Sleep returns false when cancelled, ending the loop without another round.
        const bool ranOut = co_await Clock::sleep(work->bindConfirmed() ? t.pollBound : t.pollUnbound, cancel);
        if (!ranOut)
            break;
    }
    // Only the task whose token is still current clears the flag, so an older task ending late
    // cannot clear polling that a newer task set.
    if (self && m_running == cancel)
        setPolling(false);
}

void ActivationCycle::setPolling(bool v)
{
    if (m_polling == v)
        return;
    m_polling = v;
    emit pollingChanged();
}
