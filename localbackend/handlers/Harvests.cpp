// The harvest procedures: wet weights and the weight reported to Metrc, drying
// placements, packing into tagged boxes and finishing. Each one finds the
// harvest, checks the caller's organization, farm and permission before it
// writes, and records its history, audit and Metrc entry rows in the same
// transaction as the change (every procedure call runs inside one).

#include "Access.h"
#include "ApiError.h"
#include "Database.h"
#include "References.h"
#include "Registry.h"
#include "TagArithmetic.h"
#include "Values.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace {

const QStringList kClosedStatuses{QStringLiteral("finished"), QStringLiteral("cancelled"), QStringLiteral("packaged")};
const QStringList kKinds{QStringLiteral("full_batch"), QStringLiteral("summed_scales"),
                         QStringLiteral("sample_estimate")};
const QStringList kDryingTypes{QStringLiteral("drying_room"), QStringLiteral("drying_rack"),
                               QStringLiteral("processing_area"), QStringLiteral("packaging_area")};
// Placements in these statuses are history, not where the harvest is now.
const QString kCurrentPlacement = QStringLiteral("status NOT IN ('removed','packaged')");
const QString kOpenUnentered = QStringLiteral(
    "status IN ('draft','missing_information','needs_review','ready_for_entry','assigned','correction_required') "
    "AND manually_entered_at IS NULL AND verified_at IS NULL");

using Values::jsonText;

QString stampIn(int days)
{
    const QDateTime t = QDateTime::currentDateTimeUtc().addDays(days);
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000+00:00");
}

QString requiredText(const QJsonObject &params, const QString &key)
{
    const QJsonValue v = params.value(key);
    if (!v.isString() || v.toString().trimmed().isEmpty())
        throw ApiError::raise(QStringLiteral("%1 is required").arg(key));
    return v.toString();
}

std::optional<QString> optionalText(const QJsonObject &params, const QString &key)
{
    const QJsonValue v = params.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw ApiError::raise(QStringLiteral("%1 must be text").arg(key));
    const QString text = v.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// A weight in grams: a finite JSON number, above zero unless zero is allowed.
std::optional<double> optionalWeight(const QJsonObject &params, const QString &key, bool allowZero)
{
    const QJsonValue v = params.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        throw ApiError::raise(QStringLiteral("%1 must be a number").arg(key));
    const double g = v.toDouble();
    if (g < 0 || (!allowZero && g == 0))
        throw ApiError::raise(allowZero ? QStringLiteral("Weights can't be negative.")
                                        : QStringLiteral("Enter a weight greater than zero."));
    return g;
}

// A whole number above zero.
qint64 positiveCount(const QJsonObject &params, const QString &key)
{
    const QJsonValue v = params.value(key);
    const double d = v.toDouble(-1);
    if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d) || d < 1 || d > 1e9)
        throw ApiError::raise(QStringLiteral("%1 must be a whole number greater than zero").arg(key));
    return qint64(d);
}

struct Harvest
{
    QJsonObject row;
    QString id;
    QString org;
    QString premises;
    QString status;
    QString name;
};

// The harvest the caller may change with `permission`. Another organization's
// harvest, or one of a farm the caller does not see, reads as not found.
Harvest harvestFor(RpcCall &call, const QString &permission)
{
    const QString id = requiredText(call.params, QStringLiteral("p_harvest"));
    const auto row = call.db.queryOne(QStringLiteral("SELECT * FROM harvest_batches WHERE id = ?"), {id});
    const Access::Grants grants = Access::grantsOf(call.db, call.caller.userId);
    Harvest h;
    if (row) {
        h.row = *row;
        h.id = id;
        h.org = row->value(QStringLiteral("organization_id")).toString();
        h.premises = row->value(QStringLiteral("premises_id")).toString();
        h.status = row->value(QStringLiteral("status")).toString();
        h.name = row->value(QStringLiteral("batch_name")).toString();
    }
    if (!row || !grants.isMember(h.org) || !grants.canSeeFarm(h.org, h.premises))
        throw ApiError::raise(QStringLiteral("That harvest could not be found."));
    if (!grants.allows(h.org, h.premises, {permission}))
        throw ApiError::forbidden();
    return h;
}

