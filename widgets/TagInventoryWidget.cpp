#include "OperationsWidgets.h"
#include "WidgetFormat.h"
#include "WidgetText.h"

using namespace WidgetViewParts;

namespace {
QVariantMap stat(const QString &label, qint64 value, const QString &icon, const QString &tint)
{
    return {{QStringLiteral("label"), label},
            {QStringLiteral("value"), WidgetFormat::integer(value)},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("tint"), tint}};
}
} // namespace

TagInventorySnapshot TagInventoryProvider::sample()
{
    // Built once per process: its date is the moment of the first use.
    static const TagInventorySnapshot once{85,           1240,
                                           14,           3,
                                           100,          QDateTime::currentDateTimeUtc(),
                                           std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt};
    return once;
}

namespace {
QVariantMap tagAccessory(const TagInventoryEntry &entry, WidgetFamily family)
{
    const bool low = entry.snapshot && entry.snapshot->isLow();
    const QString symbol = low ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("tag.fill");
    switch (family) {
    case WidgetFamily::AccessoryCircular:
        if (!entry.snapshot)
            return accessoryCircular(QStringLiteral("tag"), QStringLiteral("plain"));
        return accessoryCircular(symbol, QStringLiteral("caption2"), WidgetFormat::compact(entry.snapshot->available));
    case WidgetFamily::AccessoryRectangular: {
        if (!entry.snapshot)
            return accessoryRectangular({accessoryLine(t(QStringLiteral("No tag data")), QStringLiteral("caption"))});
        QVariantList lines{
            accessoryLine(glanceable(QStringLiteral("Plant Tags")), QStringLiteral("headline"), symbol),
            accessoryLine(t(QStringLiteral("{0} available"), {WidgetFormat::integer(entry.snapshot->available)}),
                          QStringLiteral("caption"))};
        if (low)
            lines.append(accessoryLine(t(QStringLiteral("Low stock — reorder")), QStringLiteral("captionSemibold")));
        return accessoryRectangular(lines);
    }
    default:
        if (!entry.snapshot)
            return accessoryInline(QStringLiteral("tag"), t(QStringLiteral("No tag data")));
        const QString available = WidgetFormat::integer(entry.snapshot->available);
        return accessoryInline(symbol, low ? t(QStringLiteral("Tags low: {0} left"), {available})
                                           : t(QStringLiteral("{0} tags available"), {available}));
    }
}
} // namespace

QVariantMap TagInventoryWidgetView::present(const TagInventoryEntry &entry, WidgetFamily family, const QDateTime &now)
{
    if (WidgetFamilies::isAccessory(family))
        return tagAccessory(entry, family);
    if (!entry.snapshot)
        return emptyState(QStringLiteral("tag"), QStringLiteral("mora"), t(QStringLiteral("Open Tilmora to sync")));
    const TagInventorySnapshot &s = *entry.snapshot;
    const bool low = s.isLow();
    QVariantMap out{{QStringLiteral("low"), low}, {QStringLiteral("stale"), staleBadge(s.updatedAt, now)}};
    if (family == WidgetFamily::Medium) {
        out.insert(QStringLiteral("form"), QStringLiteral("medium"));
        out.insert(QStringLiteral("header"), t(QStringLiteral("Plant Tags")));
        out.insert(QStringLiteral("lowLabel"), t(QStringLiteral("Low stock")));
        out.insert(QStringLiteral("cells"),
                   QVariantList{stat(t(QStringLiteral("Available")), s.available, QStringLiteral("tag.fill"),
                                     low ? QStringLiteral("red") : QStringLiteral("mora")),
                                stat(t(QStringLiteral("Assigned")), s.assigned, QStringLiteral("leaf.fill"),
                                     QStringLiteral("slate")),
                                stat(t(QStringLiteral("Damaged")), s.damaged, QStringLiteral("tag.slash"),
                                     s.damaged > 0 ? QStringLiteral("amber") : QStringLiteral("slate")),
                                stat(t(QStringLiteral("Missing")), s.missing, QStringLiteral("questionmark.circle"),
                                     s.missing > 0 ? QStringLiteral("red") : QStringLiteral("slate"))});
        return out;
    }
    out.insert(QStringLiteral("form"), QStringLiteral("small"));
    out.insert(QStringLiteral("icon"),
               low ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("tag.fill"));
    out.insert(QStringLiteral("tint"), low ? QStringLiteral("red") : QStringLiteral("mora"));
    out.insert(QStringLiteral("badge"), t(QStringLiteral("LOW")));
    out.insert(QStringLiteral("count"), WidgetFormat::integer(s.available));
    out.insert(QStringLiteral("caption"),
               low ? t(QStringLiteral("tags left — reorder")) : t(QStringLiteral("tags available")));
    return out;
}

OperationsWidget TagInventoryWidget::configuration()
{
    return {QStringLiteral("TagInventoryWidget"),
            t(QStringLiteral("Tag Inventory")),
            t(QStringLiteral("Available state plant tags with low-stock warnings.")),
            {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::AccessoryCircular,
             WidgetFamily::AccessoryRectangular, WidgetFamily::AccessoryInline},
            snapshotWidget(SnapshotProvider<TagInventorySnapshot>{&TagInventoryProvider::sample},
                           &TagInventoryWidgetView::present)};
}
