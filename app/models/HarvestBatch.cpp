#include "HarvestBatch.h"

#include "backend/Decoding.h"

HarvestBatch HarvestBatch::fromJson(const QJsonObject &o)
{
    HarvestBatch h;
    h.id = Decode::string(o, QStringLiteral("id"));
    h.batch_name = Decode::string(o, QStringLiteral("batch_name"));
    h.status = Decode::string(o, QStringLiteral("status"));
    h.premises_id = Decode::string(o, QStringLiteral("premises_id"));
    h.initiated_at = Decode::optDate(o, QStringLiteral("initiated_at"));
    h.source_plant_count = Decode::optInteger64(o, QStringLiteral("source_plant_count"));
    h.selected_wet_weight_g = Decode::optNumber(o, QStringLiteral("selected_wet_weight_g"));
    h.harvest_location_id = Decode::optString(o, QStringLiteral("harvest_location_id"));
    return h;
}

QJsonObject HarvestBatch::toJson() const
{
    QJsonObject o;
    Encode::put(o, QStringLiteral("id"), id);
    Encode::put(o, QStringLiteral("batch_name"), batch_name);
    Encode::put(o, QStringLiteral("status"), status);
    Encode::put(o, QStringLiteral("premises_id"), premises_id);
    Encode::putOptDate(o, QStringLiteral("initiated_at"), initiated_at);
    Encode::putOpt(o, QStringLiteral("source_plant_count"), source_plant_count);
    Encode::putOpt(o, QStringLiteral("selected_wet_weight_g"), selected_wet_weight_g);
    Encode::putOpt(o, QStringLiteral("harvest_location_id"), harvest_location_id);
    return o;
}
