#pragma once

#include "Database.h"
#include "Registry.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// Row-level access as the hosted backend's policies would apply it: what a user
// may see and do, from memberships, roles and role permissions.
namespace Access {

// A user's standing in one organization: roles granted organization-wide, and
// roles granted for single farms (a member with only farm grants sees only those
// farms).
struct OrganizationGrant
{
    bool organizationWide = false;
    QSet<QString> permissions;                     // from organization-wide roles
    QHash<QString, QSet<QString>> farmPermissions; // farm id -> keys of roles granted for that farm
};
struct Grants
{
    QString userId;
    QHash<QString, OrganizationGrant> organizations; // active memberships only

    bool isMember(const QString &orgId) const { return organizations.contains(orgId); }
    bool canSeeFarm(const QString &orgId, const QString &premisesId) const;
    // Whether any of `keys` (or mere membership when empty) holds in the organization,
    // for the farm when one is given.
    bool allows(const QString &orgId, const QString &premisesId, const QStringList &keys) const;
    QSet<QString> permissions(const QString &orgId) const;
};
// One query over the user's memberships, roles and their permission keys.
Grants grantsOf(const Database &db, const QString &userId);

// Organizations the user is an active member of.
QStringList organizationsOf(const Database &db, const QString &userId);
// Union of the permission keys of the user's roles in the organization.
QSet<QString> permissions(const Database &db, const QString &userId, const QString &orgId);
// Whether the user may see rows of this farm (farm-scoped memberships see only their farms).
bool canSeeFarm(const Database &db, const QString &userId, const QString &orgId, const QString &premisesId);

// Throw ApiError::forbidden (403, 42501) unless allowed.
void requireMember(const Database &db, const Caller &caller, const QString &orgId);
void requirePermission(const Database &db, const Caller &caller, const QString &orgId, const QString &key);
void requireFarm(const Database &db, const Caller &caller, const QString &orgId, const QString &premisesId);

// The organization that owns a farm; throws a P0001 refusal when there is no such farm.
QString organizationOfFarm(const Database &db, const QString &premisesId);

} // namespace Access
