// Official plant tags: suggesting the next tag, assigning runs of tags to plants
// (one tag per plant, or shared lot tags for plants in lot stages), taking tags
// off plants, and keeping tag_inventory in step when a plant's tag is edited.
// Runs are counted with the same tag arithmetic the app uses, so a preview in
// the app always names the tags assigned here.

#include "Tags.h"

#include "Access.h"
#include "ApiError.h"
#include "Database.h"
#include "References.h"
#include "Registry.h"
#include "TagArithmetic.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {

// The longest run one assignment takes (the app's range cap less one).
constexpr qint64 kLongestRun = 10000;
// How far a suggestion steps past tags already known before it gives up.
constexpr int kSuggestionSteps = 1000;

QString textParam(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString().trimmed() : QString();
}

QVariant optionalText(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QString jsonText(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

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
    return ids;
}

struct PlantRow
{
    QString id;
    QString org;
    QString premises;
    QString location;
    QString ownTag;
    QString lotId;
    QString lotTag;
    QString stage;
};

// The plants in creation order; every id must name a live plant, all of one
// organization, which the caller may act on with `permission` in each farm.
QList<PlantRow> loadPlants(RpcCall &call, const QStringList &ids, const QString &permission)
{
    QList<PlantRow> plants;
    if (ids.isEmpty())
        return plants;
    QStringList marks;
    QVariantList params;
    for (const QString &id : ids) {
        marks.append(QStringLiteral("?"));
        params.append(id);
    }
    const auto rows = call.db.queryRaw(
        QStringLiteral("SELECT p.id, p.organization_id, p.premises_id, p.location_id, p.official_uid, p.lot_id, "
                       "l.official_uid, p.lifecycle_stage FROM plants p LEFT JOIN plant_lots l ON l.id = p.lot_id "
                       "WHERE p.deleted_at IS NULL AND p.id IN (") +
            marks.join(QStringLiteral(", ")) + QStringLiteral(") ORDER BY p.created_at, p.id"),
        params);
    if (rows.size() != ids.size())
        throw ApiError::raise(QStringLiteral("Some of the selected plants could not be found."));
    QSet<QString> farms;
    for (const QVariantList &r : rows) {
        plants.append({r.at(0).toString(), r.at(1).toString(), r.at(2).toString(), r.at(3).toString(),
                       r.at(4).toString(), r.at(5).toString(), r.at(6).toString(), r.at(7).toString()});
        farms.insert(plants.last().premises);
    }
    const QString org = plants.first().org;
    for (const PlantRow &p : plants)
        if (p.org != org)
            throw ApiError::raise(QStringLiteral("Some of the selected plants could not be found."));
    Access::requireMember(call.db, call.caller, org);
    Access::requirePermission(call.db, call.caller, org, permission);
    for (const QString &farm : farms)
        Access::requireFarm(call.db, call.caller, org, farm);
    return plants;
}

bool isLotStage(const PlantRow &p)
{
    return TagArithmetic::batchTagStages().contains(p.stage);
}

bool needsTag(const PlantRow &p)
{
    return p.ownTag.isEmpty() && p.lotTag.isEmpty();
}

// Refuses a tag that cannot go on a plant of `premises`; gives the tag's
// inventory row. `self` is the plant (or lot) that may already hold it.
QString requireUsableTag(Database &db, const QString &org, const QString &premises, const QString &tag,
                         const QString &self = {})
{
    if (!db.scalar(QStringLiteral("SELECT id FROM plants WHERE organization_id = ? AND official_uid = ? AND id <> ?"),
                   {org, tag, self})
             .isNull())
        throw ApiError::raise(QStringLiteral("Tag %1 is already assigned to another plant.").arg(tag));
    if (!db.scalar(
               QStringLiteral("SELECT id FROM plant_lots WHERE organization_id = ? AND official_uid = ? AND id <> ?"),
               {org, tag, self})
             .isNull())
        throw ApiError::raise(QStringLiteral("Tag %1 is already assigned to a plant lot.").arg(tag));
    const auto row =
        db.queryOne(QStringLiteral("SELECT id, premises_id, tag_type, status, assigned_entity_id FROM tag_inventory "
                                   "WHERE organization_id = ? AND uid = ?"),
                    {org, tag});
    if (!row || row->value(QStringLiteral("premises_id")).toString() != premises)
        throw ApiError::raise(
            QStringLiteral("Tag %1 isn't in this farm's tag inventory. Log it in Tag inventory first.").arg(tag));
    if (row->value(QStringLiteral("tag_type")).toString() != QLatin1String("plant"))
        throw ApiError::raise(QStringLiteral("Tag %1 is a package tag, not a plant tag.").arg(tag));
    const QString status = row->value(QStringLiteral("status")).toString();
    const bool ownRow = !self.isEmpty() && row->value(QStringLiteral("assigned_entity_id")).toString() == self;
    if (status == QLatin1String("assigned") && !ownRow)
        throw ApiError::raise(QStringLiteral("Tag %1 is already assigned.").arg(tag));
    if (status != QLatin1String("available") && status != QLatin1String("assigned"))
        throw ApiError::raise(QStringLiteral("Tag %1 is marked %2 in the tag inventory.").arg(tag, status));
    return row->value(QStringLiteral("id")).toString();
}

void markAssigned(Database &db, const QString &inventoryId, const QString &entityType, const QString &entityId,
                  const QString &actor)
{
    db.exec(QStringLiteral("UPDATE tag_inventory SET status = 'assigned', assigned_entity_type = ?, "
                           "assigned_entity_id = ?, assigned_by = ?, assigned_at = ? WHERE id = ?"),
            {entityType, entityId, actor, Database::now(), inventoryId});
}

// Returns a tag to the farm's available stock; gives whether a sticker went back.
bool markAvailable(Database &db, const QString &org, const QString &tag)
{
    return db.exec(QStringLiteral("UPDATE tag_inventory SET status = 'available', assigned_entity_type = NULL, "
                                  "assigned_entity_id = NULL, assigned_by = NULL, assigned_at = NULL "
                                  "WHERE organization_id = ? AND uid = ? AND status = 'assigned'"),
                   {org, tag}) > 0;
}

// The history, plant events, Metrc queue entry and audit row of one tag change
// on plants of one farm.
struct TagRecord
{
    QString org;
    QString premises;
    QString type;      // history type and plant event type
    QString queueType; // Metrc queue event
    QString source;
    QString actor;
    QStringList plantIds;
    QStringList locations;
    QJsonArray tags; // payload plant_tags
    int lotCount = 0;
};

void record(Database &db, const TagRecord &r)
{
    QSet<QString> distinctLocations(r.locations.cbegin(), r.locations.cend());
    distinctLocations.remove(QString());
    const QString location = distinctLocations.size() == 1 ? *distinctLocations.cbegin() : QString();
    const QString now = Database::now();
    const QJsonObject detail{{QStringLiteral("plant_tags"), r.tags}};
    const QString operation = Database::newId();
    db.exec(QStringLiteral("INSERT INTO history_operations (id, organization_id, premises_id, kind, type, occurred_at, "
                           "actor_id, plant_count, lot_count, source, undoable, detail) "
                           "VALUES (?, ?, ?, 'plant', ?, ?, ?, ?, ?, ?, 0, ?)"),
            {operation, r.org, r.premises, r.type, now, r.actor, r.plantIds.size(), r.lotCount, optionalText(r.source),
             jsonText(detail)});
    for (const QString &plant : r.plantIds)
        db.exec(QStringLiteral("INSERT INTO plant_events (id, organization_id, premises_id, plant_id, operation_id, "
                               "event_type, source, actor_id, occurred_at, bulk_plant_count) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {Database::newId(), r.org, r.premises, plant, operation, r.type, optionalText(r.source), r.actor, now,
                 r.plantIds.size()});
    const QJsonObject payload{{QStringLiteral("plant_count"), r.plantIds.size()},
                              {QStringLiteral("plant_tags"), r.tags},
                              {QStringLiteral("plant_ids"), QJsonArray::fromStringList(r.plantIds)}};
    db.exec(QStringLiteral("INSERT INTO metrc_submission_queue (id, organization_id, premises_id, location_id, "
                           "event_type, status, occurred_at, recorded_in_tilmora_at, performed_by, payload, "
                           "source_entity_type, source_entity_id) "
                           "VALUES (?, ?, ?, ?, ?, 'ready_for_entry', ?, ?, ?, ?, 'history_operations', ?)"),
            {Database::newId(), r.org, r.premises, optionalText(location), r.queueType, now, now, r.actor,
             jsonText(payload), operation});
    db.exec(QStringLiteral("INSERT INTO audit_events (id, organization_id, actor_id, action, entity_type, entity_id, "
                           "source, created_at, after_snapshot) "
                           "VALUES (?, ?, ?, ?, 'history_operations', ?, ?, ?, ?)"),
            {Database::newId(), r.org, r.actor, QStringLiteral("plants.") + r.type, operation, optionalText(r.source),
             now, jsonText(payload)});
}

// "A through B" for a run, the tag alone for one.
QJsonArray runLabel(const QStringList &tags)
{
    if (tags.isEmpty())
        return {};
    if (tags.size() == 1)
        return {tags.first()};
    return {tags.first() + QStringLiteral(" through ") + tags.last()};
}

// --- Suggestions -------------------------------------------------------------

struct SuggestionScope
{
    QString org;
    QString premises;
    QString kind;
    QString pool; // empty: every tag of the farm
};

SuggestionScope suggestionScope(RpcCall &call, bool withLocation)
{
    SuggestionScope s;
    s.premises = textParam(call.params, QStringLiteral("p_premises"));
    s.kind = textParam(call.params, QStringLiteral("p_kind"));
    if (s.premises.isEmpty())
        throw ApiError::raise(QStringLiteral("Choose a farm first."));
    if (s.kind != QLatin1String("plant") && s.kind != QLatin1String("package"))
        throw ApiError::raise(QStringLiteral("Tags are either plant or package tags."));
    s.org = Access::organizationOfFarm(call.db, s.premises);
    Access::requireMember(call.db, call.caller, s.org);
    Access::requireFarm(call.db, call.caller, s.org, s.premises);
    s.pool = textParam(call.params, QStringLiteral("p_tag_pool"));
    const QString location = withLocation ? textParam(call.params, QStringLiteral("p_location")) : QString();
    // The space and tag set named must be of this farm.
    if (!location.isEmpty())
        References::require(call.db, QStringLiteral("tag_inventory"), QStringLiteral("location_id"),
                            QStringLiteral("locations"), location, s.org, s.premises);
    if (!s.pool.isEmpty())
        References::require(call.db, QStringLiteral("tag_inventory"), QStringLiteral("tag_pool_id"),
                            QStringLiteral("tag_pools"), s.pool, s.org, s.premises);
    if (s.pool.isEmpty() && !location.isEmpty()) {
        const QJsonValue pool =
            call.db.scalar(QStringLiteral("SELECT tag_pool_id FROM locations WHERE id = ?"), {location});
        s.pool = pool.isString() ? pool.toString() : QString();
    }
    return s;
}

QString scopeFilter(const SuggestionScope &s, QVariantList &params)
{
    params = {s.org, s.premises, s.kind};
    QString sql = QStringLiteral("organization_id = ? AND premises_id = ? AND tag_type = ?");
    if (!s.pool.isEmpty()) {
        sql += QStringLiteral(" AND tag_pool_id = ?");
        params.append(s.pool);
    }
    return sql;
}

bool tagKnown(Database &db, const QString &org, const QString &tag)
{
    return !db.scalar(
                  QStringLiteral("SELECT 1 FROM tag_inventory WHERE organization_id = ? AND uid = ? "
                                 "UNION ALL SELECT 1 FROM plants WHERE organization_id = ? AND official_uid = ? "
                                 "UNION ALL SELECT 1 FROM plant_lots WHERE organization_id = ? AND official_uid = ?"),
                  {org, tag, org, tag, org, tag})
                .isNull();
}

// The first tag after the highest known one that no tag row or plant uses yet.
QJsonValue continueSequence(Database &db, const SuggestionScope &s)
{
    QVariantList params;
    const QString where = scopeFilter(s, params);
    // For one prefix, a longer digit run is a higher number.
    const QJsonValue last = db.scalar(QStringLiteral("SELECT uid FROM tag_inventory WHERE ") + where +
                                          QStringLiteral(" ORDER BY length(uid) DESC, uid DESC LIMIT 1"),
                                      params);
    if (!last.isString())
        return QJsonValue::Null;
    auto next = TagArithmetic::nextTag(last.toString());
    for (int step = 0; next && step < kSuggestionSteps; ++step) {
        if (!tagKnown(db, s.org, *next))
            return *next;
        next = TagArithmetic::nextTag(*next);
    }
    return QJsonValue::Null;
}

QJsonValue suggestNextTag(RpcCall &call)
{
    const SuggestionScope s = suggestionScope(call, true);
    QVariantList params;
    const QString where = scopeFilter(s, params);
    const QJsonValue lowest =
        call.db.scalar(QStringLiteral("SELECT uid FROM tag_inventory WHERE ") + where +
                           QStringLiteral(" AND status = 'available' AND uid NOT IN "
                                          "(SELECT official_uid FROM plants WHERE organization_id "
                                          "= ? AND official_uid IS NOT NULL) "
                                          "ORDER BY length(uid), uid LIMIT 1"),
                       params + QVariantList{s.org});
    if (lowest.isString())
        return QJsonObject{{QStringLiteral("next_tag"), lowest},
                           {QStringLiteral("source"), QStringLiteral("available")}};
    const QJsonValue next = continueSequence(call.db, s);
    return QJsonObject{{QStringLiteral("next_tag"), next},
                       {QStringLiteral("source"), next.isNull() ? QJsonValue() : QStringLiteral("sequence")}};
}

QJsonValue suggestNextIssueTag(RpcCall &call)
{
    const SuggestionScope s = suggestionScope(call, false);
    const QJsonValue next = continueSequence(call.db, s);
    return QJsonObject{{QStringLiteral("next_tag"), next},
                       {QStringLiteral("source"), next.isNull() ? QJsonValue() : QStringLiteral("sequence")}};
}

// --- Assignment --------------------------------------------------------------

// How the untagged plants receive tags: in creation order, one tag each, or a
// lot tag shared by up to 100 plants of one farm, space and stage.
struct AssignmentPlan
{
    struct Step
    {
        int plant;        // index into the plants
        bool newTag;      // this plant opens a lot or has a tag of its own
        QString lotGroup; // empty for a tag of its own
    };
    QList<Step> steps;
    qint64 untagged = 0;
    qint64 alreadyTagged = 0;
    qint64 individual = 0;
    qint64 batch = 0;
    qint64 tagsNeeded = 0;
};

AssignmentPlan planAssignment(const QList<PlantRow> &plants)
{
    AssignmentPlan plan;
    QHash<QString, int> openLots; // group -> plants in its newest lot
    for (int i = 0; i < plants.size(); ++i) {
        const PlantRow &p = plants.at(i);
        if (!needsTag(p)) {
            ++plan.alreadyTagged;
            continue;
        }
        ++plan.untagged;
        if (!isLotStage(p)) {
            ++plan.individual;
            ++plan.tagsNeeded;
            plan.steps.append({i, true, {}});
            continue;
        }
        ++plan.batch;
        const QString group = p.premises + QLatin1Char('|') + p.location + QLatin1Char('|') + p.stage;
        int &inLot = openLots[group];
        const bool opens = inLot == 0;
        if (opens)
            ++plan.tagsNeeded;
        inLot = (inLot + 1) % 100;
        plan.steps.append({i, opens, group});
    }
    return plan;
}

QJsonValue bulkAssignTags(RpcCall &call)
{
    const bool dryRun = call.params.value(QStringLiteral("p_dry_run")).toBool(false);
    const QStringList ids = plantIdsParam(call.params);
    const QList<PlantRow> plants =
        loadPlants(call, ids, dryRun ? QStringLiteral("plants.read") : QStringLiteral("plants.update"));
    const AssignmentPlan plan = planAssignment(plants);
    if (dryRun)
        return QJsonObject{{QStringLiteral("untagged"), plan.untagged},
                           {QStringLiteral("already_tagged"), plan.alreadyTagged},
                           {QStringLiteral("individual_count"), plan.individual},
                           {QStringLiteral("batch_count"), plan.batch},
                           {QStringLiteral("tags_needed"), plan.tagsNeeded}};
    if (plan.tagsNeeded == 0)
        return QJsonObject{{QStringLiteral("assigned"), 0}, {QStringLiteral("tags_used"), 0}};
    if (plan.tagsNeeded > kLongestRun)
        throw ApiError::raise(
            QStringLiteral("One assignment can use at most %1 tags. Select fewer plants.").arg(kLongestRun));
    const QString start = TagArithmetic::normalizedTag(textParam(call.params, QStringLiteral("p_start_tag")));
    if (start.isEmpty())
        throw ApiError::raise(QStringLiteral("Enter the first tag."));
    const auto run = TagArithmetic::tagSequence(start, plan.tagsNeeded);
    if (!run)
        throw ApiError::raise(QStringLiteral("The first tag must end in a number so it can count up."));

    const QString source = textParam(call.params, QStringLiteral("p_source"));
    const QString actor = call.caller.userId;
    const QString org = plants.first().org;
    QHash<QString, QString> lotOfGroup;
    QHash<QString, TagRecord> records; // per farm
    QHash<QString, QStringList> tagsOfFarm;
    qsizetype next = 0;
    for (const AssignmentPlan::Step &step : plan.steps) {
        const PlantRow &p = plants.at(step.plant);
        TagRecord &r = records[p.premises];
        if (r.org.isEmpty())
            r = {
                org, p.premises, QStringLiteral("tagged"), QStringLiteral("plant_tags_assigned"), source, actor, {}, {},
                {},  0};
        r.plantIds.append(p.id);
        r.locations.append(p.location);
        if (step.lotGroup.isEmpty()) {
            const QString tag = run->at(next++);
            const QString inventory = requireUsableTag(call.db, org, p.premises, tag);
            call.db.exec(QStringLiteral("UPDATE plants SET official_uid = ? WHERE id = ?"), {tag, p.id});
            markAssigned(call.db, inventory, QStringLiteral("plant"), p.id, actor);
            tagsOfFarm[p.premises].append(tag);
            continue;
        }
        if (step.newTag) {
            const QString tag = run->at(next++);
            const QString inventory = requireUsableTag(call.db, org, p.premises, tag);
            const QString lot = Database::newId();
            call.db.exec(
                QStringLiteral("INSERT INTO plant_lots (id, organization_id, premises_id, location_id, "
                               "official_uid, lifecycle_stage, tag_pool_id) "
                               "VALUES (?, ?, ?, ?, ?, ?, (SELECT tag_pool_id FROM tag_inventory WHERE id = ?))"),
                {lot, org, p.premises, optionalText(p.location), tag, p.stage, inventory});
            markAssigned(call.db, inventory, QStringLiteral("plant_lot"), lot, actor);
            lotOfGroup.insert(step.lotGroup, lot);
            tagsOfFarm[p.premises].append(tag);
            ++r.lotCount;
        }
        call.db.exec(QStringLiteral("UPDATE plants SET lot_id = ? WHERE id = ?"),
                     {lotOfGroup.value(step.lotGroup), p.id});
    }
    for (auto it = records.begin(); it != records.end(); ++it) {
        it->tags = runLabel(tagsOfFarm.value(it.key()));
        record(call.db, *it);
    }
    return QJsonObject{{QStringLiteral("assigned"), plan.untagged}, {QStringLiteral("tags_used"), plan.tagsNeeded}};
}

// --- Removal -----------------------------------------------------------------

struct RemovalCounts
{
    qint64 individual = 0;
    qint64 lot = 0;
    qint64 skipped = 0;
    qint64 freed = 0;
};

// Takes the plants' tags off (or only counts them for a dry run).
RemovalCounts removeTags(RpcCall &call, const QList<PlantRow> &plants, bool dryRun)
{
    RemovalCounts counts;
    const QString source = textParam(call.params, QStringLiteral("p_source"));
    QHash<QString, TagRecord> records;
    QSet<QString> lotsLeft;
    for (const PlantRow &p : plants) {
        if (!p.ownTag.isEmpty())
            ++counts.individual;
        else if (!p.lotTag.isEmpty())
            ++counts.lot;
        else
            ++counts.skipped;
        if (dryRun || needsTag(p))
            continue;
        TagRecord &r = records[p.premises];
        if (r.org.isEmpty())
            r = {p.org,
                 p.premises,
                 QStringLiteral("untagged"),
                 QStringLiteral("plant_tags_unassigned"),
                 source,
                 call.caller.userId,
                 {},
                 {},
                 {},
                 0};
        r.plantIds.append(p.id);
        r.locations.append(p.location);
        if (!p.ownTag.isEmpty()) {
            call.db.exec(QStringLiteral("UPDATE plants SET official_uid = NULL WHERE id = ?"), {p.id});
            if (markAvailable(call.db, p.org, p.ownTag))
                ++counts.freed;
            r.tags.append(p.ownTag);
        } else {
            call.db.exec(QStringLiteral("UPDATE plants SET lot_id = NULL WHERE id = ?"), {p.id});
            lotsLeft.insert(p.lotId);
            if (!r.tags.contains(p.lotTag))
                r.tags.append(p.lotTag);
        }
    }
    // A lot tag goes back to stock when its last plant has left the lot.
    for (const QString &lot : lotsLeft) {
        if (!call.db.scalar(QStringLiteral("SELECT 1 FROM plants WHERE lot_id = ? LIMIT 1"), {lot}).isNull())
            continue;
        const auto row = call.db.queryOne(
            QStringLiteral("SELECT organization_id, official_uid FROM plant_lots WHERE id = ?"), {lot});
        if (!row)
            continue;
        call.db.exec(QStringLiteral("UPDATE plant_lots SET official_uid = NULL WHERE id = ?"), {lot});
        if (markAvailable(call.db, row->value(QStringLiteral("organization_id")).toString(),
                          row->value(QStringLiteral("official_uid")).toString()))
            ++counts.freed;
    }
    for (const TagRecord &r : std::as_const(records))
        record(call.db, r);
    return counts;
}

QJsonValue unassignPlantTags(RpcCall &call)
{
    const bool dryRun = call.params.value(QStringLiteral("p_dry_run")).toBool(false);
    const QList<PlantRow> plants = loadPlants(call, plantIdsParam(call.params),
                                              dryRun ? QStringLiteral("plants.read") : QStringLiteral("plants.update"));
    const RemovalCounts c = removeTags(call, plants, dryRun);
    if (dryRun)
        return QJsonObject{{QStringLiteral("individual_count"), c.individual},
                           {QStringLiteral("lot_count"), c.lot},
                           {QStringLiteral("skipped_untagged"), c.skipped},
                           {QStringLiteral("actionable"), c.individual + c.lot}};
    return QJsonObject{{QStringLiteral("individual_unassigned"), c.individual},
                       {QStringLiteral("lot_removed"), c.lot},
                       {QStringLiteral("tags_freed"), c.freed}};
}

// One plant; a plant without a tag is left as it is, so a repeated call after
// a failed follow-up write succeeds.
QJsonValue unassignPlantTag(RpcCall &call)
{
    const QString plant = textParam(call.params, QStringLiteral("p_plant"));
    if (plant.isEmpty())
        throw ApiError::raise(QStringLiteral("Choose a plant first."));
    const RemovalCounts c = removeTags(call, loadPlants(call, {plant}, QStringLiteral("plants.update")), false);
    return QJsonObject{{QStringLiteral("individual_unassigned"), c.individual},
                       {QStringLiteral("lot_removed"), c.lot},
                       {QStringLiteral("tags_freed"), c.freed}};
}

} // namespace

