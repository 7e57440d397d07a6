// The self-check's report, its runner's handling of failing and throwing scenarios, and the
// confinement of harness mode to the harness's own keychain services.
#include "harness/InboxSyncHarness.h"
#include "inbox/CloudKitInbox.h"
#include "platform/Keychain.h"
#include "platform/SettingsStore.h"
#include "support/StdoutCapture.h"
#include "support/TestMain.h"

#include <QFile>
#include <QStandardPaths>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

using namespace InboxSyncHarness;

// Lets the data-driven test use a list of results as a column type.
Q_DECLARE_METATYPE(QList<InboxSyncHarness::ScenarioResult>)

namespace {

// Passing results come first, named p0, p1 and so on; failing ones follow, named f0, f1 and so on,
// each with the reason "x".
QList<ScenarioResult> results(int passed, int failed)
{
    QList<ScenarioResult> list;
    for (int i = 0; i < passed; ++i)
        list.append({ QStringLiteral("p%1").arg(i), true, QString() });
    for (int i = 0; i < failed; ++i)
        list.append({ QStringLiteral("f%1").arg(i), false, QStringLiteral("x") });
    return list;
}

// What the throwing scenario left behind, for the checks after the run.
QString thrownSuiteFile;
QString thrownService;
// Counts the scenario bodies entered during a run; 4 shows the runner went on after the third one
// threw.
int rowsEntered = 0;

QCoro::Task<> passing(std::shared_ptr<Check>)
{
    ++rowsEntered;
    co_return;
}

// Calls fail twice to check that both reasons are kept in order.
QCoro::Task<> failingTwice(std::shared_ptr<Check> check)
{
    ++rowsEntered;
    check->fail(QStringLiteral("甲"));
    check->fail(QStringLiteral("乙"));
    co_return;
}

QCoro::Task<> throwingMidway(std::shared_ptr<Check> check)
{
    ++rowsEntered;
    auto env = makeEnv();
    thrownSuiteFile = env->defaults->fileName();
    thrownService = env->service;
    // Syncing writes the suite file to disk, so its later absence shows the guard removed it.
    env->defaults->sync();
    // Leaves a key in the harness keychain service that teardown never gets to remove.
    CloudKitInbox::keychainWrite(CloudKitInbox::Account::userKey, makeKey());
    check->fail(QStringLiteral("先记下的"));
    // Suspends before throwing, so the exception comes from a resumed coroutine rather than from
    // its synchronous start.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw std::runtime_error("boom");
}

} // namespace

class TestHarnessRunner : public QObject
{
    Q_OBJECT
private slots:
    void reportLines_data()
    {
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QString>("line");
        QTest::newRow("pass") << QStringList() << QStringLiteral("[HARNESS] PASS | 标题");
        QTest::newRow("one failure") << QStringList { QStringLiteral("甲") }
                                     << QStringLiteral("[HARNESS] FAIL | 标题 | 甲");
        // Reasons are joined with "；" in the order fail was called, not sorted.
        QTest::newRow("two failures, in order") << QStringList { QStringLiteral("乙 x"), QStringLiteral("甲") }
                                                << QStringLiteral("[HARNESS] FAIL | 标题 | 乙 x；甲");
    }
    void reportLines()
    {
        QFETCH(QStringList, failures);
        QFETCH(QString, line);
        Check check;
        for (const QString &f : failures)
            check.fail(f);
        const ScenarioResult result = resultOf(QStringLiteral("标题"), check);
        // A Check with no failures gives a passing result.
        QCOMPARE(result.passed, failures.isEmpty());
        QCOMPARE(reportLine(result), line);
    }

    void summaryAndExitStatus_data()
    {
        QTest::addColumn<QList<ScenarioResult>>("list");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("status");
        // The summary counts passes out of the total; the exit status is 0 only when every result
        // passes.
        QTest::newRow("all pass") << results(11, 0) << QStringLiteral("[HARNESS] SUMMARY: 11/11 PASS") << 0;
        QTest::newRow("one fails") << results(10, 1) << QStringLiteral("[HARNESS] SUMMARY: 10/11 PASS") << 1;
        QTest::newRow("none pass") << results(0, 11) << QStringLiteral("[HARNESS] SUMMARY: 0/11 PASS") << 1;
    }
    void summaryAndExitStatus()
    {
        QFETCH(QList<ScenarioResult>, list);
        QFETCH(QString, summary);
        QFETCH(int, status);
        QCOMPARE(summaryLine(list), summary);
        QCOMPARE(exitStatus(list), status);
    }

