#include "OperationsWidgets.h"
#include "WidgetFormat.h"
#include "WidgetText.h"

#include <algorithm>
#include <limits>

using namespace WidgetViewParts;

namespace {
// Days left to the target; no target sorts after every target.
qint64 daysRemaining(const DryingPlacementSnapshot &p, const QDateTime &now)
{
    if (!p.targetDays)
        return std::numeric_limits<qint64>::max();
    qint64 out = 0;
    if (__builtin_sub_overflow(*p.targetDays, p.daysElapsed(now), &out))
        return *p.targetDays < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return out;
}

QString progressTint(const DryingPlacementSnapshot &p, const QDateTime &now)
{
    return p.targetDays && p.daysElapsed(now) >= *p.targetDays ? QStringLiteral("amber") : QStringLiteral("mora");
}

// The share of the target reached, clamped to 0..1; -1 when there is no bar.
double progress(const DryingPlacementSnapshot &p, const QDateTime &now)
{
    if (!p.targetDays || *p.targetDays <= 0)
        return -1;
    const double v = static_cast<double>(p.daysElapsed(now)) / static_cast<double>(*p.targetDays);
    return std::clamp(v, 0.0, 1.0);
}

QVariantMap row(const DryingPlacementSnapshot &p, bool showsWetWeight, const QDateTime &now)
{
    QString weight;
    if (showsWetWeight && p.wetWeightLbs)
        weight = t(QStringLiteral("{0} lb"), {WidgetFormat::pounds(*p.wetWeightLbs)});
    return {{QStringLiteral("id"), p.id},
            {QStringLiteral("batchName"), p.batchName},
            {QStringLiteral("locationName"), p.locationName},
            {QStringLiteral("dayLabel"), DryingRoomWidgetView::dayLabel(p, now)},
            {QStringLiteral("tint"), progressTint(p, now)},
            {QStringLiteral("progress"), progress(p, now)},
            {QStringLiteral("weight"), weight}};
}
} // namespace

DryingSnapshot DryingRoomProvider::sample()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {{{QStringLiteral("1"), QStringLiteral("Papaya Punch F3"), QStringLiteral("Dry Room A"),
              now.addSecs(-691200), 10, 142.5, QStringLiteral("drying")},
             {QStringLiteral("2"), QStringLiteral("Garlic Sherb 22"), QStringLiteral("Dry Room A"),
              now.addSecs(-345600), 12, 118.0, QStringLiteral("drying")},
             {QStringLiteral("3"), QStringLiteral("Lemon Royale"), QStringLiteral("Dry Room B"), now.addSecs(-86400),
              10, 96.2, QStringLiteral("drying")}},
            now};
}

QList<DryingPlacementSnapshot> DryingRoomWidgetView::placements(const DryingRoomEntry &entry, const QDateTime &now)
{
    if (!entry.snapshot)
        return {};
    QList<DryingPlacementSnapshot> out = entry.snapshot->activePlacements();
    std::stable_sort(out.begin(), out.end(),
                     [&now](const DryingPlacementSnapshot &a, const DryingPlacementSnapshot &b) {
                         return daysRemaining(a, now) < daysRemaining(b, now);
                     });
    return out;
}

QString DryingRoomWidgetView::dayLabel(const DryingPlacementSnapshot &p, const QDateTime &now)
{
    if (p.targetDays)
        return t(QStringLiteral("Day {0} of {1}"),
                 {QString::number(p.daysElapsed(now)), QString::number(*p.targetDays)});
    return t(QStringLiteral("Day {0}"), {QString::number(p.daysElapsed(now))});
}

QVariantMap DryingRoomWidgetView::present(const DryingRoomEntry &entry, WidgetFamily family, const QDateTime &now)
{
    const QList<DryingPlacementSnapshot> shown = placements(entry, now);
    if (family == WidgetFamily::AccessoryRectangular) {
        // The first batch on three lines, or one line saying nothing hangs (with or without data).
        if (shown.isEmpty())
            return accessoryRectangular(
                {accessoryLine(t(QStringLiteral("Nothing drying")), QStringLiteral("caption"))});
        const DryingPlacementSnapshot &p = shown.first();
        return accessoryRectangular({accessoryLine(p.batchName, QStringLiteral("headline")),
                                     accessoryLine(dayLabel(p, now), QStringLiteral("caption")),
                                     accessoryLine(p.locationName, QStringLiteral("caption2Secondary"))});
    }
    if (family == WidgetFamily::AccessoryInline) {
        if (!entry.snapshot)
            return accessoryInline(QStringLiteral("wind"), t(QStringLiteral("Open app to sync")));
        if (shown.isEmpty())
            return accessoryInline(QStringLiteral("wind"), t(QStringLiteral("Nothing drying")));
        return accessoryInline(QStringLiteral("wind"),
                               shown.first().batchName + QStringLiteral(" · ") + dayLabel(shown.first(), now));
    }
    if (shown.isEmpty())
        return emptyState(QStringLiteral("wind"), QStringLiteral("mora"),
                          entry.snapshot ? t(QStringLiteral("Nothing drying"))
                                         : t(QStringLiteral("Open Tilmora to sync")));
    const QString stale = staleBadge(entry.snapshot->updatedAt, now);
    if (family != WidgetFamily::Medium && family != WidgetFamily::Large) {
        QVariantMap first = row(shown.first(), false, now);
        first.insert(QStringLiteral("form"), QStringLiteral("card"));
        first.insert(QStringLiteral("stale"), stale);
        return first;
    }
    const bool large = family == WidgetFamily::Large;
    QVariantList rows;
    for (const DryingPlacementSnapshot &p : shown.mid(0, large ? 6 : 3))
        rows.append(row(p, large, now));
    return {{QStringLiteral("form"), QStringLiteral("list")},
            {QStringLiteral("header"), t(QStringLiteral("Drying"))},
            {QStringLiteral("stale"), stale},
            {QStringLiteral("spacing"), large ? 10 : 8},
            {QStringLiteral("rows"), rows}};
}

OperationsWidget DryingRoomWidget::configuration()
{
    return {
        QStringLiteral("DryingRoomWidget"),
        t(QStringLiteral("Drying Rooms")),
        t(QStringLiteral("Batches currently drying and how close they are to pull.")),
        {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::Large, WidgetFamily::AccessoryRectangular,
         WidgetFamily::AccessoryInline},
        snapshotWidget(SnapshotProvider<DryingSnapshot>{&DryingRoomProvider::sample}, &DryingRoomWidgetView::present)};
}
