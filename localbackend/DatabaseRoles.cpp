#include "Database.h"

#include "Values.h"

void Database::actAs(const QString &role, const QJsonObject &claims)
{
    exec(QStringLiteral("SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true)"),
         {role, Values::jsonText(claims)});
}

QJsonObject Database::userClaims(const QString &userId, const QString &email, const QString &sessionId)
{
    QJsonObject claims{{QStringLiteral("sub"), userId},
                       {QStringLiteral("role"), QStringLiteral("authenticated")},
                       {QStringLiteral("aud"), QStringLiteral("authenticated")}};
    if (!email.isEmpty())
        claims.insert(QStringLiteral("email"), email);
    if (!sessionId.isEmpty())
        claims.insert(QStringLiteral("session_id"), sessionId);
    return claims;
}
