#include "WidgetSnapshotTypes.h"

#include <QJsonArray>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace {
[[noreturn]] void fail(const QString &key, const char *reason)
{
    throw SnapshotFormatError(key + QStringLiteral(": ") + QLatin1String(reason));
}

QJsonValue present(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined())
        fail(key, "missing");
    if (v.isNull())
        fail(key, "null");
    return v;
}

qint64 integral(const QJsonValue &v, const QString &key)
{
    if (!v.isDouble())
        fail(key, "not a number");
    const double d = v.toDouble();
    // A count that is not whole, or beyond what a double holds exactly, is not a count.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0)
        fail(key, "not a whole number");
    return static_cast<qint64>(d);
}

template <typename T> QList<T> rowsOf(const QJsonObject &o, const QString &key)
{
    QList<T> out;
    const QJsonArray rows = StoredJson::array(o, key);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).isObject())
            fail(key + u'[' + QString::number(i) + u']', "not an object");
        try {
            out.append(T::fromStored(rows.at(i).toObject()));
        } catch (const SnapshotFormatError &e) {
            throw SnapshotFormatError(key + u'[' + QString::number(i) + QStringLiteral("].") +
                                      QString::fromStdString(e.what()));
        }
    }
    return out;
}

template <typename T> QJsonArray storedRows(const QList<T> &rows)
{
    QJsonArray out;
    for (const T &row : rows)
        out.append(row.toStored());
    return out;
}

QJsonArray storedReals(const QList<double> &values)
{
    QJsonArray out;
    for (double v : values)
        out.append(v);
    return out;
}

template <typename T> void insertOptional(QJsonObject &o, const QString &key, const std::optional<T> &value)
{
    if (value)
        o.insert(key, *value);
}

void insertOptionalDate(QJsonObject &o, const QString &key, const std::optional<QDateTime> &value)
{
    if (value)
        o.insert(key, StoredJson::seconds(*value));
}

const QString kUpdatedAt = QStringLiteral("updatedAt");
} // namespace

QDateTime StoredJson::epoch()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
}

double StoredJson::seconds(const QDateTime &at)
{
    return static_cast<double>(epoch().msecsTo(at)) / 1000.0;
}

QDateTime StoredJson::date(double seconds)
{
    return epoch().addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

qint64 StoredJson::integer(const QJsonObject &o, const QString &key)
{
    return integral(present(o, key), key);
}

std::optional<qint64> StoredJson::optInteger(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return integral(v, key);
}

double StoredJson::real(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = present(o, key);
    if (!v.isDouble())
        fail(key, "not a number");
    return v.toDouble();
}

std::optional<double> StoredJson::optReal(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble())
        fail(key, "not a number");
    return v.toDouble();
}

QString StoredJson::string(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = present(o, key);
    if (!v.isString())
        fail(key, "not a string");
    return v.toString();
}

std::optional<QString> StoredJson::optString(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        fail(key, "not a string");
    return v.toString();
}

QDateTime StoredJson::date(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = present(o, key);
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::fabs(v.toDouble()) > 1e14)
        fail(key, "not a date");
    return date(v.toDouble());
}

std::optional<QDateTime> StoredJson::optDate(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return date(o, key);
}

QJsonArray StoredJson::array(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = present(o, key);
    if (!v.isArray())
        fail(key, "not a list");
    return v.toArray();
}

QList<double> StoredJson::reals(const QJsonObject &o, const QString &key)
{
    QList<double> out;
    const QJsonArray values = array(o, key);
    for (const QJsonValue &v : values) {
        if (!v.isDouble())
            fail(key, "holds a value that is not a number");
        out.append(v.toDouble());
    }
    return out;
}

using namespace StoredJson;

PlantStageCount PlantStageCount::fromStored(const QJsonObject &o)
{
    return {string(o, QStringLiteral("stage")), integer(o, QStringLiteral("count"))};
}

QJsonObject PlantStageCount::toStored() const
{
    return {{QStringLiteral("stage"), stage}, {QStringLiteral("count"), count}};
}

