#pragma once

#include <QString>

// Text rules that Qt's own helpers get subtly different from the original behaviour.
namespace TextUtil {

// The first n characters as a user perceives them (grapheme clusters).
QString leftGraphemes(const QString &text, int n);
int graphemeCount(const QString &text);
// The text without its last user-perceived character. Never splits a surrogate pair.
QString dropLastGrapheme(const QString &text);
// The longest start of text, cut between code points, whose UTF-8 form fits in maxBytes.
QString leftUtf8Bytes(const QString &text, qsizetype maxBytes);

// Tab and Unicode space separators (Zs) only: unlike QString::trimmed(), line breaks stay.
bool isBlank(QChar c);
QString trimBlanks(const QString &text);

// Non-overlapping occurrences, unlike QString::count(QString).
int countNonOverlapping(const QString &haystack, const QString &needle);

} // namespace TextUtil
