/*
 * Turns a bridge message body, a JSON object encoded inside a string, into a HighlightMessage, and
 * rejects the whole message when any required key is missing or has the wrong type.
 */
#include "reader/HighlightMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// Accepts only a JSON number that is finite, has no fractional part and lies within ±2^53. For
// example, 12.0 gives 12, while 12.5, "12" or a missing key give nothing.
std::optional<qint64> wholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // Beyond 2^53 a double no longer names one integer.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

} // namespace

std::optional<HighlightMessage> HighlightMessage::fromBody(const QJsonValue &body)
{
    if (!body.isString())
        return std::nullopt;
    QJsonParseError error;
    // The body arrives as a string, so its text is parsed as JSON here, and a parse error or a
    // non-object rejects it.
    const QJsonDocument doc = QJsonDocument::fromJson(body.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue action = o.value(QLatin1String("action"));
    const QJsonValue text = o.value(QLatin1String("text"));
    if (!action.isString() || !text.isString())
        return std::nullopt;
    const auto s = wholeNumber(o.value(QLatin1String("s")));
    const auto so = wholeNumber(o.value(QLatin1String("so")));
    const auto e = wholeNumber(o.value(QLatin1String("e")));
    const auto eo = wholeNumber(o.value(QLatin1String("eo")));
    if (!s || !so || !e || !eo)
        return std::nullopt;
    return HighlightMessage{action.toString(), text.toString(), *s, *so, *e, *eo};
}
