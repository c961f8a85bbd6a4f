// Lifecycle changes of living plants: stage changes and destruction of chosen
// plants or of (part of) one plant lot, health flags, and moves to another
// growing space. Each procedure finds the plants, checks that they belong to
// one organization the caller may change them in (every farm they are on), and
// writes the change, the plant history, the audit row and the Metrc entries in
// the call's one transaction. Plants are changed with set-based statements over
// the id list, so a change of thousands of plants stays a handful of statements.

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

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace {

const QStringList kIssues{QStringLiteral("disease"), QStringLiteral("pests"),
                          QStringLiteral("mold"),    QStringLiteral("nutrient_deficiency"),
                          QStringLiteral("damage"),  QStringLiteral("other")};

using Values::jsonText;

QString idsJson(const QStringList &ids)
{
    return jsonText(QJsonArray::fromStringList(ids));
}

// The distinct ids of `p_plant_ids`, in the order given.
QStringList plantIdsParam(const QJsonObject &params)
{
    const QJsonValue v = params.value(QStringLiteral("p_plant_ids"));
    if (!v.isArray())
        throw ApiError::raise(QStringLiteral("Choose the plants first."));
    QStringList ids;
    QSet<QString> seen;
    for (const QJsonValue &id : v.toArray()) {
        if (!id.isString() || id.toString().isEmpty())
            throw ApiError::raise(QStringLiteral("Some of the selected plants could not be found."));
        if (!seen.contains(id.toString())) {
            seen.insert(id.toString());
            ids.append(id.toString());
        }
    }
    if (ids.isEmpty())
        throw ApiError::raise(QStringLiteral("Choose the plants first."));
    return ids;
}

struct Plant
{
    QString id;
    QString premises;
    QString location;
    QString stage;
    QString tag; // its own tag, else its lot's
};

struct PlantSet
{
    QString org;
    QList<Plant> plants; // lowest tags first, untagged last

    QStringList ids() const
    {
        QStringList out;
        for (const Plant &p : plants)
            out.append(p.id);
        return out;
    }
};

const QString kPlantColumns =
    QStringLiteral("SELECT p.id, p.organization_id, p.premises_id, p.location_id, p.lifecycle_stage, "
                   "coalesce(nullif(p.official_uid, ''), nullif(l.official_uid, '')) AS tag "
                   "FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id WHERE p.deleted_at IS NULL AND ");
const QString kTagOrder = QStringLiteral(" ORDER BY tag IS NULL, length(tag), tag, p.created_at, p.id");

PlantSet readPlants(const Database &db, const QString &where, const QVariantList &params)
{
    PlantSet set;
    QSet<QString> orgs;
    for (const QVariantList &r : db.queryRaw(kPlantColumns + where + kTagOrder, params)) {
        set.plants.append(
            {r.at(0).toString(), r.at(2).toString(), r.at(3).toString(), r.at(4).toString(), r.at(5).toString()});
        orgs.insert(r.at(1).toString());
    }
    if (orgs.size() == 1)
        set.org = *orgs.cbegin();
    else if (orgs.size() > 1)
        set.org = QStringLiteral("\n"); // plants of several organizations: never a caller's
    return set;
}

// Refuses unless the caller may change plants with `permission` on every farm of
// the set. Plants the caller cannot see read as not found, so ids of other
// organizations and farms reveal nothing.
void requireAllowed(const Database &db, const Caller &caller, const PlantSet &set, const QString &permission,
                    const QString &notFound)
{
    const Access::Grants grants = Access::grantsOf(db, caller.userId);
    if (set.plants.isEmpty() || !grants.isMember(set.org))
        throw ApiError::raise(notFound);
    QSet<QString> farms;
    for (const Plant &p : set.plants)
        farms.insert(p.premises);
    for (const QString &farm : farms)
        if (!grants.canSeeFarm(set.org, farm))
            throw ApiError::raise(notFound);
    for (const QString &farm : farms)
        if (!grants.allows(set.org, farm, {permission}))
            throw ApiError::forbidden();
}

// The chosen plants; every id must name a live plant the caller may change.
PlantSet chosenPlants(RpcCall &call, const QStringList &ids, const QString &permission)
{
    const QString notFound = QStringLiteral("Some of the selected plants could not be found.");
    PlantSet set = readPlants(call.db, QStringLiteral("p.id IN (SELECT value FROM json_each(?))"), {idsJson(ids)});
    if (set.plants.size() != ids.size())
        throw ApiError::raise(notFound);
    requireAllowed(call.db, call.caller, set, permission, notFound);
    return set;
}

QString optionalParam(const QJsonObject &params, const QString &key)
{
    const QJsonValue v = params.value(key);
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isString())
        throw ApiError::raise(QStringLiteral("%1 must be text.").arg(key));
    return v.toString().trimmed();
}

