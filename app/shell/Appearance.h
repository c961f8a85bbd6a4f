#pragma once

#include <QString>

#include <optional>

// The appearance choice stored under tl_appearance.
enum class AppearancePreference { System, Light, Dark };

namespace Appearance {

// Exactly "system", "light" or "dark"; anything else gives no case.
std::optional<AppearancePreference> fromText(const QString &text);
QString text(AppearancePreference preference);
// How a stored text is used: absent, empty or unknown counts as System.
AppearancePreference effective(const QString &stored);
} // namespace Appearance
