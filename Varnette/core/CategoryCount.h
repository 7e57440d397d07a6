#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// A category name with its article count (not stored).
struct CategoryCount
{
    QString category;
    qint64 count = 0;

    QJsonObject toJson() const;
    static std::optional<CategoryCount> fromJson(const QJsonObject &object);
    friend bool operator==(const CategoryCount &, const CategoryCount &) = default;
};