QString requiredStringParam(const QJsonObject &params, const QString &key, const QString &message)
{
    const QString text = optionalParam(params, key);
    if (text.isEmpty())
        throw ApiError::raise(message);
    return text;
}

// Distinct tags of the plants as the Metrc entry lists them, with the untagged counted.
QJsonArray tagsOf(const QList<Plant> &plants)
{
    QStringList tags;
    QSet<QString> seen;
    qint64 untagged = 0;
    for (const Plant &p : plants) {
        if (p.tag.isEmpty())
            ++untagged;
        else if (!seen.contains(p.tag)) {
            seen.insert(p.tag);
            tags.append(p.tag);
        }
    }
    return PlantRecords::tagList(tags, untagged);
}

QString locationName(const Database &db, const QString &id)
{
    if (id.isEmpty())
        return {};
    return db.scalar(QStringLiteral("SELECT name FROM locations WHERE id = ?"), {id}).toString();
}

// The operation and one event per plant, read from the plants as they are before the change.
QString recordOperation(Database &db, const PlantRecords::Operation &op, const QString &eventType,
                        const QStringList &ids, const QString &toStage, const QString &toLocation,
                        const QJsonObject &eventData = {})
{
    const QString opId = PlantRecords::operation(db, op);
    PlantRecords::eventsFor(db, op, opId, eventType, ids, toStage, toLocation, eventData);
    return opId;
}

QHash<QString, QList<Plant>> byFarm(const QList<Plant> &plants)
{
    QHash<QString, QList<Plant>> out;
    for (const Plant &p : plants)
        out[p.premises].append(p);
    return out;
}

QStringList idsOf(const QList<Plant> &plants)
{
    QStringList out;
    for (const Plant &p : plants)
        out.append(p.id);
    return out;
}

// --- stage changes and destruction -------------------------------------------------------------

struct StageChange
{
    QString toStage;
    QString reason;
    QString source;
    QString lotGroup; // set when the plants are (part of) one lot
};

struct StageOutcome
{
    qint64 updated = 0;
    qint64 skipped = 0;
    QString firstTag;
    QString lastTag;
};

QString requireStage(const QJsonObject &params)
{
    const QString stage =
        requiredStringParam(params, QStringLiteral("p_to_stage"), QStringLiteral("Choose a new stage."));
    if (!StageTransitions::stages().contains(stage))
        throw ApiError::raise(QStringLiteral("%1 is not a plant stage.").arg(stage));
    return stage;
}

// Changes the plants that may legally reach the stage and counts the rest as skipped.
StageOutcome changeStage(RpcCall &call, const PlantSet &set, const StageChange &change)
{
    const bool destroy = change.toStage == QLatin1String("destroyed");
    if (destroy && change.reason.isEmpty())
        throw ApiError::raise(QStringLiteral("Give a reason for destroying the plants."));
    StageOutcome out;
    QList<Plant> moving;
    for (const Plant &p : set.plants) {
        if (StageTransitions::isLegal(p.stage, change.toStage))
            moving.append(p);
        else
            ++out.skipped;
    }
    out.updated = moving.size();
    for (const Plant &p : std::as_const(moving)) {
        if (p.tag.isEmpty())
            continue;
        if (out.firstTag.isEmpty())
            out.firstTag = p.tag;
        out.lastTag = p.tag;
    }
    if (moving.isEmpty())
        return out;

    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const auto farms = byFarm(moving);
    for (auto it = farms.cbegin(); it != farms.cend(); ++it) {
        const QList<Plant> &plants = it.value();
        const QStringList ids = idsOf(plants);
        QSet<QString> fromStages, fromLocations;
        for (const Plant &p : plants) {
            fromStages.insert(p.stage);
            if (!p.location.isEmpty())
                fromLocations.insert(p.location);
        }
        PlantRecords::Operation op;
        op.org = set.org;
        op.premises = it.key();
        op.actor = call.caller.userId;
        op.type = destroy ? QStringLiteral("destroyed") : QStringLiteral("stage_change");
        op.plantCount = plants.size();
        op.fromLocations = QStringList(fromLocations.cbegin(), fromLocations.cend());
        op.fromStages = QStringList(fromStages.cbegin(), fromStages.cend());
        op.toStage = change.toStage;
        op.reason = change.reason;
        op.source = change.source;
        if (!change.lotGroup.isEmpty())
            op.detail.insert(QStringLiteral("group_id"), change.lotGroup);
        const QString opId = recordOperation(call.db, op, op.type, ids, change.toStage, {});

        call.db.exec(QStringLiteral("UPDATE plants SET lifecycle_stage = ?1, "
                                    "flowering_date = CASE WHEN ?1 = 'flowering' THEN coalesce(flowering_date, ?2) "
                                    "ELSE flowering_date END, "
                                    "harvest_date = CASE WHEN ?1 = 'harvested' THEN coalesce(harvest_date, ?2) "
                                    "ELSE harvest_date END, "
                                    "destruction_date = CASE WHEN ?1 = 'destroyed' THEN ?2 ELSE destruction_date END "
                                    "WHERE id IN (SELECT value FROM json_each(?3))"),
                     {change.toStage, today, idsJson(ids)});

        const QString location = fromLocations.size() == 1 ? *fromLocations.cbegin() : QString();
        QJsonArray locationNames;
        for (const QString &l : std::as_const(fromLocations))
            locationNames.append(locationName(call.db, l));
        QJsonObject payload{{QStringLiteral("plant_count"), plants.size()},
                            {QStringLiteral("plant_tags"), tagsOf(plants)},
                            {QStringLiteral("locations"), locationNames}};
        if (destroy)
            payload.insert(QStringLiteral("plant_disposition"), QStringLiteral("destroy"));
        else
            payload.insert(QStringLiteral("to_stage"), change.toStage);
        PlantRecords::queue(call.db,
                            {set.org, it.key(), location,
                             destroy ? QStringLiteral("plant_destroyed") : QStringLiteral("plant_stage_changed"),
                             payload, call.caller.userId, QStringLiteral("history_operations"), opId, change.reason});
        PlantRecords::audit(call.db, set.org, call.caller.userId, QStringLiteral("plants.") + op.type,
                            QStringLiteral("history_operations"), opId, change.reason, change.source, {}, payload);
    }
    return out;
}

