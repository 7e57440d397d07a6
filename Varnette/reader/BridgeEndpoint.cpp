/*
 * Turns a "reader" message body into a position: only a non-empty string whose whole UTF-8 text
 * parses as a finite double passes.
 */
#include "reader/BridgeEndpoint.h"

#include <charconv>
#include <cmath>

std::optional<double> BridgeEndpoint::positionFrom(const QJsonValue &body)
{
    if (!body.isString())
        return std::nullopt;
    const QByteArray text = body.toString().toUtf8();
    if (text.isEmpty())
        return std::nullopt;
    double value = 0;
    const char *end = text.constData() + text.size();
    const auto result = std::from_chars(text.constData(), end, value);
    // Leftover text such as a trailing blank leaves ptr short of end, and "inf" or "nan" fail the
    // finiteness test.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}
