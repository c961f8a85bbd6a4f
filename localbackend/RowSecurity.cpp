#include "RowSecurity.h"

#include <atomic>

RowSecurity::RowSecurity(const Database &db, const Schema &schema, QString userId)
    : m_db(db), m_schema(schema), m_userId(std::move(userId))
{
}

const Access::Grants &RowSecurity::grants() const
{
    if (!m_grants)
        m_grants = Access::grantsOf(m_db, m_userId);
    return *m_grants;
}

QVariantList RowSecurity::memberOrganizations() const
{
    QVariantList out;
    for (auto it = grants().organizations.constBegin(); it != grants().organizations.constEnd(); ++it)
        out.append(it.key());
    return out;
}

QString RowSecurity::predicate(const TablePolicy &policy, Verb verb, const QString &alias, Binder &binder) const
{
    const auto &keys = policy.keys(verb);
    if (!keys)
        return QStringLiteral("0");
    QString condition;
    switch (policy.scope) {
    case TablePolicy::Scope::Catalogue:
        condition = QStringLiteral("1");
        break;
    case TablePolicy::Scope::Organizations: {
        const QVariantList orgs = memberOrganizations();
        condition = orgs.isEmpty()
                        ? QStringLiteral("0")
                        : qualified(alias, QStringLiteral("id")) + QStringLiteral(" IN ") + binder.list(orgs);
        break;
    }
    case TablePolicy::Scope::OwnUser: {
        condition = qualified(alias, policy.userColumn) + QStringLiteral(" = ") + binder.add(m_userId);
        const TableInfo *info = m_schema.table(policy.table);
        if (info && info->hasColumn(QStringLiteral("organization_id"))) {
            const QVariantList orgs = memberOrganizations();
            const QString org = qualified(alias, QStringLiteral("organization_id"));
            condition += QStringLiteral(" AND (") + org + QStringLiteral(" IS NULL") +
                         (orgs.isEmpty() ? QString()
                                         : QStringLiteral(" OR ") + org + QStringLiteral(" IN ") + binder.list(orgs)) +
                         QLatin1Char(')');
        }
        break;
    }
    case TablePolicy::Scope::Profiles: {
        const QString id = qualified(alias, QStringLiteral("id"));
        condition = id + QStringLiteral(" = ") + binder.add(m_userId);
        const QVariantList orgs = memberOrganizations();
        if (verb == Verb::Read && !orgs.isEmpty())
            condition =
                QLatin1Char('(') + condition + QStringLiteral(" OR ") + id +
                QStringLiteral(" IN (SELECT pm.user_id FROM organization_memberships pm WHERE pm.status = 'active' "
                               "AND pm.organization_id IN ") +
                binder.list(orgs) + QStringLiteral("))");
        break;
    }
    case TablePolicy::Scope::Organization:
    case TablePolicy::Scope::Parent:
        condition = scopePredicate(policy, *keys, alias, binder, 0);
        break;
    }
    if (verb == Verb::Insert || verb == Verb::Update) {
        // A written row's farm must belong to the row's organization.
        const TableInfo *info = m_schema.table(policy.table);
        if (policy.scope == TablePolicy::Scope::Organization && policy.farmColumn == QLatin1String("premises_id") &&
            info && info->hasColumn(QStringLiteral("premises_id")) &&
            info->hasColumn(QStringLiteral("organization_id")))
            condition = QLatin1Char('(') + condition + QStringLiteral(") AND (") +
                        qualified(alias, QStringLiteral("premises_id")) +
                        QStringLiteral(" IS NULL OR EXISTS (SELECT 1 FROM premises fp WHERE fp.id = ") +
                        qualified(alias, QStringLiteral("premises_id")) + QStringLiteral(" AND fp.organization_id = ") +
                        qualified(alias, QStringLiteral("organization_id")) + QStringLiteral("))");
    }
    if (verb == Verb::Insert || verb == Verb::Update) {
        // A stored file named by a row lies in that row's organization folder.
        const TableInfo *info = m_schema.table(policy.table);
        for (const char *name : {"storage_path", "photo_path"}) {
            const QString column = QString::fromLatin1(name);
            if (!info || !info->hasColumn(column) || !info->hasColumn(QStringLiteral("organization_id")))
                continue;
            const QString path = qualified(alias, column);
            const QString prefix = QStringLiteral("('org/' || ") + qualified(alias, QStringLiteral("organization_id")) +
                                   QStringLiteral(" || '/')");
            condition = QLatin1Char('(') + condition + QStringLiteral(") AND (") + path +
                        QStringLiteral(" IS NULL OR substr(") + path + QStringLiteral(", 1, length(") + prefix +
                        QStringLiteral(")) = ") + prefix + QLatin1Char(')');
        }
    }
    if (verb == Verb::Read) {
        // Soft-deleted rows are gone for every reader.
        const TableInfo *info = m_schema.table(policy.table);
        if (info && !info->isView && info->hasColumn(QStringLiteral("deleted_at")))
            condition = QLatin1Char('(') + condition + QStringLiteral(") AND ") +
                        qualified(alias, QStringLiteral("deleted_at")) + QStringLiteral(" IS NULL");
    }
    return QLatin1Char('(') + condition + QLatin1Char(')');
}