namespace PlantTags {

void afterPlantUpdate(Database &db, const Caller &caller, const QJsonObject &before, const QJsonObject &after)
{
    const QString oldTag = before.value(QStringLiteral("official_uid")).toString();
    const QString newTag = after.value(QStringLiteral("official_uid")).toString();
    if (oldTag == newTag)
        return;
    const QString org = after.value(QStringLiteral("organization_id")).toString();
    const QString premises = after.value(QStringLiteral("premises_id")).toString();
    const QString plant = after.value(QStringLiteral("id")).toString();
    if (!oldTag.isEmpty())
        markAvailable(db, org, oldTag);
    if (!newTag.isEmpty())
        markAssigned(db, requireUsableTag(db, org, premises, newTag, plant), QStringLiteral("plant"), plant,
                     caller.userId);
    TagRecord r{org,
                premises,
                newTag.isEmpty() ? QStringLiteral("untagged") : QStringLiteral("tagged"),
                newTag.isEmpty() ? QStringLiteral("plant_tags_unassigned") : QStringLiteral("plant_tags_assigned"),
                QStringLiteral("edit"),
                caller.userId,
                {plant},
                {after.value(QStringLiteral("location_id")).toString()},
                {newTag.isEmpty() ? oldTag : newTag},
                0};
    record(db, r);
}

void requireUsableRun(const Database &db, const QString &org, const QString &premises, const QStringList &tags)
{
    if (tags.isEmpty())
        return;
    const QString list =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact));
    QSet<QString> onPlants;
    for (const QVariantList &r :
         db.queryRaw(QStringLiteral("SELECT official_uid FROM plants WHERE organization_id = ? AND official_uid IN "
                                    "(SELECT value FROM json_each(?))"),
                     {org, list}))
        onPlants.insert(r.value(0).toString());
    QSet<QString> onLots;
    for (const QVariantList &r :
         db.queryRaw(QStringLiteral("SELECT official_uid FROM plant_lots WHERE organization_id = ? AND official_uid "
                                    "IN (SELECT value FROM json_each(?))"),
                     {org, list}))
        onLots.insert(r.value(0).toString());
    struct Stock
    {
        QString premises;
        QString type;
        QString status;
    };
    QHash<QString, Stock> stock;
    for (const QVariantList &r : db.queryRaw(QStringLiteral("SELECT uid, premises_id, tag_type, status FROM "
                                                            "tag_inventory WHERE organization_id = ? AND uid IN "
                                                            "(SELECT value FROM json_each(?))"),
                                             {org, list}))
        stock.insert(r.value(0).toString(), {r.value(1).toString(), r.value(2).toString(), r.value(3).toString()});
    for (const QString &tag : tags) {
        if (onPlants.contains(tag))
            throw ApiError::raise(QStringLiteral("Tag %1 is already assigned to another plant.").arg(tag));
        if (onLots.contains(tag))
            throw ApiError::raise(QStringLiteral("Tag %1 is already assigned to a plant lot.").arg(tag));
        const auto it = stock.constFind(tag);
        if (it == stock.cend() || it->premises != premises)
            throw ApiError::raise(
                QStringLiteral("Tag %1 isn't in this farm's tag inventory. Log it in Tag inventory first.").arg(tag));
        if (it->type != QLatin1String("plant"))
            throw ApiError::raise(QStringLiteral("Tag %1 is a package tag, not a plant tag.").arg(tag));
        if (it->status == QLatin1String("assigned"))
            throw ApiError::raise(QStringLiteral("Tag %1 is already assigned.").arg(tag));
        if (it->status != QLatin1String("available"))
            throw ApiError::raise(QStringLiteral("Tag %1 is marked %2 in the tag inventory.").arg(tag, it->status));
    }
}

