// The space page's procedures: drying placements and racks, archiving and
// deleting a space, replanting it and merging its lots. Each checks the
// caller's organization, farm and permission itself and writes its history,
// audit and Metrc queue rows in the procedure's transaction.

#include "Access.h"
#include "ApiError.h"
#include "PlantRecords.h"
#include "Registry.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {

using PlantRecords::textParam;

const QString kSource = QStringLiteral("source");

struct Space
{
    QString id;
    QString org;
    QString premises;
    QString name;
    QString status;
    QJsonObject row;
};

// The space, once the caller is known to see its farm and hold `permission`.
Space space(const RpcCall &call, const QString &id, const QString &permission)
{
    const auto row = call.db.queryOne(QStringLiteral("SELECT * FROM locations WHERE id = ?"), {id});
    if (!row || !Access::organizationsOf(call.db, call.caller.userId)
                     .contains(row->value(QStringLiteral("organization_id")).toString()))
        throw ApiError::raise(QStringLiteral("This space no longer exists."));
    Space s{id,
            row->value(QStringLiteral("organization_id")).toString(),
            row->value(QStringLiteral("premises_id")).toString(),
            row->value(QStringLiteral("name")).toString(),
            row->value(QStringLiteral("operational_status")).toString(),
            *row};
    Access::requireFarm(call.db, call.caller, s.org, s.premises);
    Access::requirePermission(call.db, call.caller, s.org, permission);
    return s;
}

QString requiredText(const RpcCall &call, const QString &key, const QString &refusal)
{
    const QString v = textParam(call.params, key);
    if (v.isEmpty())
        throw ApiError::raise(refusal);
    return v;
}

// The space and every space nested in it, at any depth (a loop in the parent
// links ends the walk).
QStringList subtree(const Database &db, const QString &root)
{
    QStringList ids;
    for (const QJsonValue &v :
         db.query(QStringLiteral("WITH RECURSIVE sub(id) AS (SELECT ?1 UNION SELECT l.id FROM locations l "
                                 "JOIN sub ON l.parent_id = sub.id) SELECT id FROM sub"),
                  {root}))
        ids.append(v.toObject().value(QStringLiteral("id")).toString());
    return ids;
}

QString placeholders(qsizetype n)
{
    QStringList q;
    for (qsizetype i = 0; i < n; ++i)
        q.append(QStringLiteral("?"));
    return q.join(u',');
}

QVariantList variants(const QStringList &list)
{
    QVariantList out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

struct LivingPlant
{
    QString id;
    QString location;
    QString stage;
    QString tag;
    QString lot;
};

QList<LivingPlant> livingPlantsIn(const Database &db, const QStringList &locations)
{
    QList<LivingPlant> out;
    const QString sql = QStringLiteral("SELECT p.id, p.location_id, p.lifecycle_stage, "
                                       "coalesce(nullif(p.official_uid, ''), l.official_uid) AS tag, p.lot_id "
                                       "FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id "
                                       "WHERE p.deleted_at IS NULL AND p.lifecycle_stage NOT IN ") +
                        QString::fromLatin1(PlantRecords::kDeadStages) + QStringLiteral(" AND p.location_id IN (") +
                        placeholders(locations.size()) + QStringLiteral(") ORDER BY p.id");
    for (const QJsonValue &v : db.query(sql, variants(locations))) {
        const QJsonObject o = v.toObject();
        out.append({o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("location_id")).toString(),
                    o.value(QStringLiteral("lifecycle_stage")).toString(), o.value(QStringLiteral("tag")).toString(),
                    o.value(QStringLiteral("lot_id")).toString()});
    }
    return out;
}

QJsonArray tagsOf(const QList<LivingPlant> &plants)
{
    QSet<QString> seen;
    QStringList tags;
    qint64 untagged = 0;
    for (const LivingPlant &p : plants) {
        if (p.tag.isEmpty())
            ++untagged;
        else if (!seen.contains(p.tag)) {
            seen.insert(p.tag);
            tags.append(p.tag);
        }
    }
    return PlantRecords::tagList(tags, untagged);
}

QStringList distinctLocations(const QList<LivingPlant> &plants, bool stages = false)
{
    QStringList out;
    for (const LivingPlant &p : plants) {
        const QString v = stages ? p.stage : p.location;
        if (!out.contains(v))
            out.append(v);
    }
    return out;
}