QString RowSecurity::scopePredicate(const TablePolicy &scope, const QStringList &keys, const QString &alias,
                                    Binder &binder, int depth) const
{
    if (scope.scope == TablePolicy::Scope::Parent) {
        const TablePolicy *parent = Policies::find(scope.parentTable);
        if (!parent || depth > 4)
            return QStringLiteral("0");
        static std::atomic<int> counter{0};
        const QString parentAlias = QStringLiteral("rls%1").arg(++counter);
        return QStringLiteral("EXISTS (SELECT 1 FROM ") + ident(scope.parentTable) + QStringLiteral(" AS ") +
               parentAlias + QStringLiteral(" WHERE ") + qualified(parentAlias, QStringLiteral("id")) +
               QStringLiteral(" = ") + qualified(alias, scope.parentColumn) + QStringLiteral(" AND ") +
               scopePredicate(*parent, keys, parentAlias, binder, depth + 1) + QLatin1Char(')');
    }
    if (scope.scope == TablePolicy::Scope::Organizations) {
        const QVariantList orgs = memberOrganizations();
        return orgs.isEmpty() ? QStringLiteral("0")
                              : qualified(alias, QStringLiteral("id")) + QStringLiteral(" IN ") + binder.list(orgs);
    }
    if (scope.scope != TablePolicy::Scope::Organization)
        return QStringLiteral("0");

    auto intersects = [&](const QSet<QString> &held) {
        if (keys.isEmpty())
            return true;
        for (const QString &k : keys)
            if (held.contains(k))
                return true;
        return false;
    };
    QVariantList allFarms;  // organizations where every row is allowed
    QVariantList someFarms; // organizations where rows of no farm, or of the listed farms, are allowed
    QVariantList farms;
    const auto &orgs = grants().organizations;
    for (auto it = orgs.constBegin(); it != orgs.constEnd(); ++it) {
        if (it->organizationWide && intersects(it->permissions)) {
            allFarms.append(it.key());
            continue;
        }
        bool any = false;
        for (auto f = it->farmPermissions.constBegin(); f != it->farmPermissions.constEnd(); ++f) {
            if (intersects(*f) || (!keys.isEmpty() && intersects(it->permissions))) {
                farms.append(f.key());
                any = true;
            }
        }
        if (any)
            someFarms.append(it.key());
    }
    const TableInfo *info = m_schema.table(scope.table);
    const QString org = qualified(alias, QStringLiteral("organization_id"));
    QStringList parts;
    if (!allFarms.isEmpty())
        parts.append(org + QStringLiteral(" IN ") + binder.list(allFarms));
    if (!someFarms.isEmpty()) {
        if (!scope.farmColumn.isEmpty() && info && info->hasColumn(scope.farmColumn)) {
            const QString farm = qualified(alias, scope.farmColumn);
            parts.append(QLatin1Char('(') + org + QStringLiteral(" IN ") + binder.list(someFarms) +
                         QStringLiteral(" AND (") + farm + QStringLiteral(" IS NULL OR ") + farm +
                         QStringLiteral(" IN ") + binder.list(farms) + QStringLiteral("))"));
        } else {
            parts.append(org + QStringLiteral(" IN ") + binder.list(someFarms));
        }
    }
    if (parts.isEmpty())
        return QStringLiteral("0");
    return QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}
