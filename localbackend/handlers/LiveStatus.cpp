// `get_location_live_status`: what is in each active space of a farm right now.
// Counts are per space itself; the app sums nested spaces where it needs to.

#include "Access.h"
#include "ApiError.h"
#include "Registry.h"

#include <QHash>
#include <QJsonArray>

namespace {

// Stages of plants that are no longer growing anywhere.
const char *const kLiving = "p.deleted_at IS NULL AND p.lifecycle_stage NOT IN "
                            "('harvested', 'destroyed', 'transferred', 'removed', 'archived')";

QHash<QString, qint64> countsBy(const Database &db, const QString &sql, const QString &premises)
{
    QHash<QString, qint64> out;
    for (const QJsonValue &row : db.query(sql, {premises})) {
        const QJsonObject o = row.toObject();
        out.insert(o.value(QStringLiteral("location_id")).toString(), o.value(QStringLiteral("n")).toInteger());
    }
    return out;
}

QJsonValue liveStatus(RpcCall &call)
{
    const QJsonValue premisesValue = call.params.value(QStringLiteral("p_premises"));
    if (!premisesValue.isString())
        throw ApiError::raise(QStringLiteral("Choose a farm."));
    const QString premises = premisesValue.toString();
    const QString org = Access::organizationOfFarm(call.db, premises);
    Access::requireFarm(call.db, call.caller, org, premises);
    Access::requirePermission(call.db, call.caller, org, QStringLiteral("locations.read"));

    const QString living = QString::fromLatin1(kLiving);
    const auto plants = countsBy(call.db,
                                 QStringLiteral("SELECT p.location_id, count(*) AS n FROM plants p "
                                                "WHERE p.premises_id = ?1 AND p.location_id IS NOT NULL AND ") +
                                     living + QStringLiteral(" GROUP BY p.location_id"),
                                 premises);
    const auto flowering = countsBy(
        call.db,
        QStringLiteral("SELECT p.location_id, count(*) AS n FROM plants p WHERE p.premises_id = ?1 AND "
                       "p.deleted_at IS NULL AND p.lifecycle_stage IN ('flowering', 'mature', 'partially_harvested') "
                       "GROUP BY p.location_id"),
        premises);
    const auto drying =
        countsBy(call.db,
                 QStringLiteral("SELECT location_id, coalesce(sum(plant_count), 0) AS n FROM drying_placements "
                                "WHERE premises_id = ?1 AND status = 'drying' GROUP BY location_id"),
                 premises);
    const auto queue = countsBy(call.db,
                                QStringLiteral("SELECT location_id, count(*) AS n FROM metrc_submission_queue "
                                               "WHERE premises_id = ?1 AND location_id IS NOT NULL AND status NOT IN "
                                               "('verified', 'superseded', 'not_required') GROUP BY location_id"),
                                premises);
    const auto harvests =
        countsBy(call.db,
                 QStringLiteral("SELECT harvest_location_id AS location_id, count(*) AS n FROM harvest_batches "
                                "WHERE premises_id = ?1 AND harvest_location_id IS NOT NULL AND status NOT IN "
                                "('packaged', 'finished', 'cancelled') GROUP BY harvest_location_id"),
                 premises);

    QHash<QString, QJsonObject> stages;
    for (const QJsonValue &row :
         call.db.query(QStringLiteral("SELECT p.location_id, p.lifecycle_stage, count(*) AS n FROM plants p "
                                      "WHERE p.premises_id = ?1 AND p.location_id IS NOT NULL AND ") +
                           living + QStringLiteral(" GROUP BY p.location_id, p.lifecycle_stage"),
                       {premises})) {
        const QJsonObject o = row.toObject();
        stages[o.value(QStringLiteral("location_id")).toString()].insert(
            o.value(QStringLiteral("lifecycle_stage")).toString(), o.value(QStringLiteral("n")).toInteger());
    }
    QHash<QString, QJsonArray> cultivars;
    for (const QJsonValue &row : call.db.query(
             QStringLiteral(
                 "SELECT DISTINCT p.location_id, c.name FROM plants p JOIN cultivars c ON c.id = p.cultivar_id "
                 "WHERE p.premises_id = ?1 AND p.location_id IS NOT NULL AND ") +
                 living + QStringLiteral(" ORDER BY p.location_id, c.name"),
             {premises})) {
        const QJsonObject o = row.toObject();
        cultivars[o.value(QStringLiteral("location_id")).toString()].append(o.value(QStringLiteral("name")));
    }

    QJsonArray out;
    for (const QJsonValue &row :
         call.db.query(QStringLiteral("SELECT id, name, flowering_capacity FROM locations WHERE premises_id = ?1 "
                                      "AND operational_status = 'active' ORDER BY name, id"),
                       {premises})) {
        const QJsonObject l = row.toObject();
        const QString id = l.value(QStringLiteral("id")).toString();
        out.append(QJsonObject{
            {QStringLiteral("location_id"), id},
            {QStringLiteral("location_name"), l.value(QStringLiteral("name"))},
            {QStringLiteral("plant_count"), plants.value(id)},
            {QStringLiteral("drying_count"), drying.value(id)},
            {QStringLiteral("open_queue_items"), queue.value(id)},
            {QStringLiteral("active_harvests"), harvests.value(id)},
            {QStringLiteral("lifecycle_stages"), stages.value(id)},
            {QStringLiteral("cultivars"), cultivars.value(id)},
            {QStringLiteral("flowering_capacity"), l.value(QStringLiteral("flowering_capacity"))},
            {QStringLiteral("flowering_count"), flowering.value(id)},
        });
    }
    return out;
}

} // namespace

void registerLiveStatus(Registry &registry)
{
    registry.addRpc(QStringLiteral("get_location_live_status"), &liveStatus);
}