QString spaceLocationName(const Database &db, const QString &id)
{
    return db.scalar(QStringLiteral("SELECT name FROM locations WHERE id = ?"), {id}).toString();
}

// --- drying -------------------------------------------------------------------------------

QJsonValue dryingPlacements(RpcCall &call)
{
    const Space s = space(call, requiredText(call, QStringLiteral("p_location"), QStringLiteral("Choose a space.")),
                          QStringLiteral("harvests.read"));
    const QStringList ids = subtree(call.db, s.id);
    const QString sql =
        QStringLiteral(
            "SELECT d.id AS placement_id, d.harvest_id, d.location_id, l.name AS location_name, h.batch_name, "
            "d.status, "
            "d.plant_count, d.started_at, d.rack_label, h.selected_wet_weight_g AS wet_weight_g, m.is_estimate "
            "FROM drying_placements d JOIN locations l ON l.id = d.location_id "
            "JOIN harvest_batches h ON h.id = d.harvest_id "
            "LEFT JOIN harvest_measurements m ON m.id = h.selected_measurement_id "
            "WHERE d.organization_id = ? AND d.status = 'drying' AND d.location_id IN (") +
        placeholders(ids.size()) + QStringLiteral(") ORDER BY d.started_at DESC, d.id");
    QVariantList params{s.org};
    params.append(variants(ids));
    QJsonArray out;
    for (const QJsonValue &v : call.db.query(sql, params)) {
        QJsonObject o = v.toObject();
        const QJsonValue estimate = o.take(QStringLiteral("is_estimate"));
        if (!o.value(QStringLiteral("wet_weight_g")).isNull())
            o.insert(QStringLiteral("wet_weight_is_estimate"), estimate.isBool() ? estimate : QJsonValue(false));
        QJsonArray sources;
        for (const QJsonValue &n : call.db.query(
                 QStringLiteral("SELECT DISTINCT l.name FROM plants p JOIN locations l ON l.id = "
                                "coalesce(p.location_id, p.origin_location_id) WHERE p.harvest_id = ? ORDER BY l.name"),
                 {o.value(QStringLiteral("harvest_id")).toString()}))
            sources.append(n.toObject().value(QStringLiteral("name")));
        o.insert(QStringLiteral("source_location_names"), sources);
        out.append(o);
    }
    return out;
}

QJsonValue setDryingRack(RpcCall &call)
{
    const QString placement = requiredText(call, QStringLiteral("p_placement"), QStringLiteral("Choose a harvest."));
    const auto row = call.db.queryOne(QStringLiteral("SELECT * FROM drying_placements WHERE id = ?"), {placement});
    const QString org = row ? row->value(QStringLiteral("organization_id")).toString() : QString();
    if (!row || !Access::organizationsOf(call.db, call.caller.userId).contains(org))
        throw ApiError::raise(QStringLiteral("That drying placement could not be found."));
    Access::requireFarm(call.db, call.caller, org, row->value(QStringLiteral("premises_id")).toString());
    Access::requirePermission(call.db, call.caller, org, QStringLiteral("drying.update"));
    const QString rack = textParam(call.params, QStringLiteral("p_rack"));
    call.db.exec(QStringLiteral("UPDATE drying_placements SET rack_label = ? WHERE id = ?"),
                 {rack.isEmpty() ? QVariant() : QVariant(rack), placement});
    QJsonObject after = *row;
    after.insert(QStringLiteral("rack_label"), rack.isEmpty() ? QJsonValue() : QJsonValue(rack));
    PlantRecords::audit(call.db, org, call.caller.userId, QStringLiteral("drying_placements.update"),
                        QStringLiteral("drying_placements"), placement, {}, {}, *row, after);
    return {};
}

// --- archive and delete ---------------------------------------------------------------------

