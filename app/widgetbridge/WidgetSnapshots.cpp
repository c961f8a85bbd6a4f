#include "widgetbridge/WidgetSnapshots.h"

#include "ActivityWords.h"
#include "backend/Decoding.h"

#include <QJsonDocument>

namespace {
const QString kUpdatedAtKey = QStringLiteral("updated_at");

// Rows of one list member, each decoded by `decode`, errors prefixed with their place.
template <typename T, typename F> QList<T> replyRows(const QJsonObject &o, const QString &key, F decode)
{
    QList<T> out;
    const QJsonArray rows = Decode::array(o, key);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString where = key + u'[' + QString::number(i) + u']';
        if (!rows.at(i).isObject())
            throw DecodingError(DecodingError::Kind::TypeMismatch, where, QStringLiteral("expected an object"));
        try {
            out.append(decode(rows.at(i).toObject()));
        } catch (const DecodingError &e) {
            throw e.prefixed(where);
        }
    }
    return out;
}

QList<double> replyNumbers(const QJsonObject &o, const QString &key)
{
    QList<double> out;
    const QJsonArray values = Decode::array(o, key);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!values.at(i).isDouble())
            throw DecodingError(DecodingError::Kind::TypeMismatch, key + u'[' + QString::number(i) + u']',
                                QStringLiteral("expected a number"));
        out.append(values.at(i).toDouble());
    }
    return out;
}

template <typename T, typename F>
void storeMember(const QJsonObject &answer, const QString &member, F decode, QList<WidgetReply::StoredMember> &out,
                 QStringList *unreadable, QStringList *absent)
{
    const QJsonValue value = answer.value(member);
    if (value.isUndefined() || value.isNull()) {
        if (absent)
            absent->append(QString::fromLatin1(T::kKey));
        return;
    }
    try {
        if (!value.isObject())
            throw DecodingError(DecodingError::Kind::TypeMismatch, member, QStringLiteral("expected an object"));
        const T snapshot = decode(value.toObject());
        out.append({QString::fromLatin1(T::kKey), QJsonDocument(snapshot.toStored()).toJson(QJsonDocument::Compact)});
    } catch (const DecodingError &) {
        if (unreadable)
            unreadable->append(member);
    }
}
} // namespace

PlantCensusSnapshot WidgetReply::plantCensus(const QJsonObject &o)
{
    PlantCensusSnapshot s;
    s.stages = replyRows<PlantStageCount>(o, QStringLiteral("stages"), [](const QJsonObject &r) {
        return PlantStageCount{Decode::string(r, QStringLiteral("stage")),
                               Decode::integer64(r, QStringLiteral("count"))};
    });
    s.totalPlants = Decode::integer64(o, QStringLiteral("total_plants"));
    s.lotCount = Decode::integer64(o, QStringLiteral("lot_count"));
    s.attentionCount = Decode::integer64(o, QStringLiteral("attention_count"));
    s.updatedAt = Decode::date(o, kUpdatedAtKey);
    return s;
}

WaterSnapshot WidgetReply::water(const QJsonObject &o)
{
    WaterSnapshot s;
    s.tanks = replyRows<WaterTankSnapshot>(o, QStringLiteral("tanks"), [](const QJsonObject &r) {
        WaterTankSnapshot t;
        t.id = Decode::string(r, QStringLiteral("id"));
        t.name = Decode::string(r, QStringLiteral("name"));
        t.premisesName = Decode::optString(r, QStringLiteral("premises_name"));
        t.capacityGallons = Decode::number(r, QStringLiteral("capacity_gallons"));
        t.currentGallons = Decode::number(r, QStringLiteral("current_gallons"));
        t.updatedAt = Decode::date(r, kUpdatedAtKey);
        return t;
    });
    s.dailyUsageGallons = replyNumbers(o, QStringLiteral("daily_usage_gallons"));
    s.updatedAt = Decode::date(o, kUpdatedAtKey);
    return s;
}

DryingSnapshot WidgetReply::drying(const QJsonObject &o)
{
    DryingSnapshot s;
    s.placements = replyRows<DryingPlacementSnapshot>(o, QStringLiteral("placements"), [](const QJsonObject &r) {
        DryingPlacementSnapshot p;
        p.id = Decode::string(r, QStringLiteral("id"));
        p.batchName = Decode::string(r, QStringLiteral("batch_name"));
        p.locationName = Decode::string(r, QStringLiteral("location_name"));
        p.startedAt = Decode::date(r, QStringLiteral("started_at"));
        p.targetDays = Decode::optInteger64(r, QStringLiteral("target_days"));
        p.wetWeightLbs = Decode::optNumber(r, QStringLiteral("wet_weight_lbs"));
        p.status = Decode::string(r, QStringLiteral("status"));
        return p;
    });
    s.updatedAt = Decode::date(o, kUpdatedAtKey);
    return s;
}

MetrcQueueSnapshot WidgetReply::metrcQueue(const QJsonObject &o)
{
    MetrcQueueSnapshot s;
    s.items = replyRows<QueueItemSnapshot>(o, QStringLiteral("items"), [](const QJsonObject &r) {
        QueueItemSnapshot q;
        q.id = Decode::string(r, QStringLiteral("id"));
        q.title = Decode::string(r, QStringLiteral("title"));
        q.eventType = Decode::string(r, QStringLiteral("event_type"));
        q.dueAt = Decode::optDate(r, QStringLiteral("due_at"));
        q.status = Decode::string(r, QStringLiteral("status"));
        return q;
    });
    s.pendingCount = Decode::integer64(o, QStringLiteral("pending_count"));
    s.overdueCount = Decode::integer64(o, QStringLiteral("overdue_count"));
    s.updatedAt = Decode::date(o, kUpdatedAtKey);
    return s;
}

