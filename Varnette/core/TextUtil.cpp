/*
 * Text helpers that count and cut by user-perceived characters (grapheme clusters) through
 * QTextBoundaryFinder, cut by UTF-8 size without splitting a surrogate pair, trim tabs and Unicode
 * space separators, and count non-overlapping matches. The grapheme functions move the finder
 * through wrappers that skip any boundary falling between the two halves of a surrogate pair.
 */
#include "core/TextUtil.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace TextUtil {

namespace {

// Qt 6.4's grapheme finder reports boundaries inside surrogate pairs in some scripts (for "ฟ😀" it
// gives 1, 2, 3); a cut there would leave half a character. Such boundaries are skipped.
qsizetype nextGraphemeBoundary(QTextBoundaryFinder &finder, const QString &text)
{
    for (;;) {
        const qsizetype at = finder.toNextBoundary();
        // -1 at the end passes through and ends the callers' loops; 0 and text.size() always pass,
        // since no pair can be split there.
        if (at <= 0 || at >= text.size() || !(text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate()))
            return at;
    }
}

qsizetype previousGraphemeBoundary(QTextBoundaryFinder &finder, const QString &text)
{
    for (;;) {
        const qsizetype at = finder.toPreviousBoundary();
        if (at <= 0 || at >= text.size() || !(text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate()))
            return at;
    }
}

} // namespace

QString leftGraphemes(const QString &text, int n)
{
    if (n <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    // The first boundary after the start ends grapheme one: for "ab" with n 1, the boundary at 1
    // gives "a"; an n beyond the count returns the whole text.
    for (qsizetype at = nextGraphemeBoundary(finder, text); at != -1; at = nextGraphemeBoundary(finder, text)) {
        if (at > 0 && ++seen == n)
            return text.left(at);
    }
    return text;
}

int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    for (qsizetype at = nextGraphemeBoundary(finder, text); at != -1; at = nextGraphemeBoundary(finder, text))
        if (at > 0)
            ++count;
    return count;
}

QString dropLastGrapheme(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    // The last boundary before the end starts the final grapheme; empty text gives -1, clamped to
    // 0 for an empty result.
    const qsizetype at = previousGraphemeBoundary(finder, text);
    return text.left(std::max<qsizetype>(at, 0));
}

QString leftUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        // UTF-8 length by code point; a lone surrogate counts 3. For "aé" with maxBytes 2, "a"
        // takes 1 byte and "é" would bring it to 3, so the result is "a".
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

bool isBlank(QChar c)
{
    // Tab plus the Zs category (ordinary, no-break and ideographic spaces); line breaks are not
    // Zs, so they are kept.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

int countNonOverlapping(const QString &haystack, const QString &needle)
{
    // An empty needle counts 0 rather than matching at every position.
    if (needle.isEmpty())
        return 0;
    int count = 0;
    qsizetype from = 0;
    while ((from = haystack.indexOf(needle, from)) != -1) {
        ++count;
        // The search resumes after the whole match: "aaaa" with "aa" counts 2, not 3.
        from += needle.size();
    }
    return count;
}

} // namespace TextUtil