QJsonValue archiveLocation(RpcCall &call)
{
    const Space s = space(call, requiredText(call, QStringLiteral("p_location"), QStringLiteral("Choose a space.")),
                          QStringLiteral("locations.update"));
    if (s.status != QLatin1String("active"))
        throw ApiError::raise(QStringLiteral("This space is already archived."));
    const QString source = textParam(call.params, QStringLiteral("p_source"));
    const QString reason = textParam(call.params, QStringLiteral("p_reason"));
    const QString action = textParam(call.params, QStringLiteral("p_action"));
    const QStringList ids = subtree(call.db, s.id);
    const QList<LivingPlant> living = livingPlantsIn(call.db, ids);

    QJsonObject payload{{QStringLiteral("location"), s.id}, {QStringLiteral("location_name"), s.name}};
    if (!living.isEmpty()) {
        // The app's count may be stale: the plants here decide, never the caller.
        if (action != QLatin1String("move") && action != QLatin1String("destroy"))
            throw ApiError::raise(QStringLiteral("Living plants remain in this space. Choose whether to move or "
                                                 "destroy them before archiving it."));
        PlantRecords::Operation op{s.org,
                                   s.premises,
                                   call.caller.userId,
                                   QString(),
                                   living.size(),
                                   distinctLocations(living),
                                   QString(),
                                   distinctLocations(living, true),
                                   QString(),
                                   reason,
                                   source,
                                   {}};
        QList<PlantRecords::Event> events;
        QStringList plantIds;
        for (const LivingPlant &p : living)
            plantIds.append(p.id);
        const QString inPlants = QStringLiteral(" IN (") + placeholders(plantIds.size()) + u')';
        if (action == QLatin1String("move")) {
            const QString to = requiredText(call, QStringLiteral("p_to_location"),
                                            QStringLiteral("Choose the space to move the plants into."));
            const auto dest = call.db.queryOne(
                QStringLiteral("SELECT name FROM locations WHERE id = ? AND organization_id = ? AND premises_id = ? "
                               "AND operational_status = 'active'"),
                {to, s.org, s.premises});
            if (!dest || ids.contains(to))
                throw ApiError::raise(QStringLiteral("Choose an active space of this farm outside the one you are "
                                                     "archiving."));
            op.type = QStringLiteral("moved");
            op.toLocation = to;
            const QString opId = PlantRecords::operation(call.db, op);
            for (const LivingPlant &p : living)
                events.append({p.id, QStringLiteral("moved"), p.stage, p.stage, p.location, to});
            PlantRecords::events(call.db, op, opId, events);
            QVariantList params{to};
            params.append(variants(plantIds));
            call.db.exec(QStringLiteral("UPDATE plants SET location_id = ? WHERE id") + inPlants, params);
            QVariantList lotParams{to};
            lotParams.append(variants(ids));
            call.db.exec(QStringLiteral("UPDATE plant_lots SET location_id = ? WHERE location_id IN (") +
                             placeholders(ids.size()) + u')',
                         lotParams);
            const QString destName = dest->value(QStringLiteral("name")).toString();
            PlantRecords::queue(call.db,
                                {s.org, s.premises, to, QStringLiteral("plant_moved"),
                                 QJsonObject{{QStringLiteral("plant_count"), living.size()},
                                             {QStringLiteral("plant_tags"), tagsOf(living)},
                                             {QStringLiteral("from_locations"), QJsonArray::fromStringList([&] {
                                                  QStringList names;
                                                  for (const QString &id : distinctLocations(living))
                                                      names.append(spaceLocationName(call.db, id));
                                                  return names;
                                              }())},
                                             {QStringLiteral("to_location"), destName}},
                                 call.caller.userId, QStringLiteral("history_operations"), opId, reason});
            payload.insert(QStringLiteral("plant_disposition"), QStringLiteral("move"));
            payload.insert(QStringLiteral("plants_moved_to"), to);
            payload.insert(QStringLiteral("destination_location"), destName);
        } else {
            if (reason.isEmpty())
                throw ApiError::raise(QStringLiteral("Give a reason for destroying the plants."));
            op.type = QStringLiteral("destroyed");
            op.toStage = QStringLiteral("destroyed");
            const QString opId = PlantRecords::operation(call.db, op);
            for (const LivingPlant &p : living)
                events.append(
                    {p.id, QStringLiteral("destroyed"), p.stage, QStringLiteral("destroyed"), p.location, p.location});
            PlantRecords::events(call.db, op, opId, events);
            QVariantList params{QDate::currentDate().toString(Qt::ISODate)};
            params.append(variants(plantIds));
            call.db.exec(QStringLiteral("UPDATE plants SET lifecycle_stage = 'destroyed', destruction_date = ? "
                                        "WHERE id") +
                             inPlants,
                         params);
            PlantRecords::queue(call.db, {s.org, s.premises, s.id, QStringLiteral("plant_destroyed"),
                                          QJsonObject{{QStringLiteral("plant_count"), living.size()},
                                                      {QStringLiteral("plant_tags"), tagsOf(living)},
                                                      {QStringLiteral("locations"), QJsonArray{s.name}}},
                                          call.caller.userId, QStringLiteral("history_operations"), opId, reason});
            payload.insert(QStringLiteral("plant_disposition"), QStringLiteral("destroy"));
        }
        payload.insert(QStringLiteral("plant_count"), living.size());
    } else {
        payload.insert(QStringLiteral("plant_count"), 0);
    }

    const QString now = Database::now();
    for (const QString &id : ids) {
        const auto before = call.db.queryOne(QStringLiteral("SELECT * FROM locations WHERE id = ? AND "
                                                            "operational_status = 'active'"),
                                             {id});
        if (!before)
            continue;
        call.db.exec(QStringLiteral("UPDATE locations SET operational_status = 'archived', archived_at = ? "
                                    "WHERE id = ?"),
                     {now, id});
        QJsonObject after = *before;
        after.insert(QStringLiteral("operational_status"), QStringLiteral("archived"));
        after.insert(QStringLiteral("archived_at"), now);
        PlantRecords::audit(call.db, s.org, call.caller.userId, QStringLiteral("locations.archive"),
                            QStringLiteral("locations"), id, reason, source, *before, after);
    }
    payload.insert(QStringLiteral("plant_tags"), QJsonArray());
    PlantRecords::queue(call.db, {s.org, s.premises, s.id, QStringLiteral("location_archived"), payload,
                                  call.caller.userId, QStringLiteral("locations"), s.id, reason});
    return {};
}

