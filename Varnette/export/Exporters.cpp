#include "export/Exporters.h"

#include "core/StoredArticle.h"
#include "core/TextUtil.h"
#include "platform/Clock.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <array>
#include <cstring>
#include <yaml-cpp/yaml.h>

namespace Exporters {

namespace {

// Subjects are made valid UTF-16 once, up front, so PCRE need not re-check them on every match.
constexpr auto kMatchOptions = QRegularExpression::DontCheckSubjectStringMatchOption;

// Code blocks leave the text while the line passes run and come back at the end. A marker is
// U+FDD0, the stash index and U+FDD1; U+FDD0 in the article itself is stashed the same way, so
// every U+FDD0 in the working text is one of ours.
constexpr QChar kStashOpen = QChar(0xFDD0);
constexpr QChar kStashClose = QChar(0xFDD1);

struct Heading
{
    QString closing;
    QString prefix;
};

// Compiled once per process; QRegularExpression is safe to match from several threads.
struct Patterns
{
    QRegularExpression script{QStringLiteral(R"re(<script[\s\S]*?</script>)re")};
    QRegularExpression style{QStringLiteral(R"re(<style[\s\S]*?</style>)re")};
    std::array<Heading, 6> headings;

    Patterns()
    {
        for (int level = 1; level <= 6; ++level)
            headings[level - 1] = Heading{QStringLiteral("</h") + QString::number(level) + u'>', QString(level, u'#') + u' '};
        for (QRegularExpression *re : {&script, &style})
            re->optimize();
    }
};

const Patterns &patterns()
{
    static const Patterns p;
    return p;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Tab and Unicode Zs, with a shortcut for ASCII.
bool isBlank(QChar c)
{
    return c.unicode() < 0x80 ? (c.unicode() == u' ' || c.unicode() == u'\t') : TextUtil::isBlank(c);
}

bool isBlankOrBreak(QChar c)
{
    return isBlank(c) || isLineBreak(c);
}

QString trimBlanksAndBreaks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankOrBreak(text[start]))
        ++start;
    while (end > start && isBlankOrBreak(text[end - 1]))
        --end;
    return text.mid(start, end - start).toString();
}

// u matches the lower-case ASCII `want` the way the case-insensitive patterns compare: U+212A
// KELVIN SIGN counts as "k" and U+017F as "s".
bool foldedEquals(char16_t u, char16_t want)
{
    if (u == want || (u >= u'A' && u <= u'Z' && u + 32 == want))
        return true;
    return u >= 0x80 && QChar::toCaseFolded(char32_t(u)) == want;
}

bool closingAt(const char16_t *at, QStringView closing, Qt::CaseSensitivity cs)
{
    for (qsizetype j = 0; j < closing.size(); ++j) {
        const char16_t want = closing[j].unicode();
        if (at[j] != want && (cs == Qt::CaseSensitive || !foldedEquals(at[j], want)))
            return false;
    }
    return true;
}

// A cheap first test before closingAt: could u fold to the lower-case ASCII letter or sign `want`?
bool mayFoldTo(char16_t u, char16_t want)
{
    return u >= 0x80 || u == want || (u | 0x20) == want;
}

// Where the last `closing` (an end tag: "<", lower-case ASCII, ">") ends, or -1. Runs backwards
// from one ">" to the previous with memrchr, as most texts hold the tag near their end.
qsizetype endOfLastClosing(QStringView text, QStringView closing, Qt::CaseSensitivity cs)
{
    const char16_t *data = text.utf16();
    const qsizetype n = closing.size();
    size_t bytes = size_t(text.size()) * sizeof(char16_t);
    while (bytes > 0) {
        const void *hit = ::memrchr(data, '>', bytes);
        if (!hit)
            return -1;
        const size_t offset = size_t(static_cast<const char *>(hit) - reinterpret_cast<const char *>(data));
        const qsizetype gt = qsizetype(offset / sizeof(char16_t));
        bytes = offset; // a byte of some other character: look further back
        if (data[gt] != u'>')
            continue;
        bytes = size_t(gt) * sizeof(char16_t);
        if (gt + 1 >= n && closingAt(data + gt + 1 - n, closing, cs))
            return gt + 1;
    }
    return -1;
}

// Replaces every match from left to right, each replacement computed from the text before the pass.
// Every match ends with one of `closings`, so nothing after the last of them can match: leaving it
// out keeps unclosed tags (an <li> without </li>) from making the scan quadratic.
template <typename Replace>
QString replaceAll(const QString &text, const QRegularExpression &re, std::initializer_list<QStringView> closings,
                   Qt::CaseSensitivity cs, Replace replace)
{
    qsizetype end = -1;
    for (QStringView closing : closings)
        end = std::max(end, endOfLastClosing(text, closing, cs));
    if (closings.size() == 0)
        end = text.size();
    if (end < 0)
        return text;

    QRegularExpressionMatchIterator it =
        re.globalMatch(QStringView(text).left(end), 0, QRegularExpression::NormalMatch, kMatchOptions);
    if (!it.hasNext())
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype pos = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.append(QStringView(text).mid(pos, m.capturedStart() - pos));
        replace(m, out);
        pos = m.capturedEnd();
    }
    out.append(QStringView(text).mid(pos));
    return out;
}

