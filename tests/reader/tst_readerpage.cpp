/*
 * Checks the reader page HTML built from a stored article and the two rewriting helpers it relies
 * on. The page() helper fills a StoredArticle from a Fields value and renders it with
 * readerPageHTML at a given font size. The tests then compare the style sheet rules, the whole
 * document against a stored file, the escaped header block, the body insertion and the inertBody
 * rewriting. initTestCase runs before every other slot and switches both the C library and the Qt
 * default locale to German. Every number check after it therefore proves that output does not
 * follow the decimal comma.
 */
#include "core/StoredArticle.h"
#include "reader/ReaderPage.h"
#include "support/TestMain.h"

#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>

namespace {

// Header texts plus optional stored content, in the order the tests use for brace initialisation.
// An empty optional means the article has no content at all, which is distinct from present but
// empty content.
struct Fields
{
    QString title, account, publishTime, createdAt, category;
    std::optional<QString> body;
};

// The article always gets id 1 and the same address. Only the six fields are set, so the rendered
// page depends on nothing but Fields and the size.
QString page(const Fields &f, double size)
{
    StoredArticle a(1, QStringLiteral("https://mp.weixin.qq.com/s/x"));
    a.setTitle(f.title);
    a.setAccount(f.account);
    a.setPublishTime(f.publishTime);
    a.setCreatedAt(f.createdAt);
    a.setCategory(f.category);
    a.setHtmlContent(f.body);
    return readerPageHTML(a, size);
}

// The text between the end of the style sheet and the body.
QString header(const QString &html)
{
    // 6 is the length of "<body>", so the cut starts right after the tag and ends just before the
    // content div.
    const qsizetype from = html.indexOf(QLatin1String("<body>")) + 6;
    return html.mid(from, html.indexOf(QLatin1String("<div id=\"js_content\">")) - from);
}

} // namespace