void requireOpen(const Harvest &h)
{
    if (kClosedStatuses.contains(h.status))
        throw ApiError::raise(
            QStringLiteral("This harvest is %1; it can no longer be changed this way.").arg(h.status));
}

QJsonObject rowOf(const Database &db, const QString &table, const QString &id)
{
    // `table` comes only from the fixed names of this file.
    return db.queryOne(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE id = ?"), {id})
        .value_or(QJsonObject{});
}

void audit(RpcCall &call, const Harvest &h, const QString &table, const QString &verb, const QString &entityId,
           const QJsonObject &before, const QJsonObject &after)
{
    call.db.exec(QStringLiteral("INSERT INTO audit_events (id, organization_id, actor_id, action, entity_type, "
                                "entity_id, created_at, before_snapshot, after_snapshot) VALUES (?, ?, ?, ?, ?, ?, ?, "
                                "?, ?)"),
                 {Database::newId(), h.org, call.caller.userId, table + QLatin1Char('.') + verb, table, entityId,
                  Database::now(), before.isEmpty() ? QVariant() : QVariant(jsonText(before)),
                  after.isEmpty() ? QVariant() : QVariant(jsonText(after))});
}

void history(RpcCall &call, const Harvest &h, const QString &type, QJsonObject detail)
{
    detail.insert(QStringLiteral("harvest_id"), h.id);
    detail.insert(QStringLiteral("batch_name"), h.name);
    const QJsonValue plants = h.row.value(QStringLiteral("source_plant_count"));
    call.db.exec(
        QStringLiteral("INSERT INTO history_operations (id, organization_id, premises_id, kind, type, "
                       "occurred_at, actor_id, plant_count, detail) VALUES (?, ?, ?, 'harvest', ?, ?, ?, ?, ?)"),
        {Database::newId(), h.org, h.premises, type, Database::now(), call.caller.userId,
         plants.isDouble() ? QVariant(plants.toInteger()) : QVariant(), jsonText(detail)});
}

void queueEntry(RpcCall &call, const Harvest &h, const QString &eventType, QJsonObject payload, int dueInDays)
{
    payload.insert(QStringLiteral("harvest_batch_name"), h.name);
    if (!payload.contains(QStringLiteral("plant_count")))
        payload.insert(QStringLiteral("plant_count"), h.row.value(QStringLiteral("source_plant_count")).toInteger());
    payload.insert(QStringLiteral("plant_tags"), QJsonArray{});
    const QString now = Database::now();
    call.db.exec(QStringLiteral("INSERT INTO metrc_submission_queue (id, organization_id, premises_id, event_type, "
                                "status, metrc_due_at, missing_fields, payload, performed_by, occurred_at, "
                                "recorded_in_tilmora_at, created_at, source_entity_type, source_entity_id) VALUES (?, "
                                "?, ?, ?, 'ready_for_entry', ?, '[]', ?, ?, ?, ?, ?, 'harvest_batches', ?)"),
                 {Database::newId(), h.org, h.premises, eventType, stampIn(dueInDays), jsonText(payload),
                  call.caller.userId, now, now, now, h.id});
}

// The weight reported to Metrc becomes this measurement's: the harvest row, and
// the harvest's creation entries not yet entered in Metrc, which then no longer
// miss the weight.
void selectMeasurement(RpcCall &call, const Harvest &h, const QString &measurementId, double grams)
{
    const QJsonObject before = rowOf(call.db, QStringLiteral("harvest_batches"), h.id);
    call.db.exec(QStringLiteral("UPDATE harvest_batches SET selected_measurement_id = ?, selected_wet_weight_g = ? "
                                "WHERE id = ?"),
                 {measurementId, grams, h.id});
    audit(call, h, QStringLiteral("harvest_batches"), QStringLiteral("update"), h.id, before,
          rowOf(call.db, QStringLiteral("harvest_batches"), h.id));

    const QJsonArray entries =
        call.db.query(QStringLiteral("SELECT id, status, payload, missing_fields FROM metrc_submission_queue WHERE "
                                     "source_entity_type = 'harvest_batches' AND source_entity_id = ? AND event_type = "
                                     "'harvest_created' AND ") +
                          kOpenUnentered,
                      {h.id});
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        QJsonObject payload = entry.value(QStringLiteral("payload")).toObject();
        payload.insert(QStringLiteral("wet_weight_g"), grams);
        QJsonArray missing;
        for (const QJsonValue &field : entry.value(QStringLiteral("missing_fields")).toArray())
            if (field.toString() != QLatin1String("wet_weight_g"))
                missing.append(field);
        QString status = entry.value(QStringLiteral("status")).toString();
        if (status == QLatin1String("missing_information") && missing.isEmpty())
            status = QStringLiteral("ready_for_entry");
        call.db.exec(QStringLiteral("UPDATE metrc_submission_queue SET payload = ?, missing_fields = ?, status = ? "
                                    "WHERE id = ?"),
                     {jsonText(payload), jsonText(missing), status, entry.value(QStringLiteral("id")).toString()});
    }
}

