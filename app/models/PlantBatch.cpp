#include "PlantBatch.h"

#include "RecordHash.h"
#include "backend/Decoding.h"

PlantBatch PlantBatch::fromJson(const QJsonObject &o)
{
    PlantBatch b;
    b.group_id = Decode::string(o, QStringLiteral("group_id"));
    b.batch_id = Decode::optString(o, QStringLiteral("batch_id"));
    b.premises_id = Decode::string(o, QStringLiteral("premises_id"));
    b.location_id = Decode::optString(o, QStringLiteral("location_id"));
    b.cultivar_id = Decode::optString(o, QStringLiteral("cultivar_id"));
    b.lifecycle_stage = Decode::string(o, QStringLiteral("lifecycle_stage"));
    b.planting_date = Decode::optCalendarDate(o, QStringLiteral("planting_date"));
    b.plant_count = Decode::integer64(o, QStringLiteral("plant_count"));
    b.untagged_count = Decode::integer64(o, QStringLiteral("untagged_count"));
    b.first_tag = Decode::optString(o, QStringLiteral("first_tag"));
    b.last_tag = Decode::optString(o, QStringLiteral("last_tag"));
    b.created_at = Decode::optDate(o, QStringLiteral("created_at"));
    return b;
}

QJsonObject PlantBatch::toJson() const
{
    QJsonObject o;
    Encode::put(o, QStringLiteral("group_id"), group_id);
    Encode::putOpt(o, QStringLiteral("batch_id"), batch_id);
    Encode::put(o, QStringLiteral("premises_id"), premises_id);
    Encode::putOpt(o, QStringLiteral("location_id"), location_id);
    Encode::putOpt(o, QStringLiteral("cultivar_id"), cultivar_id);
    Encode::put(o, QStringLiteral("lifecycle_stage"), lifecycle_stage);
    Encode::putOptCalendarDate(o, QStringLiteral("planting_date"), planting_date);
    Encode::put(o, QStringLiteral("plant_count"), plant_count);
    Encode::put(o, QStringLiteral("untagged_count"), untagged_count);
    Encode::putOpt(o, QStringLiteral("first_tag"), first_tag);
    Encode::putOpt(o, QStringLiteral("last_tag"), last_tag);
    Encode::putOptDate(o, QStringLiteral("created_at"), created_at);
    return o;
}

QString PlantBatch::id() const
{
    return group_id + u'|' + lifecycle_stage + u'|' + location_id.value_or(QString());
}

std::optional<QString> PlantBatch::tagLabel() const
{
    if (!first_tag)
        return std::nullopt;
    if (last_tag && *last_tag != *first_tag)
        return *first_tag + QStringLiteral(" \u2013 ") + *last_tag;
    return *first_tag;
}

size_t qHash(const PlantBatch &b, size_t seed)
{
    return RecordHash(seed)
        .add(b.group_id)
        .add(b.batch_id)
        .add(b.premises_id)
        .add(b.location_id)
        .add(b.cultivar_id)
        .add(b.lifecycle_stage)
        .add(b.planting_date)
        .add(b.plant_count)
        .add(b.untagged_count)
        .add(b.first_tag)
        .add(b.last_tag)
        .add(b.created_at)
        .value();
}
