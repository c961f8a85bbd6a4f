#include "Plant.h"

#include "RecordHash.h"
#include "backend/Decoding.h"

Plant::LotRef Plant::LotRef::fromJson(const QJsonObject &o)
{
    return LotRef{Decode::optString(o, QStringLiteral("official_uid"))};
}

QJsonObject Plant::LotRef::toJson() const
{
    QJsonObject o;
    Encode::putOpt(o, QStringLiteral("official_uid"), official_uid);
    return o;
}

Plant Plant::fromJson(const QJsonObject &o)
{
    Plant p;
    p.id = Decode::string(o, QStringLiteral("id"));
    p.official_uid = Decode::optString(o, QStringLiteral("official_uid"));
    p.lifecycle_stage = Decode::string(o, QStringLiteral("lifecycle_stage"));
    p.premises_id = Decode::string(o, QStringLiteral("premises_id"));
    p.location_id = Decode::optString(o, QStringLiteral("location_id"));
    p.planting_date = Decode::optCalendarDate(o, QStringLiteral("planting_date"));
    p.flowering_date = Decode::optCalendarDate(o, QStringLiteral("flowering_date"));
    p.lot = Decode::optNested<LotRef>(o, QStringLiteral("lot"));
    return p;
}

QJsonObject Plant::toJson() const
{
    QJsonObject o;
    Encode::put(o, QStringLiteral("id"), id);
    Encode::putOpt(o, QStringLiteral("official_uid"), official_uid);
    Encode::put(o, QStringLiteral("lifecycle_stage"), lifecycle_stage);
    Encode::put(o, QStringLiteral("premises_id"), premises_id);
    Encode::putOpt(o, QStringLiteral("location_id"), location_id);
    Encode::putOptCalendarDate(o, QStringLiteral("planting_date"), planting_date);
    Encode::putOptCalendarDate(o, QStringLiteral("flowering_date"), flowering_date);
    if (lot)
        o.insert(QStringLiteral("lot"), lot->toJson());
    return o;
}

size_t qHash(const Plant::LotRef &lot, size_t seed)
{
    return RecordHash(seed).add(lot.official_uid).value();
}

size_t qHash(const Plant &p, size_t seed)
{
    return RecordHash(seed)
        .add(p.id)
        .add(p.official_uid)
        .add(p.lifecycle_stage)
        .add(p.premises_id)
        .add(p.location_id)
        .add(p.planting_date)
        .add(p.flowering_date)
        .add(p.lot)
        .value();
}
