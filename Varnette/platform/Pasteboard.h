#pragma once

#include <QString>
#include <optional>

// The desktop clipboard as the app uses it. Linux offers no link detection without reading,
// so the detection reads the text, tests it and drops it at once.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;

    // Whether the clipboard holds text with at least one link; none when there is no clipboard.
    virtual std::optional<bool> hasProbableWebLink() = 0;
    // The clipboard text (empty when it holds none); none when there is no clipboard.
    virtual std::optional<QString> text() = 0;
    // Replaces the clipboard's content with plain text.
    virtual void setText(const QString &text) = 0;

    // The one the app talks to: the system clipboard unless replaced.
    static Pasteboard &general();
    // Tests put a fake in place; nullptr restores the system clipboard. Not owned.
    static void setGeneral(Pasteboard *pasteboard);
};

// QGuiApplication's clipboard, Clipboard mode only: the X11 selection is never read.
class SystemPasteboard : public Pasteboard
{
public:
    std::optional<bool> hasProbableWebLink() override;
    std::optional<QString> text() override;
    void setText(const QString &text) override;
};
