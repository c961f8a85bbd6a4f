// The dashboard's procedures: its summary counts, living plants per farm, the
// daily compliance summary of one farm, and the widget snapshots. Every count is
// limited to the caller's organization and to the farms the caller may see.

#include "Access.h"
#include "ApiError.h"
#include "Database.h"
#include "Registry.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

namespace {

// Stages after which a plant no longer lives on the farm.
const QString kGoneStages = QStringLiteral("('harvested','destroyed','transferred','removed','archived')");
const QString kOpenQueue = QStringLiteral("status NOT IN ('verified','superseded','not_required')");

QString requiredText(const QJsonObject &params, const QString &key)
{
    const QJsonValue v = params.value(key);
    if (!v.isString() || v.toString().isEmpty())
        throw ApiError::raise(QStringLiteral("%1 is required").arg(key));
    return v.toString();
}

std::optional<QString> optionalText(const QJsonObject &params, const QString &key)
{
    const QJsonValue v = params.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString() || v.toString().isEmpty())
        throw ApiError::raise(QStringLiteral("%1 must be a farm id").arg(key));
    return v.toString();
}

// A SQL condition on `premises_id` and its bound values.
struct FarmFilter
{
    QString sql;
    QVariantList params;
    QStringList farms; // the farms in scope, in name order
};

// The caller's farm scope: one farm when asked for (and visible), else every farm
// of the organization the caller may see. A caller who sees them all also sees
// rows tied to no farm.
FarmFilter farmFilter(RpcCall &call, const QString &orgId, const std::optional<QString> &premisesId)
{
    Access::requireMember(call.db, call.caller, orgId);
    FarmFilter f;
    if (premisesId) {
        if (Access::organizationOfFarm(call.db, *premisesId) != orgId)
            throw ApiError::forbidden();
        Access::requireFarm(call.db, call.caller, orgId, *premisesId);
        f.sql = QStringLiteral(" AND premises_id = ?");
        f.params = {*premisesId};
        f.farms = {*premisesId};
        return f;
    }
    const QJsonArray rows =
        call.db.query(QStringLiteral("SELECT id FROM premises WHERE organization_id = ? ORDER BY name, id"), {orgId});
    bool all = true;
    QStringList placeholders;
    for (const QJsonValue &row : rows) {
        const QString id = row.toObject().value(QStringLiteral("id")).toString();
        if (Access::canSeeFarm(call.db, call.caller.userId, orgId, id)) {
            f.farms.append(id);
            f.params.append(id);
            placeholders.append(QStringLiteral("?"));
        } else {
            all = false;
        }
    }
    if (all) {
        f.params.clear();
        return f;
    }
    f.sql = placeholders.isEmpty() ? QStringLiteral(" AND 0")
                                   : QStringLiteral(" AND premises_id IN (%1)").arg(placeholders.join(u','));
    return f;
}

qint64 count(const Database &db, const QString &sqlBeforeFilter, QVariantList params, const FarmFilter &f)
{
    params += f.params;
    return db.scalar(sqlBeforeFilter + f.sql, params).toInteger();
}

bool holds(RpcCall &call, const QString &orgId, const QString &key)
{
    return Access::permissions(call.db, call.caller.userId, orgId).contains(key);
}

QString nowStored()
{
    return Database::now();
}