QJsonObject outcomeReply(const StageOutcome &o)
{
    QJsonObject reply{{QStringLiteral("updated"), o.updated}, {QStringLiteral("skipped"), o.skipped}};
    if (!o.firstTag.isEmpty())
        reply.insert(QStringLiteral("first_tag"), o.firstTag);
    if (!o.lastTag.isEmpty())
        reply.insert(QStringLiteral("last_tag"), o.lastTag);
    return reply;
}

QJsonValue updatePlantStage(RpcCall &call)
{
    const QStringList ids = plantIdsParam(call.params);
    const QString toStage = requireStage(call.params);
    const PlantSet set = chosenPlants(call, ids, QStringLiteral("plants.update"));
    const StageChange change{toStage,
                             optionalParam(call.params, QStringLiteral("p_reason")),
                             optionalParam(call.params, QStringLiteral("p_source")),
                             {}};
    return outcomeReply(changeStage(call, set, change));
}

// The plants of one lot as the plant_batches view groups them, or the part of it
// a count (lowest tags first) or an inclusive tag range names.
QJsonValue changeBatchStage(RpcCall &call)
{
    const QString group =
        requiredStringParam(call.params, QStringLiteral("p_group_id"), QStringLiteral("Choose a lot."));
    const QString stage =
        requiredStringParam(call.params, QStringLiteral("p_stage"), QStringLiteral("Give the lot's current stage."));
    const QString toStage = requireStage(call.params);
    const QString from = optionalParam(call.params, QStringLiteral("p_from_location"));
    const QString notFound = QStringLiteral("This lot could not be found. It may have changed; reload and try again.");
    PlantSet lot = readPlants(call.db,
                              QStringLiteral("coalesce(p.batch_id, p.id) = ? AND p.lifecycle_stage = ? AND "
                                             "p.location_id IS ?"),
                              {group, stage, from.isEmpty() ? QVariant() : QVariant(from)});
    requireAllowed(call.db, call.caller, lot, QStringLiteral("plants.update"), notFound);

    const QString start = TagArithmetic::normalizedTag(optionalParam(call.params, QStringLiteral("p_start_tag")));
    const QString end = TagArithmetic::normalizedTag(optionalParam(call.params, QStringLiteral("p_end_tag")));
    const QJsonValue countValue = call.params.value(QStringLiteral("p_count"));
    if (!start.isEmpty() || !end.isEmpty()) {
        if (start.isEmpty() || end.isEmpty())
            throw ApiError::raise(QStringLiteral("Give both the first and the last tag."));
        const auto span = TagArithmetic::tagCountBetween(start, end, lot.plants.size() + 1);
        if (!span)
            throw ApiError::raise(QStringLiteral("The last tag must share the first tag's format and come after it."));
        if (*span > lot.plants.size())
            throw ApiError::raise(QStringLiteral("That tag range is longer than the lot."));
        const auto run = TagArithmetic::tagSequence(start, *span);
        const QSet<QString> inRange(run->cbegin(), run->cend());
        QList<Plant> chosen;
        for (const Plant &p : std::as_const(lot.plants))
            if (inRange.contains(p.tag))
                chosen.append(p);
        if (chosen.isEmpty())
            throw ApiError::raise(QStringLiteral("No plant of this lot has a tag from %1 through %2.").arg(start, end));
        lot.plants = chosen;
    } else if (!countValue.isUndefined() && !countValue.isNull()) {
        const double n = countValue.toDouble(-1);
        if (!countValue.isDouble() || !std::isfinite(n) || n != std::floor(n) || n < 1 || n > lot.plants.size())
            throw ApiError::raise(QStringLiteral("Enter a number between 1 and %1.").arg(lot.plants.size()));
        lot.plants = lot.plants.mid(0, qsizetype(n));
    }
    const StageChange change{toStage, optionalParam(call.params, QStringLiteral("p_reason")),
                             optionalParam(call.params, QStringLiteral("p_source")), group};
    return outcomeReply(changeStage(call, lot, change));
}

