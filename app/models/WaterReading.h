#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One tank level reading, a row of `water_level_readings`. `recorded_at` stays
// the backend's text; it is read only where it is shown.
struct WaterReading
{
    QString id;
    std::optional<double> gallons;
    std::optional<double> fill_percent;
    std::optional<QString> notes;
    QString recorded_at;

    static WaterReading fromJson(const QJsonObject &o);
    bool operator==(const WaterReading &) const = default;
};
