#include "Access.h"
#include "ApiError.h"
#include "Database.h"
#include "Registry.h"

#include <QJsonArray>
#include <QJsonObject>

// One plant's past and its own tag: the history the plant screen lists, and
// taking the tag off a plant (its own tag back to the farm's stock, or the plant
// off its lot's shared tag).

namespace {

struct PlantRow
{
    QString id;
    QString organizationId;
    QString premisesId;
    QString locationId;
    QString officialUid;
    QString lotId;
    QString lotUid;
};

// The plant when the caller may see it; otherwise the same refusal as for a plant that does not exist,
// so that ids of other organizations reveal nothing.
PlantRow visiblePlant(const Database &db, const Caller &caller, const QString &plantId)
{
    const auto row = db.queryOne(
        QStringLiteral("SELECT p.id, p.organization_id, p.premises_id, p.location_id, p.official_uid, p.lot_id, "
                       "l.official_uid AS lot_uid FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id "
                       "WHERE p.id = ? AND p.deleted_at IS NULL"),
        {plantId});
    if (!row)
        throw ApiError::raise(QStringLiteral("This plant could not be found."));
    PlantRow p;
    p.id = row->value(QStringLiteral("id")).toString();
    p.organizationId = row->value(QStringLiteral("organization_id")).toString();
    p.premisesId = row->value(QStringLiteral("premises_id")).toString();
    p.locationId = row->value(QStringLiteral("location_id")).toString();
    p.officialUid = row->value(QStringLiteral("official_uid")).toString();
    p.lotId = row->value(QStringLiteral("lot_id")).toString();
    p.lotUid = row->value(QStringLiteral("lot_uid")).toString();
    if (!Access::grantsOf(db, caller.userId).canSeeFarm(p.organizationId, p.premisesId))
        throw ApiError::raise(QStringLiteral("This plant could not be found."));
    return p;
}

// Newest first, with space names and the actor's display name, as the plant screen shows them.
QJsonValue plantHistory(RpcCall &call)
{
    const QString plantId = call.params.value(QStringLiteral("p_plant")).toString();
    if (plantId.isEmpty())
        throw ApiError::raise(QStringLiteral("Choose a plant first."));
    const PlantRow plant = visiblePlant(call.db, call.caller, plantId);
    const QJsonArray rows = call.db.query(
        QStringLiteral("SELECT e.id, e.event_type, e.from_stage, e.to_stage, fl.name AS from_location, "
                       "tl.name AS to_location, e.reason, e.occurred_at, e.source, "
                       "coalesce(pr.display_name, pr.email) AS actor, e.lot_level, e.bulk_plant_count "
                       "FROM plant_events e "
                       "LEFT JOIN locations fl ON fl.id = e.from_location_id "
                       "LEFT JOIN locations tl ON tl.id = e.to_location_id "
                       "LEFT JOIN user_profiles pr ON pr.id = e.actor_id "
                       "WHERE e.plant_id = ? AND e.organization_id = ? ORDER BY e.occurred_at DESC, e.rowid DESC"),
        {plant.id, plant.organizationId});
    return rows;
}

// The tag columns before and after the change (only one of them changes).
void audit(Database &db, const PlantRow &plant, const QString &actorId, bool lotLevel)
{
    const QVariant uid = plant.officialUid.isEmpty() ? QVariant() : QVariant(plant.officialUid);
    const QVariant lot = plant.lotId.isEmpty() ? QVariant() : QVariant(plant.lotId);
    db.exec(QStringLiteral("INSERT INTO audit_events (id, organization_id, actor_id, action, entity_type, entity_id, "
                           "source, created_at, before_snapshot, after_snapshot) VALUES (?, ?, ?, 'plants.update', "
                           "'plants', ?, 'mac', ?, json_object('official_uid', ?, 'lot_id', ?), "
                           "json_object('official_uid', ?, 'lot_id', ?))"),
            {Database::newId(), plant.organizationId, actorId, plant.id, Database::now(), uid, lot,
             lotLevel ? uid : QVariant(), lotLevel ? QVariant() : lot});
}

// Frees the plant's own tag for the farm's stock, or takes the plant off its lot's tag (the lot's tag
// goes back to the stock when no plant keeps it). One history event and one Metrc entry task.
QJsonValue unassignPlantTag(RpcCall &call)
{
    const QString plantId = call.params.value(QStringLiteral("p_plant")).toString();
    const QString source = call.params.value(QStringLiteral("p_source")).toString();
    if (plantId.isEmpty())
        throw ApiError::raise(QStringLiteral("Choose a plant first."));
    Database &db = call.db;
    const PlantRow plant = visiblePlant(db, call.caller, plantId);
    Access::requireFarm(db, call.caller, plant.organizationId, plant.premisesId);
    Access::requirePermission(db, call.caller, plant.organizationId, QStringLiteral("plants.update"));

    const QString now = Database::now();
    QString freedTag;
    QString reason;
    bool lotLevel = false;
    if (!plant.officialUid.isEmpty()) {
        db.exec(QStringLiteral("UPDATE plants SET official_uid = NULL WHERE id = ?"), {plant.id});
        freedTag = plant.officialUid;
        reason = QStringLiteral("Tag %1 unassigned").arg(freedTag);
        audit(db, plant, call.caller.userId, false);
    } else if (!plant.lotUid.isEmpty()) {
        db.exec(QStringLiteral("UPDATE plants SET lot_id = NULL WHERE id = ?"), {plant.id});
        lotLevel = true;
        reason = QStringLiteral("Removed from lot tag %1").arg(plant.lotUid);
        if (db.scalar(QStringLiteral("SELECT count(*) FROM plants WHERE lot_id = ? AND deleted_at IS NULL"),
                      {plant.lotId})
                .toInteger() == 0) {
            db.exec(QStringLiteral("UPDATE plant_lots SET official_uid = NULL WHERE id = ?"), {plant.lotId});
            freedTag = plant.lotUid;
        }
        audit(db, plant, call.caller.userId, true);
    } else {
        throw ApiError::raise(QStringLiteral("This plant has no tag to remove."));
    }
    if (!freedTag.isEmpty())
        db.exec(QStringLiteral("UPDATE tag_inventory SET status = 'available', assigned_entity_type = NULL, "
                               "assigned_entity_id = NULL, assigned_by = NULL, assigned_at = NULL "
                               "WHERE organization_id = ? AND uid = ?"),
                {plant.organizationId, freedTag});

    db.exec(QStringLiteral("INSERT INTO plant_events (id, organization_id, premises_id, plant_id, event_type, "
                           "from_location_id, to_location_id, reason, source, actor_id, occurred_at, lot_level, "
                           "bulk_plant_count, data) VALUES (?, ?, ?, ?, 'tag_unassigned', ?, ?, ?, ?, ?, ?, ?, 1, "
                           "json_object('tag', ?))"),
            {Database::newId(), plant.organizationId, plant.premisesId, plant.id,
             plant.locationId.isEmpty() ? QVariant() : QVariant(plant.locationId),
             plant.locationId.isEmpty() ? QVariant() : QVariant(plant.locationId), reason,
             source.isEmpty() ? QVariant() : QVariant(source), call.caller.userId, now, lotLevel ? 1 : 0,
             lotLevel ? plant.lotUid : plant.officialUid});
    db.exec(QStringLiteral("INSERT INTO metrc_submission_queue (id, organization_id, premises_id, location_id, "
                           "event_type, status, payload, occurred_at, recorded_in_tilmora_at, performed_by, "
                           "instructions, source_entity_type, source_entity_id, created_at) VALUES (?, ?, ?, ?, "
                           "'plant_tag_unassigned', 'ready_for_entry', json_object('tag', ?, 'lot_level', json(?)), "
                           "?, ?, ?, ?, 'plant', ?, ?)"),
            {Database::newId(), plant.organizationId, plant.premisesId,
             plant.locationId.isEmpty() ? QVariant() : QVariant(plant.locationId),
             lotLevel ? plant.lotUid : plant.officialUid, lotLevel ? QStringLiteral("true") : QStringLiteral("false"),
             now, now, call.caller.userId, reason, plant.id, now});
    return QJsonObject{{QStringLiteral("plant_id"), plant.id},
                       {QStringLiteral("freed_tag"), freedTag.isEmpty() ? QJsonValue() : QJsonValue(freedTag)},
                       {QStringLiteral("lot_level"), lotLevel}};
}

} // namespace

void registerPlantRecords(Registry &registry)
{
    registry.addRpc(QStringLiteral("get_plant_history"), plantHistory);
    registry.addRpc(QStringLiteral("unassign_plant_tag"), unassignPlantTag);
}
