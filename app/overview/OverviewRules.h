#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Small derived values of the dashboard, free of screen state so they can be
// checked in isolation.
namespace OverviewRules {

// Colours the dashboard picks from; the view maps them onto the theme.
enum class Tint { Mora, Red, Amber, Slate, Water };
QString tintName(Tint tint); // "mora", "red", ...

// "Good morning" 5-11, "Good afternoon" 12-16, "Good evening" otherwise.
QString greeting(int hour);
// First word of the display name; the whole name when it has no word.
QString firstName(const QString &displayName);
// "Org · Farm" when a farm is selected and named differently, else "Org".
QString subtitle(const QString &orgName, const std::optional<QString> &selectedFarmName);

// The badge on the notifications bell: none below 1, the number to 99, "99+" above.
QString badgeText(int count);

// The phrase of a counted title: the singular for exactly 1, else the plural.
const char *countedPhrase(qint64 count, const char *singular, const char *plural);

// Discrepancy severity rank (case-insensitive): critical 3, high 2, medium 1, else 0.
int severityRank(const QString &severity);
// Red when the worst open discrepancy is critical or high, amber otherwise.
Tint worstDiscrepancyTint(const QStringList &openSeverities);

// The low-stock warning shows at or below the threshold.
bool tagStockLow(qint64 available, qint64 lowStockThreshold);

// Remembered choices of the getting-started card, per organization and farm scope.
QString gettingStartedKey(const QString &orgId, const QString &selectedFarmId);
QString sitePlanSkipKey(const QString &orgId, const QString &selectedFarmId);

} // namespace OverviewRules