// Every match of <[^>]+> removed: from a "<" to the next ">", unless they are adjacent.
QString removeTags(QStringView text)
{
    qsizetype lt = text.indexOf(u'<');
    if (lt < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (lt >= 0) {
        const qsizetype gt = text.indexOf(u'>', lt + 1);
        if (gt < 0)
            break; // no later "<" has a ">" after it either
        if (gt > lt + 1) {
            out.append(text.mid(pos, lt - pos));
            pos = gt + 1;
        }
        lt = text.indexOf(u'<', gt > lt + 1 ? pos : lt + 1);
    }
    out.append(text.mid(pos));
    return out;
}

// Every match of <br[^>]*> (case-insensitive) replaced by `with`.
QString replaceLineBreakTags(QStringView text, QChar with)
{
    QString out;
    qsizetype pos = 0;
    qsizetype lt = text.indexOf(u'<');
    while (lt >= 0 && lt + 2 < text.size()) {
        if (foldedEquals(text[lt + 1].unicode(), u'b') && foldedEquals(text[lt + 2].unicode(), u'r')) {
            const qsizetype gt = text.indexOf(u'>', lt + 3);
            if (gt < 0)
                break;
            out.append(text.mid(pos, lt - pos));
            out += with;
            pos = gt + 1;
            lt = text.indexOf(u'<', pos);
        } else {
            lt = text.indexOf(u'<', lt + 1);
        }
    }
    if (pos == 0)
        return text.toString();
    out.append(text.mid(pos));
    return out;
}

// Every match of </p>|<br[^>]*>|</section>|</figure>|</li>|</ul>|</ol> (case-insensitive)
// replaced by a blank line. By hand: the pattern pass stopped at every "<" of the text.
QString replaceBlockEnds(const QString &text)
{
    static const std::array<QStringView, 6> closings{u"</p>", u"</section>", u"</figure>", u"</li>", u"</ul>",
                                                     u"</ol>"};
    const QStringView t(text);
    const char16_t *data = t.utf16();
    QString out;
    qsizetype pos = 0;
    qsizetype lt = t.indexOf(u'<');
    bool anyGt = true; // false once no ">" follows: no <br…> can end any more
    while (lt >= 0) {
        qsizetype end = -1;
        if (lt + 2 < t.size() && foldedEquals(data[lt + 1], u'b') && foldedEquals(data[lt + 2], u'r')) {
            if (anyGt) {
                const qsizetype gt = t.indexOf(u'>', lt + 3);
                if (gt < 0)
                    anyGt = false;
                else
                    end = gt + 1;
            }
        } else if (lt + 1 < t.size() && data[lt + 1] == u'/') {
            for (QStringView closing : closings) {
                if (lt + closing.size() <= t.size() && closingAt(data + lt, closing, Qt::CaseInsensitive)) {
                    end = lt + closing.size();
                    break;
                }
            }
        }
        if (end < 0) {
            lt = t.indexOf(u'<', lt + 1);
            continue;
        }
        if (out.isNull())
            out.reserve(text.size() + text.size() / 8);
        out.append(t.mid(pos, lt - pos));
        out += QLatin1String("\n\n");
        pos = end;
        lt = t.indexOf(u'<', pos);
    }
    if (pos == 0)
        return text;
    out.append(t.mid(pos));
    return out;
}

QStringView trimmedBlanksAndBreaks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankOrBreak(text[start]))
        ++start;
    while (end > start && isBlankOrBreak(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Calls `use` with the trimmed text of one-line HTML (heading, list item, link text), copying only
// when there are tags to take out. A <br> there keeps the words on both sides apart.
template <typename Use>
void withOneLineText(QStringView html, Use use)
{
    if (!html.contains(u'<')) {
        use(trimmedBlanksAndBreaks(html));
        return;
    }
    const QString text = removeTags(replaceLineBreakTags(html, u' '));
    use(trimmedBlanksAndBreaks(text));
}

// Lone surrogates become U+FFFD: PCRE refuses to match in text that is not valid UTF-16.
QString validUtf16(const QString &text)
{
    if (QStringView(text).isValidUtf16())
        return text;
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

class Stash
{
public:
    QString marker(QString content)
    {
        const QString m = kStashOpen + QString::number(m_items.size()) + kStashClose;
        m_items.append(std::move(content));
        return m;
    }
    bool isEmpty() const { return m_items.isEmpty(); }

    // Literal U+FDD0 characters of the article become markers for themselves.
    QString protect(const QString &text)
    {
        if (!text.contains(kStashOpen))
            return text;
        QString out;
        out.reserve(text.size());
        for (QChar c : text) {
            if (c == kStashOpen)
                out += marker(QString(kStashOpen));
            else
                out += c;
        }
        return out;
    }

    QString restore(const QString &text) const
    {
        if (m_items.isEmpty())
            return text;
        QString out;
        out.reserve(text.size());
        qsizetype pos = 0;
        while (true) {
            const qsizetype open = text.indexOf(kStashOpen, pos);
            if (open < 0)
                break;
            const qsizetype close = text.indexOf(kStashClose, open + 1);
            bool ok = false;
            const qsizetype index =
                close < 0 ? -1 : QStringView(text).mid(open + 1, close - open - 1).toLongLong(&ok);
            out.append(QStringView(text).mid(pos, open - pos));
            if (!ok || index < 0 || index >= m_items.size()) {
                out += kStashOpen; // cannot happen: every U+FDD0 in the text is a marker
                pos = open + 1;
                continue;
            }
            out += m_items.at(index);
            pos = close + 1;
        }
        out.append(QStringView(text).mid(pos));
        return out;
    }

private:
    QStringList m_items;
};

// Blanks just inside the tags stay outside the markers; a bold of blanks only is one blank, so
// that the words on both sides stay apart.
void appendBold(QStringView innerHtml, QChar next, QString &out)
{
    const QString inner = removeTags(innerHtml);
    const QString core = trimBlanksAndBreaks(inner);
    if (core.isEmpty()) {
        if (!inner.isEmpty() && !(out.size() && isBlankOrBreak(out.back())) && !isBlankOrBreak(next))
            out += u' ';
        return;
    }
    if (isBlankOrBreak(inner.front()))
        out += u' ';
    out += QLatin1String("**");
    out += core;
    out += QLatin1String("**");
    if (isBlankOrBreak(inner.back()))
        out += u' ';
}

// Every <b …>…</b> and <strong …>…</strong> from left to right, each closed by the first end tag
// of its own name (letter case aside). Scanned by hand: a regular expression with a
// back-reference retries the rest of the text for every opening tag whose end tag never comes.
QString replaceBold(const QString &text)
{
    struct Name
    {
        QStringView open; // lower case, after "<"
        QStringView closing;
        qsizetype searchedFrom = -1; // the closing search's last start and result: starts only grow
        qsizetype found = -1;
    };
    std::array<Name, 2> names{{{u"strong", u"</strong>"}, {u"b", u"</b>"}}};
    const QStringView t(text);
    const char16_t *data = t.utf16();
    const auto nextClosing = [&](Name &name, qsizetype from) {
        if (name.searchedFrom >= 0 && from >= name.searchedFrom && (name.found < 0 || from <= name.found))
            return name.found;
        qsizetype at = t.indexOf(u'<', from);
        while (at >= 0 && !(at + name.closing.size() <= t.size()
                            && closingAt(data + at, name.closing, Qt::CaseInsensitive)))
            at = t.indexOf(u'<', at + 1);
        name.searchedFrom = from;
        name.found = at;
        return at;
    };
    const auto isSpaceSlashOrGt = [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == 0x0B || c == u'\f' || c == u'\r' || c == u'/' || c == u'>';
    };

    QString out;
    qsizetype pos = 0;
    qsizetype lt = t.indexOf(u'<');
    while (lt >= 0) {
        qsizetype matchEnd = -1;
        for (Name &name : names) {
            const qsizetype after = lt + 1 + name.open.size();
            if (after >= t.size() || !closingAt(data + lt + 1, name.open, Qt::CaseInsensitive)
                || !isSpaceSlashOrGt(data[after]))
                continue;
            qsizetype gt = after;
            while (gt < t.size() && data[gt] != u'>' && data[gt] != u'<')
                ++gt;
            if (gt == t.size() || data[gt] != u'>')
                break;
            const qsizetype close = nextClosing(name, gt + 1);
            if (close < 0)
                break;
            if (out.isNull())
                out.reserve(text.size());
            out.append(t.mid(pos, lt - pos));
            matchEnd = close + name.closing.size();
            appendBold(t.mid(gt + 1, close - gt - 1), matchEnd < t.size() ? t[matchEnd] : QChar(u'x'), out);
            break;
        }
        if (matchEnd >= 0) {
            pos = matchEnd;
            lt = t.indexOf(u'<', pos);
        } else {
            lt = t.indexOf(u'<', lt + 1);
        }
    }
    if (pos == 0)
        return text;
    out.append(t.mid(pos));
    return out;
}

// Matches <NAME[^<>]*ATTR([^"]+)"[^<>]*> at `lt` (NAME and ATTR lower case, compared as the
// case-insensitive patterns do), trying the attributes from the last one back as a greedy pattern
// would, and the first try that `accept`s wins. `accept(value, quote, gt)` gets where the value
// starts, its closing quote and the tag's ">".
template <typename Accept>
bool matchTagAttribute(QStringView t, qsizetype lt, QStringView name, QStringView attribute, Accept accept)
{
    const char16_t *data = t.utf16();
    const qsizetype size = t.size();
    const qsizetype start = lt + 1 + name.size();
    if (start > size || !closingAt(data + lt + 1, name, Qt::CaseInsensitive))
        return false;
    const auto ltOrGt = [&](qsizetype from) {
        while (from < size && data[from] != u'<' && data[from] != u'>')
            ++from;
        return from;
    };
    const qsizetype run = ltOrGt(start);
    for (qsizetype p = run - attribute.size(); p >= start; --p) {
        if (!mayFoldTo(data[p], attribute[0].unicode()) || !closingAt(data + p, attribute, Qt::CaseInsensitive))
            continue;
        const qsizetype value = p + attribute.size();
        const qsizetype quote = t.indexOf(u'"', value);
        if (quote <= value)
            continue;
        const qsizetype gt = ltOrGt(quote + 1);
        if (gt < size && data[gt] == u'>' && accept(value, quote, gt))
            return true;
    }
    return false;
}

// The next closing tag at or after a position. The last answer is reused while the position has
// not passed it, so every element of a run shares one forward scan.
class ClosingTagFinder
{
public:
    ClosingTagFinder(QStringView text, QStringView closing) : m_text(text), m_closing(closing) {}

    qsizetype operator()(qsizetype from)
    {
        if (m_from >= 0 && from >= m_from && (m_at < 0 || from <= m_at))
            return m_at;
        const char16_t *data = m_text.utf16();
        qsizetype at = m_text.indexOf(u'<', from);
        while (at >= 0 && !(at + m_closing.size() <= m_text.size() && data[at + 1] == u'/'
                            && closingAt(data + at, m_closing, Qt::CaseInsensitive)))
            at = m_text.indexOf(u'<', at + 1);
        m_from = from;
        m_at = at;
        return at;
    }

private:
    QStringView m_text;
    QStringView m_closing;
    qsizetype m_from = -1;
    qsizetype m_at = -1;
};

// Every match of <NAME[^<>]*>([\s\S]*?)CLOSING (case-insensitive) from left to right, replaced by
// what `append` adds for the inner text. By hand: a pattern pass per element copied and
// searched the whole text each time. A tag's attributes end at the next "<" as well as at ">":
// otherwise every unclosed tag would scan on to some far ">", quadratic in the text.
template <typename Emit>
QString replaceElements(const QString &text, QStringView name, QStringView closing, Emit append)
{
    const QStringView t(text);
    const char16_t *data = t.utf16();
    const qsizetype size = t.size();
    ClosingTagFinder nextClosing(t, closing);

    QString out;
    qsizetype pos = 0;
    for (qsizetype lt = t.indexOf(u'<'); lt >= 0;) {
        qsizetype end = -1;
        const qsizetype start = lt + 1 + name.size();
        if (start <= size && mayFoldTo(data[lt + 1], name[0].unicode())
            && closingAt(data + lt + 1, name, Qt::CaseInsensitive)) {
            qsizetype gt = start;
            while (gt < size && data[gt] != u'<' && data[gt] != u'>')
                ++gt;
            const qsizetype close = gt < size && data[gt] == u'>' ? nextClosing(gt + 1) : -1;
            if (close >= 0) {
                if (out.isNull())
                    out.reserve(text.size() + text.size() / 8);
                out.append(t.mid(pos, lt - pos));
                append(t.mid(gt + 1, close - gt - 1), out);
                end = close + closing.size();
            }
        }
        if (end >= 0)
            pos = end;
        lt = t.indexOf(u'<', end >= 0 ? pos : lt + 1);
    }
    if (pos == 0)
        return text;
    out.append(t.mid(pos));
    return out;
}

// Every match of <img[^<>]*src="([^"]+)"[^<>]*> (case-insensitive) from left to right, by hand.
QString replaceImages(const QString &text)
{
    const QStringView t(text);
    QString out;
    qsizetype pos = 0;
    for (qsizetype lt = t.indexOf(u'<'); lt >= 0;) {
        const bool matched = matchTagAttribute(t, lt, u"img", u"src=\"", [&](qsizetype value, qsizetype quote, qsizetype gt) {
            if (out.isNull())
                out.reserve(text.size() + text.size() / 8);
            out.append(t.mid(pos, lt - pos));
            out += QLatin1String("\n\n![](");
            out.append(t.mid(value, quote - value));
            out += QLatin1String(")\n\n");
            pos = gt + 1;
            return true;
        });
        lt = t.indexOf(u'<', matched ? pos : lt + 1);
    }
    if (pos == 0)
        return text;
    out.append(t.mid(pos));
    return out;
}

void appendLink(QStringView href, QStringView inner, QString &out)
{
    withOneLineText(inner, [&](QStringView text) {
        out += u'[';
        out += text.isEmpty() ? href : text;
        out += QLatin1String("](");
        out += href;
        out += u')';
    });
}

// Every match of <a[^<>]*href="([^"]+)"[^<>]*>([\s\S]*?)</a> (case-insensitive) from left to right,
// replaced by its Markdown link. By hand, trying the href attributes of a tag from the last one
// back, as the greedy pattern did: the pattern pass was a quarter of the whole conversion.
QString replaceLinks(const QString &text)
{
    static constexpr QStringView href = u"href=\"";
    static constexpr QStringView closing = u"</a>";
    const QStringView t(text);
    ClosingTagFinder nextClosing(t, closing);
    QString out;
    qsizetype pos = 0;
    for (qsizetype lt = t.indexOf(u'<'); lt >= 0;) {
        const bool matched = matchTagAttribute(t, lt, u"a", href, [&](qsizetype value, qsizetype quote, qsizetype gt) {
            const qsizetype close = nextClosing(gt + 1);
            if (close < 0)
                return false;
            if (out.isNull())
                out.reserve(text.size());
            out.append(t.mid(pos, lt - pos));
            appendLink(t.mid(value, quote - value), t.mid(gt + 1, close - gt - 1), out);
            pos = close + closing.size();
            return true;
        });
        lt = t.indexOf(u'<', matched ? pos : lt + 1);
    }
    if (pos == 0)
        return text;
    out.append(t.mid(pos));
    return out;
}

// Where the first tag with the attribute id="js_content" ends, or -1. Equals the end of the first
// match of <[A-Za-z][^<>]*[\s"']id="js_content"[^>]*> (ASCII \s), found from the attribute
// outwards: the pattern tried every tag of the page before the body.
qsizetype endOfBodyStart(QStringView text)
{
    static constexpr QStringView attribute = u"id=\"js_content\"";
    for (qsizetype at = text.indexOf(attribute); at >= 0; at = text.indexOf(attribute, at + 1)) {
        const qsizetype lt = text.left(at).lastIndexOf(u'<');
        if (lt < 0 || at < lt + 3 || text.mid(lt + 1, at - lt - 1).contains(u'>'))
            continue;
        const char16_t letter = text[lt + 1].unicode();
        const char16_t before = text[at - 1].unicode();
        if (!((letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z')))
            continue;
        if (!(before == u' ' || before == u'\t' || before == u'\n' || before == 0x0B || before == u'\f'
              || before == u'\r' || before == u'"' || before == u'\''))
            continue;
        const qsizetype gt = text.indexOf(u'>', at + attribute.size());
        return gt < 0 ? -1 : gt + 1; // no later tag can close either
    }
    return -1;
}

// Step 2: the article body between its js_content tag and the last </div>; otherwise everything.
QString cutBody(const QString &html)
{
    const qsizetype from = endOfBodyStart(html);
    if (from < 0)
        return html;
    const qsizetype last = html.lastIndexOf(QLatin1String("</div>"));
    if (last < from)
        return html;
    return html.mid(from, last - from);
}

// Which of the tags the passes look for occur at all. Passes only remove tags (their replacements
// neither start nor end with "<" or ">"), so a pass whose opening or closing tag is missing after
// script and style removal can be skipped without changing the result. Every name counts as a
// prefix here, which errs on the side of running a pass.
class TagCensus
{
public:
    enum Name { A, Img, H1, H2, H3, H4, H5, H6, Blockquote, Pre, Li, Strong, B, NameCount };

    explicit TagCensus(QStringView text)
    {
        static const std::array<QStringView, NameCount> names{
            u"a", u"img", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"blockquote", u"pre", u"li", u"strong", u"b"};
        qsizetype at = text.indexOf(u'<');
        while (at >= 0) {
            const bool closing = at + 1 < text.size() && text[at + 1] == u'/';
            const QStringView rest = text.mid(at + (closing ? 2 : 1));
            // Most tags (p, span, section, div …) start with a letter no name here starts with.
            if (!rest.isEmpty() && rest[0].unicode() < 0x80 && !isNameStart(rest[0].unicode() | 0x20)) {
                at = text.indexOf(u'<', at + 1);
                continue;
            }
            for (int n = 0; n < NameCount; ++n) {
                if (startsWithFolded(rest, names[n]))
                    (closing ? m_closings : m_openings)[n] = true;
            }
            at = text.indexOf(u'<', at + 1);
        }
    }

    bool pair(Name name) const { return m_openings[name] && m_closings[name]; }
    bool opening(Name name) const { return m_openings[name]; }

private:
    static bool isNameStart(char16_t lower)
    {
        return lower == u'a' || lower == u'i' || lower == u'h' || lower == u'b' || lower == u'p' || lower == u'l'
            || lower == u's';
    }

    static bool startsWithFolded(QStringView text, QStringView lower)
    {
        if (text.size() < lower.size())
            return false;
        for (qsizetype i = 0; i < lower.size(); ++i) {
            if (!foldedEquals(text[i].unicode(), lower[i].unicode()))
                return false;
        }
        return true;
    }

    std::array<bool, NameCount> m_openings{};
    std::array<bool, NameCount> m_closings{};
};

// Steps 7 and 8: trimmed lines, at most one empty line in a row, none at either end.
QString tidyLines(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool lastKeptEmpty = true; // nothing kept yet: a leading empty line is trimmed away anyway
    bool anyKept = false;
    qsizetype pos = 0;
    while (pos <= text.size()) {
        qsizetype nl = text.indexOf(u'\n', pos);
        if (nl < 0)
            nl = text.size();
        qsizetype s = pos;
        qsizetype e = nl;
        while (s < e && isBlank(text.at(s)))
            ++s;
        while (e > s && isBlank(text.at(e - 1)))
            --e;
        const bool empty = s == e;
        if (!empty || (anyKept && !lastKeptEmpty)) {
            if (anyKept)
                out += u'\n';
            out.append(QStringView(text).mid(s, e - s));
            anyKept = true;
            lastKeptEmpty = empty;
        }
        pos = nl + 1;
    }
    return trimBlanksAndBreaks(out);
}

QString convertBody(const QString &html)
{
    const Patterns &p = patterns();
    Stash stash;
    QString text = stash.protect(validUtf16(html));

    text = cutBody(text);
    text = replaceAll(text, p.script, {u"</script>"}, Qt::CaseSensitive, [](const auto &, QString &) {});
    text = replaceAll(text, p.style, {u"</style>"}, Qt::CaseSensitive, [](const auto &, QString &) {});
    const TagCensus tags(text);

    // 1. Images.
    if (tags.opening(TagCensus::Img))
        text = replaceImages(text);
    // 2. Links.
    if (tags.pair(TagCensus::A))
        text = replaceLinks(text);
    // 3. Headings, level 1 to 6.
    for (int level = 0; level < 6; ++level) {
        const Heading &h = p.headings[level];
        if (!tags.pair(TagCensus::Name(TagCensus::H1 + level)))
            continue;
        text = replaceElements(text, QStringView(h.closing).mid(2, 2), h.closing, [&h](QStringView inner, QString &out) {
            out += QLatin1String("\n\n");
            out += h.prefix;
            withOneLineText(inner, [&out](QStringView text) { out += text; });
            out += QLatin1String("\n\n");
        });
    }
    // 4. Quotes.
    if (tags.pair(TagCensus::Blockquote))
        text = replaceElements(text, u"blockquote", u"</blockquote>", [](QStringView innerHtml, QString &out) {
                          out += u'\n';
                          const QString inner = removeTags(innerHtml);
                          qsizetype pos = 0;
                          while (true) {
                              const qsizetype nl = inner.indexOf(u'\n', pos);
                              out += QLatin1String("> ");
                              out.append(QStringView(inner).mid(pos, nl < 0 ? -1 : nl - pos));
                              if (nl < 0)
                                  break;
                              out += u'\n';
                              pos = nl + 1;
                          }
                          out += QLatin1String("\n\n");
                      });
    // 5. Code blocks: <br> is a line break there, and the lines leave the text until the end so
    // that neither the later passes nor the line tidying touch them.
    if (tags.pair(TagCensus::Pre))
        text = replaceElements(text, u"pre", u"</pre>", [&stash](QStringView inner, QString &out) {
                          const QString broken = replaceLineBreakTags(inner, u'\n');
                          out += QLatin1String("\n```\n");
                          // Literal U+FDD0 of the article come back here: the stash restores one level.
                          out += stash.marker(decodeEntities(removeTags(stash.restore(broken))));
                          out += QLatin1String("\n```\n\n");
                      });
    // 6. List items.
    if (tags.pair(TagCensus::Li))
        text = replaceElements(text, u"li", u"</li>", [](QStringView inner, QString &out) {
                          out += QLatin1String("\n- ");
                          withOneLineText(inner, [&out](QStringView text) { out += text; });
                      });
    // 7. Block ends.
    text = replaceBlockEnds(text);
    // 8. Bold.
    if (tags.pair(TagCensus::B) || tags.pair(TagCensus::Strong))
        text = replaceBold(text);

    text = removeTags(text);
    text = decodeEntities(text);
    return stash.restore(tidyLines(text));
}

// Title and source: the double quote becomes an apostrophe and every line break or other control
// character a blank, so the value stays on its line.
QString frontMatterText(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u == u'"')
            c = u'\'';
        else if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029)
            c = u' ';
    }
    return out;
}

bool hasControlCharacters(const QString &text)
{
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control || c.unicode() == 0x2028 || c.unicode() == 0x2029
            || c.unicode() == 0xFEFF)
            return true;
    }
    return false;
}

// A plain scalar that a YAML 1.1 or 1.2 reader resolves to null, a boolean, a number or a date
// instead of a string.
bool readsAsOtherType(const QString &value)
{
    static const QRegularExpression other(QRegularExpression::anchoredPattern(QStringLiteral(
        "~|null|Null|NULL"
        "|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
        "|[-+]?(0|[1-9][0-9_]*)|[-+]?0[0-7_]+|0o[0-7]+|[-+]?0x[0-9a-fA-F_]+|[-+]?0b[01_]+"
        "|[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"
        "|[-+]?(\\.[0-9_]+|[0-9][0-9_]*(\\.[0-9_]*)?)([eE][-+]?[0-9]+)?"
        "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
        "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(([Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(\\.[0-9]*)?"
        "([ \\t]*(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?)?")));
    return other.match(value).hasMatch();
}

// Texts are quoted where a plain scalar would read back as another type; the saved date stays a date.
void emitValue(YAML::Emitter &out, const char *key, const QString &value, bool isText = true)
{
    out << YAML::Key << key << YAML::Value;
    // Control characters are written as escapes; the rest stays plain wherever YAML allows it and
    // reads back as the same text.
    if (hasControlCharacters(value))
        out << YAML::EscapeNonAscii << YAML::DoubleQuoted;
    else if (isText && readsAsOtherType(value))
        out << YAML::SingleQuoted;
    out << value.toStdString();
    out << YAML::EmitNonAscii << YAML::Auto;
}

QString frontMatter(const QString &title, const QString &source, const QString &url)
{
    YAML::Emitter out;
    out << YAML::BeginMap;
    emitValue(out, "title", frontMatterText(title));
    if (!source.isEmpty())
        emitValue(out, "source", frontMatterText(source));
    emitValue(out, "url", url);
    emitValue(out, "saved", Clock::now().toUTC().date().toString(QStringLiteral("yyyy-MM-dd")), false);
    out << YAML::EndMap;
    return QStringLiteral("---\n") + QString::fromStdString(std::string(out.c_str(), out.size()))
        + QStringLiteral("\n---\n");
}

QString escapeText(const QString &text)
{
    QString out = text;
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    return out;
}

// Plain text as the HTML the conversion expects: paragraphs at blank lines, <br> at line feeds.
QString textAsHtml(const QString &text)
{
    QString html = QStringLiteral("<div id=\"js_content\">");
    const QStringList paragraphs = escapeText(text).split(QStringLiteral("\n\n"));
    for (const QString &paragraph : paragraphs) {
        html += QLatin1String("<p>");
        html += QString(paragraph).replace(u'\n', QLatin1String("<br>"));
        html += QLatin1String("</p>");
    }
    html += QLatin1String("</div>");
    return html;
}

} // namespace