[[maybe_unused]] QJsonValue deleteLocation(RpcCall &call)
{
    const Space s = space(call, requiredText(call, QStringLiteral("p_location"), QStringLiteral("Choose a space.")),
                          QStringLiteral("locations.update"));
    // Every record of plants, harvests, readings, entries, tasks, documents and
    // nested spaces points at the space, so the foreign keys refuse the delete.
    try {
        Database::Transaction attempt(call.db);
        call.db.exec(QStringLiteral("DELETE FROM locations WHERE id = ?"), {s.id});
        attempt.commit();
    } catch (const ApiError &e) {
        if (e.body().value(QStringLiteral("code")).toString() != QLatin1String("23503"))
            throw;
        throw ApiError::raise(QStringLiteral("Only spaces with no plant or compliance history can be deleted."));
    }
    PlantRecords::audit(call.db, s.org, call.caller.userId, QStringLiteral("locations.delete"),
                        QStringLiteral("locations"), s.id, {}, textParam(call.params, QStringLiteral("p_source")),
                        s.row);
    return {};
}

// --- replant and merge ----------------------------------------------------------------------

QJsonValue replantLocation(RpcCall &call)
{
    const Space s = space(call, requiredText(call, QStringLiteral("p_location"), QStringLiteral("Choose a space.")),
                          QStringLiteral("plants.create"));
    if (s.status != QLatin1String("active"))
        throw ApiError::raise(QStringLiteral("This space is archived."));
    const QJsonValue q = call.params.value(QStringLiteral("p_quantity"));
    const double quantityValue = q.toDouble(-1);
    if (!q.isDouble() || quantityValue != double(qint64(quantityValue)) || quantityValue < 1 || quantityValue > 10000)
        throw ApiError::raise(QStringLiteral("Enter a whole number between 1 and 10,000."));
    const qint64 quantity = qint64(quantityValue);
    const QDate planted = QDate::fromString(textParam(call.params, QStringLiteral("p_planting_date")), Qt::ISODate);
    if (!planted.isValid())
        throw ApiError::raise(QStringLiteral("Choose a planting date."));
    const QString source = textParam(call.params, QStringLiteral("p_source"));
    const QString cultivar = textParam(call.params, QStringLiteral("p_cultivar"));
    QString cultivarName;
    if (!cultivar.isEmpty()) {
        const auto row = call.db.queryOne(QStringLiteral("SELECT name FROM cultivars WHERE id = ? AND organization_id "
                                                         "= ? AND (premises_id IS NULL OR premises_id = ?)"),
                                          {cultivar, s.org, s.premises});
        if (!row)
            throw ApiError::raise(QStringLiteral("That cultivar is not grown on this farm."));
        cultivarName = row->value(QStringLiteral("name")).toString();
    }
    const QJsonValue pool = call.db.scalar(
        QStringLiteral("SELECT coalesce((SELECT tag_pool_id FROM locations WHERE id = ?1), (SELECT id FROM tag_pools "
                       "WHERE premises_id = ?2 AND is_default = 1))"),
        {s.id, s.premises});

    const QString group = Database::newId();
    PlantRecords::Operation op{s.org,
                               s.premises,
                               call.caller.userId,
                               QStringLiteral("planted"),
                               quantity,
                               {},
                               s.id,
                               {},
                               QStringLiteral("immature"),
                               {},
                               source,
                               QJsonObject{{QStringLiteral("group_id"), group}}};
    const QString opId = PlantRecords::operation(call.db, op);
    const QString now = Database::now();
    QList<PlantRecords::Event> events;
    for (qint64 i = 0; i < quantity; ++i) {
        const QString id = Database::newId();
        call.db.exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, location_id, "
                                    "origin_location_id, cultivar_id, batch_id, internal_code, lifecycle_stage, "
                                    "source_type, planting_date, created_at, tag_pool_id) VALUES (?, ?, ?, ?, ?, ?, ?, "
                                    "lower(hex(randomblob(8))), 'immature', 'clone', ?, ?, ?)"),
                     {id, s.org, s.premises, s.id, s.id, cultivar.isEmpty() ? QVariant() : QVariant(cultivar), group,
                      planted.toString(Qt::ISODate), now, pool.isString() ? QVariant(pool.toString()) : QVariant()});
        events.append({id, QStringLiteral("created"), QString(), QStringLiteral("immature"), QString(), s.id});
    }
    PlantRecords::events(call.db, op, opId, events);
    PlantRecords::queue(call.db, {s.org,
                                  s.premises,
                                  s.id,
                                  QStringLiteral("plant_created"),
                                  QJsonObject{{QStringLiteral("plant_count"), quantity},
                                              {QStringLiteral("plant_tags"), PlantRecords::tagList({}, quantity)},
                                              {QStringLiteral("cultivar"), cultivarName},
                                              {QStringLiteral("location"), s.name}},
                                  call.caller.userId,
                                  QStringLiteral("history_operations"),
                                  opId,
                                  {}});
    call.db.exec(
        QStringLiteral("INSERT INTO tasks (id, organization_id, premises_id, location_id, task_type, title, "
                       "created_by, details) VALUES (?, ?, ?, ?, 'tag_assignment', 'Tag Assignment Needed', ?, "
                       "?)"),
        {Database::newId(), s.org, s.premises, s.id, call.caller.userId,
         QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("group_id"), group},
                                                     {QStringLiteral("plant_count"), quantity},
                                                     {QStringLiteral("location_id"), s.id}})
                               .toJson(QJsonDocument::Compact))});
    PlantRecords::audit(call.db, s.org, call.caller.userId, QStringLiteral("plants.insert"), QStringLiteral("plants"),
                        group, {}, source, {},
                        QJsonObject{{QStringLiteral("location_id"), s.id},
                                    {QStringLiteral("plant_count"), quantity},
                                    {QStringLiteral("cultivar_id"), cultivar.isEmpty() ? QJsonValue() : cultivar},
                                    {QStringLiteral("planting_date"), planted.toString(Qt::ISODate)}});
    return {};
}

