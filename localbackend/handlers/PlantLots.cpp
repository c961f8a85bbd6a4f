// The plant lot procedures: harvesting a whole lot or its listed tags, and moving
// or splitting a lot into another growing space. A lot is named by its group id,
// stage and space, as the plant_batches view groups plants. Each procedure finds
// the lot's living plants, derives the organization and farm from them, checks
// the caller's membership, farm and permission, and writes the change with its
// plant history, audit and Metrc entry rows in the one transaction of the call.
// Plants are written with set-based statements, so a lot of thousands of plants
// is a handful of statements.
//
// The rules:
// - harvest_batch harvests every living plant of the lot. HarvestStart decides
//   which stages may be harvested and writes the harvest; a lot in a lot-tag
//   stage (seed, clone, immature) is harvested by its lot tags too, by either
//   harvest procedure.
// - harvest_batch_tags matches listed tags (trimmed, upper-cased, duplicates
//   ignored) against each plant's own tag, or in the lot-tag stages (seed, clone,
//   immature) against its lot tag; "harvest" harvests the matched plants, "leave"
//   the others. A listed tag that matches no plant of the lot, or a harvest of no
//   plant, is refused. Answers {harvested, leaving}.
// - split_plant_batch moves, by quantity, the plants with the lowest tags first
//   (the plant's own tag, else its lot tag; untagged plants last, then by id), or,
//   with p_start_tag and p_end_tag, every plant whose tag lies in that range by
//   code point. Moving fewer than all plants gives the moved ones a group of their
//   own; a lot tag whose living plants all moved moves with them. A new stage must
//   be a legal change to a living stage (harvest and destruction have their own
//   procedures); moving into flowering dates the plants' flowering. The move, and
//   a stage change, each raise a Metrc entry. Answers {moved}.

#include "Access.h"
#include "ApiError.h"
#include "Database.h"
#include "HarvestStart.h"
#include "PlantRecords.h"
#include "References.h"
#include "Registry.h"
#include "StageTransitions.h"
#include "TagArithmetic.h"
#include "Values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

using PlantRecords::textParam;

struct LotPlant
{
    QString id;
    QString ownTag;
    QString lotTag;
    QString lotId;

    // The tag the lot's lists show: the plant's own, else its lot tag.
    QString shownTag() const { return ownTag.isEmpty() ? lotTag : ownTag; }
};

struct Lot
{
    QString groupId;
    QString stage;
    QString location; // empty for a lot without a space
    QString org;
    QString premises;
    QList<LotPlant> plants; // by shown tag, untagged last, then id

    // In the stages whose plants share lot tags, a listed tag names a lot tag.
    bool lotTagged() const { return TagArithmetic::batchTagStages().contains(stage); }
    QString matchTag(const LotPlant &p) const
    {
        return lotTagged() ? (p.lotTag.isEmpty() ? p.ownTag : p.lotTag) : p.ownTag;
    }
};

bool isDeadStage(const QString &stage)
{
    return QString::fromLatin1(PlantRecords::kDeadStages).contains(QLatin1Char('\'') + stage + QLatin1Char('\''));
}

QString requiredParam(const QJsonObject &params, const QString &key, const QString &message)
{
    const QString v = textParam(params, key);
    if (v.isEmpty())
        throw ApiError::raise(message);
    return v;
}

using Values::jsonText;

