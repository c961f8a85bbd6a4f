#include "Premises.h"

#include "backend/Decoding.h"

#include <QStringList>

#include <initializer_list>

namespace {

// Nothing is trimmed: an entry of spaces is kept.
QString joinPresent(std::initializer_list<const std::optional<QString> *> parts)
{
    QStringList out;
    for (const auto *p : parts) {
        if (*p && !(*p)->isEmpty())
            out.append(**p);
    }
    return out.join(QStringLiteral(", "));
}

} // namespace

Premises Premises::fromJson(const QJsonObject &o)
{
    Premises p;
    p.id = Decode::string(o, QStringLiteral("id"));
    p.name = Decode::string(o, QStringLiteral("name"));
    p.city = Decode::optString(o, QStringLiteral("city"));
    p.state = Decode::optString(o, QStringLiteral("state"));
    p.jurisdiction = Decode::optString(o, QStringLiteral("jurisdiction"));
    p.address_line1 = Decode::optString(o, QStringLiteral("address_line1"));
    p.postal_code = Decode::optString(o, QStringLiteral("postal_code"));
    p.is_active = Decode::optBoolean(o, QStringLiteral("is_active"));
    return p;
}

QJsonObject Premises::toJson() const
{
    QJsonObject o;
    Encode::put(o, QStringLiteral("id"), id);
    Encode::put(o, QStringLiteral("name"), name);
    Encode::putOpt(o, QStringLiteral("city"), city);
    Encode::putOpt(o, QStringLiteral("state"), state);
    Encode::putOpt(o, QStringLiteral("jurisdiction"), jurisdiction);
    Encode::putOpt(o, QStringLiteral("address_line1"), address_line1);
    Encode::putOpt(o, QStringLiteral("postal_code"), postal_code);
    Encode::putOpt(o, QStringLiteral("is_active"), is_active);
    return o;
}

QString Premises::cityState() const
{
    return joinPresent({&city, &state});
}

QString Premises::fullAddress() const
{
    return joinPresent({&address_line1, &city, &state, &postal_code});
}
