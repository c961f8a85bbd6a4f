#include "Access.h"
#include "ApiError.h"
#include "Database.h"
#include "Registry.h"

#include <QJsonArray>
#include <QJsonObject>

// One plant's past as the plant screen lists it.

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

} // namespace

void registerPlantRecords(Registry &registry)
{
    registry.addRpc(QStringLiteral("get_plant_history"), plantHistory);
}
