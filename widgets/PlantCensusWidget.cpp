#include "OperationsWidgets.h"
#include "WidgetFormat.h"
#include "WidgetText.h"

#include <algorithm>

using namespace WidgetViewParts;

namespace {
QString lotPhrase(qint64 lots)
{
    return t(lots == 1 ? QStringLiteral("{0} lot") : QStringLiteral("{0} lots"), {WidgetFormat::integer(lots)});
}

QVariantMap stage(const PlantStageCount &s, qint64 total)
{
    double opacity = 1;
    const QString tint = PlantCensusWidgetView::stageTint(s.stage, &opacity);
    return {{QStringLiteral("stage"), s.stage},
            {QStringLiteral("label"), t(PlantCensusWidgetView::stageLabel(s.stage))},
            {QStringLiteral("count"), WidgetFormat::integer(s.count)},
            {QStringLiteral("tint"), tint},
            {QStringLiteral("tintOpacity"), opacity},
            // A share of all live plants, not of the stages' sum; left unclamped.
            {QStringLiteral("share"), static_cast<double>(s.count) / static_cast<double>(total)}};
}
// The legend (medium) or the rows (large) within `room` items, adding up to the live
// plants: every stage with plants when they fit, otherwise the first ones and an
// "Other" item holding the rest, and the plants of no listed stage.
QVariantList legendItems(const PlantCensusSnapshot &s, qsizetype room)
{
    QList<PlantStageCount> positive;
    qint64 sum = 0;
    for (const PlantStageCount &c : s.stages) {
        if (c.count > 0) {
            positive.append(c);
            sum += c.count;
        }
    }
    const bool fits = positive.size() <= room && sum >= s.totalPlants;
    const qsizetype kept = fits ? positive.size() : std::min(positive.size(), room - 1);
    QVariantList out;
    qint64 listed = 0;
    for (qsizetype i = 0; i < kept; ++i) {
        out.append(stage(positive.at(i), s.totalPlants));
        listed += positive.at(i).count;
    }
    // Stage counts past the total (data read at two moments) still show whole.
    const qint64 rest = std::max(sum, s.totalPlants) - listed;
    if (!fits && rest > 0) {
        QVariantMap other = stage({QStringLiteral("other"), rest}, s.totalPlants);
        other.insert(QStringLiteral("label"), t(QStringLiteral("Other")));
        out.append(other);
    }
    return out;
}
} // namespace

PlantCensusSnapshot PlantCensusProvider::sample()
{
    // Built once per process: its date is the moment of the first use.
    static const PlantCensusSnapshot once{
        {{QStringLiteral("immature"), 320}, {QStringLiteral("vegetative"), 540}, {QStringLiteral("flowering"), 410}},
        1270,
        18,
        6,
        QDateTime::currentDateTimeUtc()};
    return once;
}

QString PlantCensusWidgetView::stageTint(const QString &stage, double *opacity)
{
    const QString s = stage.toLower();
    *opacity = 1;
    if (s == QLatin1String("flowering"))
        return QStringLiteral("amber");
    if (s == QLatin1String("immature") || s == QLatin1String("clone") || s == QLatin1String("seedling")) {
        *opacity = 0.45;
        return QStringLiteral("mora");
    }
    if (s == QLatin1String("vegetative"))
        return QStringLiteral("mora");
    return QStringLiteral("slate");
}

QString PlantCensusWidgetView::stageLabel(const QString &stage)
{
    QString out = stage.toLower();
    bool wordStart = true;
    for (QChar &c : out) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return out;
}

QVariantMap PlantCensusWidgetView::present(const PlantCensusEntry &entry, WidgetFamily family, const QDateTime &now)
{
    if (family == WidgetFamily::AccessoryCircular) {
        // The number shows whatever it is, 0 and below included.
        if (!entry.snapshot)
            return accessoryCircular(QStringLiteral("leaf"), QStringLiteral("plain"));
        return accessoryCircular(QStringLiteral("leaf.fill"), QStringLiteral("caption2"),
                                 WidgetFormat::compact(entry.snapshot->totalPlants));
    }
    if (family == WidgetFamily::AccessoryInline) {
        if (!entry.snapshot)
            return accessoryInline(QStringLiteral("leaf"), t(QStringLiteral("Open app to sync")));
        if (entry.snapshot->totalPlants <= 0)
            return accessoryInline(QStringLiteral("leaf"), t(QStringLiteral("No plants recorded")));
        return accessoryInline(QStringLiteral("leaf.fill"), t(QStringLiteral("{0} plants · {1} lots"),
                                                              {WidgetFormat::integer(entry.snapshot->totalPlants),
                                                               WidgetFormat::integer(entry.snapshot->lotCount)}));
    }
    if (!entry.snapshot)
        return emptyState(QStringLiteral("leaf"), QStringLiteral("mora"), t(QStringLiteral("Open Tilmora to sync")));
    const PlantCensusSnapshot &s = *entry.snapshot;
    if (s.totalPlants <= 0)
        return emptyState(QStringLiteral("leaf"), QStringLiteral("mora"), t(QStringLiteral("No plants recorded")));
    QVariantList segments;
    for (const PlantStageCount &c : s.stages) {
        if (c.count > 0)
            segments.append(stage(c, s.totalPlants));
    }
    QVariantMap out{{QStringLiteral("total"), WidgetFormat::integer(s.totalPlants)},
                    {QStringLiteral("lots"), lotPhrase(s.lotCount)},
                    {QStringLiteral("plants"), t(QStringLiteral("plants"))},
                    {QStringLiteral("stale"), staleBadge(s.updatedAt, now)}};
    switch (family) {
    case WidgetFamily::Medium:
        out.insert(QStringLiteral("form"), QStringLiteral("medium"));
        out.insert(QStringLiteral("segments"), segments);
        out.insert(QStringLiteral("legend"), legendItems(s, 4));
        break;
    case WidgetFamily::Large:
        out.insert(QStringLiteral("form"), QStringLiteral("large"));
        out.insert(QStringLiteral("title"), t(QStringLiteral("Plant Census")));
        out.insert(QStringLiteral("rows"), legendItems(s, 5));
        out.insert(QStringLiteral("attention"),
                   s.attentionCount > 0 ? t(s.attentionCount == 1 ? QStringLiteral("{0} plant needs attention")
                                                                  : QStringLiteral("{0} plants need attention"),
                                            {WidgetFormat::integer(s.attentionCount)})
                                        : QString());
        break;
    default:
        out.insert(QStringLiteral("form"), QStringLiteral("small"));
        out.insert(QStringLiteral("caption"),
                   t(s.lotCount == 1 ? QStringLiteral("plants · {0} lot") : QStringLiteral("plants · {0} lots"),
                     {WidgetFormat::integer(s.lotCount)}));
        break;
    }
    return out;
}

OperationsWidget PlantCensusWidget::configuration()
{
    return {QStringLiteral("PlantCensusWidget"),
            t(QStringLiteral("Plant Census")),
            t(QStringLiteral("Live plant counts by lifecycle stage across all lots.")),
            {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::Large, WidgetFamily::AccessoryCircular,
             WidgetFamily::AccessoryInline},
            snapshotWidget(SnapshotProvider<PlantCensusSnapshot>{&PlantCensusProvider::sample},
                           &PlantCensusWidgetView::present)};
}
