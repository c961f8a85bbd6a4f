#pragma once

#include "backend/SupabaseClient.h"
#include "models/HarvestBatch.h"
#include "models/Location.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The rows of one harvest's screen. Required keys that are missing or null fail
// the whole read; optional ones read as absent.
namespace HarvestRecords {

using Query = SupabaseClient::Query;

struct Batch
{
    QString id;
    QString batch_name;
    QString status;
    QString premises_id;
    std::optional<QString> harvest_location_id;
    std::optional<QDateTime> initiated_at;
    std::optional<qint64> source_plant_count;
    std::optional<double> waste_weight_g;
    std::optional<double> dry_weight_g; // set when the harvest is finished
    std::optional<double> selected_wet_weight_g;
    std::optional<QString> selected_measurement_id;
    std::optional<QString> notes;
    static Batch fromJson(const QJsonObject &o);
};

struct Measurement
{
    QString id;
    QString kind;
    bool is_estimate = false;
    std::optional<double> total_weight_g;
    std::optional<qint64> sampled_plant_count;
    std::optional<QString> scale_used;
    std::optional<QDateTime> measured_at;
    std::optional<QString> notes;
    static Measurement fromJson(const QJsonObject &o);
};

struct DryingRow
{
    QString id;
    std::optional<QString> location_id;
    std::optional<QDateTime> started_at;
    std::optional<double> humidity_pct;
    std::optional<double> temperature_f;
    QString status;
    static DryingRow fromJson(const QJsonObject &o);
};

struct HarvestBox
{
    QString id;
    qint64 box_number = 0;
    QString metrc_tag;
    std::optional<QDateTime> packed_at;
    std::optional<QString> notes;
    std::optional<double> weight_g;
    static HarvestBox fromJson(const QJsonObject &o);
};

// Tables the harvest screens read.
inline const QString kHarvests = QStringLiteral("harvest_batches");
inline const QString kPremises = QStringLiteral("premises");
inline const QString kLocations = QStringLiteral("locations");
inline const QString kPlacements = QStringLiteral("drying_placements");

struct NameRow
{
    QString name;
    static NameRow fromJson(const QJsonObject &o);
};

// A placement as the harvest list reads it, with its space and harvest embedded.
struct DryingPlacementRow
{
    struct LocRef
    {
        QString id;
        QString name;
        QString premises_id;
        static LocRef fromJson(const QJsonObject &o);
    };
    struct HarvestRef
    {
        QString id;
        QString batch_name;
        std::optional<qint64> source_plant_count;
        static HarvestRef fromJson(const QJsonObject &o);
    };
    QString id;
    std::optional<qint64> plant_count;
    QString location_id;
    std::optional<LocRef> location;
    std::optional<HarvestRef> harvest;
    static DryingPlacementRow fromJson(const QJsonObject &o);
};

// One space of the "Drying now" section.
struct DryingRoomSummary
{
    struct Entry
    {
        QString id;
        QString name;
        qint64 plants = 0;
        bool operator==(const Entry &) const = default;
    };
    QString id;
    QString name;
    QString farmName;
    qint64 plantCount = 0;
    qint64 batchCount = 0;
    QList<Entry> batches;
};
// Placements grouped by space, busiest first, equal counts by name (code-point order).
QList<DryingRoomSummary> dryingSummaries(const QList<DryingPlacementRow> &rows,
                                         const QHash<QString, QString> &farmNames);

struct ThumbnailRow
{
    QString entity_id;
    QString storage_path;
    static ThumbnailRow fromJson(const QJsonObject &o);
};

// --- Harvest statuses ----------------------------------------------------------------------
// The status of a harvest being cut and weighed, before it dries.
inline const QString kActiveStatus = QStringLiteral("active");
// What an active harvest is on every screen (the dashboard's tile, the harvest
// list's "Active" segment), in the summary procedure, a space's live status and
// the harvest widget: one neither finished nor cancelled, drying and packed ones
// included. kActiveFilter is the same as a table filter.
bool isActive(const QString &status);
inline const QString kActiveFilter = QStringLiteral("not.in.(finished,cancelled)");
// What the dashboard counts as needing a wet weight: a harvest still being cut and
// weighed (status "active") without a wet weight selected for Metrc. The harvest
// list's switch and its "weight needed" take every harvest without one.
bool needsWetWeight(const QString &status, bool hasSelectedWeight);
// Closed to recording work: finished, cancelled and packaged.
bool isClosed(const QString &status);
// Finishing is offered for a harvest neither finished nor cancelled that is packaged
// or has a wet weight selected for Metrc.
bool canFinish(const QString &status, bool hasSelectedWeight);
// The list's status segments: "active", "drying", "post"; anything else keeps every row.
bool matchesStatusFilter(const QString &status, const QString &filter);
// The chip tone of a status: "amber", "neutral", "red" or "mora".
QString chipTone(const QString &status);

// A space offered for drying: its purposes hold "drying" or "processing", or it
// has no purposes and its type is a drying, processing or packaging type.
bool servesDrying(const Location &space);
Query dryingRoomsQuery(const QString &orgId, const QString &premisesId);

// --- Queries -----------------------------------------------------------------------------
// The harvest list's read: newest 100 of the organization (and farm); with a search
// text also the batch names that contain it, so a harvest beyond the newest 100 is found.
Query listQuery(const QString &orgId, const std::optional<QPair<QString, QString>> &farm, const QString &search = {});
// Harvests ready to finish: the readiness test runs in the query, before the limit.
Query readyToFinishQuery(const QString &orgId, const std::optional<QPair<QString, QString>> &farm);
Query dryingPlacementsQuery(const QString &orgId, const std::optional<QPair<QString, QString>> &farm);
Query farmsQuery(const QString &orgId);
Query thumbnailsQuery(const QString &orgId);

} // namespace HarvestRecords
