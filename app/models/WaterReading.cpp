#include "WaterReading.h"

#include "backend/Decoding.h"

WaterReading WaterReading::fromJson(const QJsonObject &o)
{
    WaterReading r;
    r.id = Decode::string(o, QStringLiteral("id"));
    r.gallons = Decode::optNumber(o, QStringLiteral("gallons"));
    r.fill_percent = Decode::optNumber(o, QStringLiteral("fill_percent"));
    r.notes = Decode::optString(o, QStringLiteral("notes"));
    r.recorded_at = Decode::string(o, QStringLiteral("recorded_at"));
    return r;
}
