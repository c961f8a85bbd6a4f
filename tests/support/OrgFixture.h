#pragma once

// One organization with one member, written into a LocalBackend's database
// (backend.databaseUrl(), which holds the migrations) before it starts (start it
// without the demo seed).

#include "Auth.h"
#include "Database.h"
#include "LocalBackend.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace OrgFixture {

struct Member
{
    QString orgId;
    QString userId;
    QString email;
    QString password;
};

inline const QString kPassword = QStringLiteral("correct horse battery");

// A member of the organization whose one role (named `roleName`) holds the given
// permission keys everywhere.
inline Member addMember(Database &db, const QString &orgId, const QString &name, const QStringList &permissionKeys,
                        const QString &roleName)
{
    Member m;
    m.orgId = orgId;
    m.userId = Database::newId();
    m.email = name.toLower() + QStringLiteral("@example.test");
    m.password = kPassword;
    db.exec(QStringLiteral("INSERT INTO auth.users (id, email, encrypted_password) VALUES ($1, $2, $3)"),
            {m.userId, m.email, Auth::hashPassword(m.password)});
    db.exec(QStringLiteral("INSERT INTO user_profiles (id, display_name, email) VALUES ($1, $2, $3)"),
            {m.userId, name, m.email});
    const QString membership = Database::newId();
    db.exec(QStringLiteral("INSERT INTO organization_memberships (id, organization_id, user_id) VALUES ($1, $2, $3)"),
            {membership, m.orgId, m.userId});
    const QString role = Database::newId();
    db.exec(QStringLiteral("INSERT INTO roles (id, organization_id, name) VALUES ($1, $2, $3)"),
            {role, m.orgId, roleName});
    // Every key must exist: a misspelt one would quietly grant nothing.
    const qint64 granted = db.exec(QStringLiteral("INSERT INTO role_permissions (role_id, permission_id) "
                                                  "SELECT $1, id FROM permissions WHERE key = ANY ($2::text[])"),
                                   {role, permissionKeys});
    if (granted != QSet<QString>(permissionKeys.begin(), permissionKeys.end()).size())
        qFatal("OrgFixture: unknown permission key among %s", qPrintable(permissionKeys.join(QLatin1Char(','))));
    db.exec(QStringLiteral("INSERT INTO membership_roles (membership_id, role_id) VALUES ($1, $2)"),
            {membership, role});
    return m;
}

// A new organization whose one member holds the given permission keys everywhere.
inline Member addOrganization(Database &db, const QString &name, const QStringList &permissionKeys)
{
    const QString orgId = Database::newId();
    db.exec(QStringLiteral("INSERT INTO organizations (id, name) VALUES ($1, $2)"), {orgId, name});
    return addMember(db, orgId, name, permissionKeys, QStringLiteral("Member"));
}

inline QString addFarm(Database &db, const QString &orgId, const QString &name)
{
    const QString id = Database::newId();
    db.exec(QStringLiteral("INSERT INTO premises (id, organization_id, name) VALUES ($1, $2, $3)"), {id, orgId, name});
    return id;
}

} // namespace OrgFixture
