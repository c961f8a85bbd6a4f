#include "OperationsWidgets.h"
#include "WidgetFormat.h"
#include "WidgetText.h"

using namespace WidgetViewParts;

PlantCensusSnapshot PlantAttentionProvider::sample()
{
    // Built once per process: its date is the moment of the first use.
    static const PlantCensusSnapshot once{{{QStringLiteral("vegetative"), 540}, {QStringLiteral("flowering"), 410}},
                                          950,
                                          14,
                                          4,
                                          QDateTime::currentDateTimeUtc()};
    return once;
}

namespace {
QVariantMap attentionAccessory(const PlantAttentionEntry &entry, WidgetFamily family)
{
    const std::optional<qint64> count =
        entry.snapshot ? std::optional<qint64>(entry.snapshot->attentionCount) : std::nullopt;
    const bool flagged = count && *count > 0;
    const QString symbol =
        flagged ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill");
    switch (family) {
    case WidgetFamily::AccessoryCircular:
        if (!count)
            return accessoryCircular(QStringLiteral("exclamationmark.triangle"), QStringLiteral("plain"));
        return flagged ? accessoryCircular(symbol, QStringLiteral("caption2"), WidgetFormat::compact(*count))
                       : accessoryCircular(symbol, QStringLiteral("title3"));
    case WidgetFamily::AccessoryRectangular:
        if (!count)
            return accessoryRectangular({accessoryLine(t(QStringLiteral("No plant data")), QStringLiteral("caption"))});
        return accessoryRectangular(
            {accessoryLine(glanceable(QStringLiteral("Needs Attention")), QStringLiteral("headline"), symbol),
             accessoryLine(
                 flagged ? t(*count == 1 ? QStringLiteral("{0} plant flagged") : QStringLiteral("{0} plants flagged"),
                             {WidgetFormat::integer(*count)})
                         : t(QStringLiteral("All clear")),
                 QStringLiteral("caption"))});
    default:
        if (!count)
            return accessoryInline(QStringLiteral("exclamationmark.triangle"), t(QStringLiteral("No plant data")));
        return accessoryInline(symbol, flagged ? glanceable(*count == 1 ? QStringLiteral("{0} plant needs attention")
                                                                        : QStringLiteral("{0} plants need attention"),
                                                            {WidgetFormat::integer(*count)})
                                               : t(QStringLiteral("All plants clear")));
    }
}
} // namespace

QVariantMap PlantAttentionWidgetView::present(const PlantAttentionEntry &entry, WidgetFamily family,
                                              const QDateTime &now)
{
    if (WidgetFamilies::isAccessory(family))
        return attentionAccessory(entry, family);
    if (!entry.snapshot)
        return emptyState(QStringLiteral("exclamationmark.triangle"), QStringLiteral("mora"),
                          t(QStringLiteral("Open Tilmora to sync")));
    const qint64 count = entry.snapshot->attentionCount;
    const QString stale = staleBadge(entry.snapshot->updatedAt, now);
    if (count > 0)
        return {{QStringLiteral("form"), QStringLiteral("flagged")},
                {QStringLiteral("count"), WidgetFormat::integer(count)},
                {QStringLiteral("caption"),
                 t(count == 1 ? QStringLiteral("plant needs attention") : QStringLiteral("plants need attention"))},
                {QStringLiteral("stale"), stale}};
    return {{QStringLiteral("form"), QStringLiteral("clear")},
            {QStringLiteral("title"), t(QStringLiteral("All clear"))},
            {QStringLiteral("subtitle"), t(QStringLiteral("No plants flagged"))},
            {QStringLiteral("stale"), stale}};
}

OperationsWidget PlantAttentionWidget::configuration()
{
    return {QStringLiteral("PlantAttentionWidget"),
            t(QStringLiteral("Needs Attention")),
            t(QStringLiteral("Plants flagged for missing tags, overdue moves, or quarantine.")),
            {WidgetFamily::Small, WidgetFamily::AccessoryCircular, WidgetFamily::AccessoryRectangular,
             WidgetFamily::AccessoryInline},
            snapshotWidget(SnapshotProvider<PlantCensusSnapshot>{&PlantAttentionProvider::sample},
                           &PlantAttentionWidgetView::present)};
}
