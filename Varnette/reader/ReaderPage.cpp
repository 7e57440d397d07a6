/*
 * Builds the reader's self-contained HTML document for an article and makes the article body inert
 * before it goes in. readerPageHTML sizes the style sheet from the font size, escapes the header
 * text and wraps the body, passed through inertBody, in the js_content element. inertBody walks
 * the body once with a small tag scanner that follows the tokenizer's rules for comments, bogus
 * tags and raw-text elements. It collects edits in document order, then copies the body with those
 * edits spliced in. Numbers are written with std::to_chars, so the text never depends on the
 * process locale.
 */
#include "reader/ReaderPage.h"

#include "core/StoredArticle.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Writes value in fixed notation with the given number of decimals. With the 0 or 1 decimals used
// here, 400 characters hold any finite double. On failure the text is "0".
QString fixed(double value, int decimals)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// Whole-number size text, cut toward zero.
QString truncated(double value)
{
    // Mapping a zero result to 0.0 makes a negative zero, for example from -0.4, print as "0"
    // instead of "-0".
    const double t = std::trunc(value);
    return fixed(t == 0 ? 0.0 : t, 0);
}

// Escapes only &, < and > and leaves quotes as they are, so the result is meant for element
// content. For example, "a<b & c" becomes "a&lt;b &amp; c".
QString escaped(QString text)
{
    // Ampersands first, so the entities made below stay as they are.
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSpace(QChar c)
{
    // These are the tokenizer's whitespace characters: space, tab, line feed, form feed and
    // carriage return.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// Elements whose content the parser reads as text up to their own end tag.
bool isRawText(const QString &name)
{
    static const QStringList names{QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("xmp"),
                                   QStringLiteral("iframe"), QStringLiteral("noembed"), QStringLiteral("noframes"),
                                   QStringLiteral("textarea"), QStringLiteral("title")};
    return names.contains(name);
}

// One replacement in the body: the characters in [from, to) of the original body become text. from
// == to is an insertion, and empty text is a deletion.
struct Edit
{
    qsizetype from;
    qsizetype to;
    QString text;
};

// Reads a tag's name and attributes the way the HTML tokenizer does, from just past "<" or "</".
// Returns the position past its ">" (or the end); name and the attributes' spans come back.
qsizetype readTag(const QString &s, qsizetype i, QString &name, qsizetype &nameEnd,
                  QList<std::pair<QString, std::pair<qsizetype, qsizetype>>> &attributes)
{
    const qsizetype n = s.size();
    const qsizetype nameStart = i;
    // The name runs until whitespace, "/" or ">" and is lower-cased for comparison. nameEnd is
    // where an inserted attribute goes.
    while (i < n && !isSpace(s.at(i)) && s.at(i) != u'/' && s.at(i) != u'>')
        ++i;
    nameEnd = i;
    name = s.mid(nameStart, i - nameStart).toLower();
    for (;;) {
        // Slashes between attributes are skipped like whitespace, so "<img/src=x>" still yields
        // src.
        while (i < n && (isSpace(s.at(i)) || s.at(i) == u'/'))
            ++i;
        if (i >= n)
            return n;
        if (s.at(i) == u'>')
            return i + 1;
        // The first character is taken unconditionally, so a name may begin with "=". After that
        // it runs to whitespace, "/", ">" or "=".
        const qsizetype attrStart = i++;
        while (i < n && !isSpace(s.at(i)) && s.at(i) != u'/' && s.at(i) != u'>' && s.at(i) != u'=')
            ++i;
        const QString attrName = s.mid(attrStart, i - attrStart).toLower();
        qsizetype j = i;
        while (j < n && isSpace(s.at(j)))
            ++j;
        // Without "=" the span ends at the name, and the whitespace peeked over is not consumed.
        // With "=" the span extends past the value.
        if (j < n && s.at(j) == u'=') {
            ++j;
            while (j < n && isSpace(s.at(j)))
                ++j;
            if (j < n && (s.at(j) == u'"' || s.at(j) == u'\'')) {
                // A quoted value runs to the matching quote and may hold ">" or spaces;
                // title="a>b" gives one attribute spanning all of title="a>b". An unclosed quote
                // swallows the rest of the body.
                const qsizetype close = s.indexOf(s.at(j), j + 1);
                i = close < 0 ? n : close + 1;
            } else {
                // An unquoted value ends at whitespace or ">" but not at "/", so href=a/b keeps
                // its slash.
                while (j < n && !isSpace(s.at(j)) && s.at(j) != u'>')
                    ++j;
                i = j;
            }
        }
        // The span [attrStart, i) covers both name and value. A deletion removes both, and an
        // insertion at attrStart prefixes the name.
        attributes.append({attrName, {attrStart, i}});
    }
}

} // namespace

QString inertBody(const QString &body)
{
    // Every edit needs a noscript tag, a poster or a srcdoc attribute. So a body that names none
    // of them, in any case, comes back unchanged without a scan.
    if (!body.contains(QLatin1String("noscript"), Qt::CaseInsensitive)
        && !body.contains(QLatin1String("poster"), Qt::CaseInsensitive)
        && !body.contains(QLatin1String("srcdoc"), Qt::CaseInsensitive))
        return body;
    QList<Edit> edits;
    const qsizetype n = body.size();
    qsizetype i = 0;
    // Open <noscript> elements around the position, by their tags.
    int noscripts = 0;
    // Each pass starts at the next "<", so text between tags is skipped. A "<" as the last
    // character ends the scan.
    while (i < n) {
        i = body.indexOf(u'<', i);
        if (i < 0 || i + 1 >= n)
            break;
        const QChar next = body.at(i + 1);
        // Comments end as the tokenizer ends them: "<!-->" and "<!--->" close at once, and
        // otherwise a comment runs to "-->" or "--!>". An unclosed comment runs to the end, so
        // tags inside a comment are never seen.
        if (QStringView(body).mid(i).startsWith(QLatin1String("<!--"))) {
            qsizetype end = i + 4;
            if (body.mid(end, 1) == QLatin1String(">") || body.mid(end, 2) == QLatin1String("->")) {
                i = body.indexOf(u'>', end) + 1;
                continue;
            }
            for (;;) {
                end = body.indexOf(QLatin1String("--"), end);
                if (end < 0 || body.mid(end + 2, 1) == QLatin1String(">") || body.mid(end + 2, 2) == QLatin1String("!>"))
                    break;
                // Stepping one character rather than two finds the end inside a longer run of
                // dashes. In "a--->", the first "--" is followed by "-", so the search moves one
                // on and matches "-->".
                ++end;
            }
            i = end < 0 ? n : body.indexOf(u'>', end) + 1;
            continue;
        }
        // Doctypes, processing instructions and a "</" not followed by a letter are bogus comments
        // that end at the next ">". Examples are "<!DOCTYPE html>" and "</ >".
        if (next == u'!' || next == u'?' || (next == u'/' && !(i + 2 < n && isAsciiLetter(body.at(i + 2))))) {
            const qsizetype end = body.indexOf(u'>', i + 1);
            i = end < 0 ? n : end + 1;
            continue;
        }
        // A "<" followed by neither a letter nor "/" is plain text, as in "a < b", so the scan
        // resumes one character on.
        if (!isAsciiLetter(next) && next != u'/') {
            ++i;
            continue;
        }
        const bool endTag = next == u'/';
        const qsizetype nameStart = i + (endTag ? 2 : 1);
        QString name;
        qsizetype nameEnd = 0;
        QList<std::pair<QString, std::pair<qsizetype, qsizetype>>> attributes;
        i = readTag(body, nameStart, name, nameEnd, attributes);
        // Start tags raise the count and end tags lower it, and a stray end tag never takes it
        // below zero.
        if (name == u"noscript") {
            if (endTag)
                noscripts = std::max(0, noscripts - 1);
            else
                ++noscripts;
        }
        // End tags are never edited.
        if (endTag)
            continue;
        // The count is raised before this check, so a noscript start tag's own attributes are
        // renamed too.
        if (noscripts > 0) {
            // Page scripts are off, so the parser builds what a <noscript> holds, and the page
            // script counts its text. It stays in the tree, hidden by the page style; its
            // attributes lose their names so that nothing in it loads, styles or refreshes.
            // Those that steer how the parser builds the tree keep theirs.
            static const QStringList kept{QStringLiteral("type"), QStringLiteral("color"), QStringLiteral("face"),
                                          QStringLiteral("size"), QStringLiteral("encoding")};
            // A style sheet applies to the whole page wherever it stands.
            if (name == u"style")
                edits.append({nameEnd, nameEnd, QStringLiteral(" media=\"not all\"")});
            // Inserting the prefix at the attribute's start turns src="x.png" into
            // data-noscript-src="x.png", so the value text is kept.
            for (const auto &[attribute, span] : attributes) {
                if (!kept.contains(attribute))
                    edits.append({span.first, span.first, QStringLiteral("data-noscript-")});
            }
        } else {
            // A video's poster is an image request no reader needs; a frame's inline document
            // would load its own images (frames from elsewhere are refused by the profile).
            const QLatin1String dropped = name == u"video" ? QLatin1String("poster")
                                          : name == u"iframe" ? QLatin1String("srcdoc")
                                                               : QLatin1String();
            // The whole span, name and value, is cut, and every occurrence of the attribute goes.
            // So <video poster="p.jpg" src="v.mp4"> keeps only its src.
            for (const auto &[attribute, span] : attributes) {
                if (!dropped.isEmpty() && attribute == dropped)
                    edits.append({span.first, span.second, QString()});
            }
        }
        // Everything after a plaintext start tag is read as text to the end, so no later tag is
        // scanned.
        if (name == u"plaintext")
            break;
        // Inside script, style, textarea and the others, a "<" opens no tag. So the scan jumps to
        // the element's matching end tag, and without one the rest of the body is skipped.
        if (isRawText(name)) {
            qsizetype close = i;
            for (;;) {
                close = body.indexOf(QStringLiteral("</") + name, close, Qt::CaseInsensitive);
                if (close < 0)
                    break;
                const qsizetype after = close + 2 + name.size();
                // The name must be followed by whitespace, "/", ">" or the end, so "</scripts"
                // does not close a script and the search goes on past it.
                if (after >= n || isSpace(body.at(after)) || body.at(after) == u'/' || body.at(after) == u'>')
                    break;
                close = after;
            }
            // i lands on the "</" itself, so the next pass reads it as an end tag.
            i = close < 0 ? n : close;
        }
    }
    if (edits.isEmpty())
        return body;
    QString out;
    out.reserve(body.size());
    qsizetype copied = 0;
    // Edits were collected in ascending, non-overlapping order, which this single copy relies on.
    // Each edit copies the untouched text up to from, adds its text and resumes at to.
    for (const Edit &e : edits) {
        out += QStringView(body).mid(copied, e.from - copied);
        out += e.text;
        copied = e.to;
    }
    out += QStringView(body).mid(copied);
    return out;
}

QString cssNumber(double value)
{
    // A zero remainder picks whole values: 18 gives "18", -0.0 gives "0", and 17.5 gives "17.5".
    if (std::fmod(value, 1.0) == 0.0)
        return fixed(value == 0 ? 0.0 : value, 0);
    return fixed(value, 1);
}

QString readerPageHTML(const StoredArticle &article, double fontSize)
{
    // A size that is not a number would give no usable style sheet.
    if (!std::isfinite(fontSize))
        fontSize = 17;
    // S is the body size as given. T and M scale the title's 23 and the meta line's 13 by
    // fontSize/17, cut toward zero. So 17 keeps 23 and 13, while 20 gives trunc(27.06) = 27 and
    // trunc(15.29) = 15.
    const QString S = cssNumber(fontSize);
    const QString T = truncated(23.0 * fontSize / 17.0);
    const QString M = truncated(fontSize * 13.0 / 17.0);

    // Header text goes straight into the markup, hence the escaping, and an empty title is shown
    // as a fixed placeholder.
    const QString title = escaped(article.title().isEmpty() ? QStringLiteral("（无标题）") : article.title());
    QStringList meta;
    if (!article.account().isEmpty())
        meta << escaped(article.account());
    if (!article.publishTime().isEmpty())
        meta << escaped(article.publishTime());
    // The fixed suffix is appended after escaping, so it is the only unescaped part of that entry.
    if (!article.createdAt().isEmpty())
        meta << escaped(article.createdAt()) + QStringLiteral(" 收录");
    const QString category = escaped(article.category());

    QString html;
    // The reservation is only a size hint: 4096 characters for the fixed parts plus the body's
    // length.
    html.reserve(4096 + int(article.htmlContent().value_or(QString()).size()));
    html += QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                           "<style>\n");
    // A Latin face before the CJK one: under a Chinese locale the generic families resolve to
    // the CJK face, whose apostrophes and quotes are full width.
    html += QStringLiteral(":root { color-scheme: light dark; }\n"
                           "body { font-family: -apple-system, \"Noto Sans\", \"PingFang SC\", \"Noto Sans CJK SC\", "
                           "sans-serif; font-size: %1px; "
                           "line-height: 1.8; padding: 20px 18px 60px; margin: 0; background: var(--bg, #fff); }\n")
                .arg(S);
    html += QStringLiteral(
        ".hd { margin-bottom: 16px; padding-bottom: 14px; border-bottom: 1px solid rgba(128,128,128,.25); }\n"
        ".t { font-size: 23px; font-weight: 700; line-height: 1.45; }\n"
        ".m { margin-top: 8px; font-size: 13px; color: #999; }\n"
        ".cat { background: rgba(43,95,219,.12); color: #2b5fdb; border-radius: 4px; padding: 1px 8px; "
        "white-space: nowrap; display: inline-block; max-width: 100%; overflow: hidden; "
        "text-overflow: ellipsis; vertical-align: bottom; }\n"
        "p { margin: 0 0 14px; }\n"
        "img { max-width: 100%; border-radius: 8px; margin: 10px 0; }\n"
        "section { margin: 0 0 6px; }\n"
        "h1,h2,h3,h4 { line-height: 1.5; margin: 18px 0 10px; }\n"
        "blockquote { border-left: 3px solid #2b5fdb; background: rgba(43,95,219,.06); padding: 4px 14px; "
        "margin: 14px 0; border-radius: 0 6px 6px 0; color: #666; }\n"
        "code { background: rgba(128,128,128,.15); padding: 2px 5px; border-radius: 4px; font-size: .9em; }\n"
        "pre { background: rgba(128,128,128,.12); padding: 14px; border-radius: 10px; overflow-x: auto; }\n"
        "pre code { background: none; padding: 0; }\n"
        // The CJK monospace face draws them two cells wide.
        "pre, code, kbd, samp { font-family: \"DejaVu Sans Mono\", \"Noto Sans Mono CJK SC\", monospace; }\n"
        "strong { font-weight: 650; }\n"
        // Kept in the tree for the highlight positions, never shown: the PDF runs no script to hide it.
        "noscript { display: none !important; }\n");
    // These !important rules outrank the article's own inline sizes. Every element inside inherits
    // the chosen size, while headings and code scale from it in em.
    html += QStringLiteral("#js_content { font-size: %1px !important; }\n").arg(S);
    html += QStringLiteral("#js_content * { font-size: inherit !important; }\n"
                           "#js_content h1 { font-size: 1.6em !important; }\n"
                           "#js_content h2 { font-size: 1.45em !important; }\n"
                           "#js_content h3 { font-size: 1.32em !important; }\n"
                           "#js_content h4 { font-size: 1.18em !important; }\n"
                           "#js_content pre, #js_content code { font-size: .92em !important; }\n");
    // Replaces the fixed 23px and 13px of .t and .m above with the scaled sizes.
    html += QStringLiteral(".t { font-size: %1px !important; }\n"
                           ".m { font-size: %2px !important; }\n")
                .arg(T, M);
    // These colours take effect only when the preferred colour scheme is dark. Inside the article
    // they are forced with !important, apart from the highlight marks' backgrounds.
    html += QStringLiteral(
        "@media (prefers-color-scheme: dark) {\n"
        "body { background: #111; color: #e8e8e8; }\n"
        ".m { color: #777; }\n"
        "blockquote { color: #aaa; }\n"
        "#js_content, #js_content * { color: #e8e8e8 !important; }\n"
        "#js_content a, #js_content a * { color: #6cb2ff !important; }\n"
        "#js_content blockquote, #js_content blockquote * { color: #aaa !important; }\n"
        "#js_content mark, #js_content mark * { color: #1a1a1a !important; }\n"
        "#js_content mark.hl-yellow { background: rgba(255,205,0,.78); }\n"
        "#js_content mark.hl-green { background: rgba(52,199,89,.68); }\n"
        "#js_content mark.hl-blue { background: rgba(0,122,255,.62); }\n"
        "}\n");
    html += QStringLiteral("</style></head><body>");
    html += QStringLiteral("<div class=\"hd\">\n  <div class=\"t\">") + title + QStringLiteral("</div>\n");
    html += QStringLiteral("  <div class=\"m\">") + meta.join(QStringLiteral(" · "))
            + QStringLiteral(" &nbsp;<span class=\"cat\">") + category + QStringLiteral("</span></div>\n</div>");
    // An article without HTML content gives an empty js_content element.
    html += QStringLiteral("<div id=\"js_content\">") + inertBody(article.htmlContent().value_or(QString()))
            + QStringLiteral("</div></body></html>");
    return html;
}
