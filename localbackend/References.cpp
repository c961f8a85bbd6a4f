#include "References.h"

#include "ApiError.h"
#include "Policies.h"
#include "Sql.h"

namespace References {

namespace {

struct TableColumns
{
    bool exists = false;
    bool hasOrganization = false;
    bool hasPremises = false;
    bool premisesRequired = false;
};

TableColumns columnsOf(const Database &db, const QString &table)
{
    TableColumns out;
    for (const QVariantList &c :
         db.queryRaw(QStringLiteral("SELECT name, \"notnull\" FROM pragma_table_info(?)"), {table})) {
        out.exists = true;
        const QString name = c.at(0).toString();
        if (name == QLatin1String("organization_id"))
            out.hasOrganization = true;
        else if (name == QLatin1String("premises_id")) {
            out.hasPremises = true;
            out.premisesRequired = c.at(1).toLongLong() != 0;
        }
    }
    return out;
}

// The row a row without organization_id belongs to: its parent as the access rules name it.
const TablePolicy *parentPolicy(const QString &table)
{
    const TablePolicy *policy = Policies::find(table);
    return policy && policy->scope == TablePolicy::Scope::Parent ? policy : nullptr;
}

bool sameFarm(const Owner &target, const QString &premisesId)
{
    return !target.farmBound || premisesId.isEmpty() || target.premisesId == premisesId;
}

[[noreturn]] void refuse(const QString &fromTable, const QString &constraint, const QString &fromColumn,
                         const QString &table, const QVariant &value)
{
    throw ApiError::postgres(
        409, QStringLiteral("23503"),
        QStringLiteral("insert or update on table \"%1\" violates foreign key constraint \"%2\"")
            .arg(fromTable, constraint),
        QStringLiteral("Key (%1)=(%2) is not present in table \"%3\".").arg(fromColumn, value.toString(), table));
}

bool isMember(const Database &db, const QVariant &userId, const QString &orgId)
{
    return !db.queryRaw(QStringLiteral("SELECT 1 FROM organization_memberships WHERE user_id = ? "
                                       "AND organization_id = ? AND status = 'active'"),
                        {userId, orgId})
                .isEmpty();
}

Owner ownerAt(const Database &db, const QString &table, const QString &column, const QVariant &value, int depth)
{
    Owner owner;
    if (depth > 4 || value.isNull())
        return owner;
    const TableColumns columns = columnsOf(db, table);
    if (!columns.exists)
        return owner;
    if (table == QLatin1String("organizations")) {
        const auto rows = db.queryRaw(
            QStringLiteral("SELECT id FROM organizations WHERE ") + ident(column) + QStringLiteral(" = ?"), {value});
        if (!rows.isEmpty()) {
            owner.kind = Owner::Kind::Owned;
            owner.organizationId = rows.first().at(0).toString();
        }
        return owner;
    }
    if (columns.hasOrganization) {
        const QString farm = columns.hasPremises && table != QLatin1String("premises") ? QStringLiteral("premises_id")
                                                                                       : QStringLiteral("NULL");
        const auto rows =
            db.queryRaw(QStringLiteral("SELECT organization_id, ") + farm + QStringLiteral(" FROM ") + ident(table) +
                            QStringLiteral(" WHERE ") + ident(column) + QStringLiteral(" = ?"),
                        {value});
        if (rows.isEmpty())
            return owner;
        owner.kind = Owner::Kind::Owned;
        owner.organizationId = rows.first().at(0).toString();
        owner.premisesId = rows.first().at(1).toString();
        owner.farmBound = columns.premisesRequired;
        return owner;
    }
    if (const TablePolicy *policy = parentPolicy(table)) {
        const auto rows =
            db.queryRaw(QStringLiteral("SELECT ") + ident(policy->parentColumn) + QStringLiteral(" FROM ") +
                            ident(table) + QStringLiteral(" WHERE ") + ident(column) + QStringLiteral(" = ?"),
                        {value});
        if (rows.isEmpty())
            return owner;
        Owner parent = ownerAt(db, policy->parentTable, QStringLiteral("id"), rows.first().at(0), depth + 1);
        parent.farmBound = false;
        return parent;
    }
    const auto rows = db.queryRaw(QStringLiteral("SELECT 1 FROM ") + ident(table) + QStringLiteral(" WHERE ") +
                                      ident(column) + QStringLiteral(" = ?"),
                                  {value});
    if (!rows.isEmpty())
        owner.kind = Owner::Kind::Global;
    return owner;
}

} // namespace

Owner ownerOf(const Database &db, const QString &table, const QString &column, const QVariant &value)
{
    return ownerAt(db, table, column, value, 0);
}

bool belongs(const Database &db, const QString &table, const QVariant &value, const QString &orgId,
             const QString &premisesId, const QString &column)
{
    if (value.isNull() || orgId.isEmpty())
        return false;
    if (table == QLatin1String("users"))
        return isMember(db, value, orgId);
    const Owner owner = ownerOf(db, table, column, value);
    switch (owner.kind) {
    case Owner::Kind::Missing:
        return false;
    case Owner::Kind::Global:
        return true;
    case Owner::Kind::Owned:
        return owner.organizationId == orgId && sameFarm(owner, premisesId);
    }
    return false;
}

void require(const Database &db, const QString &fromTable, const QString &fromColumn, const QString &table,
             const QVariant &value, const QString &orgId, const QString &premisesId, const QString &column)
{
    if (!belongs(db, table, value, orgId, premisesId, column))
        refuse(fromTable, fromTable + QLatin1Char('_') + fromColumn + QStringLiteral("_fkey"), fromColumn, table,
               value);
}

} // namespace References
