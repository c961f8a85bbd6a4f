#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One harvest, a row of `harvest_batches`.
struct HarvestBatch
{
    QString id;
    QString batch_name;
    QString status;
    QString premises_id;
    std::optional<QDateTime> initiated_at;
    std::optional<qint64> source_plant_count;
    std::optional<double> selected_wet_weight_g;
    std::optional<QString> harvest_location_id;

    static HarvestBatch fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};