// The lot named by p_group_id, p_stage and p_from_location, with its living
// plants, once the caller may act on it with `permission`. A lot of another
// organization, of a farm the caller does not see, or without living plants
// reads as not found.
Lot lotFor(RpcCall &call, const QString &permission)
{
    Lot lot;
    lot.groupId = requiredParam(call.params, QStringLiteral("p_group_id"), QStringLiteral("p_group_id is required"));
    lot.stage = requiredParam(call.params, QStringLiteral("p_stage"), QStringLiteral("p_stage is required"));
    lot.location = textParam(call.params, QStringLiteral("p_from_location"));
    const QString notFound = QStringLiteral("That lot has no living plants, or could not be found.");
    if (!StageTransitions::stages().contains(lot.stage) || isDeadStage(lot.stage))
        throw ApiError::raise(notFound);

    const QJsonArray rows = call.db.query(
        QStringLiteral("SELECT p.id, p.organization_id, p.premises_id, coalesce(p.official_uid, '') AS own_tag, "
                       "coalesce(l.official_uid, '') AS lot_tag, coalesce(p.lot_id, '') AS lot_id "
                       "FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id "
                       "WHERE coalesce(p.batch_id, p.id) = ? AND p.lifecycle_stage = ? AND p.deleted_at IS NULL AND "
                       "(p.location_id = ? OR (? = '' AND p.location_id IS NULL)) "
                       "ORDER BY coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) IS NULL, "
                       "coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')), p.id"),
        {lot.groupId, lot.stage, lot.location, lot.location});
    QSet<QPair<QString, QString>> owners;
    for (const QJsonValue &v : rows) {
        const QJsonObject o = v.toObject();
        owners.insert(
            {o.value(QStringLiteral("organization_id")).toString(), o.value(QStringLiteral("premises_id")).toString()});
        lot.plants.append({o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("own_tag")).toString(),
                           o.value(QStringLiteral("lot_tag")).toString(),
                           o.value(QStringLiteral("lot_id")).toString()});
    }
    if (owners.size() != 1)
        throw ApiError::raise(notFound);
    lot.org = owners.cbegin()->first;
    lot.premises = owners.cbegin()->second;
    const Access::Grants grants = Access::grantsOf(call.db, call.caller.userId);
    if (!grants.isMember(lot.org) || !grants.canSeeFarm(lot.org, lot.premises))
        throw ApiError::raise(notFound);
    if (!grants.allows(lot.org, lot.premises, {permission}))
        throw ApiError::forbidden();
    return lot;
}

HarvestStart::Request harvestRequest(RpcCall &call, const Lot &lot, const QList<LotPlant> &plants)
{
    HarvestStart::Request r;
    r.org = lot.org;
    r.premises = lot.premises;
    r.name = textParam(call.params, QStringLiteral("p_batch_name"));
    for (const LotPlant &p : plants)
        r.plantIds.append(p.id);
    HarvestStart::readOptions(call.params, r);
    r.lotTagStages = lot.lotTagged();
    return r;
}

QJsonValue harvestBatch(RpcCall &call)
{
    const Lot lot = lotFor(call, QStringLiteral("harvests.create"));
    const QString harvest = HarvestStart::create(call.db, call.caller, harvestRequest(call, lot, lot.plants));
    return QJsonObject{{QStringLiteral("harvest_id"), harvest}, {QStringLiteral("harvested"), lot.plants.size()}};
}

QJsonValue harvestBatchTags(RpcCall &call)
{
    const Lot lot = lotFor(call, QStringLiteral("harvests.create"));
    const QString mode = textParam(call.params, QStringLiteral("p_mode"));
    if (mode != QLatin1String("harvest") && mode != QLatin1String("leave"))
        throw ApiError::raise(QStringLiteral("p_mode must be harvest or leave"));
    const QJsonValue tagsValue = call.params.value(QStringLiteral("p_tags"));
    if (!tagsValue.isArray())
        throw ApiError::raise(QStringLiteral("p_tags must be a list of tags"));
    QSet<QString> listed;
    for (const QJsonValue &t : tagsValue.toArray()) {
        const QString tag = TagArithmetic::normalizedTag(t.toString());
        if (!t.isString() || tag.isEmpty())
            throw ApiError::raise(QStringLiteral("List tags, not blanks."));
        listed.insert(tag);
    }
    if (listed.isEmpty())
        throw ApiError::raise(QStringLiteral("List at least one tag."));
    QSet<QString> found;
    QList<LotPlant> harvested;
    qint64 leaving = 0;
    for (const LotPlant &p : lot.plants) {
        const QString tag = lot.matchTag(p);
        const bool isListed = !tag.isEmpty() && listed.contains(tag);
        if (isListed)
            found.insert(tag);
        if (isListed == (mode == QLatin1String("harvest")))
            harvested.append(p);
        else
            ++leaving;
    }
    QStringList strangers;
    for (const QString &tag : std::as_const(listed))
        if (!found.contains(tag))
            strangers.append(tag);
    if (!strangers.isEmpty()) {
        std::sort(strangers.begin(), strangers.end());
        const qsizetype shown = std::min<qsizetype>(strangers.size(), 5);
        QString text = strangers.mid(0, shown).join(QStringLiteral(", "));
        if (strangers.size() > shown)
            text += QStringLiteral(" and %1 more").arg(strangers.size() - shown);
        throw ApiError::raise(QStringLiteral("Not on this lot: %1.").arg(text));
    }
    if (harvested.isEmpty())
        throw ApiError::raise(QStringLiteral("That leaves nothing to harvest."));
    const QString harvest = HarvestStart::create(call.db, call.caller, harvestRequest(call, lot, harvested));
    return QJsonObject{{QStringLiteral("harvest_id"), harvest},
                       {QStringLiteral("harvested"), harvested.size()},
                       {QStringLiteral("leaving"), leaving}};
}

