#include "OperationsWidgets.h"
#include "WidgetFormat.h"
#include "WidgetText.h"

using namespace WidgetViewParts;

namespace {
QVariantList tankRows(const WaterSnapshot &s)
{
    QVariantList rows;
    for (const WaterTankSnapshot &tank : s.tanks.mid(0, 4)) {
        const double f = tank.fillFraction();
        rows.append(QVariantMap{
            {QStringLiteral("id"), tank.id},
            {QStringLiteral("name"), tank.name},
            {QStringLiteral("gallons"), t(QStringLiteral("{0} gal"), {WidgetFormat::gallons(tank.currentGallons)})},
            {QStringLiteral("fraction"), f},
            {QStringLiteral("tint"), fillTint(f)}});
    }
    return rows;
}
} // namespace

WaterSnapshot WaterStorageSampleData::snapshot()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {{{QStringLiteral("t1"), QStringLiteral("North Cistern"), QStringLiteral("Greenhouse A"), 5000, 3850, now},
             {QStringLiteral("t2"), QStringLiteral("South Cistern"), QStringLiteral("Greenhouse A"), 5000, 1450, now},
             {QStringLiteral("t3"), QStringLiteral("Well Reserve"), QStringLiteral("Outdoor Field"), 2500, 2210, now},
             {QStringLiteral("t4"), QStringLiteral("Rain Catchment"), QStringLiteral("Outdoor Field"), 1500, 180, now}},
            {620, 580, 710, 640, 690, 720, 655},
            now};
}

std::optional<WaterTankSnapshot> WaterStorageWidgetView::lowestTank(const WaterStorageEntry &entry)
{
    if (!entry.snapshot || entry.snapshot->tanks.isEmpty())
        return std::nullopt;
    WaterTankSnapshot lowest = entry.snapshot->tanks.first();
    for (const WaterTankSnapshot &tank : entry.snapshot->tanks) {
        if (tank.fillFraction() < lowest.fillFraction())
            lowest = tank;
    }
    return lowest;
}

namespace {
QVariantMap waterAccessory(const WaterStorageEntry &entry, WidgetFamily family)
{
    // A stored snapshot without tanks shows like a missing one here.
    const bool shown = entry.snapshot && !entry.snapshot->tanks.isEmpty();
    switch (family) {
    case WidgetFamily::AccessoryCircular:
        if (!shown)
            return accessoryCircular(QStringLiteral("drop"), QStringLiteral("plain"));
        return accessoryGauge(entry.snapshot->totalFillFraction(), QStringLiteral("drop.fill"),
                              WidgetFormat::localePercent(entry.snapshot->totalFillFraction()));
    case WidgetFamily::AccessoryRectangular: {
        const auto tank = WaterStorageWidgetView::lowestTank(entry);
        if (!tank)
            return accessoryRectangular({accessoryLine(t(QStringLiteral("No tank data")), QStringLiteral("caption"))});
        return accessoryRectangular(
            {accessoryLine(tank->name, QStringLiteral("headline"), QStringLiteral("drop.fill")),
             accessoryLine(t(QStringLiteral("{0} · {1} gal"), {WidgetFormat::percent(tank->fillFraction()),
                                                               WidgetFormat::gallons(tank->currentGallons)}),
                           QStringLiteral("caption"))},
            tank->fillFraction());
    }
    default:
        if (!shown)
            return accessoryInline(QStringLiteral("drop"), t(QStringLiteral("No water data")));
        return accessoryInline(
            QStringLiteral("drop.fill"),
            t(QStringLiteral("Water {0} · {1} gal"), {WidgetFormat::percent(entry.snapshot->totalFillFraction()),
                                                      WidgetFormat::gallons(entry.snapshot->currentTotal())}));
    }
}
} // namespace

QVariantMap WaterStorageWidgetView::present(const WaterStorageEntry &entry, WidgetFamily family, const QDateTime &now)
{
    if (WidgetFamilies::isAccessory(family))
        return waterAccessory(entry, family);
    // A stored snapshot without tanks shows like a missing one, but says so.
    if (!entry.snapshot || entry.snapshot->tanks.isEmpty())
        return emptyState(QStringLiteral("drop"), QStringLiteral("water"),
                          entry.snapshot ? t(QStringLiteral("No tanks yet"))
                                         : t(QStringLiteral("Open Tilmora to sync")));
    const WaterSnapshot &s = *entry.snapshot;
    const double f = s.totalFillFraction();
    QVariantMap out{{QStringLiteral("fraction"), f},
                    {QStringLiteral("tint"), fillTint(f)},
                    {QStringLiteral("percent"), WidgetFormat::localePercent(f)},
                    {QStringLiteral("stale"), staleBadge(s.updatedAt, now)}};
    switch (family) {
    case WidgetFamily::Medium:
        out.insert(QStringLiteral("form"), QStringLiteral("medium"));
        out.insert(QStringLiteral("header"), t(QStringLiteral("Water storage")));
        out.insert(QStringLiteral("tanks"), tankRows(s));
        break;
    case WidgetFamily::Large:
        out.insert(QStringLiteral("form"), QStringLiteral("large"));
        out.insert(QStringLiteral("header"), t(QStringLiteral("Water storage")));
        out.insert(QStringLiteral("totals"),
                   t(QStringLiteral("{0} / {1} gal"),
                     {WidgetFormat::gallons(s.currentTotal()), WidgetFormat::gallons(s.capacityTotal())}));
        out.insert(QStringLiteral("tanks"), tankRows(s));
        out.insert(QStringLiteral("usageTitle"),
                   s.dailyUsageGallons.isEmpty() ? QString() : t(QStringLiteral("Daily usage")));
        out.insert(QStringLiteral("bars"), reals(s.dailyUsageGallons));
        out.insert(QStringLiteral("scale"), chartScale(s.dailyUsageGallons));
        break;
    default:
        out.insert(QStringLiteral("form"), QStringLiteral("small"));
        out.insert(QStringLiteral("current"), t(QStringLiteral("{0} gal"), {WidgetFormat::gallons(s.currentTotal())}));
        out.insert(QStringLiteral("capacity"), t(QStringLiteral("of {0}"), {WidgetFormat::gallons(s.capacityTotal())}));
        break;
    }
    return out;
}

OperationsWidget WaterStorageWidget::configuration()
{
    return {QStringLiteral("WaterStorageWidget"),
            t(QStringLiteral("Water Storage")),
            t(QStringLiteral("Tank levels and remaining water across your premises.")),
            {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::Large, WidgetFamily::AccessoryCircular,
             WidgetFamily::AccessoryRectangular, WidgetFamily::AccessoryInline},
            snapshotWidget(SnapshotProvider<WaterSnapshot>{&WaterStorageSampleData::snapshot},
                           &WaterStorageWidgetView::present)};
}
