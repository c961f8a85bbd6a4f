#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// A space of a farm (building, room, area, bed, rack or tank), a row of `locations`.
struct Location
{
    QString id;
    QString name;
    QString premises_id;
    std::optional<QString> location_type;
    std::optional<QString> parent_id;
    std::optional<QStringList> purposes;
    std::optional<QString> tag_pool_id;

    static Location fromJson(const QJsonObject &o);
    QJsonObject toJson() const;
};