QJsonValue recordWetWeight(RpcCall &call)
{
    const Harvest h = harvestFor(call, QStringLiteral("harvests.update"));
    requireOpen(h);
    const QString kind = requiredText(call.params, QStringLiteral("p_kind"));
    if (!kKinds.contains(kind))
        throw ApiError::raise(QStringLiteral("Unknown weighing method: %1").arg(kind));
    const double total = *[&] {
        const auto g = optionalWeight(call.params, QStringLiteral("p_total_weight_g"), false);
        if (!g)
            throw ApiError::raise(QStringLiteral("p_total_weight_g is required"));
        return g;
    }();
    const QJsonValue estimateValue = call.params.value(QStringLiteral("p_is_estimate"));
    if (!estimateValue.isBool())
        throw ApiError::raise(QStringLiteral("p_is_estimate must be true or false"));
    const bool sample = kind == QLatin1String("sample_estimate");
    const bool estimate = sample || estimateValue.toBool();
    QVariant sampled, sampleTotal, plants;
    if (sample) {
        sampled = positiveCount(call.params, QStringLiteral("p_sampled_count"));
        plants = positiveCount(call.params, QStringLiteral("p_total_plant_count"));
        const auto g = optionalWeight(call.params, QStringLiteral("p_sample_total_g"), false);
        if (!g)
            throw ApiError::raise(QStringLiteral("p_sample_total_g is required"));
        sampleTotal = *g;
    }
    const auto scale = optionalText(call.params, QStringLiteral("p_scale"));
    const auto notes = optionalText(call.params, QStringLiteral("p_notes"));

    const QString id = Database::newId();
    call.db.exec(QStringLiteral("INSERT INTO harvest_measurements (id, organization_id, harvest_id, kind, is_estimate, "
                                "total_weight_g, sampled_plant_count, sample_total_g, total_plant_count, scale_used, "
                                "measured_at, notes, recorded_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {id, h.org, h.id, kind, estimate ? 1 : 0, total, sampled, sampleTotal, plants,
                  scale ? QVariant(*scale) : QVariant(), Database::now(), notes ? QVariant(*notes) : QVariant(),
                  call.caller.userId});
    audit(call, h, QStringLiteral("harvest_measurements"), QStringLiteral("insert"), id, {},
          rowOf(call.db, QStringLiteral("harvest_measurements"), id));

    // A final weight replaces the selection; an estimate is selected only when
    // nothing is selected yet.
    const bool hasSelection = h.row.value(QStringLiteral("selected_measurement_id")).isString();
    const bool select = !hasSelection || !estimate;
    if (select)
        selectMeasurement(call, h, id, total);
    history(call, h, QStringLiteral("harvest_wet_weight_recorded"),
            {{QStringLiteral("measurement_id"), id},
             {QStringLiteral("kind"), kind},
             {QStringLiteral("total_weight_g"), total},
             {QStringLiteral("is_estimate"), estimate},
             {QStringLiteral("selected_for_metrc"), select}});
    return QJsonObject{{QStringLiteral("measurement_id"), id}, {QStringLiteral("selected"), select}};
}

