#include "Location.h"

#include "backend/Decoding.h"

Location Location::fromJson(const QJsonObject &o)
{
    Location l;
    l.id = Decode::string(o, QStringLiteral("id"));
    l.name = Decode::string(o, QStringLiteral("name"));
    l.premises_id = Decode::string(o, QStringLiteral("premises_id"));
    l.location_type = Decode::optString(o, QStringLiteral("location_type"));
    l.parent_id = Decode::optString(o, QStringLiteral("parent_id"));
    l.purposes = Decode::optStringArray(o, QStringLiteral("purposes"));
    l.tag_pool_id = Decode::optString(o, QStringLiteral("tag_pool_id"));
    return l;
}

QJsonObject Location::toJson() const
{
    QJsonObject o;
    Encode::put(o, QStringLiteral("id"), id);
    Encode::put(o, QStringLiteral("name"), name);
    Encode::put(o, QStringLiteral("premises_id"), premises_id);
    Encode::putOpt(o, QStringLiteral("location_type"), location_type);
    Encode::putOpt(o, QStringLiteral("parent_id"), parent_id);
    Encode::putOptStrings(o, QStringLiteral("purposes"), purposes);
    Encode::putOpt(o, QStringLiteral("tag_pool_id"), tag_pool_id);
    return o;
}