// --- health flags ------------------------------------------------------------------------------

// Logs the issue on every living plant and adds a dated line to its notes;
// stages stay as they are. Answers the number of plants flagged.
QJsonValue flagPlantHealth(RpcCall &call)
{
    const QStringList ids = plantIdsParam(call.params);
    const QString issue =
        requiredStringParam(call.params, QStringLiteral("p_issue"), QStringLiteral("Choose an issue."));
    if (!kIssues.contains(issue))
        throw ApiError::raise(QStringLiteral("%1 is not a health issue this app records.").arg(issue));
    const QString note = optionalParam(call.params, QStringLiteral("p_note"));
    const QString source = optionalParam(call.params, QStringLiteral("p_source"));
    const PlantSet set = chosenPlants(call, ids, QStringLiteral("plants.update"));
    static const QSet<QString> dead{QStringLiteral("harvested"), QStringLiteral("destroyed"),
                                    QStringLiteral("transferred"), QStringLiteral("removed"),
                                    QStringLiteral("archived")};
    QList<Plant> living;
    for (const Plant &p : set.plants)
        if (!dead.contains(p.stage))
            living.append(p);
    if (living.isEmpty())
        throw ApiError::raise(QStringLiteral("None of these plants is growing any more, so there is nothing to flag."));

    QString issueText = issue;
    issueText.replace(QLatin1Char('_'), QLatin1Char(' '));
    const QString line = QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(" — ") + issueText +
                         (note.isEmpty() ? QString() : QStringLiteral(": ") + note);
    const auto farms = byFarm(living);
    for (auto it = farms.cbegin(); it != farms.cend(); ++it) {
        const QStringList farmIds = idsOf(it.value());
        PlantRecords::Operation op;
        op.org = set.org;
        op.premises = it.key();
        op.actor = call.caller.userId;
        op.type = QStringLiteral("health_flagged");
        op.plantCount = farmIds.size();
        op.reason = note;
        op.source = source;
        op.detail = {{QStringLiteral("issue"), issue}};
        const QString opId = recordOperation(call.db, op, op.type, farmIds, {}, {}, op.detail);
        call.db.exec(QStringLiteral("UPDATE plants SET notes = CASE WHEN notes IS NULL OR trim(notes) = '' THEN ?1 "
                                    "ELSE notes || char(10) || ?1 END WHERE id IN (SELECT value FROM json_each(?2))"),
                     {line, idsJson(farmIds)});
        PlantRecords::audit(call.db, set.org, call.caller.userId, QStringLiteral("plants.health_flagged"),
                            QStringLiteral("history_operations"), opId, note, source, {},
                            {{QStringLiteral("issue"), issue},
                             {QStringLiteral("plant_count"), farmIds.size()},
                             {QStringLiteral("plant_tags"), tagsOf(it.value())}});
    }
    return living.size();
}

// --- moves ---------------------------------------------------------------------------------------

