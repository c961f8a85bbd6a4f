#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

// The snapshots the app stores for the widget board, in their stored form:
// member names exactly as the fields are named, absent optionals left out, and
// dates as seconds since 2001-01-01 00:00:00 UTC. Decoding is all or nothing: a
// required member that is missing, null or of the wrong type throws
// SnapshotFormatError, so a half-written or foreign value never shows in part.

class SnapshotFormatError : public std::runtime_error
{
public:
    explicit SnapshotFormatError(const QString &what) : std::runtime_error(what.toStdString()) {}
};

namespace StoredJson {
// The reference moment of stored dates.
QDateTime epoch();
double seconds(const QDateTime &at);
QDateTime date(double seconds);

qint64 integer(const QJsonObject &o, const QString &key);
std::optional<qint64> optInteger(const QJsonObject &o, const QString &key);
double real(const QJsonObject &o, const QString &key);
std::optional<double> optReal(const QJsonObject &o, const QString &key);
QString string(const QJsonObject &o, const QString &key);
std::optional<QString> optString(const QJsonObject &o, const QString &key);
QDateTime date(const QJsonObject &o, const QString &key);
std::optional<QDateTime> optDate(const QJsonObject &o, const QString &key);
QJsonArray array(const QJsonObject &o, const QString &key);
QList<double> reals(const QJsonObject &o, const QString &key);
} // namespace StoredJson

struct PlantStageCount
{
    QString stage;
    qint64 count = 0;

    static PlantStageCount fromStored(const QJsonObject &o);
    QJsonObject toStored() const;
    bool operator==(const PlantStageCount &) const = default;
};

struct PlantCensusSnapshot
{
    static constexpr const char *kKey = "plant_census_snapshot";
    QList<PlantStageCount> stages;
    qint64 totalPlants = 0;
    qint64 lotCount = 0;
    qint64 attentionCount = 0;
    QDateTime updatedAt;

    static PlantCensusSnapshot fromStored(const QJsonObject &o);
    QJsonObject toStored() const;
    bool operator==(const PlantCensusSnapshot &) const = default;
};

struct WaterTankSnapshot
{
    QString id;
    QString name;
    std::optional<QString> premisesName;
    double capacityGallons = 0;
    double currentGallons = 0;
    QDateTime updatedAt;

    // current over capacity, clamped to 0..1; 0 without a positive capacity.
    double fillFraction() const;

    static WaterTankSnapshot fromStored(const QJsonObject &o);
    QJsonObject toStored() const;
    bool operator==(const WaterTankSnapshot &) const = default;
};

struct WaterSnapshot
{
    static constexpr const char *kKey = "water_snapshot";
    QList<WaterTankSnapshot> tanks;
    QList<double> dailyUsageGallons; // oldest first, the last is today
    QDateTime updatedAt;

    // All the water over all the capacity (not the mean of the tanks), clamped to 0..1.
    double totalFillFraction() const;
    double capacityTotal() const;
    double currentTotal() const;

    static WaterSnapshot fromStored(const QJsonObject &o);
    QJsonObject toStored() const;
    bool operator==(const WaterSnapshot &) const = default;
};

struct DryingPlacementSnapshot
{
    QString id;
    QString batchName;
    QString locationName;
    QDateTime startedAt;
    std::optional<qint64> targetDays;
    std::optional<double> wetWeightLbs;
    QString status;

    // Calendar days (local time) from the day drying started to the day of `now`;
    // negative for a start on a later day.
    qint64 daysElapsed(const QDateTime &now = QDateTime::currentDateTime()) const;

    static DryingPlacementSnapshot fromStored(const QJsonObject &o);
    QJsonObject toStored() const;
    bool operator==(const DryingPlacementSnapshot &) const = default;
};

struct DryingSnapshot
{
    static constexpr const char *kKey = "drying_snapshot";
    QList<DryingPlacementSnapshot> placements;
    QDateTime updatedAt;

    // The placements still hanging: every status but "removed" and "packaged", in any case.
    QList<DryingPlacementSnapshot> activePlacements() const;

    static DryingSnapshot fromStored(const QJsonObject &o);
    QJsonObject toStored() const;
    bool operator==(const DryingSnapshot &) const = default;
};

struct QueueItemSnapshot
{
    QString id;
    QString title;
    QString eventType;
    std::optional<QDateTime> dueAt;
    QString status;

    static QueueItemSnapshot fromStored(const QJsonObject &o);
    QJsonObject toStored() const;
    bool operator==(const QueueItemSnapshot &) const = default;
};

struct MetrcQueueSnapshot
{
    static constexpr const char *kKey = "metrc_queue_snapshot";
    QList<QueueItemSnapshot> items;
    qint64 pendingCount = 0;
    qint64 overdueCount = 0;
    QDateTime updatedAt;

    static MetrcQueueSnapshot fromStored(const QJsonObject &o);
    QJsonObject toStored() const;
    bool operator==(const MetrcQueueSnapshot &) const = default;
};

// A farm's tag stock. The unsplit counts are the plant tags'.
struct TagInventorySnapshot
{
    static constexpr const char *kKey = "tag_inventory_snapshot";
    qint64 available = 0;
    qint64 assigned = 0;
    qint64 damaged = 0;
    qint64 missing = 0;
    qint64 lowStockThreshold = 0;
    QDateTime updatedAt;
    std::optional<qint64> plantAvailable;
    std::optional<qint64> plantAssigned;
    std::optional<qint64> packageAvailable;
    std::optional<qint64> packageAssigned;
    std::optional<qint64> packageDamaged;
    std::optional<qint64> packageMissing;

    // Any package tag in any state.
    bool hasPackageTags() const;
    // At or below the reorder level.
    bool isLow() const { return available <= lowStockThreshold; }

    static TagInventorySnapshot fromStored(const QJsonObject &o);
    QJsonObject toStored() const;
    bool operator==(const TagInventorySnapshot &) const = default;
};

struct HarvestSeasonSnapshot
{
    static constexpr const char *kKey = "harvest_season_snapshot";
    qint64 activeBatches = 0;
    qint64 completedBatches = 0;
    double totalWetWeightLbs = 0;
    std::optional<QDateTime> lastHarvestAt;
    QList<double> recentBatchWeightsLbs;
    QDateTime updatedAt;

    static HarvestSeasonSnapshot fromStored(const QJsonObject &o);
    QJsonObject toStored() const;
    bool operator==(const HarvestSeasonSnapshot &) const = default;
};

struct AuditEventSummary
{
    QString id;
    QString actorName;
    QString summary;
    QDateTime occurredAt;

    static AuditEventSummary fromStored(const QJsonObject &o);
    QJsonObject toStored() const;
    bool operator==(const AuditEventSummary &) const = default;
};

struct TeamActivitySnapshot
{
    static constexpr const char *kKey = "team_activity_snapshot";
    QList<AuditEventSummary> recentEvents;
    qint64 activeUsersToday = 0;
    qint64 eventsToday = 0;
    QDateTime updatedAt;

    static TeamActivitySnapshot fromStored(const QJsonObject &o);
    QJsonObject toStored() const;
    bool operator==(const TeamActivitySnapshot &) const = default;
};