QJsonValue overviewSummary(RpcCall &call)
{
    const QString org = requiredText(call.params, QStringLiteral("p_org"));
    const FarmFilter f = farmFilter(call, org, optionalText(call.params, QStringLiteral("p_premises")));
    // Each count is what the caller could count in the table itself.
    const qint64 harvests =
        holds(call, org, QStringLiteral("harvests.read"))
            ? count(call.db,
                    QStringLiteral(
                        "SELECT count(*) FROM harvest_batches WHERE organization_id = ? AND status = 'active'"),
                    {org}, f)
            : 0;
    qint64 open = 0;
    qint64 overdue = 0;
    if (holds(call, org, QStringLiteral("compliance.read"))) {
        open = count(call.db,
                     QStringLiteral("SELECT count(*) FROM metrc_submission_queue WHERE organization_id = ? AND ") +
                         kOpenQueue,
                     {org}, f);
        overdue = count(call.db,
                        QStringLiteral("SELECT count(*) FROM metrc_submission_queue WHERE organization_id = ? AND ") +
                            kOpenQueue + QStringLiteral(" AND metrc_due_at IS NOT NULL AND metrc_due_at < ?"),
                        {org, nowStored()}, f);
    }
    return QJsonObject{{QStringLiteral("active_harvests"), harvests},
                       {QStringLiteral("queue_open"), open},
                       {QStringLiteral("queue_overdue"), overdue}};
}

QJsonValue livingPlantCounts(RpcCall &call)
{
    const QString org = requiredText(call.params, QStringLiteral("p_org"));
    const FarmFilter f = farmFilter(call, org, optionalText(call.params, QStringLiteral("p_premises")));
    Access::requirePermission(call.db, call.caller, org, QStringLiteral("plants.read"));
    QJsonArray out;
    for (const QString &farm : f.farms) {
        const qint64 living =
            call.db
                .scalar(QStringLiteral("SELECT count(*) FROM plants WHERE organization_id = ? AND premises_id = ? "
                                       "AND deleted_at IS NULL AND lifecycle_stage NOT IN ") +
                            kGoneStages,
                        {org, farm})
                .toInteger();
        out.append(QJsonObject{{QStringLiteral("premises_id"), farm}, {QStringLiteral("living_count"), living}});
    }
    return out;
}