QString markdownLink(const QString &href, const QString &inner)
{
    QString out;
    appendLink(href, inner, out);
    return out;
}

QString decodeEntities(const QString &text)
{
    struct Entity
    {
        QLatin1String name; // without the leading "&"
        QChar value;
    };
    static constexpr std::array<Entity, 6> entities{{{QLatin1String("nbsp;"), QChar(u' ')},
                                                     {QLatin1String("lt;"), QChar(u'<')},
                                                     {QLatin1String("gt;"), QChar(u'>')},
                                                     {QLatin1String("quot;"), QChar(u'"')},
                                                     {QLatin1String("#39;"), QChar(u'\'')},
                                                     {QLatin1String("amp;"), QChar(u'&')}}};
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text;
    // One scan decodes what the six replacements in turn would: no decoded character can
    // complete another reference, and the "&" from "&amp;" is never read again.
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (amp >= 0) {
        out.append(QStringView(text).mid(pos, amp - pos));
        const QStringView rest = QStringView(text).mid(amp + 1);
        pos = amp + 1;
        bool decoded = false;
        for (const Entity &e : entities) {
            if (rest.startsWith(e.name)) {
                out += e.value;
                pos = amp + 1 + e.name.size();
                decoded = true;
                break;
            }
        }
        if (!decoded)
            out += u'&';
        amp = text.indexOf(u'&', pos);
    }
    out.append(QStringView(text).mid(pos));
    return out;
}

QString markdown(const QString &title, const QString &source, const QString &url, const QString &html)
{
    return frontMatter(title, source, url) + QStringLiteral("\n# ") + title + QStringLiteral("\n\n")
        + convertBody(html) + u'\n';
}

std::optional<QString> markdown(const StoredArticle *article)
{
    if (!article)
        return std::nullopt;
    if (const std::optional<QString> html = article->htmlContent(); html && !html->isEmpty())
        return markdown(article->title(), article->account(), article->url(), *html);
    if (const std::optional<QString> text = article->textContent(); text && !text->isEmpty())
        return markdown(article->title(), article->account(), article->url(), textAsHtml(*text));
    return std::nullopt;
}

std::optional<QString> bodyHtml(const std::optional<QString> &html, const std::optional<QString> &text)
{
    if (html && !html->isEmpty())
        return *html;
    if (text && !text->isEmpty())
        return textAsHtml(*text);
    return std::nullopt;
}

} // namespace Exporters
