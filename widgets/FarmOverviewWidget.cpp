#include "OperationsWidgets.h"
#include "WidgetFormat.h"
#include "WidgetText.h"

using namespace WidgetViewParts;

namespace {
const QString kDash = QStringLiteral("—");

QVariantMap card(const QString &icon, const QString &tint, double opacity, const QString &value, const QString &caption,
                 bool isPlaceholder)
{
    return {{QStringLiteral("icon"), icon},           {QStringLiteral("tint"), tint},
            {QStringLiteral("tintOpacity"), opacity}, {QStringLiteral("value"), value},
            {QStringLiteral("caption"), caption},     {QStringLiteral("placeholder"), isPlaceholder}};
}

QVariantMap plantsCard(const std::optional<PlantCensusSnapshot> &census)
{
    if (!census)
        return card(QStringLiteral("leaf.fill"), QStringLiteral("slate"), 0.5, kDash, t(QStringLiteral("plants")),
                    true);
    // Numbers inside captions are plain digits, without grouping.
    const QString caption =
        t(census->lotCount == 1 ? QStringLiteral("plants · {0} lot") : QStringLiteral("plants · {0} lots"),
          {QString::number(census->lotCount)});
    return card(QStringLiteral("leaf.fill"), QStringLiteral("mora"), 1, WidgetFormat::integer(census->totalPlants),
                caption, false);
}

QVariantMap waterCard(const std::optional<WaterSnapshot> &water)
{
    if (!water || water->tanks.isEmpty() || !(water->capacityTotal() > 0))
        return card(QStringLiteral("drop.fill"), QStringLiteral("slate"), 0.5, kDash,
                    t(QStringLiteral("water storage")), true);
    const double f = water->totalFillFraction();
    return card(QStringLiteral("drop.fill"), fillTint(f), 1, WidgetFormat::localePercent(f),
                t(QStringLiteral("water storage")), false);
}

QVariantMap dryingCard(const std::optional<DryingSnapshot> &drying)
{
    if (!drying)
        return card(QStringLiteral("wind"), QStringLiteral("slate"), 0.5, kDash, t(QStringLiteral("drying")), true);
    const qint64 n = drying->activePlacements().size();
    return card(QStringLiteral("wind"), QStringLiteral("amber"), 1, WidgetFormat::integer(n),
                t(n == 1 ? QStringLiteral("batch drying") : QStringLiteral("batches drying")), false);
}

QVariantMap queueCard(const std::optional<MetrcQueueSnapshot> &queue)
{
    if (!queue)
        return card(QStringLiteral("tray.full.fill"), QStringLiteral("slate"), 0.5, kDash,
                    t(QStringLiteral("Metrc queue")), true);
    if (queue->overdueCount > 0)
        return card(QStringLiteral("tray.full.fill"), QStringLiteral("red"), 1,
                    WidgetFormat::integer(queue->pendingCount),
                    t(QStringLiteral("Metrc pending · {0} overdue"), {QString::number(queue->overdueCount)}), false);
    return card(QStringLiteral("tray.full.fill"), QStringLiteral("slate"), 1,
                WidgetFormat::integer(queue->pendingCount), t(QStringLiteral("Metrc pending")), false);
}

std::optional<QDateTime> oldestUpdatedAt(const FarmOverviewEntry &e)
{
    std::optional<QDateTime> oldest;
    for (const std::optional<QDateTime> &at : {e.census ? std::optional(e.census->updatedAt) : std::nullopt,
                                               e.water ? std::optional(e.water->updatedAt) : std::nullopt,
                                               e.drying ? std::optional(e.drying->updatedAt) : std::nullopt,
                                               e.queue ? std::optional(e.queue->updatedAt) : std::nullopt}) {
        if (at && (!oldest || *at < *oldest))
            oldest = at;
    }
    return oldest;
}

FarmOverviewEntry stored()
{
    return {QDateTime::currentDateTimeUtc(), WidgetSnapshotStore::load<PlantCensusSnapshot>(),
            WidgetSnapshotStore::load<WaterSnapshot>(), WidgetSnapshotStore::load<DryingSnapshot>(),
            WidgetSnapshotStore::load<MetrcQueueSnapshot>()};
}
} // namespace