// The farm's Metrc deadlines and today's preparation checklist: the active daily
// items, and how many of them are ticked for today.
QJsonValue complianceSummary(RpcCall &call)
{
    const QString farm = requiredText(call.params, QStringLiteral("p_premises"));
    const QString org = Access::organizationOfFarm(call.db, farm);
    Access::requireMember(call.db, call.caller, org);
    Access::requireFarm(call.db, call.caller, org, farm);
    Access::requirePermission(call.db, call.caller, org, QStringLiteral("compliance.read"));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString nowText = nowStored();
    const QString soon = now.addSecs(48 * 3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000+00:00"));
    const QString base = QStringLiteral("FROM metrc_submission_queue WHERE premises_id = ? AND ") + kOpenQueue;
    const qint64 open = call.db.scalar(QStringLiteral("SELECT count(*) ") + base, {farm}).toInteger();
    const qint64 overdue =
        call.db
            .scalar(QStringLiteral("SELECT count(*) ") + base + QStringLiteral(" AND metrc_due_at < ?"),
                    {farm, nowText})
            .toInteger();
    const qint64 dueSoon = call.db
                               .scalar(QStringLiteral("SELECT count(*) ") + base +
                                           QStringLiteral(" AND metrc_due_at >= ? AND metrc_due_at <= ?"),
                                       {farm, nowText, soon})
                               .toInteger();
    const QJsonValue nextDue = call.db.scalar(
        QStringLiteral("SELECT min(metrc_due_at) ") + base + QStringLiteral(" AND metrc_due_at >= ?"), {farm, nowText});

    const QString today = Database::today();
    const qint64 total = call.db
                             .scalar(QStringLiteral(
                                 "SELECT count(*) FROM checklist_templates WHERE is_active = 1 AND cadence = 'daily'"))
                             .toInteger();
    const qint64 done =
        call.db
            .scalar(QStringLiteral("SELECT count(*) FROM checklist_completions c JOIN checklist_templates t "
                                   "ON t.template_key = c.template_key WHERE c.premises_id = ? AND "
                                   "c.due_date = ? AND t.is_active = 1 AND t.cadence = 'daily'"),
                    {farm, today})
            .toInteger();
    return QJsonArray{QJsonObject{{QStringLiteral("overdue_count"), overdue},
                                  {QStringLiteral("due_soon_count"), dueSoon},
                                  {QStringLiteral("open_count"), open},
                                  {QStringLiteral("next_due_at"), nextDue.isString() ? nextDue : QJsonValue()},
                                  {QStringLiteral("checklist_total"), total},
                                  {QStringLiteral("checklist_done"), done}}};
}

QJsonObject tagInventorySnapshot(RpcCall &call, const QString &org, const FarmFilter &f)
{
    QJsonObject counts;
    const QJsonArray rows = call.db.query(
        QStringLiteral("SELECT tag_type, status, count(*) AS n FROM tag_inventory WHERE organization_id = ?") + f.sql +
            QStringLiteral(" GROUP BY tag_type, status"),
        QVariantList{org} + f.params);
    auto n = [&rows](const char *type, const char *status) {
        for (const QJsonValue &r : rows) {
            const QJsonObject o = r.toObject();
            if (o.value(QStringLiteral("tag_type")).toString() == QLatin1String(type) &&
                o.value(QStringLiteral("status")).toString() == QLatin1String(status))
                return o.value(QStringLiteral("n")).toInteger();
        }
        return qint64(0);
    };
    const qint64 threshold =
        call.db.scalar(QStringLiteral("SELECT tag_low_stock_threshold FROM organizations WHERE id = ?"), {org})
            .toInteger();
    // The unsplit counts are the plant tags': the stock the low-stock warning is about.
    return {{QStringLiteral("available"), n("plant", "available")},
            {QStringLiteral("assigned"), n("plant", "assigned")},
            {QStringLiteral("damaged"), n("plant", "damaged")},
            {QStringLiteral("missing"), n("plant", "missing")},
            {QStringLiteral("low_stock_threshold"), threshold},
            {QStringLiteral("updated_at"), nowStored()},
            {QStringLiteral("plant_available"), n("plant", "available")},
            {QStringLiteral("plant_assigned"), n("plant", "assigned")},
            {QStringLiteral("package_available"), n("package", "available")},
            {QStringLiteral("package_assigned"), n("package", "assigned")},
            {QStringLiteral("package_damaged"), n("package", "damaged")},
            {QStringLiteral("package_missing"), n("package", "missing")}};
}

QJsonObject discrepanciesSnapshot(RpcCall &call, const QString &org, const FarmFilter &f)
{
    const QJsonArray rows =
        call.db.query(QStringLiteral("SELECT id, title, severity, status, premises_id, created_at FROM discrepancies "
                                     "WHERE organization_id = ? AND status IN ('open','in_progress')") +
                          f.sql + QStringLiteral(" ORDER BY created_at DESC, id"),
                      QVariantList{org} + f.params);
    return {{QStringLiteral("open"), rows},
            {QStringLiteral("open_count"), rows.size()},
            {QStringLiteral("updated_at"), nowStored()}};
}

// One object whose members are the widget snapshots. A member the caller may
// not read is left out, so the app keeps whatever it stored before.
QJsonValue widgetSnapshots(RpcCall &call)
{
    const QString org = requiredText(call.params, QStringLiteral("p_org"));
    const FarmFilter f = farmFilter(call, org, optionalText(call.params, QStringLiteral("p_premises")));
    QJsonObject out;
    if (holds(call, org, QStringLiteral("tags.read")))
        out.insert(QStringLiteral("tag_inventory"), tagInventorySnapshot(call, org, f));
    if (holds(call, org, QStringLiteral("reconciliation.read")))
        out.insert(QStringLiteral("discrepancies"), discrepanciesSnapshot(call, org, f));
    return out;
}

} // namespace

void registerOverview(Registry &registry)
{
    registry.addRpc(QStringLiteral("get_overview_summary"), overviewSummary);
    registry.addRpc(QStringLiteral("get_living_plant_counts_by_premises"), livingPlantCounts);
    registry.addRpc(QStringLiteral("get_compliance_summary"), complianceSummary);
    registry.addRpc(QStringLiteral("get_widget_snapshots"), widgetSnapshots);
}
