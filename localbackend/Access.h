#pragma once

#include "Database.h"
#include "Registry.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Row-level access as the hosted backend's policies would apply it: what a user
// may see and do, from memberships, roles and role permissions.
namespace Access {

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
