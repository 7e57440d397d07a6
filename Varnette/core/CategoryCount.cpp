/*
 * Converts a category count to and from a two-key JSON object, and refuses objects whose keys are
 * missing or of the wrong type.
 */
#include "core/CategoryCount.h"

#include <QJsonValue>
#include <cmath>

QJsonObject CategoryCount::toJson() const
{
    return QJsonObject{{QStringLiteral("category"), category}, {QStringLiteral("count"), count}};
}

std::optional<CategoryCount> CategoryCount::fromJson(const QJsonObject &object)
{
    const QJsonValue category = object.value(QLatin1String("category"));
    const QJsonValue count = object.value(QLatin1String("count"));
    if (!category.isString() || !count.isDouble())
        return std::nullopt;
    const double n = count.toDouble();
    // JSON numbers are doubles, so 3.0 passes while 3.5 is refused instead of being truncated.
    if (std::trunc(n) != n)
        return std::nullopt;
    return CategoryCount{category.toString(), count.toInteger()};
}
