#pragma once

#include "Access.h"
#include "Policies.h"
#include "Schema.h"
#include "Sql.h"

#include <optional>

// Row-level security for one caller: SQL conditions that keep reads and writes to
// the rows the caller's memberships, farms and permission keys allow.
class RowSecurity
{
public:
    RowSecurity(const Database &db, const Schema &schema, QString userId);

    const QString &userId() const { return m_userId; }
    const Access::Grants &grants() const;

    // A condition over `alias` (a table alias or the quoted table name) that is true for
    // the rows the verb may touch; "0" when none.
    QString predicate(const TablePolicy &policy, Verb verb, const QString &alias, Binder &binder) const;

private:
    QString scopePredicate(const TablePolicy &scope, const QStringList &keys, const QString &alias, Binder &binder,
                           int depth) const;
    QVariantList memberOrganizations() const;

    const Database &m_db;
    const Schema &m_schema;
    QString m_userId;
    mutable std::optional<Access::Grants> m_grants;
};
