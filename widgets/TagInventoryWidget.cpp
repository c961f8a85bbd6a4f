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

QVariantMap TagInventoryWidgetView::present(const TagInventoryEntry &entry, WidgetFamily family, const QDateTime &now)
{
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
            {WidgetFamily::Small, WidgetFamily::Medium},
            snapshotWidget(SnapshotProvider<TagInventorySnapshot>{&TagInventoryProvider::sample},
                           &TagInventoryWidgetView::present)};
}
