// Farms and spaces: archiving and restoring a farm, deleting a space for good and
// choosing a space's tag set. Each call checks the caller's farm and permission,
// and writes its audit row in the same transaction as the change.

#include "Access.h"
#include "ApiError.h"
#include "MapTiles.h"
#include "PlantRecords.h"
#include "References.h"
#include "Registry.h"
#include "Values.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using PlantRecords::textParam;

QString snapshotText(const std::optional<QJsonObject> &row)
{
    return row ? Values::jsonText(*row) : QString();
}

void audit(Database &db, const QString &org, const Caller &caller, const QString &action, const QString &table,
           const QString &id, const QString &reason, const QString &source, const std::optional<QJsonObject> &before,
           const std::optional<QJsonObject> &after)
{
    db.exec(QStringLiteral("INSERT INTO audit_events (id, organization_id, actor_id, action, entity_type, entity_id, "
                           "reason, source, created_at, before_snapshot, after_snapshot) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {Database::newId(), org, caller.userId, action, table, id, reason.isEmpty() ? QVariant() : QVariant(reason),
             source.isEmpty() ? QVariant() : QVariant(source), Database::now(),
             before ? QVariant(snapshotText(before)) : QVariant(), after ? QVariant(snapshotText(after)) : QVariant()});
}

std::optional<QJsonObject> premisesRow(const Database &db, const QString &id)
{
    return db.queryOne(QStringLiteral("SELECT * FROM premises WHERE id = ?"), {id});
}

// The farm named by p_premises, after the caller's farm and permission checks.
QString checkedFarm(RpcCall &call, const QString &permission)
{
    const QString premises = textParam(call.params, QStringLiteral("p_premises"));
    if (premises.isEmpty())
        throw ApiError::raise(QStringLiteral("Choose a farm."));
    const QString org = Access::organizationOfFarm(call.db, premises);
    Access::requireFarm(call.db, call.caller, org, premises);
    Access::requirePermission(call.db, call.caller, org, permission);
    return premises;
}

// Stages of plants and lots that are still growing somewhere.
const char *const kGoneStages = "('harvested', 'destroyed', 'transferred', 'removed', 'archived')";

QJsonValue archivePremises(RpcCall &call)
{
    const QString premises = checkedFarm(call, QStringLiteral("farms.update"));
    const qint64 living =
        call.db
            .scalar(QStringLiteral("SELECT count(*) FROM plants WHERE premises_id = ? AND deleted_at IS NULL AND "
                                   "lifecycle_stage NOT IN ") +
                        QString::fromLatin1(kGoneStages),
                    {premises})
            .toInteger();
    const qint64 lots = call.db
                            .scalar(QStringLiteral("SELECT count(*) FROM plant_lots WHERE premises_id = ? AND "
                                                   "coalesce(lifecycle_stage, 'immature_lot') NOT IN ") +
                                        QString::fromLatin1(kGoneStages),
                                    {premises})
                            .toInteger();
    if (living > 0 || lots > 0)
        throw ApiError::raise(
            QStringLiteral("This farm still has living plants or immature lots. Move or destroy them first."));
    const auto before = premisesRow(call.db, premises);
    call.db.exec(QStringLiteral("UPDATE premises SET is_active = 0 WHERE id = ?"), {premises});
    audit(call.db, before->value(QStringLiteral("organization_id")).toString(), call.caller,
          QStringLiteral("premises.archive"), QStringLiteral("premises"), premises,
          textParam(call.params, QStringLiteral("p_reason")), {}, before, premisesRow(call.db, premises));
    return {};
}

QJsonValue reactivatePremises(RpcCall &call)
{
    const QString premises = checkedFarm(call, QStringLiteral("farms.update"));
    const auto before = premisesRow(call.db, premises);
    call.db.exec(QStringLiteral("UPDATE premises SET is_active = 1 WHERE id = ?"), {premises});
    audit(call.db, before->value(QStringLiteral("organization_id")).toString(), call.caller,
          QStringLiteral("premises.reactivate"), QStringLiteral("premises"), premises, {}, {}, before,
          premisesRow(call.db, premises));
    return {};
}

