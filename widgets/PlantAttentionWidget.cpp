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

QVariantMap PlantAttentionWidgetView::present(const PlantAttentionEntry &entry, WidgetFamily, const QDateTime &now)
{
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
            {WidgetFamily::Small},
            snapshotWidget(SnapshotProvider<PlantCensusSnapshot>{&PlantAttentionProvider::sample},
                           &PlantAttentionWidgetView::present)};
}
