#include "Appearance.h"

std::optional<AppearancePreference> Appearance::fromText(const QString &text)
{
    if (text == QLatin1String("system"))
        return AppearancePreference::System;
    if (text == QLatin1String("light"))
        return AppearancePreference::Light;
    if (text == QLatin1String("dark"))
        return AppearancePreference::Dark;
    return std::nullopt;
}

QString Appearance::text(AppearancePreference preference)
{
    switch (preference) {
    case AppearancePreference::Light:
        return QStringLiteral("light");
    case AppearancePreference::Dark:
        return QStringLiteral("dark");
    case AppearancePreference::System:
        break;
    }
    return QStringLiteral("system");
}

AppearancePreference Appearance::effective(const QString &stored)
{
    return fromText(stored).value_or(AppearancePreference::System);
}
