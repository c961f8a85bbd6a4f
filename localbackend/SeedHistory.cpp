#include "Database.h"
#include "Seed.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QVariantList>

namespace {

// Living plants of one farm in one stage, oldest first, none of `taken`.
QStringList seedHistoryPlants(Database &db, const QString &farm, const QString &stage, int count,
                              const QStringList &taken, bool ownTagged = true)
{
    const QJsonArray rows = db.query(
        QStringLiteral("SELECT id FROM plants WHERE premises_id = $1 AND lifecycle_stage = $2 AND deleted_at IS NULL "
                       "AND location_id IS NOT NULL AND lot_id IS NULL AND (official_uid IS NOT NULL) = $3 "
                       "AND NOT (id::text = ANY ($4::text[])) ORDER BY created_at, id LIMIT $5"),
        {farm, stage, ownTagged, QStringLiteral("{") + taken.join(QLatin1Char(',')) + QLatin1Char('}'), count});
    QStringList ids;
    for (const QJsonValue &r : rows)
        ids << r.toObject().value(QStringLiteral("id")).toString();
    return ids;
}

QString seedHistoryArray(const QStringList &ids)
{
    return QStringLiteral("{") + ids.join(QLatin1Char(',')) + QLatin1Char('}');
}

} // namespace

void seedHistory(Database &db, const QString &ownerId)
{
    const auto farmRow = db.queryOne(
        QStringLiteral("SELECT f.id, f.organization_id FROM premises f "
                       "JOIN organization_memberships m ON m.organization_id = f.organization_id AND m.user_id = $1 "
                       "ORDER BY (SELECT count(*) FROM plants p WHERE p.premises_id = f.id "
                       "AND p.lifecycle_stage IN ('vegetative', 'flowering')) DESC, f.name LIMIT 1"),
        {ownerId});
    if (!farmRow)
        return;
    const QString farm = farmRow->value(QStringLiteral("id")).toString();
    const QString org = farmRow->value(QStringLiteral("organization_id")).toString();
    const auto spaceRow = db.queryOne(
        QStringLiteral("SELECT id FROM locations WHERE premises_id = $1 AND operational_status = 'active' "
                       "AND 'growing' = ANY (purposes) AND id NOT IN (SELECT location_id FROM plants WHERE "
                       "premises_id = $1 AND location_id IS NOT NULL AND lifecycle_stage = 'vegetative' LIMIT 1) "
                       "ORDER BY name LIMIT 1"),
        {farm});

    // The procedures record everything as the owner did it, as the app would.
    db.exec(QStringLiteral("SELECT set_config('request.jwt.claim.sub', $1, true)"), {ownerId});
    QStringList taken;
    // The seed runs in one transaction, so every operation would share one time;
    // each is dated back as it is done, so the feed reads as a working day in order.
    int minutesAgo = 7 * 60;
    const auto dated = [&] {
        db.exec(
            QStringLiteral(
                "WITH moved AS (UPDATE history_operations SET occurred_at = now() - $2 * interval '1 minute' "
                "               WHERE organization_id = $1 AND occurred_at = now() RETURNING id, occurred_at) "
                "UPDATE plant_events e SET occurred_at = moved.occurred_at FROM moved WHERE e.operation_id = moved.id"),
            {org, minutesAgo});
        minutesAgo -= 53;
    };
    const auto take = [&](const QString &stage, int count, bool ownTagged = true) {
        const QStringList ids = seedHistoryPlants(db, farm, stage, count, taken, ownTagged);
        taken << ids;
        return ids;
    };

    const auto run = [&](const QString &sql, const QVariantList &params) {
        db.exec(sql, params);
        dated();
    };

    // A move a later stage change has blocked, then one the feed can undo.
    if (spaceRow) {
        const QString to = spaceRow->value(QStringLiteral("id")).toString();
        if (const QStringList ids = take(QStringLiteral("vegetative"), 2); ids.size() == 2) {
            run(QStringLiteral("SELECT public.move_plants(p_plant_ids => $1::text[], p_to_location => $2)"),
                {seedHistoryArray(ids), to});
            run(QStringLiteral("SELECT public.update_plant_stage(p_plant_ids => $1::text[], p_to_stage => 'flowering', "
                               "p_source => 'mac')"),
                {seedHistoryArray(ids)});
        }
        if (const QStringList ids = take(QStringLiteral("vegetative"), 3); !ids.isEmpty())
            run(QStringLiteral("SELECT public.move_plants(p_plant_ids => $1::text[], p_to_location => $2, "
                               "p_reason => 'Making room on the benches')"),
                {seedHistoryArray(ids), to});
    }
    if (const QStringList ids = take(QStringLiteral("flowering"), 2); !ids.isEmpty())
        run(QStringLiteral("SELECT public.flag_plant_health(p_plant_ids => $1::text[], p_issue => 'pests', "
                           "p_source => 'mac', p_note => 'Mites on lower leaves')"),
            {seedHistoryArray(ids)});
    if (const QStringList ids = take(QStringLiteral("vegetative"), 4); !ids.isEmpty())
        run(QStringLiteral("SELECT public.update_plant_stage(p_plant_ids => $1::text[], p_to_stage => 'flowering', "
                           "p_source => 'mac')"),
            {seedHistoryArray(ids)});
    if (const QStringList ids = take(QStringLiteral("vegetative"), 1, false); !ids.isEmpty()) {
        const QJsonValue first =
            db.scalar(QStringLiteral("SELECT min(uid) FROM tag_inventory WHERE premises_id = $1 AND tag_type = 'plant' "
                                     "AND status = 'available'"),
                      {farm});
        if (first.isString())
            run(QStringLiteral("SELECT public.bulk_assign_tags(p_plant_ids => $1::text[], p_start_tag => $2, "
                               "p_source => 'mac')"),
                {seedHistoryArray(ids), first.toString()});
    }
    if (const QStringList ids = take(QStringLiteral("flowering"), 2); !ids.isEmpty())
        run(QStringLiteral("SELECT public.create_harvest(p_org => $1, p_premises => $2, "
                           "p_batch_name => 'Demo Harvest 12-A', p_plant_ids => $3::text[], p_source => 'mac')"),
            {org, farm, seedHistoryArray(ids)});
    db.exec(QStringLiteral("SELECT set_config('request.jwt.claim.sub', '', true)"));
}
