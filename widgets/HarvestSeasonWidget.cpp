#include "OperationsWidgets.h"
#include "WidgetFormat.h"
#include "WidgetText.h"

using namespace WidgetViewParts;

HarvestSeasonSnapshot HarvestSeasonProvider::sample()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {4, 11, 1284.6, now.addSecs(-172800), {96.4, 118.2, 84.0, 142.5, 131.8, 108.9, 125.3}, now};
}

QVariantMap HarvestSeasonWidgetView::present(const HarvestSeasonEntry &entry, WidgetFamily family, const QDateTime &now)
{
    if (family == WidgetFamily::AccessoryInline) {
        if (!entry.snapshot)
            return accessoryInline(QStringLiteral("leaf.fill"), t(QStringLiteral("No harvest data")));
        return accessoryInline(QStringLiteral("leaf.fill"), t(QStringLiteral("{0} lbs wet · {1} active"),
                                                              {WidgetFormat::pounds(entry.snapshot->totalWetWeightLbs),
                                                               WidgetFormat::integer(entry.snapshot->activeBatches)}));
    }
    if (!entry.snapshot)
        return emptyState(QStringLiteral("leaf.fill"), QStringLiteral("mora"),
                          t(QStringLiteral("Open Tilmora to sync")));
    const HarvestSeasonSnapshot &s = *entry.snapshot;
    QVariantMap out{{QStringLiteral("weight"), WidgetFormat::pounds(s.totalWetWeightLbs)},
                    {QStringLiteral("stale"), staleBadge(s.updatedAt, now)}};
    if (family != WidgetFamily::Medium) {
        out.insert(QStringLiteral("form"), QStringLiteral("small"));
        out.insert(QStringLiteral("label"), t(QStringLiteral("Wet weight")));
        out.insert(QStringLiteral("unit"), t(QStringLiteral("lbs this season")));
        out.insert(QStringLiteral("counts"),
                   tIn(QStringLiteral("{0} active · {1} done"), QStringLiteral("harvests"),
                       {WidgetFormat::integer(s.activeBatches), WidgetFormat::integer(s.completedBatches)}));
        return out;
    }
    out.insert(QStringLiteral("form"), QStringLiteral("medium"));
    out.insert(QStringLiteral("label"), t(QStringLiteral("Harvest season")));
    out.insert(QStringLiteral("unit"), t(QStringLiteral("lbs wet total")));
    out.insert(QStringLiteral("active"),
               tIn(QStringLiteral("{0} active"), QStringLiteral("harvests"), {WidgetFormat::integer(s.activeBatches)}));
    out.insert(QStringLiteral("completed"), tIn(QStringLiteral("{0} completed"), QStringLiteral("harvests"),
                                                {WidgetFormat::integer(s.completedBatches)}));
    out.insert(QStringLiteral("bars"), reals(s.recentBatchWeightsLbs));
    out.insert(QStringLiteral("scale"), chartScale(s.recentBatchWeightsLbs));
    return out;
}

OperationsWidget HarvestSeasonWidget::configuration()
{
    return {QStringLiteral("HarvestSeasonWidget"),
            t(QStringLiteral("Harvest Season")),
            t(QStringLiteral("Season-to-date wet weight and recent batch totals.")),
            {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::AccessoryInline},
            snapshotWidget(SnapshotProvider<HarvestSeasonSnapshot>{&HarvestSeasonProvider::sample},
                           &HarvestSeasonWidgetView::present)};
}
