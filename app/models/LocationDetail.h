#pragma once

#include "Location.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// A space as the space page reads it: the shared columns of `locations` plus
// its capacities and tank settings. Decoded strictly: a wrong JSON type fails.
struct LocationDetail
{
    QString id;
    QString name;
    QString premises_id;
    std::optional<QString> location_type;
    std::optional<QString> parent_id;
    std::optional<QStringList> purposes;
    std::optional<double> capacity;
    std::optional<double> flowering_capacity;
    std::optional<double> square_footage;
    std::optional<double> tank_capacity_gallons;
    std::optional<bool> water_reporting_enabled;
    std::optional<QString> tag_pool_id;

    // The select list of every read of this record.
    static const QString kColumns;

    static LocationDetail fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
    // The shared row type, without the tag set (as the harvest sheet takes it).
    Location toLocation() const;

    bool operator==(const LocationDetail &) const = default;
};
