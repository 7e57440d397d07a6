#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

// A selection the page script reports through "hl".
struct HighlightMessage
{
    QString action;
    QString text;
    qint64 s = 0;
    qint64 so = 0;
    qint64 e = 0;
    qint64 eo = 0;

    // The message body must be a string holding a JSON object with all six keys: strings for action
    // and text, whole numbers for the offsets; other keys are ignored. Anything else gives nothing.
    static std::optional<HighlightMessage> fromBody(const QJsonValue &body);
};
