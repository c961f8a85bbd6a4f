#include "Access.h"

#include "ApiError.h"

namespace Access {

namespace {

bool intersects(const QStringList &keys, const QSet<QString> &held)
{
    for (const QString &k : keys)
        if (held.contains(k))
            return true;
    return false;
}

} // namespace

bool Grants::canSeeFarm(const QString &orgId, const QString &premisesId) const
{
    const auto it = organizations.constFind(orgId);
    if (it == organizations.constEnd())
        return false;
    return it->organizationWide || it->farmPermissions.contains(premisesId);
}

bool Grants::allows(const QString &orgId, const QString &premisesId, const QStringList &keys) const
{
    const auto it = organizations.constFind(orgId);
    if (it == organizations.constEnd())
        return false;
    if (it->organizationWide && (keys.isEmpty() || intersects(keys, it->permissions)))
        return true;
    if (premisesId.isEmpty()) {
        // Rows of no particular farm: any grant of the key in the organization will do.
        for (const auto &farm : it->farmPermissions)
            if (keys.isEmpty() || intersects(keys, farm))
                return true;
        return false;
    }
    const auto farm = it->farmPermissions.constFind(premisesId);
    if (farm == it->farmPermissions.constEnd())
        return false;
    return keys.isEmpty() || intersects(keys, *farm) || intersects(keys, it->permissions);
}

QSet<QString> Grants::permissions(const QString &orgId) const
{
    const auto it = organizations.constFind(orgId);
    if (it == organizations.constEnd())
        return {};
    QSet<QString> out = it->permissions;
    for (const auto &farm : it->farmPermissions)
        out.unite(farm);
    return out;
}

Grants grantsOf(const Database &db, const QString &userId)
{
    Grants grants;
    grants.userId = userId;
    const auto rows = db.queryRaw(
        QStringLiteral("SELECT m.organization_id, mr.id, mr.resource_scope_id, p.key "
                       "FROM organization_memberships m "
                       "LEFT JOIN membership_roles mr ON mr.membership_id = m.id "
                       "AND mr.role_id IN (SELECT r.id FROM roles r WHERE r.organization_id = m.organization_id) "
                       "LEFT JOIN role_permissions rp ON rp.role_id = mr.role_id "
                       "LEFT JOIN permissions p ON p.id = rp.permission_id "
                       "WHERE m.user_id = ? AND m.status = 'active'"),
        {userId});
    QSet<QString> withRoles;
    for (const auto &row : rows) {
        const QString org = row.at(0).toString();
        OrganizationGrant &grant = grants.organizations[org];
        if (row.at(1).isNull())
            continue;
        withRoles.insert(org);
        const QString key = row.at(3).toString();
        if (row.at(2).isNull()) {
            grant.organizationWide = true;
            if (!key.isEmpty())
                grant.permissions.insert(key);
        } else {
            QSet<QString> &farm = grant.farmPermissions[row.at(2).toString()];
            if (!key.isEmpty())
                farm.insert(key);
        }
    }
    // A member without any role is not limited to farms (and holds no keys).
    for (auto it = grants.organizations.begin(); it != grants.organizations.end(); ++it)
        if (!withRoles.contains(it.key()))
            it->organizationWide = true;
    return grants;
}

QStringList organizationsOf(const Database &db, const QString &userId)
{
    QStringList out;
    for (const auto &row : db.queryRaw(QStringLiteral("SELECT organization_id FROM organization_memberships "
                                                      "WHERE user_id = ? AND status = 'active' ORDER BY created_at"),
                                       {userId}))
        out.append(row.at(0).toString());
    return out;
}

QSet<QString> permissions(const Database &db, const QString &userId, const QString &orgId)
{
    return grantsOf(db, userId).permissions(orgId);
}

bool canSeeFarm(const Database &db, const QString &userId, const QString &orgId, const QString &premisesId)
{
    return grantsOf(db, userId).canSeeFarm(orgId, premisesId);
}

void requireMember(const Database &db, const Caller &caller, const QString &orgId)
{
    if (!organizationsOf(db, caller.userId).contains(orgId))
        throw ApiError::forbidden();
}

void requirePermission(const Database &db, const Caller &caller, const QString &orgId, const QString &key)
{
    if (!permissions(db, caller.userId, orgId).contains(key))
        throw ApiError::forbidden();
}

void requireFarm(const Database &db, const Caller &caller, const QString &orgId, const QString &premisesId)
{
    if (!canSeeFarm(db, caller.userId, orgId, premisesId))
        throw ApiError::forbidden();
}

QString organizationOfFarm(const Database &db, const QString &premisesId)
{
    const QJsonValue org = db.scalar(QStringLiteral("SELECT organization_id FROM premises WHERE id = ?"), {premisesId});
    if (!org.isString())
        throw ApiError::raise(QStringLiteral("That farm could not be found."));
    return org.toString();
}

} // namespace Access