QJsonValue selectWetWeight(RpcCall &call)
{
    const Harvest h = harvestFor(call, QStringLiteral("compliance.update"));
    requireOpen(h);
    const QString measurement = requiredText(call.params, QStringLiteral("p_measurement"));
    const auto m = call.db.queryOne(
        QStringLiteral("SELECT total_weight_g FROM harvest_measurements WHERE id = ? AND harvest_id = ?"),
        {measurement, h.id});
    if (!m)
        throw ApiError::raise(QStringLiteral("That wet weight does not belong to this harvest."));
    const QJsonValue grams = m->value(QStringLiteral("total_weight_g"));
    if (!grams.isDouble() || grams.toDouble() <= 0)
        throw ApiError::raise(QStringLiteral("That wet weight has no total to report."));
    selectMeasurement(call, h, measurement, grams.toDouble());
    history(call, h, QStringLiteral("harvest_wet_weight_selected"),
            {{QStringLiteral("measurement_id"), measurement}, {QStringLiteral("total_weight_g"), grams}});
    return {};
}

QJsonValue assignDryingPlacement(RpcCall &call)
{
    const Harvest h = harvestFor(call, QStringLiteral("drying.create"));
    requireOpen(h);
    const QString location = requiredText(call.params, QStringLiteral("p_location"));
    References::require(call.db, QStringLiteral("drying_placements"), QStringLiteral("location_id"),
                        QStringLiteral("locations"), location, h.org, h.premises);
    const auto space = call.db.queryOne(
        QStringLiteral("SELECT id, name, location_type, purposes, operational_status FROM locations WHERE id = ?"),
        {location});
    if (!space)
        throw ApiError::raise(QStringLiteral("Choose a space on this harvest's farm."));
    if (space->value(QStringLiteral("operational_status")).toString() != QLatin1String("active"))
        throw ApiError::raise(QStringLiteral("That space is not active."));
    const QJsonValue purposes = space->value(QStringLiteral("purposes"));
    const bool serves = purposes.isArray()
                            ? (purposes.toArray().contains(QStringLiteral("drying")) ||
                               purposes.toArray().contains(QStringLiteral("processing")))
                            : kDryingTypes.contains(space->value(QStringLiteral("location_type")).toString());
    if (!serves)
        throw ApiError::raise(QStringLiteral("That space is not a drying or processing space."));

    const QJsonArray current = call.db.query(
        QStringLiteral("SELECT * FROM drying_placements WHERE harvest_id = ? AND ") + kCurrentPlacement, {h.id});
    for (const QJsonValue &value : current) {
        const QJsonObject before = value.toObject();
        if (before.value(QStringLiteral("location_id")).toString() == location)
            throw ApiError::raise(QStringLiteral("The harvest is already drying there."));
    }
    const QString now = Database::now();
    for (const QJsonValue &value : current) {
        const QJsonObject before = value.toObject();
        const QString placement = before.value(QStringLiteral("id")).toString();
        call.db.exec(QStringLiteral("UPDATE drying_placements SET status = 'removed', ended_at = ? WHERE id = ?"),
                     {now, placement});
        audit(call, h, QStringLiteral("drying_placements"), QStringLiteral("update"), placement, before,
              rowOf(call.db, QStringLiteral("drying_placements"), placement));
    }
    const QString id = Database::newId();
    const QJsonValue plants = h.row.value(QStringLiteral("source_plant_count"));
    call.db.exec(
        QStringLiteral("INSERT INTO drying_placements (id, organization_id, premises_id, harvest_id, "
                       "location_id, plant_count, status, started_at) VALUES (?, ?, ?, ?, ?, ?, 'drying', ?)"),
        {id, h.org, h.premises, h.id, location, plants.isDouble() ? QVariant(plants.toInteger()) : QVariant(), now});
    audit(call, h, QStringLiteral("drying_placements"), QStringLiteral("insert"), id, {},
          rowOf(call.db, QStringLiteral("drying_placements"), id));
    if (h.status == QLatin1String("active")) {
        const QJsonObject before = rowOf(call.db, QStringLiteral("harvest_batches"), h.id);
        call.db.exec(QStringLiteral("UPDATE harvest_batches SET status = 'drying' WHERE id = ?"), {h.id});
        audit(call, h, QStringLiteral("harvest_batches"), QStringLiteral("update"), h.id, before,
              rowOf(call.db, QStringLiteral("harvest_batches"), h.id));
    }
    history(call, h, QStringLiteral("harvest_drying_assigned"),
            {{QStringLiteral("location_id"), location},
             {QStringLiteral("location_name"), space->value(QStringLiteral("name"))},
             {QStringLiteral("moved"), !current.isEmpty()}});
    return {};
}

