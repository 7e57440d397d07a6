// The real executable in harness mode: inside the test session every scenario passes; without a
// session bus the keychain probe says so and only the scenario that needs no keychain passes.
#include "support/TestMain.h"

#include <QProcess>
#include <QTemporaryDir>

namespace {

// Expected scenario titles in report order; a title's index is its report row, not counting the
// banner.
const QStringList titles {
    QStringLiteral("绑定全链路（铸码注册→回执解密→收养）"),
    QStringLiteral("pending 绑定 404 属正常等待"),
    QStringLiteral("铸码网络失败持续可见→恢复后出码清错"),
    QStringLiteral("v4 回放：解密/入库/两页分页/游标推进/无ACK/不误判绑定"),
    QStringLiteral("解密失败：游标暂停不越过→修复后重试续传"),
    QStringLiteral("真实v3形态：明确暂不可同步，不回退不消费"),
    QStringLiteral("syncTagV4 协议与游标（免钥匙串路径，无签名环境可验证）"),
    QStringLiteral("空成功轮：更新上次成功并清除错误"),
    QStringLiteral("网络失败：游标与上次成功保留→恢复续传"),
    QStringLiteral("退役钥匙：独立游标回放，空箱才移除且不伤当前钥匙"),
    QStringLiteral("重新同步：全量重放 URL 去重"),
};
// Index into titles of the only scenario expected to pass without a keychain.
const int keychainFreeRow = 6;

// Printed by the keychain probe when storage works; it must come before the banner.
const QString available = QStringLiteral("[HARNESS] 存储：真实系统 Secret Service 可用（隔离 service，动态合成钥匙）");
const QString unavailable = QStringLiteral("[HARNESS] KEYCHAIN-UNAVAILABLE: 系统 Secret Service 不可用（没有 D-Bus "
                                           "会话，或密钥环未运行、未解锁）。以下场景如实失败，待密钥环可用后复验。");
// Marks the start of the report; report() discards everything printed before it.
const QString banner = QStringLiteral(
    "[HARNESS] 验收入口：真实产品进程 + 测试 fnURL（mock 传输）+ 合成账户 + 真实系统钥匙串（隔离 service）");
// A prefix that each failing line from row 3 onward must contain in its reason.
const QString seedFailure
    = QStringLiteral("真实系统 Keychain 隔离 service 写入失败（service=com.kestrin.plovik.inbox.harness.");

struct Run
{
    // Stays -1 if the process timed out or did not exit normally.
    int exitCode = -1;
    QStringList lines;
};

Run runHarness(const QProcessEnvironment &env)
{
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    // VARNETTE_BINARY is the path of the real executable, started in harness mode.
    app.start(QStringLiteral(VARNETTE_BINARY), { QStringLiteral("-inboxHarness") });
    Run run;
    // 240000 ms is four minutes. If it takes longer, the process is killed and the empty Run is
    // returned, which fails every check.
    if (!app.waitForFinished(240000)) {
        app.kill();
        app.waitForFinished();
        return run;
    }
    if (app.exitStatus() == QProcess::NormalExit)
        run.exitCode = app.exitCode();
    // Only standard output is read; standard error is on a separate channel and is ignored.
    run.lines = QString::fromUtf8(app.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return run;
}

// The report's lines, from the banner on.
QStringList report(const Run &run)
{
    const qsizetype at = run.lines.indexOf(banner);
    // If the banner is missing, the result is empty, so the comparisons fail and the full output
    // is printed.
    return at < 0 ? QStringList() : run.lines.mid(at);
}

} // namespace

class TestHarnessRun : public QObject
{
    Q_OBJECT
private slots:
    void everyScenarioPassesInTheTestSession()
    {
        const Run run = runHarness(QProcessEnvironment::systemEnvironment());
        const QString output = run.lines.join(u'\n');
        // The whole report must be exactly the banner, one PASS line per title in order, and the
        // summary.
        QStringList expected { banner };
        for (const QString &title : titles)
            expected.append(QStringLiteral("[HARNESS] PASS | ") + title);
        expected.append(QStringLiteral("[HARNESS] SUMMARY: 11/11 PASS"));
        QVERIFY2(report(run) == expected, qPrintable(output));
        QCOMPARE(run.exitCode, 0);
        // The probe ran once, before the report.
        QCOMPARE(run.lines.count(available), 1);
        QVERIFY(run.lines.indexOf(available) < run.lines.indexOf(banner));
        QVERIFY(!run.lines.contains(unavailable));
    }

    void withoutASessionBusOnlyTheKeychainFreeScenarioPasses()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removing the bus address stops the keychain from finding the session bus through the
        // environment.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // No bus socket to fall back on, and no display to start a bus for.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // An empty temporary runtime directory replaces the real one for the child process.
        QTemporaryDir runtime;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const Run run = runHarness(env);
        const QString output = run.lines.join(u'\n');

        QCOMPARE(run.lines.count(unavailable), 1);
        const QStringList lines = report(run);
        // The banner, one line per title, and the summary: 11 + 2 = 13 lines.
        QVERIFY2(lines.size() == titles.size() + 2, qPrintable(output));
        for (int row = 0; row < titles.size(); ++row) {
            // The offset of 1 skips the banner.
            const QString &line = lines[row + 1];
            if (row == keychainFreeRow) {
                QCOMPARE(line, QStringLiteral("[HARNESS] PASS | ") + titles[row]);
                continue;
            }
            // Failing lines have the form "FAIL | title | reason".
            QVERIFY2(line.startsWith(QStringLiteral("[HARNESS] FAIL | ") + titles[row] + QStringLiteral(" | ")),
                qPrintable(line));
            if (row == 0)
                QCOMPARE(line.section(QStringLiteral(" | "), 2),
                    QStringLiteral("bindinit 注册后应返回绑定码（若此处失败先查 Keychain 写入）"));
            if (row >= 3)
                QVERIFY2(line.contains(seedFailure), qPrintable(line));
        }
        QCOMPARE(lines.last(), QStringLiteral("[HARNESS] SUMMARY: 1/11 PASS"));
        // Exit status 1 whenever any scenario fails.
        QCOMPARE(run.exitCode, 1);
    }
};

VARNETTE_TEST_MAIN(TestHarnessRun)
#include "tst_harnessrun.moc"