// m_locales holds the compiled locale. As a member it lives until the test object is destroyed, so
// LOCPATH keeps pointing at an existing directory for every slot.
class TestReaderPage : public QObject
{
    Q_OBJECT
    QTemporaryDir m_locales;

private slots:
    // Everything below runs under a German process locale (decimal comma), built for the test.
    void initTestCase()
    {
        QVERIFY(m_locales.isValid());
        // localedef compiles the de_DE definition with UTF-8 into the temporary directory. A
        // non-zero exit skips the whole test case, because QSKIP in initTestCase skips every slot.
        const int rc = QProcess::execute(QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
             m_locales.filePath(QStringLiteral("de_DE.UTF-8"))});
        if (rc != 0)
            QSKIP("localedef cannot build de_DE.UTF-8 here (package locales missing)");
        // LOCPATH must be set before setlocale, so that the C library looks for the new locale in
        // the temporary directory.
        qputenv("LOCPATH", QFile::encodeName(m_locales.path()));
        QVERIFY(std::setlocale(LC_ALL, "de_DE.UTF-8"));
        // The Qt default is switched as well, so formatting through either the C library or
        // QLocale would produce a comma.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        char probe[16];
        // snprintf formats with the C locale's separator, so 17.5 prints as "17,5" only if the
        // switch worked.
        std::snprintf(probe, sizeof probe, "%.1f", 17.5);
        QCOMPARE(QByteArray(probe), QByteArrayLiteral("17,5")); // the locale really is in force
    }

    // Whole values lose their fraction and others keep one decimal. 17.25 becomes "17.2", while
    // 16.96 rounds to "17.0" and keeps the ".0". Negative zero prints without a sign, and 1e6
    // prints in full with no exponent.
    void cssNumberIsLocaleFree_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 17.0 << QStringLiteral("17");
        QTest::newRow("half") << 17.5 << QStringLiteral("17.5");
        QTest::newRow("low half") << 13.5 << QStringLiteral("13.5");
        QTest::newRow("two decimals round to one") << 17.25 << QStringLiteral("17.2");
        QTest::newRow("near whole") << 16.96 << QStringLiteral("17.0");
        QTest::newRow("negative zero") << -0.0 << QStringLiteral("0");
        QTest::newRow("large") << 1e6 << QStringLiteral("1000000");
    }

    void cssNumberIsLocaleFree()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        // Must print a dot even though the German locale is in force.
        QCOMPARE(cssNumber(value), text);
    }

    // S is the body size, T the title size and M the meta line size. Title and meta come out as
    // whole pixels while the body keeps its half. For example, 13.5 gives 13.5, 18 and 10, and
    // 17.5 gives 23 and 13.
    void sizeTextsInTheStyleSheet_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("S");
        QTest::addColumn<QString>("T");
        QTest::addColumn<QString>("M");
        QTest::newRow("17") << 17.0 << "17" << "23" << "13";
        QTest::newRow("13") << 13.0 << "13" << "17" << "9";
        QTest::newRow("13.5") << 13.5 << "13.5" << "18" << "10";
        QTest::newRow("17.5") << 17.5 << "17.5" << "23" << "13";
        QTest::newRow("24") << 24.0 << "24" << "32" << "18";
    }

    void sizeTextsInTheStyleSheet()
    {
        QFETCH(double, size);
        QFETCH(QString, S);
        QFETCH(QString, T);
        QFETCH(QString, M);
        // Content is present, so the page is complete. The header fields are left empty because
        // only the style sheet is checked.
        const QString html = page({QStringLiteral("t"), {}, {}, {}, {}, QStringLiteral("<p>x</p>")}, size);
        QVERIFY(html.contains(QStringLiteral("body { font-family: -apple-system, \"Noto Sans\", \"PingFang SC\", \"Noto Sans CJK SC\", "
                                             "sans-serif; font-size: %1px; "
                                             "line-height: 1.8; padding: 20px 18px 60px; margin: 0; background: var(--bg, #fff); }").arg(S)));
        QVERIFY(html.contains(QStringLiteral("#js_content { font-size: %1px !important; }").arg(S)));
        // The two rules must follow each other, separated by exactly one newline.
        QVERIFY(html.contains(QStringLiteral(".t { font-size: %1px !important; }\n.m { font-size: %2px !important; }").arg(T, M)));
        // The fixed header sizes stay as they are; rules 23 and 24 override them.
        QVERIFY(html.contains(QLatin1String(".t { font-size: 23px; font-weight: 700; line-height: 1.45; }")));
    }

    // Exact comparison: any change of markup, rule order or whitespace in readerPageHTML requires
    // updating page-17.html. The title holds & and <, and the body holds an entity and an inline
    // style that must survive untouched.
    void wholeDocument()
    {
        // A golden document: the skeleton, every rule in order, the header and the body unchanged.
        const QString html = page({QStringLiteral("A & <B>"), QStringLiteral("公众号"), QStringLiteral("2024-05-01"),
                                   QStringLiteral("2024-05-02 08:00"), QStringLiteral("技术"),
                                   QStringLiteral("<p style=\"font-size:12px\">正文 &amp; <b>粗</b></p>")},
                                  17);
        QFile golden(QStringLiteral(VARNETTE_TEST_DATA "/reader/page-17.html"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QCOMPARE(html, QString::fromUtf8(golden.readAll()));
    }

    // Rules shown by the rows: title, account, times and category are HTML-escaped, so even an
    // existing entity is escaped again. An empty title becomes a placeholder, while a title of
    // spaces stays. Quotes are not escaped. Non-empty meta parts are joined with " · ", and the
    // collection time gets its suffix after escaping. The category span is always there, even when
    // empty.
    void headerTexts_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("publishTime");
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("expected");
        // The fixed opening of the header block, shared by each expected value.
        const QString pre = QStringLiteral("<div class=\"hd\">\n  <div class=\"t\">");
        QTest::newRow("escaping, entity escaped again")
            << "A & <B> &amp; C" << "" << "" << "" << "x"
            << pre + "A &amp; &lt;B&gt; &amp;amp; C</div>\n  <div class=\"m\"> &nbsp;<span class=\"cat\">x</span></div>\n</div>";
        QTest::newRow("empty title")
            << "" << "" << "" << "" << "未分类"
            << pre + "（无标题）</div>\n  <div class=\"m\"> &nbsp;<span class=\"cat\">未分类</span></div>\n</div>";
        QTest::newRow("blank title kept, quotes kept")
            << "   " << "\"号\"" << "" << "" << ""
            << pre + "   </div>\n  <div class=\"m\">\"号\" &nbsp;<span class=\"cat\"></span></div>\n</div>";
        QTest::newRow("meta without publication time")
            << "t" << "号<1>" << "" << "2024-05-02 08:00" << "a&b"
            << pre + "t</div>\n  <div class=\"m\">号&lt;1&gt; · 2024-05-02 08:00 收录 &nbsp;<span class=\"cat\">a&amp;b</span></div>\n</div>";
        QTest::newRow("all three meta parts")
            << "t" << "号" << "昨天" << "今天" << "c"
            << pre + "t</div>\n  <div class=\"m\">号 · 昨天 · 今天 收录 &nbsp;<span class=\"cat\">c</span></div>\n</div>";
        QTest::newRow("only the collection time, escaped before the suffix")
            << "t" << "" << "" << "<x>" << "c"
            << pre + "t</div>\n  <div class=\"m\">&lt;x&gt; 收录 &nbsp;<span class=\"cat\">c</span></div>\n</div>";
    }

    void headerTexts()
    {
        QFETCH(QString, title);
        QFETCH(QString, account);
        QFETCH(QString, publishTime);
        QFETCH(QString, createdAt);
        QFETCH(QString, category);
        QFETCH(QString, expected);
        // The body is present but empty, and the header cut excludes it anyway.
        QCOMPARE(header(page({title, account, publishTime, createdAt, category, QString()}, 17)), expected);
    }

    void bodyIsInsertedUnchanged_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("content");
        QTest::newRow("absent") << false << QString();
        QTest::newRow("empty") << true << QString();
        QTest::newRow("markup and entities") << true << QStringLiteral("<p>a &amp; <i>b</i> <script>x</script></p>");
    }

    void bodyIsInsertedUnchanged()
    {
        QFETCH(bool, present);
        QFETCH(QString, content);
        // std::optional(content) deduces optional<QString>, so both branches of the conditional
        // have the same type.
        const std::optional<QString> body = present ? std::optional(content) : std::nullopt;
        const QString html = page({QStringLiteral("t"), {}, {}, {}, {}, body}, 17);
        // The content goes in verbatim at the very end. Entities and a script element stay
        // unchanged, and absent content ends the page exactly like empty content.
        QVERIFY(html.endsWith(QStringLiteral("<div id=\"js_content\">") + content + QStringLiteral("</div></body></html>")));
        QVERIFY(!html.contains(QLatin1String("<title")));
        // The page adds no script element of its own: the count equals the body's, which is 1 for
        // the markup row and 0 otherwise.
        QCOMPARE(html.count(QLatin1String("<script")), content.count(QLatin1String("<script")));
    }

    // Only what loads is touched: inside a <noscript> every attribute but those the parser reads
    // is renamed and a style sheet gets a medium that never matches, the elements and text stay;
    // elsewhere a video loses its poster, a frame its inline document. Text, comments, raw text
    // and attribute values stay as they are.
    void inertBody_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing to do") << QStringLiteral("<p>a <b>b</b> < c</p>") << QStringLiteral("<p>a <b>b</b> < c</p>");
        QTest::newRow("noscript") << QStringLiteral("<noscript><img src=x><p>提示</p></noscript><img src=y>")
                                  << QStringLiteral("<noscript><img data-noscript-src=x><p>提示</p></noscript><img src=y>");
        // Tag names match in any case, and the prefix keeps the attribute's original case, as in
        // data-noscript-SRC. A > inside a quoted value does not end the tag.
        QTest::newRow("any case, attributes, spaces")
            << QStringLiteral("<NoScript class=\"a>b\" ><IMG SRC=x srcset='y 2x' / >t</NOSCRIPT ><img src=z>")
            << QStringLiteral("<NoScript data-noscript-class=\"a>b\" ><IMG data-noscript-SRC=x data-noscript-srcset='y 2x' / >t</NOSCRIPT ><img src=z>");
        // The inner closing tag does not end the outer region, so nesting depth is tracked and the
        // image after it is still renamed.
        QTest::newRow("nested")
            << QStringLiteral("<noscript><noscript></noscript><img src=x></noscript><img src=y>")
            << QStringLiteral("<noscript><noscript></noscript><img data-noscript-src=x></noscript><img src=y>");
        QTest::newRow("inside: everything that loads, styles or refreshes")
            << QStringLiteral("<noscript><video poster=p src=v></video><iframe srcdoc=d></iframe><link rel=stylesheet href=s>"
                              "<meta http-equiv=refresh content=0><div style=\"display:block\"></div></noscript>")
            << QStringLiteral("<noscript><video data-noscript-poster=p data-noscript-src=v></video><iframe data-noscript-srcdoc=d></iframe>"
                              "<link data-noscript-rel=stylesheet data-noscript-href=s><meta data-noscript-http-equiv=refresh "
                              "data-noscript-content=0><div data-noscript-style=\"display:block\"></div></noscript>");
        // media="not all" is inserted before the renamed original media attribute.
        QTest::newRow("inside: style sheets never apply")
            << QStringLiteral("<noscript><style media=screen>p { background: url(x) }</style></noscript><style>p{}</style>")
            << QStringLiteral("<noscript><style media=\"not all\" data-noscript-media=screen>p { background: url(x) }</style></noscript>"
                              "<style>p{}</style>");
        QTest::newRow("inside: what the parser reads stays")
            << QStringLiteral("<noscript><svg><font color=red face=f size=1>t</font></svg><input type=hidden></noscript>")
            << QStringLiteral("<noscript><svg><font color=red face=f size=1>t</font></svg><input type=hidden></noscript>");
        // Only the attribute is cut; the spaces around it stay, hence the two spaces after src=v.
        QTest::newRow("poster, any quoting")
            << QStringLiteral("<video src=v poster=\"p.png\" controls><video POSTER=p><video poster = 'p' >")
            << QStringLiteral("<video src=v  controls><video ><video  >");
        QTest::newRow("inline frame document") << QStringLiteral("<iframe srcdoc=\"<img src=x>\" title=f></iframe>")
                                               << QStringLiteral("<iframe  title=f></iframe>");
        // poster only counts on a video, and tag text inside an attribute value is not parsed.
        QTest::newRow("poster elsewhere stays") << QStringLiteral("<img poster=p alt=\"<video poster=p>\">")
                                                << QStringLiteral("<img poster=p alt=\"<video poster=p>\">");
        QTest::newRow("text and comments stay")
            << QStringLiteral("noscript <!-- <noscript> --> <!--> <img src=a><noscript><img src=b></noscript>")
            << QStringLiteral("noscript <!-- <noscript> --> <!--> <img src=a><noscript><img data-noscript-src=b></noscript>");
        // Script and textarea content is raw text, so a noscript written inside them opens
        // nothing.
        QTest::newRow("raw text stays")
            << QStringLiteral("<script><noscript></script><img src=a><textarea></noscript></textarea><noscript><img src=b>")
            << QStringLiteral("<script><noscript></script><img src=a><textarea></noscript></textarea><noscript><img data-noscript-src=b>");
        // </xmpx> is not an end tag for xmp, so the raw text runs on to </xmp>.
        QTest::newRow("a longer raw end tag does not end it")
            << QStringLiteral("<xmp></xmpx><noscript></xmp><img src=a><noscript><img src=b>")
            << QStringLiteral("<xmp></xmpx><noscript></xmp><img src=a><noscript><img data-noscript-src=b>");
        QTest::newRow("unclosed tag at the end") << QStringLiteral("<p>x<noscript") << QStringLiteral("<p>x<noscript");
    }

    void inertBody()
    {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        // The leading :: reaches the free function, which the slot of the same name would
        // otherwise hide.
        QCOMPARE(::inertBody(body), expected);
        const QString html = page({QStringLiteral("t"), {}, {}, {}, {}, body}, 17);
        // The rendered page carries the rewritten content, so readerPageHTML applies the same
        // rewriting to the body.
        QVERIFY(html.endsWith(QStringLiteral("<div id=\"js_content\">") + expected + QStringLiteral("</div></body></html>")));
    }
};

// The class is declared in this .cpp, so its meta-object code comes from the moc include that
// follows.
VARNETTE_TEST_MAIN(TestReaderPage)
#include "tst_readerpage.moc"