QJsonValue packHarvest(RpcCall &call)
{
    const Harvest h = harvestFor(call, QStringLiteral("harvests.update"));
    if (h.status == QLatin1String("cancelled"))
        throw ApiError::raise(QStringLiteral("A cancelled harvest can't be packed."));
    const qint64 boxes = positiveCount(call.params, QStringLiteral("p_box_count"));
    if (boxes > 50)
        throw ApiError::raise(QStringLiteral("Pack at most 50 boxes at a time."));
    const QJsonValue tagsValue = call.params.value(QStringLiteral("p_tags"));
    if (!tagsValue.isArray())
        throw ApiError::raise(QStringLiteral("p_tags must be a list of tags"));
    QStringList tags;
    for (const QJsonValue &t : tagsValue.toArray()) {
        const QString tag = TagArithmetic::normalizedTag(t.toString());
        if (!t.isString() || tag.isEmpty())
            throw ApiError::raise(QStringLiteral("Every box needs a package tag."));
        tags.append(tag);
    }
    if (tags.size() != 1 && tags.size() != boxes)
        throw ApiError::raise(QStringLiteral("Give one shared tag or one tag per box."));
    // Tags are compared without regard to case: AB1 and ab1 are one tag.
    if (QSet<QString>(tags.begin(), tags.end()).size() != tags.size())
        throw ApiError::raise(QStringLiteral("Each box needs its own package tag; a tag is listed twice."));
    for (const QString &tag : tags) {
        if (call.db.queryOne(QStringLiteral("SELECT 1 AS used FROM harvest_boxes WHERE organization_id = ? AND "
                                            "upper(trim(metrc_tag)) = ?"),
                             {h.org, tag}))
            throw ApiError::raise(QStringLiteral("Package tag %1 is already on a box.").arg(tag));
        const auto stock = call.db.queryOne(
            QStringLiteral("SELECT status, tag_type FROM tag_inventory WHERE organization_id = ? AND uid = ?"),
            {h.org, tag});
        if (stock && (stock->value(QStringLiteral("tag_type")).toString() != QLatin1String("package") ||
                      stock->value(QStringLiteral("status")).toString() != QLatin1String("available")))
            throw ApiError::raise(QStringLiteral("Package tag %1 is not an available package tag.").arg(tag));
    }
    const auto notes = optionalText(call.params, QStringLiteral("p_notes"));
    const qint64 last =
        call.db
            .scalar(QStringLiteral("SELECT coalesce(max(box_number), 0) FROM harvest_boxes WHERE harvest_id = ?"),
                    {h.id})
            .toInteger();
    const QString now = Database::now();
    QStringList boxIds;
    for (qint64 i = 0; i < boxes; ++i) {
        const QString tag = tags.size() == 1 ? tags.first() : tags.at(i);
        const QString id = Database::newId();
        call.db.exec(QStringLiteral("INSERT INTO harvest_boxes (id, organization_id, harvest_id, box_number, "
                                    "metrc_tag, packed_at, notes) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                     {id, h.org, h.id, last + i + 1, tag, now, notes ? QVariant(*notes) : QVariant()});
        audit(call, h, QStringLiteral("harvest_boxes"), QStringLiteral("insert"), id, {},
              rowOf(call.db, QStringLiteral("harvest_boxes"), id));
        boxIds.append(id);
        if (tags.size() > 1 || i == 0)
            call.db.exec(QStringLiteral("UPDATE tag_inventory SET status = 'assigned', assigned_entity_type = "
                                        "'package', assigned_entity_id = ?, assigned_by = ?, assigned_at = ? WHERE "
                                        "organization_id = ? AND uid = ? AND status = 'available'"),
                         {id, call.caller.userId, now, h.org, tag});
    }
    // Packed product has left the drying room; the harvest now counts as packaged.
    const QJsonArray placements = call.db.query(
        QStringLiteral("SELECT * FROM drying_placements WHERE harvest_id = ? AND ") + kCurrentPlacement, {h.id});
    for (const QJsonValue &value : placements) {
        const QString placement = value.toObject().value(QStringLiteral("id")).toString();
        call.db.exec(QStringLiteral("UPDATE drying_placements SET status = 'packaged', ended_at = ? WHERE id = ?"),
                     {now, placement});
        audit(call, h, QStringLiteral("drying_placements"), QStringLiteral("update"), placement, value.toObject(),
              rowOf(call.db, QStringLiteral("drying_placements"), placement));
    }
    if (h.status != QLatin1String("finished") && h.status != QLatin1String("packaged")) {
        const QJsonObject before = rowOf(call.db, QStringLiteral("harvest_batches"), h.id);
        call.db.exec(QStringLiteral("UPDATE harvest_batches SET status = 'packaged' WHERE id = ?"), {h.id});
        audit(call, h, QStringLiteral("harvest_batches"), QStringLiteral("update"), h.id, before,
              rowOf(call.db, QStringLiteral("harvest_batches"), h.id));
    }
    QJsonArray tagList;
    for (const QString &tag : tags)
        tagList.append(tag);
    queueEntry(call, h, QStringLiteral("package_created"),
               {{QStringLiteral("box_count"), boxes},
                {QStringLiteral("package_tags"), tagList},
                {QStringLiteral("first_box_number"), last + 1}},
               3);
    history(call, h, QStringLiteral("harvest_packed"),
            {{QStringLiteral("box_count"), boxes}, {QStringLiteral("package_tags"), tagList}});
    return {};
}

QJsonValue finishHarvest(RpcCall &call)
{
    const Harvest h = harvestFor(call, QStringLiteral("harvests.update"));
    if (h.status == QLatin1String("finished") || h.status == QLatin1String("cancelled"))
        throw ApiError::raise(QStringLiteral("This harvest is already %1.").arg(h.status));
    if (h.status != QLatin1String("packaged") && !h.row.value(QStringLiteral("selected_wet_weight_g")).isDouble())
        throw ApiError::raise(QStringLiteral("Record a wet weight for Metrc before finishing this harvest."));
    const auto dry = optionalWeight(call.params, QStringLiteral("p_dry_weight_g"), true);
    const auto waste = optionalWeight(call.params, QStringLiteral("p_waste_weight_g"), true);
    const auto notes = optionalText(call.params, QStringLiteral("p_notes"));

    const QJsonObject before = h.row;
    const QString now = Database::now();
    const QString oldNotes = h.row.value(QStringLiteral("notes")).toString();
    QVariant newNotes = h.row.value(QStringLiteral("notes")).isString() ? QVariant(oldNotes) : QVariant();
    if (notes)
        newNotes = oldNotes.trimmed().isEmpty() ? *notes : oldNotes + QLatin1Char('\n') + *notes;
    call.db.exec(QStringLiteral("UPDATE harvest_batches SET status = 'finished', finished_at = ?, dry_weight_g = "
                                "coalesce(?, dry_weight_g), waste_weight_g = coalesce(?, waste_weight_g), notes = ? "
                                "WHERE id = ?"),
                 {now, dry ? QVariant(*dry) : QVariant(), waste ? QVariant(*waste) : QVariant(), newNotes, h.id});
    audit(call, h, QStringLiteral("harvest_batches"), QStringLiteral("update"), h.id, before,
          rowOf(call.db, QStringLiteral("harvest_batches"), h.id));
    QJsonObject payload;
    if (dry)
        payload.insert(QStringLiteral("dry_weight_g"), *dry);
    if (waste)
        payload.insert(QStringLiteral("waste_weight_g"), *waste);
    // Metrc wants the finish within 3 calendar days.
    queueEntry(call, h, QStringLiteral("harvest_finished"), payload, 3);
    history(call, h, QStringLiteral("harvest_finished"), payload);
    return {};
}

} // namespace

void registerHarvests(Registry &registry)
{
    registry.addRpc(QStringLiteral("record_wet_weight"), recordWetWeight);
    registry.addRpc(QStringLiteral("select_wet_weight_for_metrc"), selectWetWeight);
    registry.addRpc(QStringLiteral("assign_drying_placement"), assignDryingPlacement);
    registry.addRpc(QStringLiteral("pack_harvest"), packHarvest);
    registry.addRpc(QStringLiteral("finish_harvest"), finishHarvest);
}
