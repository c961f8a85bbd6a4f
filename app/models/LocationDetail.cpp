#include "LocationDetail.h"

#include "backend/Decoding.h"

const QString LocationDetail::kColumns =
    QStringLiteral("id,name,premises_id,location_type,parent_id,purposes,capacity,flowering_capacity,square_footage,"
                   "tank_capacity_gallons,water_reporting_enabled,tag_pool_id");

LocationDetail LocationDetail::fromJson(const QJsonObject &o)
{
    LocationDetail l;
    l.id = Decode::string(o, QStringLiteral("id"));
    l.name = Decode::string(o, QStringLiteral("name"));
    l.premises_id = Decode::string(o, QStringLiteral("premises_id"));
    l.location_type = Decode::optString(o, QStringLiteral("location_type"));
    l.parent_id = Decode::optString(o, QStringLiteral("parent_id"));
    l.purposes = Decode::optStringArray(o, QStringLiteral("purposes"));
    l.capacity = Decode::optNumber(o, QStringLiteral("capacity"));
    l.flowering_capacity = Decode::optNumber(o, QStringLiteral("flowering_capacity"));
    l.square_footage = Decode::optNumber(o, QStringLiteral("square_footage"));
    l.tank_capacity_gallons = Decode::optNumber(o, QStringLiteral("tank_capacity_gallons"));
    l.water_reporting_enabled = Decode::optBoolean(o, QStringLiteral("water_reporting_enabled"));
    l.tag_pool_id = Decode::optString(o, QStringLiteral("tag_pool_id"));
    return l;
}

QJsonObject LocationDetail::toJson() const
{
    QJsonObject o;
    Encode::put(o, QStringLiteral("id"), id);
    Encode::put(o, QStringLiteral("name"), name);
    Encode::put(o, QStringLiteral("premises_id"), premises_id);
    Encode::putOpt(o, QStringLiteral("location_type"), location_type);
    Encode::putOpt(o, QStringLiteral("parent_id"), parent_id);
    Encode::putOptStrings(o, QStringLiteral("purposes"), purposes);
    Encode::putOpt(o, QStringLiteral("capacity"), capacity);
    Encode::putOpt(o, QStringLiteral("flowering_capacity"), flowering_capacity);
    Encode::putOpt(o, QStringLiteral("square_footage"), square_footage);
    Encode::putOpt(o, QStringLiteral("tank_capacity_gallons"), tank_capacity_gallons);
    Encode::putOpt(o, QStringLiteral("water_reporting_enabled"), water_reporting_enabled);
    Encode::putOpt(o, QStringLiteral("tag_pool_id"), tag_pool_id);
    return o;
}

Location LocationDetail::toLocation() const
{
    Location l;
    l.id = id;
    l.name = name;
    l.premises_id = premises_id;
    l.location_type = location_type;
    l.parent_id = parent_id;
    l.purposes = purposes;
    return l;
}
