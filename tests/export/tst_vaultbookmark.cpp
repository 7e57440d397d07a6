/*
 * Tests VaultBookmark against the standard SettingsStore and real temporary folders. save and
 * saveInBackground validate the picked folder, probe it for writing, and store its canonical path
 * under settingsKey. resolve reads that path back and stops resolving once the folder is gone.
 * writeFile writes a named file inside the folder and reports failures as ExportFailure. init
 * removes the stored key before each test so no test sees another test's folder. The permission
 * tests run unprivileged and restore write permission straight after the call under test, so
 * QTemporaryDir can still delete the folder.
 */
#include "export/VaultBookmark.h"
#include "platform/SettingsStore.h"
#include "support/TestMain.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <unistd.h>

namespace {

// Lists the hidden probe files a save may create; tests use it to check that none are left behind,
// whether the save succeeded or failed.
QStringList probes(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".plovik-probe-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// Returns nullopt when nothing is stored under the key.
std::optional<QByteArray> storedBookmark()
{
    return SettingsStore::standard().data(VaultBookmark::settingsKey);
}

// Returns a marker that no written content equals, so a missing file fails the comparison instead
// of matching empty data.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestVaultBookmark : public QObject
{
    Q_OBJECT
private slots:
    void init() { SettingsStore::standard().remove(VaultBookmark::settingsKey); }

    void noBookmarkStartsNoWork()
    {
        // With nothing stored, resolve fails and writeFile fails with noBookmark.
        QVERIFY(!VaultBookmark::resolve());
        QCoro::Task<std::optional<ExportFailure>> task =
            VaultBookmark::writeFile(QStringLiteral("x"), QStringLiteral("-001-x.md"));
        // Finished before any event is processed: no worker was asked for.
        QVERIFY(task.isReady());
        const auto failure = QCoro::waitFor(std::move(task));
        QVERIFY(failure);
        QCOMPARE(failure->vaultError(), std::optional(VaultBookmark::VaultError::noBookmark));
        QCOMPARE(failure->errorDescription(), QStringLiteral("尚未选择 Obsidian vault 文件夹"));
    }

    void grantWriteAndResolve()
    {
        QTemporaryDir root;
        const QString vault = root.filePath(QStringLiteral("笔记库"));
        QVERIFY(QDir().mkpath(vault + QStringLiteral("/sub")));
        // Remembered by its canonical path, as UTF-8 bytes.
        QCOMPARE(QCoro::waitFor(VaultBookmark::saveInBackground(vault + QStringLiteral("/sub/.."))), std::nullopt);
        const QString canonical = QFileInfo(vault).canonicalFilePath();
        QCOMPARE(storedBookmark(), std::optional(canonical.toUtf8()));
        QCOMPARE(VaultBookmark::resolve(), std::optional(canonical));
        QCOMPARE(probes(vault), QStringList());

        QCOMPARE(QCoro::waitFor(VaultBookmark::writeFile(QStringLiteral("第一版 longer"), QStringLiteral("-001-a.md"))),
                 std::nullopt);
        QCOMPARE(QCoro::waitFor(VaultBookmark::writeFile(QStringLiteral("二"), QStringLiteral("-001-a.md"))),
                 std::nullopt);
        // Only the shorter second text remains, with no leftover bytes from the longer first
        // write.
        QCOMPARE(readAll(vault + QStringLiteral("/-001-a.md")), QStringLiteral("二").toUtf8());

        const auto empty = QCoro::waitFor(VaultBookmark::writeFile(QString(), QStringLiteral("-002-b.md")));
        // Empty content is refused before any file is created.
        QVERIFY(empty && empty->exportError() == Exporters::ExportError::emptyContent);
        QVERIFY(!QFile::exists(vault + QStringLiteral("/-002-b.md")));

        // Names come from the file-name rule; one that would leave the folder is refused.
        const auto escape = QCoro::waitFor(VaultBookmark::writeFile(QStringLiteral("x"), QStringLiteral("../out.md")));
        QVERIFY(escape && escape->isFileSystemError());
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("out.md"))));