QString spaceName(const Database &db, const QString &id)
{
    return db.scalar(QStringLiteral("SELECT name FROM locations WHERE id = ?"), {id}).toString();
}

QJsonValue splitPlantBatch(RpcCall &call)
{
    if (textParam(call.params, QStringLiteral("p_from_location")).isEmpty())
        throw ApiError::raise(QStringLiteral("This batch has no assigned grow space. Plants must be in a space "
                                             "before they can be moved or split."));
    const Lot lot = lotFor(call, QStringLiteral("plants.update"));
    const QString to = requiredParam(call.params, QStringLiteral("p_to_location"),
                                     QStringLiteral("Choose the space to move the plants into."));
    References::require(call.db, QStringLiteral("plants"), QStringLiteral("location_id"), QStringLiteral("locations"),
                        to, lot.org, lot.premises);
    const auto dest =
        call.db.queryOne(QStringLiteral("SELECT name, operational_status, purposes FROM locations WHERE id = ?"), {to});
    const QJsonValue purposes = dest ? dest->value(QStringLiteral("purposes")) : QJsonValue();
    if (!dest || dest->value(QStringLiteral("operational_status")).toString() != QLatin1String("active") ||
        (purposes.isArray() && !purposes.toArray().contains(QStringLiteral("growing"))))
        throw ApiError::raise(QStringLiteral("Choose an active growing space of this farm."));
    if (to == lot.location)
        throw ApiError::raise(QStringLiteral("The lot is already in that space."));

    const QJsonValue countValue = call.params.value(QStringLiteral("p_count"));
    const double countNumber = countValue.toDouble(-1);
    if (!countValue.isDouble() || !std::isfinite(countNumber) || countNumber != std::floor(countNumber) ||
        countNumber < 1 || countNumber > double(lot.plants.size()))
        throw ApiError::raise(QStringLiteral("Move between 1 and %1 plants.").arg(lot.plants.size()));
    const qsizetype count = qsizetype(countNumber);

    const QString newStage = textParam(call.params, QStringLiteral("p_new_stage"));
    if (!newStage.isEmpty()) {
        // Harvests and destruction have procedures of their own, with their records.
        if (!StageTransitions::isLegal(lot.stage, newStage) || isDeadStage(newStage))
            throw ApiError::raise(QStringLiteral("Plants can't move from %1 to %2 this way.").arg(lot.stage, newStage));
    }
    const QString reason = textParam(call.params, QStringLiteral("p_reason"));
    const QString source = textParam(call.params, QStringLiteral("p_source"));

    // Which plants move: a tag range, or the lowest tags first.
    const bool hasStart = call.params.contains(QStringLiteral("p_start_tag"));
    const bool hasEnd = call.params.contains(QStringLiteral("p_end_tag"));
    QList<LotPlant> moving;
    if (hasStart || hasEnd) {
        const QString first = TagArithmetic::normalizedTag(textParam(call.params, QStringLiteral("p_start_tag")));
        const QString last = TagArithmetic::normalizedTag(textParam(call.params, QStringLiteral("p_end_tag")));
        if (first.isEmpty() || last.isEmpty())
            throw ApiError::raise(QStringLiteral("Give both the first and the last tag of the range."));
        if (last < first)
            throw ApiError::raise(QStringLiteral("The last tag must come after the first."));
        for (const LotPlant &p : lot.plants) {
            const QString tag = p.shownTag();
            if (!tag.isEmpty() && tag >= first && tag <= last)
                moving.append(p);
        }
        if (moving.isEmpty())
            throw ApiError::raise(QStringLiteral("No plant of this lot has a tag from %1 to %2.").arg(first, last));
    } else {
        moving = lot.plants.mid(0, count);
    }

    const bool wholeLot = moving.size() == lot.plants.size();
    const QString stage = newStage.isEmpty() ? lot.stage : newStage;
    QJsonArray ids;
    QStringList tags;
    qint64 untagged = 0;
    for (const LotPlant &p : std::as_const(moving)) {
        ids.append(p.id);
        if (p.shownTag().isEmpty())
            ++untagged;
        else
            tags.append(p.shownTag());
    }
    // Moving part of a lot makes the moved plants a lot of their own.
    const QString newBatch = wholeLot ? QString() : Database::newId();
    PlantRecords::Operation op{
        lot.org,
        lot.premises,
        call.caller.userId,
        wholeLot ? QStringLiteral("moved") : QStringLiteral("split"),
        moving.size(),
        {lot.location},
        to,
        {lot.stage},
        newStage,
        reason,
        source,
        QJsonObject{{QStringLiteral("group_id"), lot.groupId}, {QStringLiteral("new_group_id"), newBatch}}};
    const QString operation = PlantRecords::operation(call.db, op);
    // The history reads each plant as it is before the change.
    QStringList movingIds;
    for (const LotPlant &p : std::as_const(moving))
        movingIds.append(p.id);
    PlantRecords::eventsFor(call.db, op, operation, QStringLiteral("moved"), movingIds, stage, to);
    call.db.exec(QStringLiteral("UPDATE plants SET location_id = ?1, lifecycle_stage = ?2, "
                                "batch_id = CASE WHEN ?3 = '' THEN batch_id ELSE ?3 END, "
                                "flowering_date = CASE WHEN ?2 = 'flowering' THEN coalesce(flowering_date, ?4) "
                                "ELSE flowering_date END "
                                "WHERE id IN (SELECT value FROM json_each(?5))"),
                 {to, stage, newBatch, Database::today(), jsonText(ids)});
    // A lot tag whose living plants are all in the new space goes with them.
    call.db.exec(QStringLiteral("UPDATE plant_lots SET location_id = ?1 WHERE id IN (SELECT DISTINCT p.lot_id FROM "
                                "plants p WHERE p.id IN (SELECT value FROM json_each(?2)) AND p.lot_id IS NOT NULL) "
                                "AND NOT EXISTS (SELECT 1 FROM plants q WHERE q.lot_id = plant_lots.id AND "
                                "q.deleted_at IS NULL AND q.location_id IS NOT ?1 AND q.lifecycle_stage NOT IN ") +
                     QString::fromLatin1(PlantRecords::kDeadStages) + QLatin1Char(')'),
                 {to, jsonText(ids)});

    PlantRecords::audit(
        call.db, lot.org, call.caller.userId, QStringLiteral("plants.split"), QStringLiteral("plant_batches"),
        lot.groupId, reason, source,
        QJsonObject{{QStringLiteral("location_id"), lot.location}, {QStringLiteral("lifecycle_stage"), lot.stage}},
        QJsonObject{{QStringLiteral("location_id"), to},
                    {QStringLiteral("lifecycle_stage"), stage},
                    {QStringLiteral("plant_ids"), ids},
                    {QStringLiteral("group_id"), newBatch.isEmpty() ? lot.groupId : newBatch}});

    const QJsonArray tagList = PlantRecords::tagList(tags, untagged);
    const QString toName = dest->value(QStringLiteral("name")).toString();
    PlantRecords::queue(call.db,
                        {lot.org, lot.premises, to, QStringLiteral("plant_moved"),
                         QJsonObject{{QStringLiteral("plant_count"), moving.size()},
                                     {QStringLiteral("plant_tags"), tagList},
                                     {QStringLiteral("from_locations"), QJsonArray{spaceName(call.db, lot.location)}},
                                     {QStringLiteral("to_location"), toName}},
                         call.caller.userId, QStringLiteral("history_operations"), operation, reason});
    if (!newStage.isEmpty())
        PlantRecords::queue(call.db, {lot.org, lot.premises, to, QStringLiteral("plant_stage_changed"),
                                      QJsonObject{{QStringLiteral("plant_count"), moving.size()},
                                                  {QStringLiteral("plant_tags"), tagList},
                                                  {QStringLiteral("locations"), QJsonArray{toName}},
                                                  {QStringLiteral("to_stage"), newStage}},
                                      call.caller.userId, QStringLiteral("history_operations"), operation, reason});
    return QJsonObject{{QStringLiteral("moved"), moving.size()}};
}

} // namespace

void registerPlantLots(Registry &registry)
{
    registry.addRpc(QStringLiteral("harvest_batch"), harvestBatch);
    registry.addRpc(QStringLiteral("harvest_batch_tags"), harvestBatchTags);
    registry.addRpc(QStringLiteral("split_plant_batch"), splitPlantBatch);
}
