#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// One harvest placed to dry in a space, a row of `get_drying_placements`.
struct DryingPlacementRow
{
    QString placement_id;
    QString harvest_id;
    QString location_id;
    QString location_name;
    QString batch_name;
    QString status;
    std::optional<qint64> plant_count;
    std::optional<QDateTime> started_at;
    std::optional<QString> rack_label;
    std::optional<double> wet_weight_g;
    std::optional<bool> wet_weight_is_estimate;
    std::optional<QStringList> source_location_names;

    static DryingPlacementRow fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
    bool operator==(const DryingPlacementRow &) const = default;
};
