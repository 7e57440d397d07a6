/*
 * Turns each scenario's Check into a ScenarioResult and then into report lines. reportLine gives
 * one line per scenario; summaryLine and exitStatus cover the whole run.
 */
#include "harness/HarnessReport.h"

#include <algorithm>

using namespace InboxSyncHarness;

ScenarioResult InboxSyncHarness::resultOf(const QString &title, const Check &check)
{
    // The failures are joined with a full-width semicolon; no failures gives passed and an empty
    // detail.
    return { title, check.failures.isEmpty(), check.failures.join(QStringLiteral("；")) };
}

QString InboxSyncHarness::reportLine(const ScenarioResult &result)
{
    QString line = reportPrefix + (result.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"))
        + QStringLiteral(" | ") + result.name;
    if (!result.detail.isEmpty())
        line += QStringLiteral(" | ") + result.detail;
    return line;
}

QString InboxSyncHarness::summaryLine(const QList<ScenarioResult> &results)
{
    const auto passed
        = std::count_if(results.cbegin(), results.cend(), [](const ScenarioResult &r) { return r.passed; });
    // Three of four passed gives "[HARNESS] SUMMARY: 3/4 PASS".
    return reportPrefix + QStringLiteral("SUMMARY: %1/%2 PASS").arg(passed).arg(results.size());
}

int InboxSyncHarness::exitStatus(const QList<ScenarioResult> &results)
{
    const bool allPassed
        = std::all_of(results.cbegin(), results.cend(), [](const ScenarioResult &r) { return r.passed; });
    // An empty list passes, because all_of over nothing is true.
    return allPassed ? 0 : 1;
}

QString InboxSyncHarness::listText(const QStringList &values)
{
    QStringList quoted;
    quoted.reserve(values.size());
    for (const QString &v : values)
        quoted.append(u'"' + v + u'"');
    // {"0", "2"} gives ["0", "2"].
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

QString InboxSyncHarness::textOrNil(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("nil");
}
