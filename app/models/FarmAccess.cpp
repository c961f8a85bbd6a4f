#include "FarmAccess.h"

#include "backend/Decoding.h"

FarmAccessRole FarmAccessRole::fromJson(const QJsonObject &o)
{
    return FarmAccessRole{Decode::string(o, QStringLiteral("membership_role_id")),
                          Decode::string(o, QStringLiteral("role_id")), Decode::string(o, QStringLiteral("role_name")),
                          Decode::string(o, QStringLiteral("access")), Decode::string(o, QStringLiteral("scope_type"))};
}

FarmAccessMember FarmAccessMember::fromJson(const QJsonObject &o)
{
    FarmAccessMember m;
    m.membership_id = Decode::string(o, QStringLiteral("membership_id"));
    m.user_id = Decode::optString(o, QStringLiteral("user_id"));
    m.display_name = Decode::optString(o, QStringLiteral("display_name"));
    m.email = Decode::optString(o, QStringLiteral("email"));
    m.has_all_farms = Decode::boolean(o, QStringLiteral("has_all_farms"));
    const QJsonArray roles = Decode::array(o, QStringLiteral("roles"));
    try {
        m.roles = Decode::rows<FarmAccessRole>(roles);
    } catch (const DecodingError &e) {
        throw e.prefixed(QStringLiteral("roles"));
    }
    return m;
}
