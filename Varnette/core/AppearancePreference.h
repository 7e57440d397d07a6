/*
 * Maps the window colour-scheme preference to and from the text stored in settings; any text other
 * than light or dark, and System itself, comes out as system.
 */
#pragma once

#include <QString>
#include <QStringList>

// Window colour scheme, stored under "appearancePreference".
enum class AppearancePreference { System, Light, Dark };

namespace Appearance {
inline const QString settingsKey = QStringLiteral("appearancePreference");

inline QString rawValue(AppearancePreference p)
{
    switch (p) {
    case AppearancePreference::Light: return QStringLiteral("light");
    case AppearancePreference::Dark: return QStringLiteral("dark");
    case AppearancePreference::System: break;
    }
    return QStringLiteral("system");
}

// Unknown or absent text reads as system.
inline AppearancePreference fromRaw(const QString &raw)
{
    if (raw == QLatin1String("light"))
        return AppearancePreference::Light;
    if (raw == QLatin1String("dark"))
        return AppearancePreference::Dark;
    return AppearancePreference::System;
}

// In the enum's order; each entry reads back through fromRaw to the value rawValue wrote for it.
inline QStringList allRawValues()
{
    return {QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark")};
}
} // namespace Appearance
