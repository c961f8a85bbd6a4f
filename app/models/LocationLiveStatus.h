#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The live counts of one space, a row of the answer of `get_location_live_status`.
// Counts may arrive as JSON integers, numbers (cut to their whole part) or integer texts.
struct LocationLiveStatus
{
    QString location_id;
    QString location_name;
    qint64 plant_count = 0;
    qint64 drying_count = 0;
    qint64 open_queue_items = 0;
    std::optional<qint64> active_harvests;
    std::optional<QMap<QString, qint64>> lifecycle_stages; // null stages skipped
    std::optional<QStringList> cultivars;                  // null names dropped
    std::optional<qint64> flowering_capacity;
    std::optional<qint64> flowering_count;

    static LocationLiveStatus fromJson(const QJsonObject &o);
    bool operator==(const LocationLiveStatus &) const = default;
};