void markRunAssigned(Database &db, const QString &org, const QStringList &tags, Holder holder, const QString &actor)
{
    if (tags.isEmpty())
        return;
    // Each tag's holder is found by its tag, through the holder table's unique
    // (organization, tag) index: one statement for the whole run.
    const bool lots = holder == Holder::Lots;
    db.exec(QStringLiteral("UPDATE tag_inventory SET status = 'assigned', assigned_entity_type = ?1, "
                           "assigned_entity_id = (SELECT h.id FROM ") +
                (lots ? QStringLiteral("plant_lots") : QStringLiteral("plants")) +
                QStringLiteral(" h WHERE h.organization_id = tag_inventory.organization_id AND h.official_uid = "
                               "tag_inventory.uid), assigned_by = ?2, assigned_at = ?3 "
                               "WHERE organization_id = ?4 AND uid IN (SELECT value FROM json_each(?5))"),
            {lots ? QStringLiteral("plant_lot") : QStringLiteral("plant"), actor, Database::now(), org,
             QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact))});
}

} // namespace PlantTags

void registerTags(Registry &registry)
{
    registry.addRpc(QStringLiteral("suggest_next_tag"), suggestNextTag);
    registry.addRpc(QStringLiteral("suggest_next_issue_tag"), suggestNextIssueTag);
    registry.addRpc(QStringLiteral("bulk_assign_tags"), bulkAssignTags);
    registry.addRpc(QStringLiteral("unassign_plant_tags"), unassignPlantTags);
    registry.addRpc(QStringLiteral("unassign_plant_tag"), unassignPlantTag);
}