PlantCensusSnapshot PlantCensusSnapshot::fromStored(const QJsonObject &o)
{
    PlantCensusSnapshot s;
    s.stages = rowsOf<PlantStageCount>(o, QStringLiteral("stages"));
    s.totalPlants = integer(o, QStringLiteral("totalPlants"));
    s.lotCount = integer(o, QStringLiteral("lotCount"));
    s.attentionCount = integer(o, QStringLiteral("attentionCount"));
    s.updatedAt = date(o, kUpdatedAt);
    return s;
}

QJsonObject PlantCensusSnapshot::toStored() const
{
    return {{QStringLiteral("stages"), storedRows(stages)},
            {QStringLiteral("totalPlants"), totalPlants},
            {QStringLiteral("lotCount"), lotCount},
            {QStringLiteral("attentionCount"), attentionCount},
            {kUpdatedAt, seconds(updatedAt)}};
}

double WaterTankSnapshot::fillFraction() const
{
    if (!(capacityGallons > 0))
        return 0;
    const double f = currentGallons / capacityGallons;
    if (!(f > 0))
        return 0;
    return f > 1 ? 1 : f;
}

WaterTankSnapshot WaterTankSnapshot::fromStored(const QJsonObject &o)
{
    WaterTankSnapshot t;
    t.id = string(o, QStringLiteral("id"));
    t.name = string(o, QStringLiteral("name"));
    t.premisesName = optString(o, QStringLiteral("premisesName"));
    t.capacityGallons = real(o, QStringLiteral("capacityGallons"));
    t.currentGallons = real(o, QStringLiteral("currentGallons"));
    t.updatedAt = date(o, kUpdatedAt);
    return t;
}

QJsonObject WaterTankSnapshot::toStored() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    insertOptional(o, QStringLiteral("premisesName"), premisesName);
    o.insert(QStringLiteral("capacityGallons"), capacityGallons);
    o.insert(QStringLiteral("currentGallons"), currentGallons);
    o.insert(kUpdatedAt, seconds(updatedAt));
    return o;
}

double WaterSnapshot::capacityTotal() const
{
    double sum = 0;
    for (const WaterTankSnapshot &t : tanks)
        sum += t.capacityGallons;
    return sum;
}

double WaterSnapshot::currentTotal() const
{
    double sum = 0;
    for (const WaterTankSnapshot &t : tanks)
        sum += t.currentGallons;
    return sum;
}

double WaterSnapshot::totalFillFraction() const
{
    if (tanks.isEmpty())
        return 0;
    const double capacity = capacityTotal();
    if (!(capacity > 0))
        return 0;
    const double f = currentTotal() / capacity;
    if (!(f > 0))
        return 0;
    return f > 1 ? 1 : f;
}

WaterSnapshot WaterSnapshot::fromStored(const QJsonObject &o)
{
    WaterSnapshot s;
    s.tanks = rowsOf<WaterTankSnapshot>(o, QStringLiteral("tanks"));
    s.dailyUsageGallons = reals(o, QStringLiteral("dailyUsageGallons"));
    s.updatedAt = date(o, kUpdatedAt);
    return s;
}

QJsonObject WaterSnapshot::toStored() const
{
    return {{QStringLiteral("tanks"), storedRows(tanks)},
            {QStringLiteral("dailyUsageGallons"), storedReals(dailyUsageGallons)},
            {kUpdatedAt, seconds(updatedAt)}};
}

qint64 DryingPlacementSnapshot::daysElapsed(const QDateTime &now) const
{
    const QDate start = startedAt.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (!start.isValid() || !today.isValid())
        return 0;
    return start.daysTo(today);
}

