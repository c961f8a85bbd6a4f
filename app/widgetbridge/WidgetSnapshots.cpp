#include "widgetbridge/WidgetSnapshots.h"

#include "backend/Decoding.h"

bool TagInventorySnapshot::hasPackageTags() const
{
    return packageAvailable.value_or(0) + packageAssigned.value_or(0) + packageDamaged.value_or(0) +
               packageMissing.value_or(0) >
           0;
}

TagInventorySnapshot TagInventorySnapshot::fromJson(const QJsonObject &o)
{
    TagInventorySnapshot s;
    s.available = Decode::integer64(o, QStringLiteral("available"));
    s.assigned = Decode::integer64(o, QStringLiteral("assigned"));
    s.damaged = Decode::integer64(o, QStringLiteral("damaged"));
    s.missing = Decode::integer64(o, QStringLiteral("missing"));
    s.lowStockThreshold = Decode::integer64(o, QStringLiteral("low_stock_threshold"));
    s.updatedAt = Decode::date(o, QStringLiteral("updated_at"));
    s.plantAvailable = Decode::optInteger64(o, QStringLiteral("plant_available"));
    s.plantAssigned = Decode::optInteger64(o, QStringLiteral("plant_assigned"));
    s.packageAvailable = Decode::optInteger64(o, QStringLiteral("package_available"));
    s.packageAssigned = Decode::optInteger64(o, QStringLiteral("package_assigned"));
    s.packageDamaged = Decode::optInteger64(o, QStringLiteral("package_damaged"));
    s.packageMissing = Decode::optInteger64(o, QStringLiteral("package_missing"));
    return s;
}

DiscrepancySummary DiscrepancySummary::fromJson(const QJsonObject &o)
{
    return {Decode::optString(o, QStringLiteral("id")), Decode::optString(o, QStringLiteral("title")),
            Decode::string(o, QStringLiteral("severity"))};
}

DiscrepanciesSnapshot DiscrepanciesSnapshot::fromJson(const QJsonObject &o)
{
    DiscrepanciesSnapshot s;
    try {
        s.open = Decode::rows<DiscrepancySummary>(Decode::array(o, QStringLiteral("open")));
    } catch (const DecodingError &e) {
        throw e.prefixed(QStringLiteral("open"));
    }
    s.updatedAt = Decode::optDate(o, QStringLiteral("updated_at"));
    return s;
}

WidgetSnapshotsEnvelope WidgetSnapshotsEnvelope::fromJson(const QJsonObject &o)
{
    return {Decode::optNested<TagInventorySnapshot>(o, QStringLiteral("tag_inventory")),
            Decode::optNested<DiscrepanciesSnapshot>(o, QStringLiteral("discrepancies"))};
}
