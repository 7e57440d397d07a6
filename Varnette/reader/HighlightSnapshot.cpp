/*
 * Converts a stored Highlight to and from the JSON object the page script reads, keyed id, s, so,
 * e, eo, text, note and color. It also writes a list of them as one compact array string for the
 * page.
 */
#include "reader/HighlightSnapshot.h"

#include "core/Highlight.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

HighlightSnapshot HighlightSnapshot::from(const Highlight &h)
{
    // Values follow the struct's declaration order, which aggregate initialisation requires.
    return {h.idText(), h.s(), h.so(), h.e(), h.eo(), h.text(), h.note(), h.color()};
}

QJsonObject HighlightSnapshot::toJson() const
{
    return QJsonObject{{QLatin1String("id"), id},     {QLatin1String("s"), s},
                       {QLatin1String("so"), so},     {QLatin1String("e"), e},
                       {QLatin1String("eo"), eo},     {QLatin1String("text"), text},
                       {QLatin1String("note"), note}, {QLatin1String("color"), color}};
}

std::optional<HighlightSnapshot> HighlightSnapshot::fromJson(const QJsonObject &o)
{
    HighlightSnapshot out;
    // If any of the four text keys is missing or not a string, the whole object is rejected, and
    // nothing partial is returned.
    for (auto [key, field] : {std::pair{"id", &out.id}, {"text", &out.text}, {"note", &out.note}, {"color", &out.color}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString())
            return std::nullopt;
        *field = v.toString();
    }
    for (auto [key, field] : {std::pair{"s", &out.s}, {"so", &out.so}, {"e", &out.e}, {"eo", &out.eo}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        const double d = v.toDouble();
        // Uses the same whole-number rule as the highlight message: finite, integral and within
        // 2^53. So 4.0 reads as 4, while 4.5 or "4" rejects the object.
        if (!v.isDouble() || !std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9007199254740992.0)
            return std::nullopt;
        *field = qint64(d);
    }
    return out;
}

QString HighlightSnapshot::listJson(const QList<HighlightSnapshot> &list)
{
    QJsonArray array;
    for (const HighlightSnapshot &h : list)
        array.append(h.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}