DryingPlacementSnapshot DryingPlacementSnapshot::fromStored(const QJsonObject &o)
{
    DryingPlacementSnapshot p;
    p.id = string(o, QStringLiteral("id"));
    p.batchName = string(o, QStringLiteral("batchName"));
    p.locationName = string(o, QStringLiteral("locationName"));
    p.startedAt = date(o, QStringLiteral("startedAt"));
    p.targetDays = optInteger(o, QStringLiteral("targetDays"));
    p.wetWeightLbs = optReal(o, QStringLiteral("wetWeightLbs"));
    p.status = string(o, QStringLiteral("status"));
    return p;
}

QJsonObject DryingPlacementSnapshot::toStored() const
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("batchName"), batchName},
                  {QStringLiteral("locationName"), locationName},
                  {QStringLiteral("startedAt"), seconds(startedAt)}};
    insertOptional(o, QStringLiteral("targetDays"), targetDays);
    insertOptional(o, QStringLiteral("wetWeightLbs"), wetWeightLbs);
    o.insert(QStringLiteral("status"), status);
    return o;
}

QList<DryingPlacementSnapshot> DryingSnapshot::activePlacements() const
{
    QList<DryingPlacementSnapshot> out;
    for (const DryingPlacementSnapshot &p : placements) {
        const QString status = p.status.toLower();
        if (status != QLatin1String("removed") && status != QLatin1String("packaged"))
            out.append(p);
    }
    return out;
}

DryingSnapshot DryingSnapshot::fromStored(const QJsonObject &o)
{
    DryingSnapshot s;
    s.placements = rowsOf<DryingPlacementSnapshot>(o, QStringLiteral("placements"));
    s.updatedAt = date(o, kUpdatedAt);
    return s;
}

QJsonObject DryingSnapshot::toStored() const
{
    return {{QStringLiteral("placements"), storedRows(placements)}, {kUpdatedAt, seconds(updatedAt)}};
}

QueueItemSnapshot QueueItemSnapshot::fromStored(const QJsonObject &o)
{
    QueueItemSnapshot q;
    q.id = string(o, QStringLiteral("id"));
    q.title = string(o, QStringLiteral("title"));
    q.eventType = string(o, QStringLiteral("eventType"));
    q.dueAt = optDate(o, QStringLiteral("dueAt"));
    q.status = string(o, QStringLiteral("status"));
    return q;
}

QJsonObject QueueItemSnapshot::toStored() const
{
    QJsonObject o{
        {QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("eventType"), eventType}};
    insertOptionalDate(o, QStringLiteral("dueAt"), dueAt);
    o.insert(QStringLiteral("status"), status);
    return o;
}

MetrcQueueSnapshot MetrcQueueSnapshot::fromStored(const QJsonObject &o)
{
    MetrcQueueSnapshot s;
    s.items = rowsOf<QueueItemSnapshot>(o, QStringLiteral("items"));
    s.pendingCount = integer(o, QStringLiteral("pendingCount"));
    s.overdueCount = integer(o, QStringLiteral("overdueCount"));
    s.updatedAt = date(o, kUpdatedAt);
    return s;
}

QJsonObject MetrcQueueSnapshot::toStored() const
{
    return {{QStringLiteral("items"), storedRows(items)},
            {QStringLiteral("pendingCount"), pendingCount},
            {QStringLiteral("overdueCount"), overdueCount},
            {kUpdatedAt, seconds(updatedAt)}};
}

bool TagInventorySnapshot::hasPackageTags() const
{
    return packageAvailable.value_or(0) + packageAssigned.value_or(0) + packageDamaged.value_or(0) +
               packageMissing.value_or(0) >
           0;
}

TagInventorySnapshot TagInventorySnapshot::fromStored(const QJsonObject &o)
{
    TagInventorySnapshot s;
    s.available = integer(o, QStringLiteral("available"));
    s.assigned = integer(o, QStringLiteral("assigned"));
    s.damaged = integer(o, QStringLiteral("damaged"));
    s.missing = integer(o, QStringLiteral("missing"));
    s.lowStockThreshold = integer(o, QStringLiteral("lowStockThreshold"));
    s.updatedAt = date(o, kUpdatedAt);
    s.plantAvailable = optInteger(o, QStringLiteral("plantAvailable"));
    s.plantAssigned = optInteger(o, QStringLiteral("plantAssigned"));
    s.packageAvailable = optInteger(o, QStringLiteral("packageAvailable"));
    s.packageAssigned = optInteger(o, QStringLiteral("packageAssigned"));
    s.packageDamaged = optInteger(o, QStringLiteral("packageDamaged"));
    s.packageMissing = optInteger(o, QStringLiteral("packageMissing"));
    return s;
}

