#include "OperationsWidgets.h"
#include "WidgetFormat.h"
#include "WidgetText.h"

#include <cmath>

using namespace WidgetViewParts;

WaterSnapshot WaterUsageSampleData::snapshot()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {{{QStringLiteral("t1"), QStringLiteral("North Cistern"), QStringLiteral("Greenhouse A"), 5000, 3850, now}},
            {520, 610, 585, 700, 645, 590, 668},
            now};
}

std::optional<double> WaterUsageWidgetView::today(const WaterUsageEntry &entry)
{
    if (!entry.snapshot || entry.snapshot->dailyUsageGallons.isEmpty())
        return std::nullopt;
    return entry.snapshot->dailyUsageGallons.last();
}

std::optional<double> WaterUsageWidgetView::average(const WaterUsageEntry &entry)
{
    if (!entry.snapshot || entry.snapshot->dailyUsageGallons.isEmpty())
        return std::nullopt;
    const QList<double> &days = entry.snapshot->dailyUsageGallons;
    const qsizetype n = std::min<qsizetype>(7, days.size());
    double sum = 0;
    for (qsizetype i = days.size() - n; i < days.size(); ++i)
        sum += days.at(i);
    return sum / static_cast<double>(n);
}

QVariantMap WaterUsageWidgetView::present(const WaterUsageEntry &entry, WidgetFamily family, const QDateTime &now)
{
    const auto todayGallons = today(entry);
    const auto averageGallons = average(entry);
    if (!todayGallons || !averageGallons)
        return emptyState(QStringLiteral("chart.bar"), QStringLiteral("water"),
                          entry.snapshot ? t(QStringLiteral("No usage recorded"))
                                         : t(QStringLiteral("Open Tilmora to sync")));
    const WaterSnapshot &s = *entry.snapshot;
    const QString stale = staleBadge(s.updatedAt, now);
    if (family == WidgetFamily::Medium)
        return {
            {QStringLiteral("form"), QStringLiteral("medium")},
            {QStringLiteral("header"), t(QStringLiteral("Water usage"))},
            {QStringLiteral("today"), t(QStringLiteral("Today: {0} gal"), {WidgetFormat::gallons(*todayGallons)})},
            {QStringLiteral("bars"), reals(s.dailyUsageGallons)},
            {QStringLiteral("scale"), chartScale(s.dailyUsageGallons)},
            {QStringLiteral("average"), *averageGallons},
            {QStringLiteral("averageLabel"), t(QStringLiteral("avg {0}"), {WidgetFormat::gallons(*averageGallons)})},
            {QStringLiteral("stale"), stale}};
    const double difference = *todayGallons - *averageGallons;
    const bool rising = difference >= 0;
    return {
        {QStringLiteral("form"), QStringLiteral("small")},
        {QStringLiteral("label"), t(QStringLiteral("Today"))},
        {QStringLiteral("today"), t(QStringLiteral("{0} gal"), {WidgetFormat::gallons(*todayGallons)})},
        {QStringLiteral("rising"), rising},
        {QStringLiteral("trendIcon"), rising ? QStringLiteral("arrow.up.right") : QStringLiteral("arrow.down.right")},
        {QStringLiteral("trendTint"), rising ? QStringLiteral("amber") : QStringLiteral("mora")},
        {QStringLiteral("trend"),
         t(QStringLiteral("{0} vs 7-day avg"), {WidgetFormat::gallons(std::fabs(difference))})},
        {QStringLiteral("average"), t(QStringLiteral("avg {0} gal/day"), {WidgetFormat::gallons(*averageGallons)})},
        {QStringLiteral("stale"), stale}};
}

OperationsWidget WaterUsageWidget::configuration()
{
    return {QStringLiteral("WaterUsageWidget"),
            t(QStringLiteral("Water Usage")),
            t(QStringLiteral("Daily water consumption against your recent average.")),
            {WidgetFamily::Small, WidgetFamily::Medium},
            snapshotWidget(SnapshotProvider<WaterSnapshot>{&WaterUsageSampleData::snapshot},
                           &WaterUsageWidgetView::present)};
}