// Moves living plants into an active growing space of their own farm. Plants
// already there stay as they are; answers the number of plants moved.
QJsonValue movePlants(RpcCall &call)
{
    const QStringList ids = plantIdsParam(call.params);
    const QString to = requiredStringParam(call.params, QStringLiteral("p_to_location"),
                                           QStringLiteral("Choose where the plants go."));
    const QString reason = optionalParam(call.params, QStringLiteral("p_reason"));
    const PlantSet set = chosenPlants(call, ids, QStringLiteral("plants.update"));
    QSet<QString> farms;
    for (const Plant &p : set.plants)
        farms.insert(p.premises);
    if (farms.size() != 1)
        throw ApiError::raise(QStringLiteral("Move plants of one farm at a time."));
    const QString farm = *farms.cbegin();
    References::require(call.db, QStringLiteral("plants"), QStringLiteral("location_id"), QStringLiteral("locations"),
                        to, set.org, farm);
    const auto space =
        call.db.queryOne(QStringLiteral("SELECT name, purposes, operational_status FROM locations WHERE id = ?"), {to});
    if (!space || space->value(QStringLiteral("operational_status")).toString() != QLatin1String("active"))
        throw ApiError::raise(QStringLiteral("That space is archived; choose an active growing space."));
    const QJsonValue purposes = space->value(QStringLiteral("purposes"));
    if (purposes.isArray() && !purposes.toArray().contains(QStringLiteral("growing")))
        throw ApiError::raise(QStringLiteral("Plants can only move to a space tagged for growing."));
    static const QSet<QString> dead{QStringLiteral("harvested"), QStringLiteral("destroyed"),
                                    QStringLiteral("transferred"), QStringLiteral("removed"),
                                    QStringLiteral("archived")};
    QList<Plant> moving;
    for (const Plant &p : set.plants) {
        if (dead.contains(p.stage))
            throw ApiError::raise(QStringLiteral("Some of the selected plants are %1 and can't be moved.")
                                      .arg(QString(p.stage).replace(QLatin1Char('_'), QLatin1Char(' '))));
        if (p.location != to)
            moving.append(p);
    }
    if (moving.isEmpty())
        return 0;

    const QStringList movingIds = idsOf(moving);
    QSet<QString> fromLocations;
    for (const Plant &p : std::as_const(moving))
        if (!p.location.isEmpty())
            fromLocations.insert(p.location);
    PlantRecords::Operation op;
    op.org = set.org;
    op.premises = farm;
    op.actor = call.caller.userId;
    op.type = QStringLiteral("moved");
    op.plantCount = moving.size();
    op.fromLocations = QStringList(fromLocations.cbegin(), fromLocations.cend());
    op.toLocation = to;
    op.reason = reason;
    const QString opId = recordOperation(call.db, op, op.type, movingIds, {}, to);
    call.db.exec(QStringLiteral("UPDATE plants SET location_id = ? WHERE id IN (SELECT value FROM json_each(?))"),
                 {to, idsJson(movingIds)});
    QJsonArray fromNames;
    for (const QString &l : std::as_const(fromLocations))
        fromNames.append(locationName(call.db, l));
    const QJsonObject payload{{QStringLiteral("plant_count"), moving.size()},
                              {QStringLiteral("plant_tags"), tagsOf(moving)},
                              {QStringLiteral("locations"), fromNames},
                              {QStringLiteral("to_location"), space->value(QStringLiteral("name"))}};
    PlantRecords::queue(call.db, {set.org, farm, to, QStringLiteral("plant_moved"), payload, call.caller.userId,
                                  QStringLiteral("history_operations"), opId, reason});
    PlantRecords::audit(call.db, set.org, call.caller.userId, QStringLiteral("plants.moved"),
                        QStringLiteral("history_operations"), opId, reason, {}, {}, payload);
    return moving.size();
}

// --- harvest of chosen plants ----------------------------------------------------------------------

QJsonValue createHarvest(RpcCall &call)
{
    HarvestStart::Request r;
    r.org = requiredStringParam(call.params, QStringLiteral("p_org"), QStringLiteral("Choose an organization."));
    r.premises = requiredStringParam(call.params, QStringLiteral("p_premises"), QStringLiteral("Choose a farm."));
    r.name = optionalParam(call.params, QStringLiteral("p_batch_name"));
    r.plantIds = plantIdsParam(call.params);
    HarvestStart::readOptions(call.params, r);
    return QJsonObject{{QStringLiteral("harvest_id"), HarvestStart::create(call.db, call.caller, r)}};
}

} // namespace

void registerPlantStages(Registry &registry)
{
    registry.addRpc(QStringLiteral("update_plant_stage"), updatePlantStage);
    registry.addRpc(QStringLiteral("change_batch_stage"), changeBatchStage);
    registry.addRpc(QStringLiteral("flag_plant_health"), flagPlantHealth);
    registry.addRpc(QStringLiteral("move_plants"), movePlants);
    registry.addRpc(QStringLiteral("create_harvest"), createHarvest);
}