QJsonObject TagInventorySnapshot::toStored() const
{
    QJsonObject o{{QStringLiteral("available"), available},
                  {QStringLiteral("assigned"), assigned},
                  {QStringLiteral("damaged"), damaged},
                  {QStringLiteral("missing"), missing},
                  {QStringLiteral("lowStockThreshold"), lowStockThreshold},
                  {kUpdatedAt, seconds(updatedAt)}};
    insertOptional(o, QStringLiteral("plantAvailable"), plantAvailable);
    insertOptional(o, QStringLiteral("plantAssigned"), plantAssigned);
    insertOptional(o, QStringLiteral("packageAvailable"), packageAvailable);
    insertOptional(o, QStringLiteral("packageAssigned"), packageAssigned);
    insertOptional(o, QStringLiteral("packageDamaged"), packageDamaged);
    insertOptional(o, QStringLiteral("packageMissing"), packageMissing);
    return o;
}

HarvestSeasonSnapshot HarvestSeasonSnapshot::fromStored(const QJsonObject &o)
{
    HarvestSeasonSnapshot s;
    s.activeBatches = integer(o, QStringLiteral("activeBatches"));
    s.completedBatches = integer(o, QStringLiteral("completedBatches"));
    s.totalWetWeightLbs = real(o, QStringLiteral("totalWetWeightLbs"));
    s.lastHarvestAt = optDate(o, QStringLiteral("lastHarvestAt"));
    s.recentBatchWeightsLbs = reals(o, QStringLiteral("recentBatchWeightsLbs"));
    s.updatedAt = date(o, kUpdatedAt);
    return s;
}

QJsonObject HarvestSeasonSnapshot::toStored() const
{
    QJsonObject o{{QStringLiteral("activeBatches"), activeBatches},
                  {QStringLiteral("completedBatches"), completedBatches},
                  {QStringLiteral("totalWetWeightLbs"), totalWetWeightLbs}};
    insertOptionalDate(o, QStringLiteral("lastHarvestAt"), lastHarvestAt);
    o.insert(QStringLiteral("recentBatchWeightsLbs"), storedReals(recentBatchWeightsLbs));
    o.insert(kUpdatedAt, seconds(updatedAt));
    return o;
}

AuditEventSummary AuditEventSummary::fromStored(const QJsonObject &o)
{
    return {string(o, QStringLiteral("id")), string(o, QStringLiteral("actorName")),
            string(o, QStringLiteral("summary")), date(o, QStringLiteral("occurredAt"))};
}

QJsonObject AuditEventSummary::toStored() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("actorName"), actorName},
            {QStringLiteral("summary"), summary},
            {QStringLiteral("occurredAt"), seconds(occurredAt)}};
}

TeamActivitySnapshot TeamActivitySnapshot::fromStored(const QJsonObject &o)
{
    TeamActivitySnapshot s;
    s.recentEvents = rowsOf<AuditEventSummary>(o, QStringLiteral("recentEvents"));
    s.activeUsersToday = integer(o, QStringLiteral("activeUsersToday"));
    s.eventsToday = integer(o, QStringLiteral("eventsToday"));
    s.updatedAt = date(o, kUpdatedAt);
    return s;
}

QJsonObject TeamActivitySnapshot::toStored() const
{
    return {{QStringLiteral("recentEvents"), storedRows(recentEvents)},
            {QStringLiteral("activeUsersToday"), activeUsersToday},
            {QStringLiteral("eventsToday"), eventsToday},
            {kUpdatedAt, seconds(updatedAt)}};
}
