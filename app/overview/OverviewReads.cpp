#include "overview/OverviewReads.h"

#include "harvests/HarvestRecords.h"

#include <QDateTime>

namespace OverviewReads {

namespace {

const QString kFarmColumns = QStringLiteral("id,name,city,state,jurisdiction,address_line1,postal_code,is_active");
const QString kOpenQueueStatus = QStringLiteral("not.in.(verified,superseded,not_required)");

QPair<QString, QString> org(const Scope &scope)
{
    return {QStringLiteral("organization_id"), QStringLiteral("eq.") + scope.orgId};
}

Query withFarmScope(Query q, const Scope &scope)
{
    q += scope.farmScopeFilter;
    return q;
}

} // namespace

const QList<ReadDefinition> &table()
{
    static const QList<ReadDefinition> kTable = {
        {Read::Farms, "farms", {}, false, false, true},
        {Read::Spaces, "spaces", {}, false, false, true},
        {Read::Cultivars, "cultivars", {}, false, false, true},
        {Read::LivingPlants, "livingPlants", {QStringLiteral("plants.read")}, false, false, false},
        {Read::Summary, "summary", {}, false, false, false},
        {Read::HarvestsNeedingWeight, "harvestsNeedingWeight", {}, false, false, true},
        {Read::Certificates, "certificates", {QStringLiteral("certificates.read")}, false, false, false},
        {Read::WidgetSnapshots,
         "widgetSnapshots",
         {QStringLiteral("tags.read"), QStringLiteral("reconciliation.read")},
         false,
         false,
         false},
        {Read::ComplianceSummary, "complianceSummary", {QStringLiteral("compliance.read")}, false, true, false},
        {Read::MyOpenTasks, "myOpenTasks", {QStringLiteral("tasks.read")}, false, false, false},
        {Read::MemberCount, "memberCount", {QStringLiteral("team.read")}, false, false, false},
        {Read::UnreadNotifications, "unreadNotifications", {QStringLiteral("notifications.read")}, false, false, false},
        {Read::HasSitePlan, "hasSitePlan", {QStringLiteral("siteplans.read")}, true, false, false},
    };
    return kTable;
}

const ReadDefinition &definition(Read read)
{
    return table().at(static_cast<int>(read));
}

bool isSent(const ReadDefinition &definition, const Scope &scope)
{
    if (definition.needsSelectedFarm && scope.selectedFarmId.isEmpty())
        return false;
    if (definition.needsFarmInReach && scope.farmInReach.isEmpty())
        return false;
    if (definition.anyOf.isEmpty())
        return true;
    const QSet<QString> &held = definition.needsFarmInReach ? scope.permissionsInReach : scope.permissions;
    for (const QString &key : definition.anyOf) {
        if (held.contains(key))
            return true;
    }
    return false;
}

QList<Read> sentReads(const Scope &scope)
{
    QList<Read> out;
    for (const ReadDefinition &s : table()) {
        if (isSent(s, scope))
            out.append(s.read);
    }
    return out;
}

Query farms(const Scope &scope)
{
    Query q{{QStringLiteral("select"), kFarmColumns},
            org(scope),
            {QStringLiteral("is_active"), QStringLiteral("eq.true")},
            {QStringLiteral("order"), QStringLiteral("name")}};
    if (!scope.selectedFarmId.isEmpty())
        q.append({QStringLiteral("id"), QStringLiteral("eq.") + scope.selectedFarmId});
    return q;
}

Query spaces(const Scope &scope)
{
    return withFarmScope(
        {{QStringLiteral("select"), QStringLiteral("id,name,premises_id,location_type,parent_id,purposes")},
         org(scope),
         {QStringLiteral("operational_status"), QStringLiteral("eq.active")},
         {QStringLiteral("order"), QStringLiteral("name")}},
        scope);
}

Query cultivars(const Scope &scope)
{
    return {{QStringLiteral("select"), QStringLiteral("id,name,category,is_active,premises_id")},
            org(scope),
            {QStringLiteral("order"), QStringLiteral("name")}};
}

Query harvestsNeedingWeight(const Scope &scope)
{
    // HarvestRecords::needsWetWeight as a filter.
    return withFarmScope({org(scope),
                          {QStringLiteral("status"), QStringLiteral("eq.") + HarvestRecords::kActiveStatus},
                          {QStringLiteral("selected_wet_weight_g"), QStringLiteral("is.null")}},
                         scope);
}

Query certificates(const Scope &scope)
{
    return withFarmScope(
        {{QStringLiteral("select"),
          QStringLiteral("id,kind,title,issuer,certificate_number,issue_date,expiration_date,status,premises_id,"
                         "location_id,attachment_id,reminder_intervals_days,notes")},
         org(scope),
         {QStringLiteral("status"), QStringLiteral("neq.renewed")},
         {QStringLiteral("order"), QStringLiteral("expiration_date.asc.nullslast")},
         {QStringLiteral("limit"), QStringLiteral("200")}},
        scope);
}

Query myOpenTasks(const Scope &scope)
{
    return withFarmScope({org(scope),
                          {QStringLiteral("assigned_to"), QStringLiteral("eq.") + scope.userId},
                          {QStringLiteral("status"), QStringLiteral("in.(open,in_progress)")}},
                         scope);
}

Query members(const Scope &scope)
{
    return {{QStringLiteral("select"), QStringLiteral("id")},
            org(scope),
            {QStringLiteral("status"), QStringLiteral("neq.removed")}};
}

Query unreadNotifications(const Scope &scope)
{
    return {org(scope), {QStringLiteral("read_at"), QStringLiteral("is.null")}};
}

Query sitePlanVersions(const Scope &scope)
{
    return {{QStringLiteral("premises_id"), QStringLiteral("eq.") + scope.selectedFarmId}};
}

Query activeHarvests(const Scope &scope)
{
    return withFarmScope({org(scope), {QStringLiteral("status"), HarvestRecords::kActiveFilter}}, scope);
}

Query openQueue(const Scope &scope)
{
    return withFarmScope({org(scope), {QStringLiteral("status"), kOpenQueueStatus}}, scope);
}

Query overdueQueue(const Scope &scope, const QString &now)
{
    return withFarmScope({org(scope),
                          {QStringLiteral("status"), kOpenQueueStatus},
                          {QStringLiteral("metrc_due_at"), QStringLiteral("lt.") + now}},
                         scope);
}

QString overdueCutoff()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

QJsonObject procedureParams(const Scope &scope)
{
    QJsonObject p{{QStringLiteral("p_org"), scope.orgId}};
    if (!scope.selectedFarmId.isEmpty())
        p.insert(QStringLiteral("p_premises"), scope.selectedFarmId);
    return p;
}

QJsonObject complianceParams(const Scope &scope)
{
    return {{QStringLiteral("p_premises"), scope.farmInReach}};
}

} // namespace OverviewReads
