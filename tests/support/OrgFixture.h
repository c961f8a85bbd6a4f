#pragma once

// One organization with one member, written with the backend's real schema into
// a LocalBackend's data folder before it starts (start it without the demo seed).

#include "Auth.h"
#include "Database.h"
#include "LocalBackend.h"

#include <QFile>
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

// Loads the schema into `db` (the backend's database file) unless it is there.
inline void loadSchema(Database &db)
{
    if (db.scalar(QStringLiteral("PRAGMA user_version")).toInteger() != 0)
        return;
    QFile schema(QStringLiteral(TL_SOURCE_DIR "/localbackend/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        qFatal("schema missing");
    db.execScript(QString::fromUtf8(schema.readAll()));
    db.execScript(QStringLiteral("PRAGMA user_version = 1"));
}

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
    db.exec(QStringLiteral("INSERT INTO users (id, email, password_hash) VALUES (?, ?, ?)"),
            {m.userId, m.email, Auth::hashPassword(m.password)});
    db.exec(QStringLiteral("INSERT INTO user_profiles (id, display_name, email) VALUES (?, ?, ?)"),
            {m.userId, name, m.email});
    const QString membership = Database::newId();
    db.exec(QStringLiteral("INSERT INTO organization_memberships (id, organization_id, user_id) VALUES (?, ?, ?)"),
            {membership, m.orgId, m.userId});
    const QString role = Database::newId();
    db.exec(QStringLiteral("INSERT INTO roles (id, organization_id, name) VALUES (?, ?, ?)"),
            {role, m.orgId, roleName});
    for (const QString &key : permissionKeys)
        db.exec(QStringLiteral("INSERT INTO role_permissions SELECT ?, id FROM permissions WHERE key = ?"),
                {role, key});
    db.exec(QStringLiteral("INSERT INTO membership_roles (membership_id, role_id) VALUES (?, ?)"), {membership, role});
    return m;
}

// A new organization whose one member holds the given permission keys everywhere.
inline Member addOrganization(Database &db, const QString &name, const QStringList &permissionKeys)
{
    loadSchema(db);
    const QString orgId = Database::newId();
    db.exec(QStringLiteral("INSERT INTO organizations (id, name) VALUES (?, ?)"), {orgId, name});
    return addMember(db, orgId, name, permissionKeys, QStringLiteral("Member"));
}

inline QString addFarm(Database &db, const QString &orgId, const QString &name)
{
    const QString id = Database::newId();
    db.exec(QStringLiteral("INSERT INTO premises (id, organization_id, name) VALUES (?, ?, ?)"), {id, orgId, name});
    return id;
}

} // namespace OrgFixture
