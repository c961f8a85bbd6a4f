// Creating plants: 1 to 10,000 plants of one stage in one growing space of a
// farm, with an optional cultivar and, from a first tag, their official tags
// (one each, or one lot tag per 100 plants in lot stages). The procedure checks
// the caller's organization, farm and permission itself and writes the plants,
// their lots, the tag inventory, history, audit and Metrc queue rows in the
// procedure's one transaction. Rows go in as whole sets (one statement per
// table), so the largest submission stays well under a second.

#include "Access.h"
#include "ApiError.h"
#include "PlantRecords.h"
#include "Registry.h"
#include "TagArithmetic.h"
#include "handlers/Tags.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

using PlantRecords::textParam;

constexpr qint64 kMaxPlants = 10000;
constexpr qint64 kLotSize = 100;

const QStringList &creatableStages()
{
    static const QStringList stages{QStringLiteral("seed"),      QStringLiteral("clone"),
                                    QStringLiteral("immature"),  QStringLiteral("vegetative"),
                                    QStringLiteral("flowering"), QStringLiteral("mother")};
    return stages;
}

QString compact(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QVariant orNull(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

qint64 quantityParam(const QJsonObject &params)
{
    const QJsonValue q = params.value(QStringLiteral("p_quantity"));
    const double v = q.toDouble(-1);
    if (!q.isDouble() || v != double(qint64(v)) || v < 1 || v > kMaxPlants)
        throw ApiError::raise(QStringLiteral("Enter a whole number of plants between 1 and 10,000."));
    return qint64(v);
}

struct Place
{
    QString id;
    QString name;
    QString pool;
};

// The growing space the plants go into, of this organization and farm.
Place placeOf(const RpcCall &call, const QString &id, const QString &org, const QString &premises)
{
    const auto row = call.db.queryOne(
        QStringLiteral("SELECT name, organization_id, premises_id, purposes, operational_status, tag_pool_id FROM "
                       "locations WHERE id = ?"),
        {id});
    // Another organization's space reads as a missing one.
    if (!row || row->value(QStringLiteral("organization_id")).toString() != org)
        throw ApiError::raise(QStringLiteral("That space could not be found."));
    if (row->value(QStringLiteral("premises_id")).toString() != premises)
        throw ApiError::raise(QStringLiteral("That space belongs to another farm."));
    if (row->value(QStringLiteral("operational_status")).toString() != QLatin1String("active"))
        throw ApiError::raise(QStringLiteral("This space is archived."));
    const QJsonValue purposes = row->value(QStringLiteral("purposes"));
    if (purposes.isArray() && !purposes.toArray().contains(QStringLiteral("growing")))
        throw ApiError::raise(QStringLiteral("That space is not set up for growing plants."));
    const QJsonValue pool = row->value(QStringLiteral("tag_pool_id"));
    return {id, row->value(QStringLiteral("name")).toString(), pool.isString() ? pool.toString() : QString()};
}

QJsonValue createPlants(RpcCall &call)
{
    const QString premises = textParam(call.params, QStringLiteral("p_premises"));
    if (premises.isEmpty())
        throw ApiError::raise(QStringLiteral("Choose a farm first."));
    const QString org = Access::organizationOfFarm(call.db, premises);
    Access::requireMember(call.db, call.caller, org);
    Access::requirePermission(call.db, call.caller, org, QStringLiteral("plants.create"));
    Access::requireFarm(call.db, call.caller, org, premises);

    const qint64 quantity = quantityParam(call.params);
    const QString stage = textParam(call.params, QStringLiteral("p_stage"));
    if (!creatableStages().contains(stage))
        throw ApiError::raise(QStringLiteral(
            "Choose a stage — tag rules depend on whether these plants are immature or individually tagged."));
    const QDate planted = QDate::fromString(textParam(call.params, QStringLiteral("p_planting_date")), Qt::ISODate);
    if (!planted.isValid())
        throw ApiError::raise(QStringLiteral("Choose a planting date."));

    Place place;
    if (const QString location = textParam(call.params, QStringLiteral("p_location")); !location.isEmpty())
        place = placeOf(call, location, org, premises);
    const QString cultivar = textParam(call.params, QStringLiteral("p_cultivar"));
    QString cultivarName;
    if (!cultivar.isEmpty()) {
        const auto row = call.db.queryOne(QStringLiteral("SELECT name FROM cultivars WHERE id = ? AND organization_id "
                                                         "= ? AND (premises_id IS NULL OR premises_id = ?)"),
                                          {cultivar, org, premises});
        if (!row)
            throw ApiError::raise(QStringLiteral("That cultivar is not grown on this farm."));
        cultivarName = row->value(QStringLiteral("name")).toString();
    }

    // The tags: one per plant, or one lot tag per 100 plants of a lot stage.
    const bool lotStage = TagArithmetic::batchTagStages().contains(stage);
    const qint64 tagsNeeded = lotStage ? TagArithmetic::lotTagsNeeded(quantity) : quantity;
    QStringList tags;
    if (const QString start = TagArithmetic::normalizedTag(textParam(call.params, QStringLiteral("p_start_tag")));
        !start.isEmpty()) {
        const auto run = TagArithmetic::tagSequence(start, tagsNeeded);
        if (!run)
            throw ApiError::raise(QStringLiteral("The first tag must end in a number so it can count up."));
        tags = *run;
        PlantTags::requireUsableRun(call.db, org, premises, tags);
    }

    const QString actor = call.caller.userId;
    const QString now = Database::now();
    const QString group = Database::newId();
    const QJsonValue defaultPool = call.db.scalar(
        QStringLiteral("SELECT id FROM tag_pools WHERE premises_id = ? AND is_default = 1 LIMIT 1"), {premises});
    const QString pool = !place.pool.isEmpty()    ? place.pool
                         : defaultPool.isString() ? defaultPool.toString()
                                                  : QString();

    // Lots first: each lot tag names one lot of up to 100 plants.
    // Lots first: each lot tag names one lot of up to 100 plants. Rows go in
    // as one JSON set per table.
    QStringList lotIds;
    if (lotStage && !tags.isEmpty()) {
        QJsonArray lots;
        for (const QString &tag : tags) {
            lotIds.append(Database::newId());
            lots.append(QJsonArray{lotIds.last(), tag});
        }
        call.db.exec(QStringLiteral("INSERT INTO plant_lots (id, organization_id, premises_id, location_id, "
                                    "official_uid, lifecycle_stage, tag_pool_id, created_at) "
                                    "SELECT json_extract(value, '$[0]'), ?1, ?2, ?3, json_extract(value, '$[1]'), ?4, "
                                    "(SELECT tag_pool_id FROM tag_inventory WHERE organization_id = ?1 AND uid = "
                                    "json_extract(value, '$[1]')), ?5 FROM json_each(?6)"),
                     {org, premises, orNull(place.id), stage, now, compact(lots)});
        PlantTags::markRunAssigned(call.db, org, tags, PlantTags::Holder::Lots, actor);
    }

    QStringList plantIds;
    plantIds.reserve(quantity);
    QJsonArray plants;
    for (qint64 i = 0; i < quantity; ++i) {
        plantIds.append(Database::newId());
        const QString ownTag = !lotStage && !tags.isEmpty() ? tags.at(i) : QString();
        const QString lot = lotIds.isEmpty() ? QString() : lotIds.at(i / kLotSize);
        plants.append(QJsonArray{plantIds.last(), ownTag, lot});
    }
    call.db.exec(
        QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, location_id, origin_location_id, "
                       "cultivar_id, batch_id, lot_id, official_uid, internal_code, lifecycle_stage, "
                       "source_type, planting_date, created_at, tag_pool_id) "
                       "SELECT json_extract(value, '$[0]'), ?1, ?2, ?3, ?3, ?4, ?5, "
                       "nullif(json_extract(value, '$[2]'), ''), nullif(json_extract(value, '$[1]'), ''), "
                       "lower(hex(randomblob(8))), ?6, ?7, ?8, ?9, ?10 FROM json_each(?11)"),
        {org, premises, orNull(place.id), orNull(cultivar), group, stage,
         stage == QLatin1String("seed") ? QStringLiteral("seed") : QStringLiteral("clone"),
         planted.toString(Qt::ISODate), now, orNull(pool), compact(plants)});
    if (!lotStage && !tags.isEmpty())
        PlantTags::markRunAssigned(call.db, org, tags, PlantTags::Holder::Plants, actor);

    const QJsonArray plantTags = PlantRecords::tagList(tags, tags.isEmpty() ? quantity : 0);
    PlantRecords::Operation op{
        org,      premises,
        actor,    QStringLiteral("planted"),
        quantity, {},
        place.id, {},
        stage,    {},
        {},       QJsonObject{{QStringLiteral("group_id"), group}, {QStringLiteral("plant_tags"), plantTags}}};
    const QString opId = PlantRecords::operation(call.db, op);
    QList<PlantRecords::Event> events;
    events.reserve(quantity);
    for (const QString &id : plantIds)
        events.append({id, QStringLiteral("created"), QString(), stage, QString(), place.id});
    PlantRecords::events(call.db, op, opId, events);
    PlantRecords::queue(call.db, {org,
                                  premises,
                                  place.id,
                                  QStringLiteral("plant_created"),
                                  QJsonObject{{QStringLiteral("plant_count"), quantity},
                                              {QStringLiteral("plant_tags"), plantTags},
                                              {QStringLiteral("lifecycle_stage"), stage},
                                              {QStringLiteral("planting_date"), planted.toString(Qt::ISODate)},
                                              {QStringLiteral("cultivar"), cultivarName},
                                              {QStringLiteral("location"), place.name}},
                                  actor,
                                  QStringLiteral("history_operations"),
                                  opId,
                                  {}});
    const QJsonObject created{{QStringLiteral("group_id"), group},
                              {QStringLiteral("plant_count"), quantity},
                              {QStringLiteral("location_id"), place.id.isEmpty() ? QJsonValue() : place.id},
                              {QStringLiteral("lifecycle_stage"), stage},
                              {QStringLiteral("cultivar_id"), cultivar.isEmpty() ? QJsonValue() : cultivar},
                              {QStringLiteral("planting_date"), planted.toString(Qt::ISODate)},
                              {QStringLiteral("tags_used"), tags.size()}};
    PlantRecords::audit(call.db, org, actor, QStringLiteral("plants.insert"), QStringLiteral("plants"), group, {}, {},
                        {}, created);
    return QJsonObject{{QStringLiteral("group_id"), group},
                       {QStringLiteral("plant_count"), quantity},
                       {QStringLiteral("tags_used"), tags.size()},
                       {QStringLiteral("first_tag"), tags.isEmpty() ? QJsonValue() : tags.first()},
                       {QStringLiteral("last_tag"), tags.isEmpty() ? QJsonValue() : tags.last()}};
}

} // namespace

void registerPlantCreation(Registry &registry)
{
    registry.addRpc(QStringLiteral("create_plants"), &createPlants);
}
