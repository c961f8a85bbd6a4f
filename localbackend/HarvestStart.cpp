#include "HarvestStart.h"

#include "Access.h"
#include "ApiError.h"
#include "PlantRecords.h"
#include "References.h"
#include "StageTransitions.h"
#include "TagArithmetic.h"
#include "Values.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cmath>

namespace HarvestStart {

namespace {

using Values::jsonText;

QJsonObject rowOf(const Database &db, const QString &table, const QString &id)
{
    // `table` comes only from the fixed names of this file.
    return db.queryOne(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE id = ?"), {id})
        .value_or(QJsonObject{});
}

} // namespace

void readOptions(const QJsonObject &params, Request &r)
{
    const QJsonValue location = params.value(QStringLiteral("p_harvest_location"));
    if (location.isString())
        r.dryingLocation = location.toString().trimmed();
    else if (!location.isUndefined() && !location.isNull())
        throw ApiError::raise(QStringLiteral("p_harvest_location must be text."));
    const QJsonValue weight = params.value(QStringLiteral("p_wet_weight_g"));
    if (!weight.isUndefined() && !weight.isNull()) {
        if (!weight.isDouble() || !std::isfinite(weight.toDouble()) || weight.toDouble() <= 0)
            throw ApiError::raise(QStringLiteral("Enter a wet weight greater than zero, or leave it blank."));
        r.wetWeightG = weight.toDouble();
    }
    const QJsonValue estimate = params.value(QStringLiteral("p_wet_weight_is_estimate"));
    if (!estimate.isUndefined() && !estimate.isNull()) {
        if (!estimate.isBool())
            throw ApiError::raise(QStringLiteral("p_wet_weight_is_estimate must be true or false."));
        r.wetWeightIsEstimate = estimate.toBool() && r.wetWeightG.has_value();
    }
    const QJsonValue source = params.value(QStringLiteral("p_source"));
    if (source.isString())
        r.source = source.toString().trimmed();
}

QString create(Database &db, const Caller &caller, const Request &r)
{
    // Who may: a member of the organization, seeing the farm, with the right to harvest there.
    const Access::Grants grants = Access::grantsOf(db, caller.userId);
    if (!grants.isMember(r.org))
        throw ApiError::forbidden();
    if (r.premises.isEmpty() ||
        db.scalar(QStringLiteral("SELECT organization_id FROM premises WHERE id = ?"), {r.premises}).toString() !=
            r.org ||
        !grants.canSeeFarm(r.org, r.premises))
        throw ApiError::raise(QStringLiteral("That farm could not be found."));
    if (!grants.allows(r.org, r.premises, {QStringLiteral("harvests.create")}))
        throw ApiError::forbidden();
    const QString name = r.name.trimmed();
    if (name.isEmpty())
        throw ApiError::raise(QStringLiteral("Give the harvest batch a name."));
    if (r.plantIds.isEmpty())
        throw ApiError::raise(QStringLiteral("Choose the plants to harvest."));

    const QString ids =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(r.plantIds)).toJson(QJsonDocument::Compact));
    const auto rows =
        db.queryRaw(QStringLiteral("SELECT p.id, p.organization_id, p.premises_id, p.lifecycle_stage, p.location_id, "
                                   "coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) FROM plants p "
                                   "LEFT JOIN plant_lots l ON l.id = p.lot_id "
                                   "WHERE p.deleted_at IS NULL AND p.id IN (SELECT value FROM json_each(?))"),
                    {ids});
    QStringList tags;
    QSet<QString> seenTags, locations;
    qint64 untagged = 0;
    bool otherFarm = false;
    QSet<QString> unharvestable;
    for (const QVariantList &row : rows) {
        if (row.at(1).toString() != r.org)
            continue; // counted as missing below
        if (row.at(2).toString() != r.premises)
            otherFarm = true;
        const QString stage = row.at(3).toString();
        if (!StageTransitions::isLegal(stage, QStringLiteral("harvested")) &&
            !(r.lotTagStages && TagArithmetic::batchTagStages().contains(stage)))
            unharvestable.insert(stage);
        if (!row.at(4).isNull())
            locations.insert(row.at(4).toString());
        const QString tag = row.at(5).toString();
        if (tag.isEmpty())
            ++untagged;
        else if (!seenTags.contains(tag)) {
            seenTags.insert(tag);
            tags.append(tag);
        }
    }
    qsizetype inOrg = 0;
    for (const QVariantList &row : rows)
        if (row.at(1).toString() == r.org)
            ++inOrg;
    if (inOrg != r.plantIds.size())
        throw ApiError::raise(QStringLiteral("Some of the selected plants could not be found."));
    if (otherFarm)
        throw ApiError::raise(QStringLiteral("All plants of a harvest must be on the harvest's farm."));
    if (!unharvestable.isEmpty()) {
        QStringList stages(unharvestable.cbegin(), unharvestable.cend());
        stages.sort();
        for (QString &s : stages)
            s.replace(QLatin1Char('_'), QLatin1Char(' '));
        throw ApiError::raise(QStringLiteral("Only flowering or mature plants can be harvested; some selected plants "
                                             "are %1.")
                                  .arg(stages.join(QStringLiteral(", "))));
    }

