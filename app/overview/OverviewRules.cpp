#include "overview/OverviewRules.h"

namespace OverviewRules {

QString tintName(Tint tint)
{
    switch (tint) {
    case Tint::Mora:
        return QStringLiteral("mora");
    case Tint::Red:
        return QStringLiteral("red");
    case Tint::Amber:
        return QStringLiteral("amber");
    case Tint::Slate:
        return QStringLiteral("slate");
    case Tint::Water:
        return QStringLiteral("water");
    }
    return QStringLiteral("mora");
}

QString greeting(int hour)
{
    if (hour >= 5 && hour <= 11)
        return QStringLiteral(QT_TR_NOOP("Good morning, {0}"));
    if (hour >= 12 && hour <= 16)
        return QStringLiteral(QT_TR_NOOP("Good afternoon, {0}"));
    return QStringLiteral(QT_TR_NOOP("Good evening, {0}"));
}

QString firstName(const QString &displayName)
{
    const QStringList words = displayName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words.isEmpty() ? displayName : words.first();
}

QString subtitle(const QString &orgName, const std::optional<QString> &selectedFarmName)
{
    if (selectedFarmName && *selectedFarmName != orgName)
        return orgName + QStringLiteral(" \u00b7 ") + *selectedFarmName;
    return orgName;
}

QString badgeText(int count)
{
    if (count < 1)
        return {};
    if (count > 99)
        return QStringLiteral("99+");
    return QString::number(count);
}

const char *countedPhrase(qint64 count, const char *singular, const char *plural)
{
    return count == 1 ? singular : plural;
}

int severityRank(const QString &severity)
{
    const QString s = severity.toLower();
    if (s == QLatin1String("critical"))
        return 3;
    if (s == QLatin1String("high"))
        return 2;
    if (s == QLatin1String("medium"))
        return 1;
    return 0;
}

Tint worstDiscrepancyTint(const QStringList &openSeverities)
{
    std::optional<QString> worst;
    int worstRank = -1;
    for (const QString &s : openSeverities) {
        const int rank = severityRank(s);
        if (rank > worstRank) {
            worst = s;
            worstRank = rank;
        }
    }
    if (!worst)
        return Tint::Amber;
    const QString lower = worst->toLower();
    return (lower == QLatin1String("critical") || lower == QLatin1String("high")) ? Tint::Red : Tint::Amber;
}

bool tagStockLow(qint64 available, qint64 lowStockThreshold)
{
    return available <= lowStockThreshold;
}

QString gettingStartedKey(const QString &orgId, const QString &selectedFarmId)
{
    return QStringLiteral("gettingStartedDismissed.") + orgId + QLatin1Char('.') +
           (selectedFarmId.isEmpty() ? QStringLiteral("all") : selectedFarmId);
}

QString sitePlanSkipKey(const QString &orgId, const QString &selectedFarmId)
{
    return QStringLiteral("sitePlanSkipped.") + orgId + QLatin1Char('.') + selectedFarmId;
}

} // namespace OverviewRules