        // A folder that has gone no longer resolves.
        QVERIFY(QDir(vault).removeRecursively());
        // A stored path whose folder has been removed no longer resolves, and writeFile then
        // reports noBookmark.
        QVERIFY(!VaultBookmark::resolve());
        const auto gone = QCoro::waitFor(VaultBookmark::writeFile(QStringLiteral("x"), QStringLiteral("-001-a.md")));
        QVERIFY(gone && gone->vaultError() == VaultBookmark::VaultError::noBookmark);
    }

    void refusedGrantKeepsTheEarlierFolder_data()
    {
        QTest::addColumn<QString>("picked"); // relative to the temporary root
        // Every row must be refused with notDirectory: a regular file, a path that does not exist,
        // and an empty path.
        QTest::newRow("regular file") << QStringLiteral("file.txt");
        QTest::newRow("missing path") << QStringLiteral("missing");
        QTest::newRow("empty path") << QString();
    }

    void refusedGrantKeepsTheEarlierFolder()
    {
        QFETCH(QString, picked);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("earlier")));
        QFile file(root.filePath(QStringLiteral("file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(VaultBookmark::save(root.filePath(QStringLiteral("earlier"))), std::nullopt);
        const std::optional<QByteArray> before = storedBookmark();
        QVERIFY(before);

        // An empty picked value stays an empty path instead of becoming the temporary root.
        const QString path = picked.isEmpty() ? QString() : root.filePath(picked);
        QCOMPARE(QCoro::waitFor(VaultBookmark::saveInBackground(path)),
                 std::optional(VaultBookmark::VaultError::notDirectory));
        // A refused grant leaves the stored bytes exactly as they were.
        QCOMPARE(storedBookmark(), before);
    }

    void unwritableFolder()
    {
        // Permission bits only stop a non-root process, so these checks need an unprivileged one.
        VARNETTE_RUN_UNPRIVILEGED();
        QTemporaryDir root;
        const QString vault = root.filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkdir(vault));
        // Read and execute only: the folder can be listed, but the write probe cannot be created.
        QVERIFY(QFile::setPermissions(vault, QFile::ReadOwner | QFile::ExeOwner));
        const auto error = VaultBookmark::save(vault);
        // Restored before any assertion, so a failing check cannot leave an undeletable folder
        // behind.
        QFile::setPermissions(vault, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(error, std::optional(VaultBookmark::VaultError::probeWriteFailed));
        QCOMPARE(VaultBookmark::errorDescription(*error),
                 QStringLiteral("该文件夹不允许写入：请确认你对它有写入权限，或改选其他可写的库"));
        QCOMPARE(probes(vault), QStringList());
        QVERIFY(!storedBookmark());
    }

    void unwritableVaultFile()
    {
        VARNETTE_RUN_UNPRIVILEGED();
        QTemporaryDir root;
        QCOMPARE(VaultBookmark::save(root.path()), std::nullopt);
        // The grant succeeded while the folder was writable; only the later file write meets the
        // read-only folder.
        QVERIFY(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::ExeOwner));
        const auto failure = QCoro::waitFor(VaultBookmark::writeFile(QStringLiteral("x"), QStringLiteral("-001-x.md")));
        QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(failure && failure->isFileSystemError());
        // The failure text is the system's message for EACCES.
        QCOMPARE(failure->errorDescription(), qt_error_string(EACCES));
    }

    void grantThatCannotBeStoredFails()
    {
        VARNETTE_RUN_UNPRIVILEGED();
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("earlier")) && QDir(root.path()).mkdir(QStringLiteral("later")));
        const QString earlier = QFileInfo(root.filePath(QStringLiteral("earlier"))).canonicalFilePath();
        QCOMPARE(VaultBookmark::save(earlier), std::nullopt);
        const QString file = SettingsStore::standard().fileName();
        const QString folder = QFileInfo(file).path();
        QVERIFY(QDir().mkpath(folder));
        // Making the settings folder read-only makes storing the new grant fail.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        const auto error = VaultBookmark::save(root.filePath(QStringLiteral("later")));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(error, std::optional(VaultBookmark::VaultError::bookmarkFailed));
        QCOMPARE(VaultBookmark::resolve(), std::optional(earlier));
        // What the next start reads.
        QCOMPARE(SettingsStore(file).data(VaultBookmark::settingsKey), std::optional(earlier.toUtf8()));
    }

    void probeHelper()
    {
        QTemporaryDir root;
        const QString probe = root.filePath(QStringLiteral("p"));
        // writeProbe only creates a new file; it refuses to write over an existing one and leaves
        // it untouched.
        QVERIFY(VaultBookmark::writeProbe(probe, QByteArrayLiteral("plovik-vault-probe")));
        QCOMPARE(readAll(probe), QByteArrayLiteral("plovik-vault-probe"));
        QVERIFY(!VaultBookmark::writeProbe(probe, QByteArrayLiteral("again"))); // never over a file
        QCOMPARE(readAll(probe), QByteArrayLiteral("plovik-vault-probe"));
    }
};

VARNETTE_TEST_MAIN(TestVaultBookmark)
#include "tst_vaultbookmark.moc"
