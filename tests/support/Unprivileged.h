#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <grp.h>
#include <unistd.h>

// Root ignores file permissions, and CI runs as root: there a permission test runs again in a
// child process under the unprivileged user id, with private folders that user owns.
namespace Unprivileged {

inline constexpr uid_t nobody = 65534;

// Empty when the current test function (and data row) passed in the child; else what went wrong.
inline QString rerunCurrentTest()
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return QStringLiteral("no scratch folder");
    const QStringList folders = {QString(), QStringLiteral("home"), QStringLiteral("config"), QStringLiteral("data"),
                                 QStringLiteral("cache"), QStringLiteral("runtime"), QStringLiteral("tmp")};
    for (const QString &name : folders) {
        const QString path = name.isEmpty() ? scratch.path() : scratch.filePath(name);
        if ((!name.isEmpty() && !QDir().mkdir(path)) || ::chown(QFile::encodeName(path).constData(), nobody, nobody) != 0)
            return QStringLiteral("cannot prepare %1").arg(path);
    }
    QFile::setPermissions(scratch.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A copy, since the build folder may lie where the unprivileged user cannot reach (/root).
    const QString binary = scratch.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    if (!QFile::copy(QCoreApplication::applicationFilePath(), binary)
        || !QFile::setPermissions(binary, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther))
        return QStringLiteral("cannot copy the test program");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), scratch.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), scratch.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("TMPDIR"), scratch.filePath(QStringLiteral("tmp")));
    // The session bus belongs to root: the child has none rather than a refused one.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    QString selector = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag())
        selector += u':' + QString::fromUtf8(tag);

    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(scratch.path());
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(126);
    });
    child.start(binary, {selector});
    if (!child.waitForFinished(120000))
        return QStringLiteral("the unprivileged run did not finish");
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return QStringLiteral("the unprivileged run of %1 failed (exit %2)").arg(selector).arg(child.exitCode());
    return {};
}

} // namespace Unprivileged

// First statement of a test that needs file permissions to hold.
#define VARNETTE_RUN_UNPRIVILEGED()                                                 \
    do {                                                                            \
        if (::geteuid() == 0) {                                                     \
            const QString failure = Unprivileged::rerunCurrentTest();               \
            QVERIFY2(failure.isEmpty(), qPrintable(failure));                       \
            return;                                                                 \
        }                                                                           \
    } while (false)
