/*
 * Tests the Exporters file-name builder and its file writers against a temporary folder. The
 * data-driven cases pin down the naming rules: how the id is padded, which characters are dropped
 * or turned into blanks, the cap of 60 user-visible characters and the 254-byte UTF-8 limit on the
 * whole name. A seeded fuzz loop checks that these rules hold for random titles. The writer tests
 * check what is left on disk: the exact bytes, the permissions kept, no temporary file left over,
 * a symlink at the target replaced rather than followed, an error for a folder at the target, and
 * removal of only old, matching temporaries before a write.
 */
#include "export/Exporters.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cerrno>
#include <qcoro/qcorotask.h>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Returns a marker text when the file cannot be opened, so a missing file fails the comparison
// instead of reading as empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Returns only the permission and special bits (mask 07777), or -1 when stat fails.
int mode(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// True only when the file opens and every byte is written. WriteOnly truncates an existing file.
bool writeRaw(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

class TestExportFiles : public QObject
{
    Q_OBJECT
private slots:
    // Id padding as the rows show it: a negative id keeps its sign and is padded to three digits
    // (-12 → "-012"), a positive id is padded to four (7 → "0007"), and longer ids are never cut
    // (-12345). The byte cases use 5 bytes for "-001-" and 3 for ".md", which leaves 246 bytes for
    // the title.
    void fileNames_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");

        const QString cjk70 = QString(70, QChar(0x5B57));
        // One character of 25 UTF-8 bytes: nine of them and 21 ASCII letters fill the name to its last byte.
        const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
        const QString nineFamilies = QString(family).repeated(9);
        QTest::newRow("article -1") << qint64(-1) << QStringLiteral("Hello") << QStringLiteral("-001-Hello.md");
        QTest::newRow("-12") << qint64(-12) << QStringLiteral("x") << QStringLiteral("-012-x.md");
        QTest::newRow("-12345") << qint64(-12345) << QStringLiteral("x") << QStringLiteral("-12345-x.md");
        QTest::newRow("positive") << qint64(7) << QStringLiteral("x") << QStringLiteral("0007-x.md");
        // Removing the slash leaves the two blanks around it, and the row after shows that four
        // blanks also end as two.
        QTest::newRow("slash between blanks") << qint64(-1) << QStringLiteral("a / b") << QStringLiteral("-001-a  b.md");
        QTest::newRow("four blanks become two") << qint64(-1) << QStringLiteral("a    b")
                                                << QStringLiteral("-001-a  b.md");
        // A title that ends up empty after dropping forbidden characters and blanks becomes
        // "untitled".
        QTest::newRow("forbidden only") << qint64(-2) << QStringLiteral("\\/:*?\"<>|\n\r\t")
                                        << QStringLiteral("-002-untitled.md");
        QTest::newRow("blanks only") << qint64(-2) << QStringLiteral(" \u3000\t ") << QStringLiteral("-002-untitled.md");
        QTest::newRow("empty") << qint64(-2) << QString() << QStringLiteral("-002-untitled.md");
        QTest::newRow("70 CJK keep 60") << qint64(-1) << cjk70
                                        << QStringLiteral("-001-") + cjk70.left(60) + QStringLiteral(".md");
        // The cut comes before any trimming at the end: the blank that is the 60th character
        // stays, and only the trailing "尾巴" is dropped.
        QTest::newRow("blank as 60th character")
            << qint64(-1) << QString(59, QChar(0x5B57)) + QStringLiteral(" 尾巴")
            << QStringLiteral("-001-") + QString(59, QChar(0x5B57)) + QStringLiteral(" .md");
        // Each "e" with a combining acute is one character, so 60 of them (120 UTF-16 units) are
        // kept whole.
        QTest::newRow("combining marks count once")
            << qint64(-1) << QString(60, QChar(u'e')).replace(u'e', QStringLiteral("e\u0301")) + QStringLiteral("zz")
            << QStringLiteral("-001-") + QString(60, QChar(u'e')).replace(u'e', QStringLiteral("e\u0301"))
                   + QStringLiteral(".md");
        // 9 × 25 bytes + 21 letters = 246 bytes, exactly the space left for the title.
        QTest::newRow("cut at the last byte that fits with .md")
            << qint64(-1) << nineFamilies + QString(30, QChar(u'a'))
            << QStringLiteral("-001-") + nineFamilies + QString(21, QChar(u'a')) + QStringLiteral(".md");
        QTest::newRow("line feed and tab") << qint64(-1) << QStringLiteral("a\nb\tc") << QStringLiteral("-001-a b c.md");
        QTest::newRow("NUL and other controls")
            << qint64(-1) << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b\u0001c\u007Fd"))
            << QStringLiteral("-001-a b c d.md");
        // A lone high or low surrogate becomes U+FFFD, while a valid pair is copied through.
        QTest::newRow("lone surrogates, pair kept")
            << qint64(-1) << QString(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00)
                                     + QStringLiteral("\U0001F600"))
            << QStringLiteral("-001-a\uFFFDb\uFFFD\U0001F600.md");
        // Qt's grapheme finder splits surrogate pairs inside a Thai run; the cut must not.
        const QString party = QStringLiteral("\U0001F389");
        // "สวัสดี " counts as five characters (ส, วั, ส, ดี and the blank), so 55 emoji complete
        // the 60. That is 19 + 220 = 239 bytes, under the limit.
        QTest::newRow("Thai then 70 emoji")
            << qint64(-1) << QStringLiteral("สวัสดี ") + party.repeated(70)
            << QStringLiteral("-001-สวัสดี ") + party.repeated(55) + QStringLiteral(".md");
        QTest::newRow("70 emoji keep 60") << qint64(-1) << party.repeated(70)
                                          << QStringLiteral("-001-") + party.repeated(60) + QStringLiteral(".md");
        // 30 thumbs with a skin tone (8 bytes each) and six letters: the title part's 246 bytes exactly.
        const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD").repeated(30);
        // 30 × 8 + 6 = 246 bytes. One letter more exceeds the limit and is dropped whole.
        QTest::newRow("title at the byte limit") << qint64(-1) << thumbs + QStringLiteral("abcdef")
                                                 << QStringLiteral("-001-") + thumbs + QStringLiteral("abcdef.md");
        QTest::newRow("one byte over the limit") << qint64(-1) << thumbs + QStringLiteral("abcdefg")
                                                 << QStringLiteral("-001-") + thumbs + QStringLiteral("abcdef.md");
        // Ten bytes a pair: the cut by bytes lands inside the run, after a whole Thai character.
        const QString thaiParty = QStringLiteral("วั") + party;
        // 30 pairs make 60 characters, within the character cap, but 300 bytes. 24 pairs (240
        // bytes) plus one more Thai character (6 bytes) reach 246.
        QTest::newRow("Thai and emoji over the byte limit")
            << qint64(-1) << thaiParty.repeated(30)
            << QStringLiteral("-001-") + thaiParty.repeated(24) + QStringLiteral("วั.md");
        QTest::newRow("trimmed before the cut") << qint64(-1) << QStringLiteral("  a: b  ")
                                                << QStringLiteral("-001-a b.md");
    }

    void fileNames()
    {
        QFETCH(qint64, id);
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(Exporters::fileName(id, title), name);
    }

    void longNamesFitTheByteLimit()
    {
        // A family emoji is one character of 25 UTF-8 bytes: 60 of them do not fit, 9 do.
        const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
        QString title;
        for (int i = 0; i < 60; ++i)
            title += family;
        const QString name = Exporters::fileName(-1, title);
        // 254 bytes, so swapping ".md" for ".pdf" adds one byte and reaches the 255-byte
        // file-system limit.
        QVERIFY(name.toUtf8().size() <= 254);
        // family.size() is 11 UTF-16 units (four surrogate pairs and three joiners), so left(99)
        // keeps nine whole families.
        QCOMPARE(name, QStringLiteral("-001-") + title.left(9 * family.size()) + QStringLiteral(".md"));

        // The PDF name derived from it fits the 255-byte limit of the file system, and both write.
        QTemporaryDir dir;
        // The writers return a value that tests false on success.
        QVERIFY(!Exporters::write(QStringLiteral("x"), dir.filePath(name)));
        QString pdf = name;
        pdf.replace(QLatin1String(".md"), QLatin1String(".pdf"));
        QVERIFY(!Exporters::writeData(QByteArrayLiteral("%PDF"), dir.filePath(pdf)));
    }

    void fuzzedNamesAreValidAndFit()
    {
        // Pieces that trouble grapheme finders and byte counts, mixed at random.
        const QStringList pieces{QStringLiteral("a"), QStringLiteral(" "), QStringLiteral("/"), QStringLiteral("字"),
                                 QStringLiteral("ฟ"), QStringLiteral("\u0E31"), QStringLiteral("\u0301"),
                                 QStringLiteral("\U0001F389"), QStringLiteral("\U0001F3FD"), QStringLiteral("\u200D"),
                                 QStringLiteral("\U0001F1E8"), QStringLiteral("\uFE0F"), QStringLiteral("\U00020000"),
                                 QString(QChar(0xD83D)), QString(QChar(0xDE00)), QStringLiteral("\u3000")};
        // A fixed seed makes all 3000 rounds the same on every run. A failure prints the title as
        // hex so it can be reproduced. The two lone surrogate pieces can meet in order and form a
        // valid pair.
        QRandomGenerator random(25);
        for (int round = 0; round < 3000; ++round) {
            QString title;
            const int length = random.bounded(1, 160);
            for (int i = 0; i < length; ++i)
                title += pieces.at(random.bounded(int(pieces.size())));
            const QString name = Exporters::fileName(-int(random.bounded(1, 100000)), title);
            QVERIFY2(name.isValidUtf16(), qPrintable(title.toUtf8().toHex()));
            QVERIFY2(name.toUtf8().size() <= 254, qPrintable(title.toUtf8().toHex()));
            QVERIFY(name.endsWith(QLatin1String(".md")));
        }
    }

    void writes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("-001-a.md"));

        // Empty text: no file.
        const auto empty = Exporters::write(QString(), path);
        // Empty text gives a content error rather than a file-system error, and no file is
        // created.
        QVERIFY(empty);
        QCOMPARE(empty->exportError(), std::optional(Exporters::ExportError::emptyContent));
        QCOMPARE(empty->errorDescription(), QStringLiteral("内容为空，未写入文件"));
        QVERIFY(!QFile::exists(path));

        // Three CJK characters are nine bytes.
        QVERIFY(!Exporters::write(QStringLiteral("中文字"), path));
        QCOMPARE(QFileInfo(path).size(), 9);
        QCOMPARE(readAll(path), QStringLiteral("中文字").toUtf8());

        // Over a longer file: exactly the new bytes; no temporary file left.
        QVERIFY(writeRaw(path, QByteArray(5000, 'x')));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        // Writing a shorter text over the 5000-byte file leaves exactly the new bytes, keeps mode
        // 0600, and leaves no hidden temporary file behind.
        QVERIFY(!Exporters::write(QStringLiteral("short"), path));
        QCOMPARE(readAll(path), QByteArrayLiteral("short"));
        QCOMPARE(mode(path), 0600);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("-001-a.md")});
    }

    void missingFolderGivesTheFileSystemError()
    {
        QTemporaryDir dir;
        const auto failure = Exporters::write(QStringLiteral("x"), dir.filePath(QStringLiteral("nope/a.md")));
        QVERIFY(failure);
        QVERIFY(failure->isFileSystemError());
        QVERIFY(!failure->exportError());
        QVERIFY2(!failure->errorDescription().isEmpty(), "the system's own text");
        // The description is the system's own text for ENOENT, and exportError() is empty because
        // this is a file-system failure.
        QCOMPARE(failure->errorDescription(), qt_error_string(ENOENT));
    }

    void aLinkAtTheTargetIsReplacedNotFollowed()
    {
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside.txt"));
        QVERIFY(writeRaw(outside, "keep me"));
        const QString path = dir.filePath(QStringLiteral("shared.md"));
        QVERIFY(QFile::link(outside, path));

        // The symlink itself is replaced by a regular file, and the file it pointed to is left
        // unchanged.
        QVERIFY(!Exporters::write(QStringLiteral("new"), path));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(readAll(path), QByteArrayLiteral("new"));
        QCOMPARE(readAll(outside), QByteArrayLiteral("keep me"));
    }

    void aFolderAtTheTargetIsAnError()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.md")));
        const auto failure = Exporters::write(QStringLiteral("x"), dir.filePath(QStringLiteral("taken.md")));
        QVERIFY(failure && failure->isFileSystemError());
        // Listing hidden files as well shows the failed write left no temporary file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void staleTemporariesAreRemovedBeforeAWrite()
    {
        QTemporaryDir dir, elsewhere;
        // Sets both the access and modification times back by `seconds`. AT_SYMLINK_NOFOLLOW ages
        // a link itself rather than its target.
        const auto age = [&](const QString &name, int seconds) {
            const struct timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
            return ::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath(name)).constData(), times,
                               AT_SYMLINK_NOFOLLOW) == 0;
        };
        const QString target = elsewhere.filePath(QStringLiteral("target.tmp"));
        QVERIFY(writeRaw(target, "not ours"));
        for (const char *name : {".varnette-3k9z1.tmp", ".varnette-fresh1.tmp", ".varnette-old.txt",
                                 "varnette-7.tmp", ".varnette-Ab-7.tmp", "note.md"}) {
            QVERIFY(writeRaw(dir.filePath(QString::fromLatin1(name)), "x"));
            QVERIFY(age(QString::fromLatin1(name), 3600));
        }
        QVERIFY(age(QStringLiteral(".varnette-fresh1.tmp"), 30));
        QVERIFY(QFile::link(target, dir.filePath(QStringLiteral(".varnette-link1.tmp"))));
        QVERIFY(age(QStringLiteral(".varnette-link1.tmp"), 3600));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".varnette-dir1.tmp")));
        QVERIFY(age(QStringLiteral(".varnette-dir1.tmp"), 3600));

        // The vault writes run in a worker, as here.
        QCOMPARE(QCoro::waitFor(Exporters::writeInBackground(QStringLiteral("new"), dir.filePath(QStringLiteral("-001-a.md")))),
                 std::nullopt);
        // Only ".varnette-3k9z1.tmp" is gone. Entries that are kept: the 30-second-old one, the
        // wrong extension, the name without a leading dot, the "Ab-7" name, the symlink and the
        // folder. The symlink's target is also unchanged.
        QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, (QStringList{QStringLiteral("-001-a.md"), QStringLiteral(".varnette-Ab-7.tmp"),
                                    QStringLiteral(".varnette-dir1.tmp"), QStringLiteral(".varnette-fresh1.tmp"),
                                    QStringLiteral(".varnette-link1.tmp"), QStringLiteral(".varnette-old.txt"),
                                    QStringLiteral("note.md"), QStringLiteral("varnette-7.tmp")}));
        QCOMPARE(readAll(target), QByteArrayLiteral("not ours"));
    }

    void writeInBackground()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bg.md"));
        // A successful background write yields nullopt, and empty content gives the same
        // emptyContent error as the direct write.
        QCOMPARE(QCoro::waitFor(Exporters::writeInBackground(QStringLiteral("bg"), path)), std::nullopt);
        QCOMPARE(readAll(path), QByteArrayLiteral("bg"));
        const auto failure = QCoro::waitFor(Exporters::writeInBackground(QString(), path));
        QVERIFY(failure && failure->exportError() == Exporters::ExportError::emptyContent);
    }
};

VARNETTE_TEST_MAIN(TestExportFiles)
#include "tst_exportfiles.moc"
