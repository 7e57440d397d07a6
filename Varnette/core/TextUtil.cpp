#include "core/TextUtil.h"

#include <QTextBoundaryFinder>

namespace TextUtil {

QString leftGraphemes(const QString &text, int n)
{
    if (n <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == n)
            return text.left(finder.position());
    }
    return text;
}

int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool isBlank(QChar c)
{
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
    if (needle.isEmpty())
        return 0;
    int count = 0;
    qsizetype from = 0;
    while ((from = haystack.indexOf(needle, from)) != -1) {
        ++count;
        from += needle.size();
    }
    return count;
}

} // namespace TextUtil
