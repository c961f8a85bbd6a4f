#include "Organizations.h"

#include "Database.h"

#include <stdexcept>

namespace Organizations {

const QList<RoleSpec> &standardRoles()
{
    static const QList<RoleSpec> specs = {
        {"Owner", "Full control of the organization, its farms and its team.", {}},
        {"Manager",
         "Runs daily operations on every farm: plants, harvests, tags, compliance and the team roster.",
         {QStringLiteral("audit.read"),
          QStringLiteral("certificates.create"),
          QStringLiteral("certificates.read"),
          QStringLiteral("certificates.update"),
          QStringLiteral("compliance.queue.enter"),
          QStringLiteral("compliance.queue.verify"),
          QStringLiteral("compliance.read"),
          QStringLiteral("compliance.update"),
          QStringLiteral("counts.create"),
          QStringLiteral("counts.read"),
          QStringLiteral("documents.create"),
          QStringLiteral("documents.read"),
          QStringLiteral("documents.update"),
          QStringLiteral("drying.create"),
          QStringLiteral("drying.update"),
          QStringLiteral("farms.update"),
          QStringLiteral("harvests.create"),
          QStringLiteral("harvests.read"),
          QStringLiteral("harvests.update"),
          QStringLiteral("locations.create"),
          QStringLiteral("locations.read"),
          QStringLiteral("locations.update"),
          QStringLiteral("notifications.read"),
          QStringLiteral("plants.create"),
          QStringLiteral("plants.read"),
          QStringLiteral("plants.update"),
          QStringLiteral("reconciliation.read"),
          QStringLiteral("reconciliation.update"),
          QStringLiteral("settings.read"),
          QStringLiteral("siteplans.create"),
          QStringLiteral("siteplans.read"),
          QStringLiteral("siteplans.update"),
          QStringLiteral("tags.create"),
          QStringLiteral("tags.read"),
          QStringLiteral("tasks.create"),
          QStringLiteral("tasks.read"),
          QStringLiteral("tasks.update"),
          QStringLiteral("team.invite"),
          QStringLiteral("team.read")}},
        {"Cultivator",
         "Grows and harvests: plants, spaces, tags, drying and the Metrc entries of that work.",
         {QStringLiteral("certificates.read"), QStringLiteral("compliance.queue.enter"),
          QStringLiteral("compliance.read"),   QStringLiteral("counts.create"),
          QStringLiteral("counts.read"),       QStringLiteral("documents.create"),
          QStringLiteral("documents.read"),    QStringLiteral("drying.create"),
          QStringLiteral("drying.update"),     QStringLiteral("harvests.create"),
          QStringLiteral("harvests.read"),     QStringLiteral("harvests.update"),
          QStringLiteral("locations.create"),  QStringLiteral("locations.read"),
          QStringLiteral("locations.update"),  QStringLiteral("notifications.read"),
          QStringLiteral("plants.create"),     QStringLiteral("plants.read"),
          QStringLiteral("plants.update"),     QStringLiteral("reconciliation.read"),
          QStringLiteral("siteplans.read"),    QStringLiteral("tags.create"),
          QStringLiteral("tags.read"),         QStringLiteral("tasks.create"),
          QStringLiteral("tasks.read"),        QStringLiteral("tasks.update")}},
        {"Employee",
         "Field employee: counts, moves and tags plants and works through tasks.",
         {QStringLiteral("counts.create"), QStringLiteral("counts.read"), QStringLiteral("documents.create"),
          QStringLiteral("documents.read"), QStringLiteral("drying.update"), QStringLiteral("harvests.read"),
          QStringLiteral("locations.read"), QStringLiteral("notifications.read"), QStringLiteral("plants.create"),
          QStringLiteral("plants.read"), QStringLiteral("plants.update"), QStringLiteral("tags.read"),
          QStringLiteral("tasks.read"), QStringLiteral("tasks.update")}},
        {"Viewer",
         "Read-only access, for auditors and consultants.",
         {QStringLiteral("certificates.read"), QStringLiteral("compliance.read"), QStringLiteral("counts.read"),
          QStringLiteral("documents.read"), QStringLiteral("harvests.read"), QStringLiteral("locations.read"),
          QStringLiteral("notifications.read"), QStringLiteral("plants.read"), QStringLiteral("reconciliation.read"),
          QStringLiteral("siteplans.read"), QStringLiteral("tags.read"), QStringLiteral("tasks.read")}},
    };
    return specs;
}

QHash<QString, QString> addStandardRoles(Database &db, const QString &org, const QVariant &createdAt)
{
    QHash<QString, QString> permissionIds; // key -> id
    for (const QVariantList &row : db.queryRaw(QStringLiteral("SELECT key, id::text FROM public.permissions")))
        permissionIds.insert(row.at(0).toString(), row.at(1).toString());
    if (permissionIds.isEmpty())
        throw std::runtime_error("The permission catalogue is empty: load the schema first.");
    QHash<QString, QString> ids;
    for (const RoleSpec &definition : standardRoles()) {
        const QString roleId = Database::newId();
        db.exec(QStringLiteral("INSERT INTO public.roles (id, organization_id, name, description, created_at) "
                               "VALUES ($1::uuid, $2::uuid, $3, $4, coalesce($5::timestamptz, now()))"),
                {roleId, org, QString::fromLatin1(definition.name), QString::fromLatin1(definition.description),
                 createdAt});
        ids.insert(QString::fromLatin1(definition.name), roleId);
        const QStringList keys = definition.keys.isEmpty() ? permissionIds.keys() : definition.keys;
        QStringList permissions;
        for (const QString &key : keys) {
            const QString permissionId = permissionIds.value(key);
            if (permissionId.isEmpty())
                throw std::runtime_error("a standard role names an unknown permission key: " + key.toStdString());
            permissions.append(permissionId);
        }
        db.exec(QStringLiteral("INSERT INTO public.role_permissions (role_id, permission_id) "
                               "SELECT $1::uuid, unnest($2::uuid[])"),
                {roleId, permissions});
    }
    return ids;
}

} // namespace Organizations