QJsonValue mergePlantBatches(RpcCall &call)
{
    const Space s = space(call, requiredText(call, QStringLiteral("p_location"), QStringLiteral("Choose a space.")),
                          QStringLiteral("plants.update"));
    const QString stage = requiredText(call, QStringLiteral("p_stage"), QStringLiteral("Choose a growth stage."));
    const QString primary =
        requiredText(call, QStringLiteral("p_primary_group"), QStringLiteral("Choose the batch to keep."));
    const QString source = textParam(call.params, QStringLiteral("p_source"));
    const QString reason = textParam(call.params, QStringLiteral("p_reason"));
    QStringList groups;
    for (const QJsonValue &v : call.params.value(QStringLiteral("p_group_ids")).toArray())
        if (v.isString() && !groups.contains(v.toString()))
            groups.append(v.toString());
    if (!groups.contains(primary))
        groups.prepend(primary);
    if (groups.size() < 2)
        throw ApiError::raise(QStringLiteral("Choose at least two batches to merge."));

    // Same space, same stage, same cultivar (no cultivar counts as one value): checked here,
    // whatever the caller decided.
    QSet<QString> cultivars;
    QList<LivingPlant> moved;
    qint64 total = 0;
    for (const QString &g : groups) {
        const QJsonArray rows = call.db.query(
            QStringLiteral("SELECT id, coalesce(cultivar_id, '') AS cultivar FROM plants WHERE organization_id = ? AND "
                           "coalesce(batch_id, id) = ? AND location_id = ? AND lifecycle_stage = ? AND deleted_at "
                           "IS NULL"),
            {s.org, g, s.id, stage});
        if (rows.isEmpty())
            throw ApiError::raise(QStringLiteral("These batches can't be merged: each must have plants in this space "
                                                 "at the same growth stage."));
        for (const QJsonValue &r : rows) {
            cultivars.insert(r.toObject().value(QStringLiteral("cultivar")).toString());
            if (g != primary)
                moved.append({r.toObject().value(QStringLiteral("id")).toString(), s.id, stage, {}, {}});
        }
        total += rows.size();
    }
    if (cultivars.size() > 1)
        throw ApiError::raise(QStringLiteral("These batches can't be merged: they are of different cultivars."));

    PlantRecords::Operation op{s.org,
                               s.premises,
                               call.caller.userId,
                               QStringLiteral("merged"),
                               moved.size(),
                               {s.id},
                               s.id,
                               {stage},
                               stage,
                               reason,
                               source,
                               QJsonObject{{QStringLiteral("primary_group"), primary},
                                           {QStringLiteral("group_ids"), QJsonArray::fromStringList(groups)}}};
    const QString opId = PlantRecords::operation(call.db, op);
    QList<PlantRecords::Event> events;
    QStringList ids;
    for (const LivingPlant &p : moved) {
        events.append({p.id, QStringLiteral("merged"), stage, stage, s.id, s.id});
        ids.append(p.id);
    }
    PlantRecords::events(call.db, op, opId, events);
    QVariantList params{primary};
    params.append(variants(ids));
    call.db.exec(QStringLiteral("UPDATE plants SET batch_id = ? WHERE id IN (") + placeholders(ids.size()) + u')',
                 params);
    // A one-plant group is keyed by the plant's own id: name the group on it too.
    call.db.exec(QStringLiteral("UPDATE plants SET batch_id = ?1 WHERE id = ?1 AND batch_id IS NULL"), {primary});
    PlantRecords::audit(call.db, s.org, call.caller.userId, QStringLiteral("plants.merge"), QStringLiteral("plants"),
                        primary, reason, source, {},
                        QJsonObject{{QStringLiteral("group_ids"), QJsonArray::fromStringList(groups)},
                                    {QStringLiteral("location_id"), s.id},
                                    {QStringLiteral("lifecycle_stage"), stage}});
    return QJsonObject{{QStringLiteral("plant_count"), total}, {QStringLiteral("batches_merged"), groups.size()}};
}

} // namespace

void registerSpaces(Registry &registry)
{
    registry.addRpc(QStringLiteral("get_drying_placements"), &dryingPlacements);
    registry.addRpc(QStringLiteral("set_drying_rack"), &setDryingRack);
    registry.addRpc(QStringLiteral("archive_location"), &archiveLocation);
    // delete_location is served by the farms handlers (one registration per name).
    registry.addRpc(QStringLiteral("replant_location"), &replantLocation);
    registry.addRpc(QStringLiteral("merge_plant_batches"), &mergePlantBatches);
}
