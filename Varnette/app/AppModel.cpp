/*
 * Keeps the observable application state that the QML window binds to. Setters store a value and
 * emit a change signal only when it differs. flash() puts text on the message line and clears it
 * later with a timer. The save-failure counter and the beginAction and flashSuccess pair keep a
 * success message from covering a failed save. startDailyStoreCheck runs a background store check
 * at most once per day, measured by a timestamp kept in the settings.
 */
#include "app/AppModel.h"

#include "core/Log.h"
#include "core/Store.h"
#include "core/StoreCheck.h"
#include "platform/Clock.h"
#include "inbox/CloudKitInbox.h"
#include "platform/SettingsStore.h"
#include "platform/Timings.h"

#include <QCoreApplication>
#include <QTimer>

AppModel::AppModel(QObject *parent)
    : QObject(parent)
    // The inbox state survives a restart; read through the inbox's settings as assigned now.
    , m_bindConfirmed(CloudKitInbox::isBindConfirmed())
    , m_inboxSyncError(CloudKitInbox::defaults().string(CloudKitInbox::Key::lastSyncError))
    , m_lastInboxSyncAt(CloudKitInbox::lastSyncSuccessAt())
    , m_hasInboxEndpoint(CloudKitInbox::baseURL().has_value())
{
}

bool AppModel::isTestHost()
{
    // Looks only for the test-configuration variable being set; its value is never read.
    return isTestHost(QCoreApplication::arguments(), qEnvironmentVariableIsSet("XCTestConfigurationFilePath"));
}

bool AppModel::isTestHost(const QStringList &arguments, bool testConfigurationVariableSet)
{
    return testConfigurationVariableSet || arguments.contains(QStringLiteral("-inboxHarness"));
}

namespace {
// Store the value; notify only when it differs.
template <typename T, typename Signal>
void assign(AppModel *model, T &member, const T &value, Signal signal)
{
    // The value is stored even when it compares equal; only the signal depends on the comparison.
    const bool differs = !(member == value);
    member = value;
    if (differs)
        emit(model->*signal)();
}
} // namespace

void AppModel::setCategories(const QStringList &v) { assign(this, m_categories, v, &AppModel::categoriesChanged); }

void AppModel::appendCategory(const QString &name)
{
    m_categories.append(name);
    emit categoriesChanged();
}

void AppModel::setCategoryCounts(const QList<CategoryCount> &v) { assign(this, m_categoryCounts, v, &AppModel::categoryCountsChanged); }
void AppModel::setSyncing(bool v) { assign(this, m_syncing, v, &AppModel::syncingChanged); }
void AppModel::setMessage(const std::optional<QString> &v) { assign(this, m_message, v, &AppModel::messageChanged); }
void AppModel::setPasteDetected(bool v) { assign(this, m_pasteDetected, v, &AppModel::pasteDetectedChanged); }
void AppModel::setLastImportedClipboard(const QString &v) { assign(this, m_lastImportedClipboard, v, &AppModel::lastImportedClipboardChanged); }
void AppModel::setRefreshingInbox(bool v) { assign(this, m_refreshingInbox, v, &AppModel::refreshingInboxChanged); }
void AppModel::setBindCode(const std::optional<QString> &v) { assign(this, m_bindCode, v, &AppModel::bindCodeChanged); }
void AppModel::setBindConfirmed(bool v) { assign(this, m_bindConfirmed, v, &AppModel::bindConfirmedChanged); }
void AppModel::setInboxSyncError(const std::optional<QString> &v) { assign(this, m_inboxSyncError, v, &AppModel::inboxSyncErrorChanged); }
void AppModel::setLastInboxSyncAt(const std::optional<QDateTime> &v) { assign(this, m_lastInboxSyncAt, v, &AppModel::lastInboxSyncAtChanged); }

void AppModel::updateInboxEndpoint()
{
    const bool has = CloudKitInbox::baseURL().has_value();
    assign(this, m_hasInboxEndpoint, has, &AppModel::hasInboxEndpointChanged);
}

void AppModel::flash(const QString &text)
{
    setMessage(text);
    // Nothing cancels the clear: a newer text is left alone, the same text is not prolonged.
    // Precise: above 2 s Qt's default timer may clear it a sixth of a second early or late.
    QTimer::singleShot(Timings::current().messageClear, Qt::PreciseTimer, this, [this, text] {
        if (m_message && *m_message == text)
            setMessage(std::nullopt);
    });
}

void AppModel::reportSaveFailures(Store *context)
{
    // A unique connection means that calling again for the same store does not report each failure
    // twice.
    if (context)
        connect(context, &Store::saveFailed, this, &AppModel::saveFailed, Qt::UniqueConnection);
}

void AppModel::saveFailed(const QString &reason)
{
    qCWarning(hlLogger, "保存失败: %s", qUtf8Printable(reason));
    // Counted before flashing, so an action that took its mark earlier sees the failure.
    ++m_saveFailuresTold;
    flash(saveFailedPrefix + reason);
}

quint64 AppModel::beginAction(Store *context)
{
    reportSaveFailures(context);
    // The mark is the failure count right now; flashSuccess compares against it later.
    return m_saveFailuresTold;
}

void AppModel::flashSuccess(quint64 mark, const QString &text)
{
    // Any failure since counts, also one of another action running meanwhile: better a missed
    // success than a hidden failure.
    if (m_saveFailuresTold == mark)
        flash(text);
}

bool AppModel::startDailyStoreCheck(const QString &databasePath)
{
    // While a check object exists, every further call returns false without checking the date.
    if (m_storeCheck || databasePath.isEmpty())
        return false;
    constexpr double day = 24 * 60 * 60;
    const double now = Clock::nowSeconds();
    // A clock set back makes the last run lie ahead: check again rather than never.
    if (const std::optional<double> last = SettingsStore::standard().number(lastStoreCheckKey);
        last && *last <= now && now - *last < day)
        return false;
    m_storeCheck = new StoreCheck(this);
    connect(m_storeCheck, &StoreCheck::finished, this, [this](const StoreCheck::Outcome &outcome) {
        // The timestamp is not updated, so an incomplete check does not count as today's run.
        if (!outcome.completed) {
            qCWarning(hlLogger, "数据库检查未完成: %s", qUtf8Printable(outcome.error));
            return;
        }
        SettingsStore::standard().set(lastStoreCheckKey, Clock::nowSeconds());
        if (outcome.problems.isEmpty()) {
            qCInfo(hlLogger, "数据库检查: 正常");
            return;
        }
        // Only the first five problems are logged, joined by semicolons.
        qCWarning(hlLogger, "数据库检查发现损坏: %s", qUtf8Printable(outcome.problems.mid(0, 5).join(QStringLiteral("; "))));
        flash(storeDamagedText);
    });
    // The result of start() is returned as is; the finished handler stays connected either way.
    return m_storeCheck->start(databasePath);
}
