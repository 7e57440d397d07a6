#include "platform/WebLinks.h"

#include <QSet>

namespace {

bool isLinkSeparator(QChar c)
{
    const char16_t u = c.unicode();
    // Tab, LF through CR, and NEL are tested by code point, because their Unicode category is
    // Control, not a separator.
    if (u == u'\t' || (u >= 0x000A && u <= 0x000D) || u == 0x0085)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QStringList WebLinks::extract(const QString &text)
{
    static const QString trailing = QStringLiteral(".,);、】」");
    QStringList links;
    QSet<QString> taken;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && isLinkSeparator(text.at(i)))
            ++i;
        const qsizetype start = i;
        while (i < n && !isLinkSeparator(text.at(i)))
            ++i;
        // At the end of the text this slice is empty, fails the prefix test, and the outer loop
        // then stops.
        const QStringView word = QStringView(text).sliced(start, i - start);
        if (!word.startsWith(u"http://") && !word.startsWith(u"https://"))
            continue;
        // The word starts with "h", so only a trailing run can go.
        qsizetype end = word.size();
        while (end > 0 && trailing.contains(word.at(end - 1)))
            --end;
        const QString link = word.first(end).toString();
        // The set detects repeats, and the list keeps the order of first appearance.
        if (!taken.contains(link)) {
            taken.insert(link);
            links.append(link);
        }
    }
    return links;
}
