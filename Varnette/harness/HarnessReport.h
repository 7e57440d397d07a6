#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The self-check's findings and how they are reported.
namespace InboxSyncHarness {

inline const QString reportPrefix = QStringLiteral("[HARNESS] ");

// The findings of one scenario: one text per expectation that did not hold, in the order found.
// Shared by the runner and the scenario; texts are only ever added.
class Check final
{
public:
    QStringList failures;
    void fail(const QString &text) { failures.append(text); }
};

struct ScenarioResult
{
    QString name;
    bool passed = false;
    QString detail; // the failures joined by "；"; empty when passed

    bool operator==(const ScenarioResult &) const = default;
};

ScenarioResult resultOf(const QString &title, const Check &check);
// "[HARNESS] PASS | title" or "[HARNESS] FAIL | title | detail".
QString reportLine(const ScenarioResult &result);
// "[HARNESS] SUMMARY: passed/total PASS".
QString summaryLine(const QList<ScenarioResult> &results);
// 0 only when every result passed.
int exitStatus(const QList<ScenarioResult> &results);

// A list of texts as ["a", "b"], as failure texts quote them.
QString listText(const QStringList &values);
// The text, or "nil" when there is none.
QString textOrNil(const std::optional<QString> &text);

} // namespace InboxSyncHarness