TagInventorySnapshot WidgetReply::tagInventory(const QJsonObject &o)
{
    TagInventorySnapshot s;
    s.available = Decode::integer64(o, QStringLiteral("available"));
    s.assigned = Decode::integer64(o, QStringLiteral("assigned"));
    s.damaged = Decode::integer64(o, QStringLiteral("damaged"));
    s.missing = Decode::integer64(o, QStringLiteral("missing"));
    s.lowStockThreshold = Decode::integer64(o, QStringLiteral("low_stock_threshold"));
    s.updatedAt = Decode::date(o, kUpdatedAtKey);
    s.plantAvailable = Decode::optInteger64(o, QStringLiteral("plant_available"));
    s.plantAssigned = Decode::optInteger64(o, QStringLiteral("plant_assigned"));
    s.packageAvailable = Decode::optInteger64(o, QStringLiteral("package_available"));
    s.packageAssigned = Decode::optInteger64(o, QStringLiteral("package_assigned"));
    s.packageDamaged = Decode::optInteger64(o, QStringLiteral("package_damaged"));
    s.packageMissing = Decode::optInteger64(o, QStringLiteral("package_missing"));
    return s;
}

HarvestSeasonSnapshot WidgetReply::harvestSeason(const QJsonObject &o)
{
    HarvestSeasonSnapshot s;
    s.activeBatches = Decode::integer64(o, QStringLiteral("active_batches"));
    s.completedBatches = Decode::integer64(o, QStringLiteral("completed_batches"));
    s.totalWetWeightLbs = Decode::number(o, QStringLiteral("total_wet_weight_lbs"));
    s.lastHarvestAt = Decode::optDate(o, QStringLiteral("last_harvest_at"));
    s.recentBatchWeightsLbs = replyNumbers(o, QStringLiteral("recent_batch_weights_lbs"));
    s.updatedAt = Decode::date(o, kUpdatedAtKey);
    return s;
}

TeamActivitySnapshot WidgetReply::teamActivity(const QJsonObject &o)
{
    TeamActivitySnapshot s;
    s.recentEvents = replyRows<AuditEventSummary>(o, QStringLiteral("recent_events"), [](const QJsonObject &r) {
        // Worded from the action as the History screen words it; a server
        // without the action gives its own summary.
        const auto action = Decode::optString(r, QStringLiteral("action"));
        const QString summary =
            action ? ActivityWords::phrase(*action,
                                           Decode::optString(r, QStringLiteral("entity_type")).value_or(QString()))
                   : Decode::string(r, QStringLiteral("summary"));
        return AuditEventSummary{Decode::string(r, QStringLiteral("id")),
                                 Decode::string(r, QStringLiteral("actor_name")), summary,
                                 Decode::date(r, QStringLiteral("occurred_at"))};
    });
    s.activeUsersToday = Decode::integer64(o, QStringLiteral("active_users_today"));
    s.eventsToday = Decode::integer64(o, QStringLiteral("events_today"));
    s.updatedAt = Decode::date(o, kUpdatedAtKey);
    return s;
}

QList<WidgetReply::StoredMember> WidgetReply::storedMembers(const QJsonObject &answer, QStringList *unreadable,
                                                            QStringList *absent)
{
    QList<StoredMember> out;
    storeMember<PlantCensusSnapshot>(answer, QStringLiteral("plant_census"), plantCensus, out, unreadable, absent);
    storeMember<WaterSnapshot>(answer, QStringLiteral("water"), water, out, unreadable, absent);
    storeMember<DryingSnapshot>(answer, QStringLiteral("drying"), drying, out, unreadable, absent);
    storeMember<MetrcQueueSnapshot>(answer, QStringLiteral("metrc_queue"), metrcQueue, out, unreadable, absent);
    storeMember<TagInventorySnapshot>(answer, QStringLiteral("tag_inventory"), tagInventory, out, unreadable, absent);
    storeMember<HarvestSeasonSnapshot>(answer, QStringLiteral("harvest_season"), harvestSeason, out, unreadable,
                                       absent);
    storeMember<TeamActivitySnapshot>(answer, QStringLiteral("team_activity"), teamActivity, out, unreadable, absent);
    return out;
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
    s.updatedAt = Decode::optDate(o, kUpdatedAtKey);
    return s;
}

WidgetSnapshotsEnvelope WidgetSnapshotsEnvelope::fromJson(const QJsonObject &o)
{
    WidgetSnapshotsEnvelope out;
    if (const auto tags = Decode::optObject(o, QStringLiteral("tag_inventory"))) {
        try {
            out.tagInventory = WidgetReply::tagInventory(*tags);
        } catch (const DecodingError &e) {
            throw e.prefixed(QStringLiteral("tag_inventory"));
        }
    }
    out.discrepancies = Decode::optNested<DiscrepanciesSnapshot>(o, QStringLiteral("discrepancies"));
    return out;
}
