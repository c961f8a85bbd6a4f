#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class Database;

// The roles every organization starts with, as the demo seed and the
// administration commands write them.
namespace Organizations {

struct RoleSpec
{
    const char *name;
    const char *description;
    QStringList keys; // empty = every permission of the catalogue
};

// Owner, Manager, Cultivator, Employee and Viewer, in that order.
const QList<RoleSpec> &standardRoles();

// Writes the standard roles of organization `org` with their rights (created at
// `createdAt`, now when null); gives the role ids by name. Runs as the database
// owner, in the caller's transaction.
QHash<QString, QString> addStandardRoles(Database &db, const QString &org, const QVariant &createdAt = {});

} // namespace Organizations
