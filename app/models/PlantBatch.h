#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// A plant lot as the `plant_batches` view groups plants: one group in one stage and one space.
struct PlantBatch
{
    QString group_id;
    std::optional<QString> batch_id;
    QString premises_id;
    std::optional<QString> location_id;
    std::optional<QString> cultivar_id;
    QString lifecycle_stage;
    std::optional<QDate> planting_date;
    qint64 plant_count = 0;
    qint64 untagged_count = 0;
    std::optional<QString> first_tag;
    std::optional<QString> last_tag;
    std::optional<QDateTime> created_at;

    static PlantBatch fromJson(const QJsonObject &o);
    QJsonObject toJson() const;

    // "group|stage|location", the location left empty when absent: rows of one
    // group that differ in stage or space stay apart in lists.
    QString id() const;
    // The first tag, "first – last" when the last differs, absent without a first tag.
    std::optional<QString> tagLabel() const;

    bool operator==(const PlantBatch &) const = default;
};

size_t qHash(const PlantBatch &batch, size_t seed = 0);
