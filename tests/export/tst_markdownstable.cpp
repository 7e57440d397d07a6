// Any change in the Markdown output, for real articles or for random tag soup, fails here. The
// expected outputs are kept as SHA-256 digests; after a deliberate output change, run once with
// VARNETTE_WRITE_GOLDENS=1 to rewrite them and review the diff.
#include "export/Exporters.h"
#include "platform/Clock.h"
#include "support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTextStream>

namespace {

// The golden file holds one "key digest" line per input, with keys prefixed "fuzz/" or "corpus/".
const QString goldenPath = QStringLiteral(VARNETTE_TEST_DATA "/markdown/goldens.txt");

// The corpus sits beside the clone (CI) or beside the folder of worktrees.
QString corpusFolder()
{
    // The environment variable takes precedence over the relative search below.
    const QString env = qEnvironmentVariable("VARNETTE_BENCH_CORPUS");
    if (!env.isEmpty())
        return env + QStringLiteral("/article-bodies");
    // Tries two relative locations, three and four levels above the test data folder; the first
    // one that exists wins.
    for (const char *up : {"/../../../shared/bench-corpus", "/../../../../shared/bench-corpus"}) {
        const QString dir = QDir::cleanPath(QStringLiteral(VARNETTE_TEST_DATA) + QLatin1String(up));
        if (QDir(dir).exists())
            return dir + QStringLiteral("/article-bodies");
    }
    // An empty result means no corpus was found; corpusArticles then skips, and writeGoldens
    // fails.
    return {};
}

QString digest(const QString &html)
{
    // Title, source and url are fixed, and the clock is pinned in initTestCase, so only the HTML
    // can change the digest.
    const QString md = Exporters::markdown(QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("u"), html);
    // The SHA-256 of the UTF-8 output, written as lowercase hex.
    return QString::fromLatin1(QCryptographicHash::hash(md.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// xorshift: the same inputs on every platform and standard library.
struct Random
{
    // Must start non-zero: the xor-shift steps map zero to zero, so a zero seed would give the
    // same pick forever.
    quint64 state;
    quint32 below(quint32 n)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Takes the high 32 bits modulo n, so n must be at least 1.
        return quint32(state >> 32) % n;
    }
};

QString fuzzed(Random &r)
{
    // Pieces mix well-formed, unclosed and mixed-case tags, attribute tricks around href and
    // js_content, entities, assorted blanks, and non-ASCII characters that case-map to ASCII
    // letters.
    static const QStringList pieces{
        "<p>", "</p>", "<P class=\"x\">", "<br>", "<BR/>", "<br ", "<b>", "</b>", "<B>", "</B>", "<strong>",
        "</strong>", "<strong class=\"s\">", "<b ", "<a href=\"https://e.com/?a=1&amp;b=2\">", "<a href=\"\">",
        "<A HREF=\"x\" ", "</a>", "</A>", "<img src=\"i.png\">", "<img data-src=\"d.png\">", "<img src=\"x\" ",
        "<h1>", "</h1>", "<h2 id=\"h\">", "</h2>", "<h3>", "</H3>", "<h4>", "</h4>", "<h5>", "</h5>", "<h6>",
        "</h6>", "<blockquote>", "</blockquote>", "<pre>", "</pre>", "<pre><code>", "</code></pre>", "<li>",
        "</li>", "<ul>", "</ul>", "<ol>", "</ol>", "<section>", "</section>", "<figure>", "</figure>", "<span>",
        "</span>", "<div id=\"js_content\">", "</div>", "<script>x<y</script>", "<style>p{}</style>", "<script>",
        "<style>", "&nbsp;", "&lt;", "&gt;", "&amp;", "&quot;", "&#39;", "&amp;lt;", "&bogus;", "&", "<", ">",
        " ", "  ", "\t", "\n", "\r\n", "\u3000", "\u00a0", "\u2028", "word", "中文段落", "，", "标题",
        "\U0001F600", "\u212A", "\u017F", "<\u212Abd>", "<\u017Ftrong>", "</\u017Ftrong>", "\uFDD0", "\uFDD1",
        "\uFDD0" "0\uFDD1", "x", "-", "#", "*", "`", "\"", "'", "=", "<a href=\"a>b\">", "<a href=\"x\" href=\"y\">",
        "<a title=\"href=\"", "<abbr href=\"q\">", "<a\nhref=\"n\"", " href=\"", "id=\"js_content\"",
        "<div\tid=\"js_content\" ", "<p class='c'id=\"js_content\">", "<div data-id=\"js_content\">",
        "<1 id=\"js_content\">", "<img alt=\"<\" src=\"s\">", "<IMG SRC=\"u\"/>", "<br\n>", "</P>", "</Li>",
        "</\u017Fection>", "</ul ", "<h2>", "<li class=\"l\">", "<PRE class=\"p\">", "<Blockquote>"};
    QString out;
    // From 1 to 60 pieces per input.
    const quint32 count = 1 + r.below(60);
    for (quint32 i = 0; i < count; ++i) {
        // The two picks past the end of the list insert lone surrogates in place of a piece.
        const quint32 pick = r.below(pieces.size() + 2);
        if (pick == quint32(pieces.size()))
            out += QChar(char16_t(0xD800 + r.below(0x400))); // lone high surrogate
        else if (pick == quint32(pieces.size()) + 1)
            out += QChar(char16_t(0xDC00 + r.below(0x400))); // lone low surrogate
        else
            out += pieces.at(pick);
    }
    return out;
}

QMap<QString, QString> fuzzedDigests()
{
    QMap<QString, QString> digests;
    // A fixed seed, so the 600 inputs are identical on every run and their digests can be stored.
    Random r{0x9E3779B97F4A7C15ULL};
    for (int i = 0; i < 600; ++i)
        digests.insert(QStringLiteral("fuzz/%1").arg(i, 3, 10, QLatin1Char('0')), digest(fuzzed(r)));
    return digests;
}

QMap<QString, QString> corpusDigests(const QString &folder)
{
    QMap<QString, QString> digests;
    const QDir dir(folder);
    // Only *.html files, sorted by name. A file that cannot be opened adds no key, so compare
    // reports it as missing when a golden exists.
    for (const QString &name : dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            digests.insert(QStringLiteral("corpus/") + name, digest(QString::fromUtf8(f.readAll())));
    }
    return digests;
}

QMap<QString, QString> goldens(const QString &prefix)
{
    QMap<QString, QString> digests;
    QFile f(goldenPath);
    // An unreadable golden file yields an empty map, which compare rejects at its first check.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return digests;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(u' ');
        // Lines that do not split into exactly two fields on a single blank are ignored.
        if (fields.size() == 2 && fields.at(0).startsWith(prefix))
            digests.insert(fields.at(0), fields.at(1));
    }
    return digests;
}

void compare(const QMap<QString, QString> &actual, const QMap<QString, QString> &expected)
{
    // A failing check returns from compare only, but QTest has already recorded the failure for
    // the calling slot.
    QVERIFY2(!expected.isEmpty(), qPrintable(goldenPath));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.contains(it.key()), qPrintable(it.key() + QStringLiteral(" missing")));
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        // Every output needs a golden, and every golden needs an output (checked above), so inputs
        // that are added or removed are caught as well.
        QVERIFY2(expected.contains(it.key()), qPrintable(it.key() + QStringLiteral(" has no golden")));
        QVERIFY2(expected.value(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(" output changed")));
    }
}

} // namespace