// The space named by p_location, after the caller's farm and permission checks.
QJsonObject checkedLocation(RpcCall &call)
{
    const QString id = textParam(call.params, QStringLiteral("p_location"));
    const auto row =
        id.isEmpty() ? std::nullopt : call.db.queryOne(QStringLiteral("SELECT * FROM locations WHERE id = ?"), {id});
    if (!row)
        throw ApiError::raise(QStringLiteral("That space could not be found."));
    const QString org = row->value(QStringLiteral("organization_id")).toString();
    const QString premises = row->value(QStringLiteral("premises_id")).toString();
    Access::requireFarm(call.db, call.caller, org, premises);
    Access::requirePermission(call.db, call.caller, org, QStringLiteral("locations.update"));
    return *row;
}

QJsonValue deleteLocation(RpcCall &call)
{
    const QJsonObject row = checkedLocation(call);
    const QString id = row.value(QStringLiteral("id")).toString();
    if (call.db.scalar(QStringLiteral("SELECT count(*) FROM locations WHERE parent_id = ?"), {id}).toInteger() > 0)
        throw ApiError::raise(QStringLiteral("This space has spaces inside it. Move those spaces out first."));
    // Anything that ever happened in the space keeps it: plants placed, harvests,
    // drying, readings, counts, queue items, documents, tasks and plant events.
    static const char *const kHistory[] = {
        "SELECT 1 FROM plants WHERE location_id = ?1 OR origin_location_id = ?1",
        "SELECT 1 FROM plant_lots WHERE location_id = ?1",
        "SELECT 1 FROM harvest_batches WHERE harvest_location_id = ?1",
        "SELECT 1 FROM drying_placements WHERE location_id = ?1",
        "SELECT 1 FROM water_level_readings WHERE location_id = ?1",
        "SELECT 1 FROM physical_count_entries WHERE location_id = ?1",
        "SELECT 1 FROM metrc_submission_queue WHERE location_id = ?1",
        "SELECT 1 FROM attachments WHERE location_id = ?1",
        "SELECT 1 FROM certificates WHERE location_id = ?1",
        "SELECT 1 FROM tasks WHERE location_id = ?1",
        "SELECT 1 FROM plant_diagnoses WHERE location_id = ?1",
        "SELECT 1 FROM plant_events WHERE from_location_id = ?1 OR to_location_id = ?1",
    };
    for (const char *sql : kHistory) {
        if (!call.db.query(QString::fromLatin1(sql) + QStringLiteral(" LIMIT 1"), {id}).isEmpty())
            throw ApiError::raise(QStringLiteral(
                "This space has plant or compliance history, so it can't be deleted. Archive it instead."));
    }
    call.db.exec(QStringLiteral("DELETE FROM locations WHERE id = ?"), {id});
    audit(call.db, row.value(QStringLiteral("organization_id")).toString(), call.caller,
          QStringLiteral("locations.delete"), QStringLiteral("locations"), id, {},
          textParam(call.params, QStringLiteral("p_source")), row, std::nullopt);
    return {};
}

QJsonValue setLocationTagPool(RpcCall &call)
{
    const QJsonObject row = checkedLocation(call);
    const QString id = row.value(QStringLiteral("id")).toString();
    const QString pool = textParam(call.params, QStringLiteral("p_tag_pool"));
    if (!pool.isEmpty())
        References::require(call.db, QStringLiteral("locations"), QStringLiteral("tag_pool_id"),
                            QStringLiteral("tag_pools"), pool, row.value(QStringLiteral("organization_id")).toString(),
                            row.value(QStringLiteral("premises_id")).toString());
    call.db.exec(QStringLiteral("UPDATE locations SET tag_pool_id = ? WHERE id = ?"),
                 {pool.isEmpty() ? QVariant() : QVariant(pool), id});
    audit(call.db, row.value(QStringLiteral("organization_id")).toString(), call.caller,
          QStringLiteral("locations.update"), QStringLiteral("locations"), id, {}, {}, row,
          call.db.queryOne(QStringLiteral("SELECT * FROM locations WHERE id = ?"), {id}));
    return {};
}

// The map cards' place search: the built-in gazetteer, so farm maps work offline.
FunctionReply geocode(FunctionCall &call)
{
    return {200, MapTiles::geocode(call.body.value(QStringLiteral("q")).toString())};
}

} // namespace

void registerFarms(Registry &registry)
{
    registry.addRpc(QStringLiteral("archive_premises"), &archivePremises);
    registry.addRpc(QStringLiteral("reactivate_premises"), &reactivatePremises);
    registry.addRpc(QStringLiteral("delete_location"), &deleteLocation);
    registry.addRpc(QStringLiteral("set_location_tag_pool"), &setLocationTagPool);
    registry.addPublicFunction(QStringLiteral("geocode"), &geocode);
}
