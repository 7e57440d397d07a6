#pragma once

#include <QString>
#include <QStringList>

// Link detection in free text, shared by the clipboard probe and the clipboard import.
namespace WebLinks {

// The words of text that begin "http://" or "https://" (case-sensitive), trailing
// ".,);、】」" trimmed, each once, in order of first appearance.
QStringList extract(const QString &text);

} // namespace WebLinks
