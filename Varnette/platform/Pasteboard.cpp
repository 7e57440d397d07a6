/*
 * Routes all clipboard use through one replaceable Pasteboard. general() returns the fake that
 * setGeneral() installed, or otherwise a function-local SystemPasteboard that talks to
 * QGuiApplication's clipboard in Clipboard mode.
 */
#include "platform/Pasteboard.h"

#include "platform/WebLinks.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
Pasteboard *&replacement()
{
    // Starts as null, so general() uses the system clipboard until a test installs a replacement.
    static Pasteboard *p = nullptr;
    return p;
}

QClipboard *systemClipboard()
{
    // Null when no QGuiApplication exists, for example under a plain QCoreApplication. text() then
    // returns none and setText() does nothing.
    return qGuiApp ? QGuiApplication::clipboard() : nullptr;
}
} // namespace

Pasteboard &Pasteboard::general()
{
    static SystemPasteboard system;
    if (Pasteboard *p = replacement())
        return *p;
    return system;
}

void Pasteboard::setGeneral(Pasteboard *pasteboard)
{
    replacement() = pasteboard;
}

std::optional<bool> SystemPasteboard::hasProbableWebLink()
{
    // The text lives only in this scope: it is neither logged nor kept.
    const std::optional<QString> content = text();
    if (!content)
        return std::nullopt;
    // True once extract() finds at least one link. Clipboard text with no link gives false, not
    // none.
    return !WebLinks::extract(*content).isEmpty();
}

std::optional<QString> SystemPasteboard::text()
{
    QClipboard *clipboard = systemClipboard();
    if (!clipboard)
        return std::nullopt;
    return clipboard->text(QClipboard::Clipboard);
}

void SystemPasteboard::setText(const QString &text)
{
    if (QClipboard *clipboard = systemClipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}