    QString dryingName;
    if (!r.dryingLocation.isEmpty()) {
        References::require(db, QStringLiteral("harvest_batches"), QStringLiteral("harvest_location_id"),
                            QStringLiteral("locations"), r.dryingLocation, r.org, r.premises);
        const auto space = db.queryOne(QStringLiteral("SELECT name, operational_status FROM locations WHERE id = ?"),
                                       {r.dryingLocation});
        if (!space || space->value(QStringLiteral("operational_status")).toString() != QLatin1String("active"))
            throw ApiError::raise(QStringLiteral("That drying space is archived; choose an active one."));
        dryingName = space->value(QStringLiteral("name")).toString();
    }

    const QString now = Database::now();
    const QString harvest = Database::newId();
    db.exec(QStringLiteral("INSERT INTO harvest_batches (id, organization_id, premises_id, batch_name, status, "
                           "harvest_location_id, initiated_at, source_plant_count, created_at, created_by) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {harvest, r.org, r.premises, name,
             r.dryingLocation.isEmpty() ? QStringLiteral("active") : QStringLiteral("drying"),
             r.dryingLocation.isEmpty() ? QVariant() : QVariant(r.dryingLocation), now, r.plantIds.size(), now,
             caller.userId});
    if (!r.dryingLocation.isEmpty())
        db.exec(QStringLiteral("INSERT INTO drying_placements (organization_id, premises_id, harvest_id, location_id, "
                               "plant_count, status, started_at) VALUES (?, ?, ?, ?, ?, 'drying', ?)"),
                {r.org, r.premises, harvest, r.dryingLocation, r.plantIds.size(), now});
    if (r.wetWeightG) {
        const QString measurement = Database::newId();
        db.exec(QStringLiteral("INSERT INTO harvest_measurements (id, organization_id, harvest_id, kind, is_estimate, "
                               "total_weight_g, measured_at, recorded_by) VALUES (?, ?, ?, 'full_batch', ?, ?, ?, ?)"),
                {measurement, r.org, harvest, r.wetWeightIsEstimate ? 1 : 0, *r.wetWeightG, now, caller.userId});
        db.exec(QStringLiteral("UPDATE harvest_batches SET selected_measurement_id = ?, selected_wet_weight_g = ? "
                               "WHERE id = ?"),
                {measurement, *r.wetWeightG, harvest});
    }
    PlantRecords::audit(db, r.org, caller.userId, QStringLiteral("harvest_batches.insert"),
                        QStringLiteral("harvest_batches"), harvest, {}, r.source, {},
                        rowOf(db, QStringLiteral("harvest_batches"), harvest));

    PlantRecords::Operation op;
    op.org = r.org;
    op.premises = r.premises;
    op.actor = caller.userId;
    op.type = QStringLiteral("harvested");
    op.plantCount = r.plantIds.size();
    op.fromLocations = QStringList(locations.cbegin(), locations.cend());
    op.toStage = QStringLiteral("harvested");
    op.source = r.source;
    op.detail = {{QStringLiteral("harvest_id"), harvest}, {QStringLiteral("batch_name"), name}};
    const QString opId = PlantRecords::operation(db, op);
    PlantRecords::eventsFor(db, op, opId, QStringLiteral("harvested"), r.plantIds, QStringLiteral("harvested"), {},
                            op.detail);
    db.exec(QStringLiteral("UPDATE plants SET lifecycle_stage = 'harvested', harvest_date = ?, harvest_id = ? "
                           "WHERE id IN (SELECT value FROM json_each(?))"),
            {QDate::currentDate().toString(Qt::ISODate), harvest, ids});

    // The harvest's Metrc entry; without a weight it waits for one (recording a
    // wet weight later completes it).
    QJsonObject payload{{QStringLiteral("harvest_batch_name"), name},
                        {QStringLiteral("plant_count"), r.plantIds.size()},
                        {QStringLiteral("plant_tags"), PlantRecords::tagList(tags, untagged)}};
    if (!dryingName.isEmpty())
        payload.insert(QStringLiteral("location_name"), dryingName);
    QJsonArray missing;
    if (r.wetWeightG)
        payload.insert(QStringLiteral("wet_weight_g"), *r.wetWeightG);
    else
        missing.append(QStringLiteral("wet_weight_g"));
    const QString due = QDateTime::currentDateTimeUtc().addDays(1).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                        QStringLiteral("000+00:00");
    db.exec(QStringLiteral("INSERT INTO metrc_submission_queue (organization_id, premises_id, license_id, location_id, "
                           "event_type, status, metrc_due_at, missing_fields, payload, performed_by, occurred_at, "
                           "recorded_in_tilmora_at, created_at, source_entity_type, source_entity_id) "
                           "VALUES (?, ?, (SELECT license_id FROM premises WHERE id = ?), ?, 'harvest_created', ?, ?, "
                           "?, ?, ?, ?, ?, ?, 'harvest_batches', ?)"),
            {r.org, r.premises, r.premises, r.dryingLocation.isEmpty() ? QVariant() : QVariant(r.dryingLocation),
             missing.isEmpty() ? QStringLiteral("ready_for_entry") : QStringLiteral("missing_information"), due,
             jsonText(missing), jsonText(payload), caller.userId, now, now, now, harvest});
    return harvest;
}

} // namespace HarvestStart