class TestMarkdownStable : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Pinned before any golden is written or compared, because the saved line is part of every
        // digest.
        Clock::setOverride([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC); });
        // Writing happens before the test slots run, so they compare against the freshly written
        // file.
        if (qEnvironmentVariableIsSet("VARNETTE_WRITE_GOLDENS"))
            writeGoldens();
    }
    void cleanupTestCase() { Clock::setOverride({}); }

    void fuzzedInputs() { compare(fuzzedDigests(), goldens(QStringLiteral("fuzz/"))); }

    void corpusArticles()
    {
        const QString folder = corpusFolder();
        if (folder.isEmpty() || !QDir(folder).exists())
            QSKIP("no bench corpus beside the clone (../shared/bench-corpus) and VARNETTE_BENCH_CORPUS unset");
        compare(corpusDigests(folder), goldens(QStringLiteral("corpus/")));
    }

private:
    static void writeGoldens()
    {
        QMap<QString, QString> all = fuzzedDigests();
        const QString folder = corpusFolder();
        QVERIFY2(!folder.isEmpty(), "the goldens need the corpus");
        // The merged map keeps keys sorted, so the file lists the corpus entries before the fuzz
        // entries.
        all.insert(corpusDigests(folder));
        QDir().mkpath(QFileInfo(goldenPath).path());
        QFile f(goldenPath);
        // Truncate drops any earlier content, so the file holds only the current digests.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        QTextStream out(&f);
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            out << it.key() << ' ' << it.value() << '\n';
    }
};

VARNETTE_TEST_MAIN(TestMarkdownStable)
#include "tst_markdownstable.moc"
