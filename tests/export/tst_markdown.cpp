/*
 * Tests the Markdown exporter, which writes front matter (title, an optional source, url and a
 * saved date), a "# title" heading, and then the article body converted from HTML or taken from
 * plain text. Each test pins the clock through Clock::setOverride in init and releases it in
 * cleanup, so the saved line is fixed. The table-driven body tests go through convertBody, which
 * uses bodyOf to cut off everything up to the heading and compare only the converted body. The
 * front-matter tests parse that block with yaml-cpp to check that it stays a map with one line per
 * key, keys in order, and values that read back as written. A timing test guards against slow
 * scanning of unclosed tags.
 */
#include "core/StoredArticle.h"
#include "export/Exporters.h"
#include "platform/Clock.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QTimeZone>
#include <yaml-cpp/yaml.h>

namespace {

// A fixed UTC instant at mid-morning, so its UTC day is the one every expected "saved:" line
// carries.
const QDateTime fixedNow = QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC);

// The converted body: everything after the heading block, without the final line feed.
QString bodyOf(const QString &markdown, const QString &title)
{
    // The leading line feed makes the match land on the heading line and not on a "#" inside a
    // front-matter value. For "---\n...\n---\n\n# T\n\nx\n", at points at "\n# T", from is at + 5,
    // and the result is "x".
    const QString head = QStringLiteral("\n# ") + title + QStringLiteral("\n\n");
    const qsizetype at = markdown.indexOf(head);
    // A missing heading or a missing final line feed yields a visible marker, so the compare fails
    // with readable text and the mid arithmetic below never runs on a bad offset.
    if (at < 0 || !markdown.endsWith(u'\n'))
        return QStringLiteral("<malformed>");
    const qsizetype from = at + head.size();
    // Drops only the final line feed. For an empty body the export ends "# T\n\n\n", so from
    // equals size - 1 and the result is empty.
    return markdown.mid(from, markdown.size() - from - 1);
}

QString convertBody(const QString &html)
{
    // Uses the four-argument overload with title "T", no source and url "u", so only the HTML
    // decides what comes back.
    return bodyOf(Exporters::markdown(QStringLiteral("T"), QString(), QStringLiteral("u"), html), QStringLiteral("T"));
}

} // namespace

