#include "overview/OverviewSnapshot.h"

#include "backend/Decoding.h"

#include <QJsonArray>

namespace {

template <typename T> QJsonArray encodeRows(const QList<T> &rows)
{
    QJsonArray out;
    for (const T &row : rows)
        out.append(row.toJson());
    return out;
}

template <typename T> QList<T> decodeRows(const QJsonObject &o, const QString &key)
{
    try {
        return Decode::rows<T>(Decode::array(o, key));
    } catch (const DecodingError &e) {
        throw e.prefixed(key);
    }
}

} // namespace

QJsonObject OverviewSnapshot::toJson() const
{
    QJsonObject byFarm;
    for (auto it = plantsByFarm.cbegin(); it != plantsByFarm.cend(); ++it)
        byFarm.insert(it.key(), it.value());
    return {{QStringLiteral("farms"), encodeRows(farms)},
            {QStringLiteral("locations"), encodeRows(locations)},
            {QStringLiteral("cultivars"), encodeRows(cultivars)},
            {QStringLiteral("certificates"), encodeRows(certificates)},
            {QStringLiteral("livingPlants"), livingPlants},
            {QStringLiteral("plantsAdded"), plantsAdded},
            {QStringLiteral("plantsByFarm"), byFarm},
            {QStringLiteral("activeHarvests"), activeHarvests},
            {QStringLiteral("harvestsNeedingWeight"), harvestsNeedingWeight},
            {QStringLiteral("openQueue"), openQueue},
            {QStringLiteral("overdueQueue"), overdueQueue},
            {QStringLiteral("myOpenTasksCount"), myOpenTasksCount},
            {QStringLiteral("memberCount"), memberCount},
            {QStringLiteral("unreadNotifications"), unreadNotifications},
            {QStringLiteral("hasSitePlan"), hasSitePlan}};
}

OverviewSnapshot OverviewSnapshot::fromJson(const QJsonObject &o)
{
    OverviewSnapshot s;
    s.farms = decodeRows<Premises>(o, QStringLiteral("farms"));
    s.locations = decodeRows<Location>(o, QStringLiteral("locations"));
    s.cultivars = decodeRows<Cultivar>(o, QStringLiteral("cultivars"));
    s.certificates = decodeRows<Certificate>(o, QStringLiteral("certificates"));
    s.livingPlants = Decode::integer64(o, QStringLiteral("livingPlants"));
    s.plantsAdded = Decode::boolean(o, QStringLiteral("plantsAdded"));
    const QJsonObject byFarm = Decode::object(o, QStringLiteral("plantsByFarm"));
    for (auto it = byFarm.constBegin(); it != byFarm.constEnd(); ++it) {
        try {
            s.plantsByFarm.insert(it.key(), Decode::integer64(byFarm, it.key()));
        } catch (const DecodingError &e) {
            throw e.prefixed(QStringLiteral("plantsByFarm"));
        }
    }
    s.activeHarvests = Decode::integer64(o, QStringLiteral("activeHarvests"));
    s.harvestsNeedingWeight = Decode::integer64(o, QStringLiteral("harvestsNeedingWeight"));
    s.openQueue = Decode::integer64(o, QStringLiteral("openQueue"));
    s.overdueQueue = Decode::integer64(o, QStringLiteral("overdueQueue"));
    s.myOpenTasksCount = Decode::integer64(o, QStringLiteral("myOpenTasksCount"));
    s.memberCount = Decode::integer64(o, QStringLiteral("memberCount"));
    s.unreadNotifications = Decode::integer64(o, QStringLiteral("unreadNotifications"));
    s.hasSitePlan = Decode::boolean(o, QStringLiteral("hasSitePlan"));
    return s;
}
