#include "DryingPlacementRow.h"

#include "backend/Decoding.h"

DryingPlacementRow DryingPlacementRow::fromJson(const QJsonObject &o)
{
    DryingPlacementRow r;
    r.placement_id = Decode::string(o, QStringLiteral("placement_id"));
    r.harvest_id = Decode::string(o, QStringLiteral("harvest_id"));
    r.location_id = Decode::string(o, QStringLiteral("location_id"));
    r.location_name = Decode::string(o, QStringLiteral("location_name"));
    r.batch_name = Decode::string(o, QStringLiteral("batch_name"));
    r.status = Decode::string(o, QStringLiteral("status"));
    r.plant_count = Decode::optInteger64(o, QStringLiteral("plant_count"));
    r.started_at = Decode::optDate(o, QStringLiteral("started_at"));
    r.rack_label = Decode::optString(o, QStringLiteral("rack_label"));
    r.wet_weight_g = Decode::optNumber(o, QStringLiteral("wet_weight_g"));
    r.wet_weight_is_estimate = Decode::optBoolean(o, QStringLiteral("wet_weight_is_estimate"));
    r.source_location_names = Decode::optStringArray(o, QStringLiteral("source_location_names"));
    return r;
}

QJsonObject DryingPlacementRow::toJson() const
{
    QJsonObject o;
    Encode::put(o, QStringLiteral("placement_id"), placement_id);
    Encode::put(o, QStringLiteral("harvest_id"), harvest_id);
    Encode::put(o, QStringLiteral("location_id"), location_id);
    Encode::put(o, QStringLiteral("location_name"), location_name);
    Encode::put(o, QStringLiteral("batch_name"), batch_name);
    Encode::put(o, QStringLiteral("status"), status);
    Encode::putOpt(o, QStringLiteral("plant_count"), plant_count);
    Encode::putOptDate(o, QStringLiteral("started_at"), started_at);
    Encode::putOpt(o, QStringLiteral("rack_label"), rack_label);
    Encode::putOpt(o, QStringLiteral("wet_weight_g"), wet_weight_g);
    Encode::putOpt(o, QStringLiteral("wet_weight_is_estimate"), wet_weight_is_estimate);
    Encode::putOptStrings(o, QStringLiteral("source_location_names"), source_location_names);
    return o;
}