class TestMarkdown : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function, so each export stamps the same saved date.
    void init() { Clock::setOverride([] { return fixedNow; }); }
    // An empty function restores the real clock; this also undoes the override that savedDateIsUtc
    // installs.
    void cleanup() { Clock::setOverride({}); }

    void goldenArticle()
    {
        // One document that touches many rules: ideographic spaces at the start of a paragraph and
        // &nbsp; collapse into blanks, a link with only blank content shows its address, data-src
        // feeds an image, blockquote paragraphs join on one line, <br> inside pre becomes line
        // feeds, empty paragraphs add no blank lines, and "&amp;lt;" is decoded only once.
        const QString html = QStringLiteral(
            "<h2 class=\"t\">第一章 <span>开始</span></h2>\n"
            "<p>\u3000\u3000正文&nbsp;第一段，参见<a href=\"https://example.com/a?x=1&amp;y=2\">示例 <em>网站</em></a>。</p>\n"
            "<p>空链接：<a href=\"https://example.com/e\"><span> </span></a></p>\n"
            "<p><img data-src=\"https://img.example.com/1.jpg\" class=\"rich\"></p>\n"
            "<p><img src=\"https://img.example.com/2.png\" alt=\"图\"></p>\n"
            "<blockquote><p>引用一</p><p>引用二</p></blockquote>\n"
            "<pre><code>int main() {<br>    return 0;<br><br><br>}</code></pre>\n"
            "<ul><li>苹果</li><li><b>香蕉</b></li></ul><p>列表之后</p>\n"
            "<p>词<b> </b>语与A<strong> 粗体 </strong>B</p>\n"
            "<h3>标题<br>换行</h3>\n"
            "<p>&amp;lt; 与 &lt;tag&gt; 与 &quot;引号&quot; 与 &#39;单&#39;</p>\n"
            "<p></p><p></p><p></p>\n"
            "<p>结尾</p>");
        const QString expected = QStringLiteral(
            "---\n"
            "title: 测试文章\n"
            "source: 公众号\n"
            "url: https://mp.weixin.qq.com/s/abc\n"
            "saved: 2024-03-05\n"
            "---\n"
            "\n"
            "# 测试文章\n"
            "\n"
            "## 第一章 开始\n"
            "\n"
            "正文 第一段，参见[示例 网站](https://example.com/a?x=1&y=2)。\n"
            "\n"
            "空链接：[https://example.com/e](https://example.com/e)\n"
            "\n"
            "![](https://img.example.com/1.jpg)\n"
            "\n"
            "![](https://img.example.com/2.png)\n"
            "\n"
            "> 引用一引用二\n"
            "\n"
            "```\n"
            "int main() {\n"
            "    return 0;\n"
            "\n"
            "\n"
            "}\n"
            "```\n"
            "\n"
            "- 苹果\n"
            "- 香蕉\n"
            "\n"
            "列表之后\n"
            "\n"
            "词 语与A **粗体** B\n"
            "\n"
            "### 标题 换行\n"
            "\n"
            "&lt; 与 <tag> 与 \"引号\" 与 '单'\n"
            "\n"
            "结尾\n");

        // An id of -1 plus the url go to the constructor; the url also becomes the front matter's
        // url line.
        StoredArticle article(-1, QStringLiteral("https://mp.weixin.qq.com/s/abc"));
        article.setTitle(QStringLiteral("测试文章"));
        article.setAccount(QStringLiteral("公众号"));
        article.setHtmlContent(html);
        // The HTML takes precedence. If this sentinel text ever shows up, the expected output no
        // longer matches.
        article.setTextContent(QStringLiteral("never used while there is HTML"));
        // This overload returns an optional, so the expected string is wrapped for the compare.
        QCOMPARE(Exporters::markdown(&article), std::optional<QString>(expected));
    }

    void articleSources_data()
    {
        // QVariant columns let a null value mean "field not set", which is distinct from "set to
        // an empty string".
        QTest::addColumn<QVariant>("html");
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QVariant>("body"); // null: no Markdown at all

        const QVariant none;
        QTest::newRow("no bodies") << none << none << none;
        // Empty HTML and empty text are handled like no bodies at all: no Markdown is produced.
        QTest::newRow("both empty") << QVariant(QString()) << QVariant(QString()) << none;
        // The plain-text path does no entity decoding or escaping, so "&lt;" survives literally.
        QTest::newRow("text round-trips & < > and a literal &lt;")
            << QVariant(QString()) << QVariant(QStringLiteral("a & b < c > d\n\n&lt;"))
            << QVariant(QStringLiteral("a & b < c > d\n\n&lt;"));
        // A single line feed in text is doubled into a paragraph break, while three line feeds
        // collapse to one blank line.
        QTest::newRow("one line feed becomes a paragraph break")
            << none << QVariant(QStringLiteral("line1\nline2")) << QVariant(QStringLiteral("line1\n\nline2"));
        QTest::newRow("three line feeds") << none << QVariant(QStringLiteral("a\n\n\nb"))
                                          << QVariant(QStringLiteral("a\n\nb"));
        // Text is never parsed as HTML, even when it holds the js_content marker.
        QTest::newRow("text that looks like markup stays text")
            << none << QVariant(QStringLiteral("<div id=\"js_content\"><b>x</b></div>"))
            << QVariant(QStringLiteral("<div id=\"js_content\"><b>x</b></div>"));
    }

    void articleSources()
    {
        QFETCH(QVariant, html);
        QFETCH(QVariant, text);
        QFETCH(QVariant, body);
        StoredArticle article(-3, QStringLiteral("u"));
        article.setTitle(QStringLiteral("T"));
        // Only non-null columns are set, so an absent field keeps whatever the article holds by
        // default.
        if (!html.isNull())
            article.setHtmlContent(html.toString());
        if (!text.isNull())
            article.setTextContent(text.toString());
        const std::optional<QString> md = Exporters::markdown(&article);
        if (body.isNull()) {
            // A null expected body means the export must return no value.
            QVERIFY(!md);
            return;
        }
        QVERIFY(md);
        QCOMPARE(bodyOf(*md, QStringLiteral("T")), body.toString());
    }

    void bodyEdgeCases_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("body");

        // Only the part from the js_content start tag through the last </div> is converted, so
        // "pre" and "post" are dropped. A closing </p> yields a paragraph break.
        QTest::newRow("body cut at js_content and the last </div>")
            << QStringLiteral("<p>pre</p><div id=\"js_content\" class=\"c\"><p>in</p><div>body</div></div><p>post</p>")
            << QStringLiteral("in\n\nbody");
        // A closing </div> adds no break, so the text that follows runs straight on.
        QTest::newRow("text after a nested block stays in the body")
            << QStringLiteral("<div id=\"js_content\"><div>head</div><p>TAIL</p></div>")
            << QStringLiteral("headTAIL");
        QTest::newRow("no js_content: whole html") << QStringLiteral("<p>before</p><div>x</div>")
                                                   << QStringLiteral("before\n\nx");
        // Without a </div> after the marker, the whole HTML is converted, including the text
        // before it.
        QTest::newRow("js_content without a later </div>: whole html")
            << QStringLiteral("<div>a</div><p>pre</p><div id=\"js_content\"><p>body</p>")
            << QStringLiteral("apre\n\nbody");
        // The cut needs an attribute named exactly id; data-wxid does not count.
        QTest::newRow("attribute only ending in id is no cut")
            << QStringLiteral("<p>pre</p><section data-wxid=\"js_content\"><p>in</p><div>x</div></section>")
            << QStringLiteral("pre\n\nin\n\nx");
        // An escaped "&gt;" makes the marker part of the text, not a tag.
        QTest::newRow("js_content named in the text is no cut")
            << QStringLiteral("<p>写 id=\"js_content\"&gt; 的文章</p><div>x</div>")
            << QStringLiteral("写 id=\"js_content\"> 的文章\n\nx");
        QTest::newRow("script and style removed") << QStringLiteral("<script>var a=1;</script><style>p{}</style><p>t</p>")
                                                  << QStringLiteral("t");
        // Upper-case script tags are stripped as tags, but their content stays as text.
        QTest::newRow("upper-case SCRIPT keeps its content") << QStringLiteral("<SCRIPT>var a=1;</SCRIPT><p>t</p>")
                                                             << QStringLiteral("var a=1;t");
        // When an image has both attributes, the later one wins.
        QTest::newRow("last src-like attribute gives the image")
            << QStringLiteral("<img src=\"a.png\" data-src=\"b.png\">") << QStringLiteral("![](b.png)");
        QTest::newRow("two list items, no empty line") << QStringLiteral("<ul><li> a </li><li>b</li></ul>")
                                                       << QStringLiteral("- a\n- b");
        QTest::newRow("text after a list is its own block") << QStringLiteral("<ul><li>veg</li></ul><p>next</p>")
                                                            << QStringLiteral("- veg\n\nnext");
        QTest::newRow("text after an ordered list") << QStringLiteral("<ol><li>one</li></ol>after")
                                                    << QStringLiteral("- one\n\nafter");
        // Blanks inside bold move outside the ** markers. Bold that holds only blanks leaves a
        // single blank, or none when a blank already sits beside it (rows below).
        QTest::newRow("bold keeps the blanks around it") << QStringLiteral("word<b> spaced </b>word")
                                                         << QStringLiteral("word **spaced** word");
        QTest::newRow("bold with only a blank disappears") << QStringLiteral("a <b> </b>b")
                                                           << QStringLiteral("a b");
        QTest::newRow("bold of a blank keeps the words apart") << QStringLiteral("a<b> </b>b<strong>\n</strong>c")
                                                               << QStringLiteral("a b c");
        QTest::newRow("bold of a blank beside a blank adds none") << QStringLiteral("a<b> </b> b")
                                                                  << QStringLiteral("a b");
        // Bold closes at an end tag of its own name in any case: </strong> does not close <b>,
        // while </B> does.
        QTest::newRow("bold closes at its own end tag")
            << QStringLiteral("<b>x</strong>y</B> <strong>z</b></strong>") << QStringLiteral("**xy** **z**");
        // Tag names must match in full, so <big> and <button> are not bold.
        QTest::newRow("bold needs the whole tag name")
            << QStringLiteral("<big>big</big> text <button>go</button> and <b>bold</b> and <B class=\"x\">up</B>")
            << QStringLiteral("big text go and **bold** and **up**");
        QTest::newRow("strong") << QStringLiteral("<strong>x<em>y</em></strong>") << QStringLiteral("**xy**");
        QTest::newRow("line break in a list item") << QStringLiteral("<li>a<br>b</li>") << QStringLiteral("- a b");
        QTest::newRow("line break in link text") << QStringLiteral("<a href=\"u\">a<br/>b</a>")
                                                 << QStringLiteral("[a b](u)");
        QTest::newRow("link of only blanks and tags shows its address")
            << QStringLiteral("<a class=\"x\" href=\"https://e.com/\"> <img alt=\"\"> </a>")
            << QStringLiteral("[https://e.com/](https://e.com/)");
        QTest::newRow("heading with a span on one line")
            << QStringLiteral("<h2>Chapter <span style=\"c\">two</span>\n</h2>") << QStringLiteral("## Chapter two");
        // Preformatted text keeps its inner blanks and blank lines; a blank line separates the
        // fence from the next paragraph.
        QTest::newRow("code lines stay as written")
            << QStringLiteral("<pre>  x\n\n\n  y  </pre><p>after</p>")
            << QStringLiteral("```\n  x\n\n\n  y  \n```\n\nafter");
        // Inside code, tags are removed and entities are decoded once: "&amp;amp;" gives "&amp;",
        // and &nbsp; gives a blank that is kept at the line end.
        QTest::newRow("code keeps its markup as text")
            << QStringLiteral("<pre><span>&lt;div&gt;</span> &amp;amp; &nbsp;</pre>")
            << QStringLiteral("```\n<div> &amp;  \n```");
        // An unclosed "<b" inside pre stays literal text instead of swallowing what follows.
        QTest::newRow("code followed by an unclosed angle bracket")
            << QStringLiteral("<pre>if a <b</pre><p>p</p>") << QStringLiteral("```\nif a <b\n```\n\np");
        QTest::newRow("nbsp at the line ends goes with the trim")
            << QStringLiteral("<p>&nbsp;x&nbsp;</p>") << QStringLiteral("x");
        // A carriage return is not trimmed as a blank, so it stays before the paragraph break.
        QTest::newRow("carriage return is no blank") << QStringLiteral("<p>a\r</p>b")
                                                     << QStringLiteral("a\r\n\nb");
        // These noncharacters pass through unchanged, both in text next to a code block and inside
        // code.
        QTest::newRow("private-use marker characters pass through")
            << QStringLiteral("<p>a\uFDD0" "0\uFDD1b</p><pre>c</pre>")
            << QStringLiteral("a\uFDD0" "0\uFDD1b\n\n```\nc\n```");
        QTest::newRow("marker character inside code stays itself")
            << QStringLiteral("<pre>a\uFDD0b</pre>") << QStringLiteral("```\na\uFDD0b\n```");
        // A lone surrogate comes out as U+FFFD, and conversion still finishes the rest of the
        // input.
        QTest::newRow("lone surrogate does not stop the passes")
            << QString(QStringLiteral("<b>x</b>") + QChar(0xD800)) << QStringLiteral("**x**\uFFFD");
        // Empty HTML gives an empty body: bodyOf on "...# T\n\n\n" returns "".
        QTest::newRow("empty body") << QString() << QString();
    }

    void bodyEdgeCases()
    {
        QFETCH(QString, html);
        QFETCH(QString, body);
        QCOMPARE(convertBody(html), body);
    }

    // Unclosed opening tags before one end tag; each took seconds when every opening tag scanned
    // on to the far end.
    void unclosedTagsTakeLinearTime_data()
    {
        // Each row repeats an opening tag that is never closed, followed by a single closing text.
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QString>("closing");
        QTest::newRow("bold") << QStringLiteral("<b ") << QStringLiteral("</b>");
        QTest::newRow("bold, other end tag") << QStringLiteral("<b>") << QStringLiteral("</strong><strong>");
        QTest::newRow("link") << QStringLiteral("<a href=\"x\" ") << QStringLiteral("</a>");
        QTest::newRow("heading") << QStringLiteral("<h2 ") << QStringLiteral("</h2>");
        QTest::newRow("image") << QStringLiteral("<img src=\"x\" ") << QStringLiteral(">");
    }
    void unclosedTagsTakeLinearTime()
    {
        QFETCH(QString, opening);
        QFETCH(QString, closing);
        // About 160000 characters in total: "<b " has size 3, so it is repeated 53333 times.
        const QString html = opening.repeated(160000 / opening.size()) + closing;
        QElapsedTimer timer;
        timer.start();
        const QString md = Exporters::markdown(QStringLiteral("T"), QString(), QStringLiteral("u"), html);
        // The elapsed milliseconds go into the failure message, so a slow run shows how far it was
        // over 1500.
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
        // Only checks that an export came back at all; the content of this input is not pinned.
        QVERIFY(md.startsWith(QStringLiteral("---\n")));
    }

    void layoutOfTheFrontMatter_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");

        // Double quotes become apostrophes only in the front-matter value; the heading keeps them.
        QTest::newRow("quote becomes an apostrophe in the front matter only")
            << QStringLiteral("他说\"好\"") << QStringLiteral("号")
            << QStringLiteral("---\ntitle: 他说'好'\nsource: 号\nurl: https://x/s\nsaved: 2024-03-05\n---\n\n# 他说\"好\"\n\nb\n");
        // An empty account leaves out the source line altogether.
        QTest::newRow("no source line without an account")
            << QStringLiteral("Plain title") << QString()
            << QStringLiteral("---\ntitle: Plain title\nurl: https://x/s\nsaved: 2024-03-05\n---\n\n# Plain title\n\nb\n");
        // A line feed in the title becomes a blank in the front matter but is kept as is in the
        // heading, which therefore spans two lines.
        QTest::newRow("line feed in the title: blank above, kept in the heading")
            << QStringLiteral("a\nb") << QString()
            << QStringLiteral("---\ntitle: a b\nurl: https://x/s\nsaved: 2024-03-05\n---\n\n# a\nb\n\nb\n");
    }

    void layoutOfTheFrontMatter()
    {
        QFETCH(QString, title);
        QFETCH(QString, source);
        QFETCH(QString, expected);
        QCOMPARE(Exporters::markdown(title, source, QStringLiteral("https://x/s"), QStringLiteral("<p>b</p>")), expected);
    }

    void emptyBodyLeavesTwoEmptyLines()
    {
        // A body that converts to nothing still leaves the empty body line and its final line feed
        // after the heading.
        QCOMPARE(Exporters::markdown(QStringLiteral("T"), QString(), QStringLiteral("u"), QStringLiteral("<p> </p>")),
                 QStringLiteral("---\ntitle: T\nurl: u\nsaved: 2024-03-05\n---\n\n# T\n\n\n"));
    }

    void savedDateIsUtc()
    {
        // 00:30 at UTC+8 is still the previous day in UTC.
        Clock::setOverride([] { return QDateTime(QDate(2024, 3, 5), QTime(0, 30), QTimeZone(8 * 3600)); });
        const QString md = Exporters::markdown(QStringLiteral("T"), QString(), QStringLiteral("u"), QStringLiteral("x"));
        QVERIFY2(md.contains(QStringLiteral("\nsaved: 2024-03-04\n")), qPrintable(md));
    }

    void frontMatterIsValidYaml_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expectedTitle");  // as a YAML parser reads it back
        QTest::addColumn<QString>("expectedSource"); // ditto; empty: no source key

        const QString url = QStringLiteral("https://mp.weixin.qq.com/s/x");
        QTest::newRow("colon blank") << QStringLiteral("问题: 答案") << QStringLiteral("号: 一") << url
                                     << QStringLiteral("问题: 答案") << QStringLiteral("号: 一");
        // Each YAML indicator character at the start of a value must read back unchanged, so the
        // exporter has to quote or escape it.
        for (const char *lead : {"[", "*", "&", "!", "|", ">", "%", "@", "#", "'", "- ", "? ", "{", "`"}) {
            const QString t = QString::fromLatin1(lead) + QStringLiteral("x y");
            QTest::newRow(qPrintable(QStringLiteral("leading ") + QString::fromLatin1(lead)))
                << t << t << url << t << t;
        }
        QTest::newRow("leading double quote") << QStringLiteral("\"引\"文") << QString() << url
                                              << QStringLiteral("'引'文") << QString();
        QTest::newRow("comment marker") << QStringLiteral("a #b") << QString() << url << QStringLiteral("a #b")
                                        << QString();
        // A line feed in a value becomes one blank, and "\r\n" becomes two, so no new key can
        // start on a line of its own.
        QTest::newRow("injected key") << QStringLiteral("x\nurl: evil") << QStringLiteral("s\r\nsaved: 1999") << url
                                      << QStringLiteral("x url: evil") << QStringLiteral("s  saved: 1999");
        // NEL, LS, PS, tab, C0 controls and DEL each become a single blank in the title.
        QTest::newRow("other breaks and controls")
            << QStringLiteral("a\u0085b\u2028c\u2029d\te\u0001f\u007Fg") << QString() << url
            << QStringLiteral("a b c d e f g") << QString();
        QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << QString() << url
                             << QStringLiteral("a b") << QString();
        QTest::newRow("blank at the end") << QStringLiteral("trail ") << QString() << url << QStringLiteral("trail ")
                                          << QString();
        QTest::newRow("empty title") << QString() << QString() << url << QString() << QString();
        // The url must read back exactly, line feed included (see the url compare below), while
        // still fitting on one line. So it is escaped, not flattened.
        QTest::newRow("link with a line break") << QStringLiteral("t") << QString()
                                                << QStringLiteral("https://a/b\nevil: 1") << QStringLiteral("t")
                                                << QString();
        QTest::newRow("link with colon blank and controls")
            << QStringLiteral("t") << QString() << QStringLiteral("https://a/?q=a: b #c\u007F\u0085\u4E2D")
            << QStringLiteral("t") << QString();
    }

    void frontMatterIsValidYaml()
    {
        QFETCH(QString, title);
        QFETCH(QString, source);
        QFETCH(QString, url);
        QFETCH(QString, expectedTitle);
        QFETCH(QString, expectedSource);

        const QString md = Exporters::markdown(title, source, url, QStringLiteral("<p>b</p>"));
        QVERIFY(md.startsWith(QStringLiteral("---\n")));
        // The front matter runs from after the opening "---\n" (4 characters) up to the line feed
        // before the closing "---".
        const qsizetype end = md.indexOf(QStringLiteral("\n---\n\n# "));
        QVERIFY(end > 0);
        const QString yaml = md.mid(4, end - 4);
        // One line per key: nothing spilled onto a line of its own.
        const int keys = source.isEmpty() ? 3 : 4;
        // Without a source there are 3 keys, so the block must hold exactly 2 line feeds.
        QCOMPARE(yaml.count(u'\n') + 1, keys);
        // end + 6 skips "\n---\n\n" and lands on the heading, which keeps the raw title.
        QCOMPARE(md.mid(end + 6), QStringLiteral("# ") + title + QStringLiteral("\n\nb\n"));

        YAML::Node node;
        try {
            // YAML::Load throws on a parse error; the catch turns that into a test failure that
            // shows the text.
            node = YAML::Load(yaml.toStdString());
        } catch (const YAML::Exception &e) {
            QFAIL(qPrintable(QStringLiteral("not YAML: ") + QString::fromStdString(e.what()) + u'\n' + yaml));
        }
        QVERIFY(node.IsMap());
        QCOMPARE(int(node.size()), keys);
        QStringList order;
        // Collects the keys in the order they appear, checked against title, source, url, saved.
        for (const auto &pair : node)
            order << QString::fromStdString(pair.first.as<std::string>());
        QStringList expectedOrder{QStringLiteral("title"), QStringLiteral("url"), QStringLiteral("saved")};
        if (!source.isEmpty())
            expectedOrder.insert(1, QStringLiteral("source"));
        QCOMPARE(order, expectedOrder);
        QVERIFY(node["title"].IsScalar());
        QCOMPARE(QString::fromStdString(node["title"].as<std::string>()), expectedTitle);
        if (!source.isEmpty())
            QCOMPARE(QString::fromStdString(node["source"].as<std::string>()), expectedSource);
        QCOMPARE(QString::fromStdString(node["url"].as<std::string>()), url);
        QCOMPARE(QString::fromStdString(node["saved"].as<std::string>()), QStringLiteral("2024-03-05"));
    }

    // A plain value of another type would read back as a number, a date, a boolean or null.
    void valuesOfOtherTypesAreQuoted_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("quoted");
        // These plain values would resolve to a number, boolean, null or timestamp, so they must
        // be quoted.
        for (const char *v : {"2024", "true", "null", "~", "2024-01-01", "-1.5", "0x1F", ".inf", "yes", "Off",
                              "2024-01-01 10:00:00"})
            QTest::newRow(v) << QString::fromLatin1(v) << true;
        // These only look similar and stay plain scalars.
        for (const char *v : {"2024年", "2024 年度", "Truth", "1.2.3", "."})
            QTest::newRow(v) << QString::fromUtf8(v) << false;
    }
    void valuesOfOtherTypesAreQuoted()
    {
        QFETCH(QString, value);
        QFETCH(bool, quoted);
        // The same value serves as title and source, so both keys are checked against it.
        const QString md = Exporters::markdown(value, value, QStringLiteral("u"), QStringLiteral("<p>b</p>"));
        const QString yaml = md.mid(4, md.indexOf(QStringLiteral("\n---\n\n# ")) - 4);
        const YAML::Node node = YAML::Load(yaml.toStdString());
        for (const char *key : {"title", "source"}) {
            // yaml-cpp tags a plain scalar "?" (left to the reader's schema), a quoted one "!".
            QCOMPARE(QString::fromStdString(node[key].Tag()), quoted ? QStringLiteral("!") : QStringLiteral("?"));
            // Quoted or not, both forms must read back as the original string.
            QCOMPARE(QString::fromStdString(node[key].as<std::string>()), value);
        }
    }

    void entityHelpers()
    {
        // Entities are decoded one level only: "&amp;lt;" becomes "&lt;", &nbsp; becomes a blank,
        // and unknown entities or a lone "&" stay as they are.
        QCOMPARE(Exporters::decodeEntities(QStringLiteral("&amp;lt; &lt;&gt;&quot;&#39;&nbsp;&amp;&copy;&")),
                 QStringLiteral("&lt; <>\"' &&copy;&"));
        // The link text has its tags removed and is trimmed: " <i>t</i>\n" becomes "t".
        QCOMPARE(Exporters::markdownLink(QStringLiteral("h"), QStringLiteral(" <i>t</i>\n")), QStringLiteral("[t](h)"));
    }
};

VARNETTE_TEST_MAIN(TestMarkdown)
#include "tst_markdown.moc"