    void listTexts()
    {
        // Each item is quoted and the items are separated by ", ". Duplicates are kept, and an
        // empty list gives "[]".
        QCOMPARE(listText({ QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("2") }),
            QStringLiteral(R"(["0", "0", "2"])"));
        QCOMPARE(listText({}), QStringLiteral("[]"));
    }

    void aThrowingScenarioIsReportedAndCleanedUp()
    {
        // Recorded so the test can show that the runner restored the standard defaults after the
        // throw.
        const QString standardFile = CloudKitInbox::defaults().fileName();
        const QList<ScenarioRow> table { { QStringLiteral("一"), passing }, { QStringLiteral("二"), failingTwice },
            { QStringLiteral("三"), throwingMidway }, { QStringLiteral("四"), passing } };
        // Captures the report lines the runner prints, keeping them out of the test's own output.
        StdoutCapture capture;
        const QList<ScenarioResult> got = QCoro::waitFor(runScenarios(table));
        capture.finish();

        QCOMPARE(rowsEntered, 4);
        const QList<ScenarioResult> expected { { QStringLiteral("一"), true, QString() },
            { QStringLiteral("二"), false, QStringLiteral("甲；乙") },
            { QStringLiteral("三"), false, QStringLiteral("先记下的；场景异常: boom") },
            { QStringLiteral("四"), true, QString() } };
        QCOMPARE(got, expected);
        QCOMPARE(exitStatus(got), 1);

        // The guard undid the environment although the scenario never reached its teardown.
        QVERIFY(!thrownSuiteFile.isEmpty());
        QVERIFY(!QFile::exists(thrownSuiteFile));
        QCOMPARE(CloudKitInbox::defaults().fileName(), standardFile);
        QVERIFY(thrownService.startsWith(servicePrefix));
        // No account is left in the harness service that the throwing scenario wrote to.
        QCOMPARE(Keychain::accounts(thrownService), QStringList());
    }

    // Last: installing harness mode cannot be undone for the rest of the process.
    void harnessModeNeverTouchesTheRealService()
    {
        // A canary placed in the real service before harness mode is installed; it must come
        // through the test untouched.
        const Keychain::Query canary { CloudKitInbox::defaultKeychainService, QStringLiteral("harness-canary") };
        QCOMPARE(Keychain::add(canary, QStringLiteral("keep me")), Keychain::success);

        // After install, the defaults file is outside the user's config folder, the function URL
        // is the mock, and the keychain service carries the harness prefix.
        install();
        const QString configFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY(!CloudKitInbox::defaults().fileName().startsWith(configFolder));
        QCOMPARE(CloudKitInbox::fnURL(), mockFunctionURL);
        QVERIFY(CloudKitInbox::keychainService().startsWith(servicePrefix));

        // A suite whose service setting names the real service: every use of it is refused.
        auto env = makeEnv();
        // Points both the suite setting and the env record at the real service, to show that the
        // restriction, not the setting, decides.
        env->defaults->set(CloudKitInbox::Key::keychainService, CloudKitInbox::defaultKeychainService);
        env->service = CloudKitInbox::defaultKeychainService;
        const QString attempted = makeKey();
        StdoutCapture capture;
        // The write is refused and prints exactly one failure line.
        QVERIFY(!CloudKitInbox::keychainWrite(CloudKitInbox::Account::userKey, attempted));
        const QStringList printed = capture.finish();
        QVERIFY(!CloudKitInbox::keychainRead(canary.account));
        QCOMPARE(CloudKitInbox::keychainAccounts(), QStringList());
        // Removing from a refused service returns serviceRefused instead of deleting anything.
        QCOMPARE(Keychain::remove(canary), Keychain::serviceRefused);
        teardown(*env);
        QCOMPARE(printed.size(), 1);
        QVERIFY2(printed[0].startsWith(QStringLiteral("[keychain] 写入失败")), qPrintable(printed[0]));

        // An empty prefix lifts the restriction so the real service can be checked directly.
        Keychain::allowOnlyServicesStartingWith(QString());
        QCOMPARE(Keychain::read(canary), std::optional<QString>(QStringLiteral("keep me")));
        QVERIFY(
            Keychain::read({ CloudKitInbox::defaultKeychainService, CloudKitInbox::Account::userKey }) != attempted);
        // Removes the canary so nothing stays in the real service after the run.
        Keychain::remove(canary);
    }
};

VARNETTE_TEST_MAIN(TestHarnessRunner)
#include "tst_harnessrunner.moc"
