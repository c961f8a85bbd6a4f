#include "Cultivar.h"

#include "backend/Decoding.h"

Cultivar Cultivar::fromJson(const QJsonObject &o)
{
    Cultivar c;
    c.id = Decode::string(o, QStringLiteral("id"));
    c.name = Decode::string(o, QStringLiteral("name"));
    c.category = Decode::optString(o, QStringLiteral("category"));
    c.is_active = Decode::optBoolean(o, QStringLiteral("is_active"));
    c.premises_id = Decode::optString(o, QStringLiteral("premises_id"));
    return c;
}

QJsonObject Cultivar::toJson() const
{
    QJsonObject o;
    Encode::put(o, QStringLiteral("id"), id);
    Encode::put(o, QStringLiteral("name"), name);
    Encode::putOpt(o, QStringLiteral("category"), category);
    Encode::putOpt(o, QStringLiteral("is_active"), is_active);
    Encode::putOpt(o, QStringLiteral("premises_id"), premises_id);
    return o;
}
