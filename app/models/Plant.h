#pragma once

#include <QDate>
#include <QJsonObject>
#include <QString>

#include <optional>

// One plant, a row of `plants`, with its lot embedded as `lot:plant_lots(official_uid)`.
struct Plant
{
    struct LotRef
    {
        std::optional<QString> official_uid;

        static LotRef fromJson(const QJsonObject &o);
        QJsonObject toJson() const;
        bool operator==(const LotRef &) const = default;
    };

    QString id;
    std::optional<QString> official_uid;
    QString lifecycle_stage;
    QString premises_id;
    std::optional<QString> location_id;
    std::optional<QDate> planting_date;
    std::optional<QDate> flowering_date;
    std::optional<LotRef> lot;

    static Plant fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
    bool operator==(const Plant &) const = default;
};

size_t qHash(const Plant::LotRef &lot, size_t seed = 0);
size_t qHash(const Plant &plant, size_t seed = 0);