FarmOverviewEntry FarmOverviewProvider::sampleEntry()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    FarmOverviewEntry e;
    e.date = now;
    e.census = PlantCensusSnapshot{
        {{QStringLiteral("immature"), 320}, {QStringLiteral("vegetative"), 540}, {QStringLiteral("flowering"), 410}},
        1270,
        18,
        2,
        now};
    e.water = WaterSnapshot{
        {{QStringLiteral("t1"), QStringLiteral("Main Tank"), QStringLiteral("North Field"), 5000, 3400, now},
         {QStringLiteral("t2"), QStringLiteral("Reserve"), QStringLiteral("North Field"), 2500, 900, now}},
        {410, 385, 442, 398, 415},
        now};
    e.drying = DryingSnapshot{{{QStringLiteral("d1"), QStringLiteral("GH2-24-07"), QStringLiteral("Dry Room A"),
                                now.addSecs(-345600), 10, 182, QStringLiteral("drying")},
                               {QStringLiteral("d2"), QStringLiteral("GH1-24-06"), QStringLiteral("Dry Room B"),
                                now.addSecs(-691200), 12, 205, QStringLiteral("curing")}},
                              now};
    e.queue = MetrcQueueSnapshot{{}, 7, 1, now};
    return e;
}

FarmOverviewEntry FarmOverviewProvider::placeholder()
{
    return sampleEntry();
}

FarmOverviewEntry FarmOverviewProvider::snapshot(bool isPreview)
{
    return isPreview ? sampleEntry() : stored();
}

Timeline<FarmOverviewEntry> FarmOverviewProvider::timeline()
{
    const FarmOverviewEntry entry = stored();
    return {{entry}, QDateTime::currentDateTimeUtc().addSecs(kTimelineReloadSeconds)};
}

QVariantMap FarmOverviewWidgetView::present(const FarmOverviewEntry &entry, const QDateTime &now)
{
    const auto oldest = oldestUpdatedAt(entry);
    return {{QStringLiteral("form"), QStringLiteral("content")},
            {QStringLiteral("title"), t(QStringLiteral("Farm Overview"))},
            {QStringLiteral("stale"), oldest ? staleBadge(*oldest, now) : QString()},
            {QStringLiteral("cards"), QVariantList{plantsCard(entry.census), waterCard(entry.water),
                                                   dryingCard(entry.drying), queueCard(entry.queue)}}};
}

OperationsWidget FarmOverviewWidget::configuration()
{
    return {QStringLiteral("FarmOverviewWidget"),
            t(QStringLiteral("Farm Overview")),
            t(QStringLiteral("Plants, water, drying, and Metrc queue at a glance.")),
            {WidgetFamily::Large, WidgetFamily::ExtraLarge},
            [](WidgetRequest request) {
                FarmOverviewEntry entry;
                QDateTime reloadAfter;
                switch (request) {
                case WidgetRequest::Placeholder:
                    entry = FarmOverviewProvider::placeholder();
                    break;
                case WidgetRequest::PreviewSnapshot:
                case WidgetRequest::Snapshot:
                    entry = FarmOverviewProvider::snapshot(request == WidgetRequest::PreviewSnapshot);
                    break;
                case WidgetRequest::Timeline: {
                    const auto timeline = FarmOverviewProvider::timeline();
                    entry = timeline.entries.first();
                    reloadAfter = timeline.reloadAfter;
                    break;
                }
                }
                // One layout for both families.
                return WidgetRendering{
                    [entry](WidgetFamily, const QDateTime &now) { return FarmOverviewWidgetView::present(entry, now); },
                    reloadAfter};
            }};
}
