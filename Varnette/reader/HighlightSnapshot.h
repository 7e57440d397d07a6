#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

class Highlight;

// One stored highlight as the page script draws it.
struct HighlightSnapshot
{
    QString id; // upper-case UUID text
    qint64 s = 0;
    qint64 so = 0;
    qint64 e = 0;
    qint64 eo = 0;
    QString text;
    QString note;
    QString color;

    static HighlightSnapshot from(const Highlight &highlight);
    QJsonObject toJson() const;
    static std::optional<HighlightSnapshot> fromJson(const QJsonObject &object);

    // The compact JSON array handed to the page, in the given order.
    static QString listJson(const QList<HighlightSnapshot> &list);

    friend bool operator==(const HighlightSnapshot &, const HighlightSnapshot &) = default;
};
