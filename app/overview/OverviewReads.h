#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The dashboard's thirteen reads as data: their order, the permission that lets
// each one be sent, whether its failure fails the whole load, and the exact
// query items each sends. The screen model runs them; this file only describes.
namespace OverviewReads {

using Query = QList<QPair<QString, QString>>;

enum class Read {
    Farms,
    Spaces,
    Cultivars,
    LivingPlants,
    Summary,
    HarvestsNeedingWeight,
    Certificates,
    WidgetSnapshots,
    ComplianceSummary,
    MyOpenTasks,
    MemberCount,
    UnreadNotifications,
    HasSitePlan,
};

struct ReadDefinition
{
    Read read;
    const char *name;
    // The read is sent when the permissions hold any one of these (none: always).
    QStringList anyOf;
    // Sent only with a farm chosen in the farm scope.
    bool needsSelectedFarm = false;
    // Sent only when the dashboard knows a farm to ask about (selected or first loaded).
    bool needsFarmInReach = false;
    // A failure ends the whole load; the others degrade on their own.
    bool required = false;
};

// All thirteen, in the order they are started and awaited.
const QList<ReadDefinition> &table();
const ReadDefinition &definition(Read read);

// What a load captures when it starts; the reads use nothing else.
struct Scope
{
    QString orgId;
    QString userId;
    QString selectedFarmId; // empty: all farms
    QString farmInReach;    // selected farm, else first loaded farm, else empty
    Query farmScopeFilter;  // appended last to farm-scoped reads; empty for all farms
    QSet<QString> permissions;
    // The keys held on farmInReach alone: a read about that one farm is refused
    // there when only another farm grants its key.
    QSet<QString> permissionsInReach;
};

bool isSent(const ReadDefinition &definition, const Scope &scope);
QList<Read> sentReads(const Scope &scope);

// Query items, in the order they are sent.
Query farms(const Scope &scope);
Query spaces(const Scope &scope);
Query cultivars(const Scope &scope);
Query harvestsNeedingWeight(const Scope &scope);
Query certificates(const Scope &scope);
Query myOpenTasks(const Scope &scope);
Query members(const Scope &scope);
Query unreadNotifications(const Scope &scope);
Query sitePlanVersions(const Scope &scope);

// The three exact counts that stand in for the summary procedure. `now` is the
// UTC time formatted once for the overdue count.
Query activeHarvests(const Scope &scope);
Query openQueue(const Scope &scope);
Query overdueQueue(const Scope &scope, const QString &now);
QString overdueCutoff(); // the current UTC time as "yyyy-MM-ddTHH:mm:ssZ"

// {p_org} plus p_premises only with a selected farm (absent, never null).
QJsonObject procedureParams(const Scope &scope);
// {p_premises} of the farm in reach.
QJsonObject complianceParams(const Scope &scope);

} // namespace OverviewReads
