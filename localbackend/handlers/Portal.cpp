#include "Access.h"
#include "Database.h"
#include "Registry.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

// What the app shell asks at start: who the caller is in which organization
// (context load, permission refresh), and which version of the app is current
// (the update check's lookup).

namespace {

QJsonValue portalContext(RpcCall &call)
{
    const QString userId = call.caller.userId;

    // The caller's active memberships, by organization name.
    const QJsonArray organizations =
        call.db.query(QStringLiteral("SELECT o.id, o.name FROM organizations o "
                                     "JOIN organization_memberships m ON m.organization_id = o.id "
                                     "WHERE m.user_id = ? AND m.status = 'active' ORDER BY o.name, o.id"),
                      {userId});

    // The preferred organization when the caller is an active member of it,
    // otherwise the first by name; none without memberships.
    const QString preferred = call.params.value(QStringLiteral("p_preferred_org")).toString();
    QJsonValue active = QJsonValue::Null;
    for (const QJsonValue &org : organizations) {
        if (org.toObject().value(QStringLiteral("id")).toString() == preferred) {
            active = org;
            break;
        }
    }
    if (active.isNull() && !organizations.isEmpty())
        active = organizations.first();

    QJsonArray permissions;
    if (active.isObject()) {
        const QString orgId = active.toObject().value(QStringLiteral("id")).toString();
        QStringList keys = Access::permissions(call.db, userId, orgId).values();
        std::sort(keys.begin(), keys.end());
        for (const QString &key : keys)
            permissions.append(key);
    }

    QJsonObject answer{{QStringLiteral("organizations"), organizations},
                       {QStringLiteral("active_org"), active},
                       {QStringLiteral("permissions"), permissions}};
    const auto profile = call.db.queryOne(
        QStringLiteral("SELECT display_name, preferred_locale FROM user_profiles WHERE id = ?"), {userId});
    if (profile) {
        const QString name = profile->value(QStringLiteral("display_name")).toString();
        if (!name.isEmpty())
            answer.insert(QStringLiteral("display_name"), name);
        const QString locale = profile->value(QStringLiteral("preferred_locale")).toString();
        if (!locale.isEmpty())
            answer.insert(QStringLiteral("preferred_locale"), locale);
    }
    return answer;
}

// The update check reads a store-style lookup answer. The running version is
// the current one, so a local run always reports "up to date".
FunctionReply appVersion(FunctionCall &)
{
    const QJsonObject release{{QStringLiteral("version"), QStringLiteral(TL_APP_VERSION)},
                              {QStringLiteral("trackViewUrl"), QStringLiteral("https://tilmora.example/download")}};
    return {200, QJsonObject{{QStringLiteral("resultCount"), 1}, {QStringLiteral("results"), QJsonArray{release}}}};
}

} // namespace

void registerPortal(Registry &registry)
{
    registry.addRpc(QStringLiteral("get_portal_context"), portalContext);
    registry.addPublicFunction(QStringLiteral("app-version"), appVersion);
}
