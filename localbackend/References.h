#pragma once

#include "Database.h"
#include "Schema.h"

#include <QList>
#include <QString>
#include <QStringList>

// Foreign keys that stay inside one organization.
//
// A row may only point at rows of its own organization: a plant at a cultivar of
// its organization, a space at a parent space and a tag set of its own farm, a
// task at one of its farm's spaces and at a member of its organization. SQLite's
// foreign keys only check that the target exists; these checks add the owner.
//
// - Rows of a table with `organization_id` belong to that organization; rows of a
//   table without it (membership_roles, count entries, ...) to the organization of
//   their parent row; `organizations` to itself; `users` to every organization the
//   user is an active member of. Tables with none of these (permissions, checklist
//   templates) are global and may be named by anyone.
// - A target whose table has a NOT NULL `premises_id` (spaces, tag sets, plants,
//   lots, harvests, site plan sources and drafts, ...) must also be on the farm of
//   the row that names it, when that row has a farm.
// - A missing target and a target of another organization or farm answer the same
//   23503 error, so ids of other organizations cannot be probed.
//
// Procedures still written in C++ call require() for each id they take from
// their parameters before writing it; the database checks a client's own writes.
namespace References {

// Where a row belongs, as far as these checks are concerned.
struct Owner
{
    enum class Kind { Missing, Global, Owned } kind = Kind::Missing;
    QString organizationId;
    QString premisesId;     // empty when the row has no farm
    bool farmBound = false; // the table's rows always have a farm
};

// The owner of the row of `table` whose `column` (usually id) equals `value`.
Owner ownerOf(const Database &db, const QString &table, const QString &column, const QVariant &value);

// Whether `value` names a row of `table` (by `column`) that a row of organization
// `orgId` (and farm `premisesId`, when not empty) may point at.
bool belongs(const Database &db, const QString &table, const QVariant &value, const QString &orgId,
             const QString &premisesId = {}, const QString &column = QStringLiteral("id"));

// Throws the 23503 refusal unless belongs(). `fromTable` and `fromColumn` name the
// writing side for the error text (constraint "<fromTable>_<fromColumn>_fkey").
void require(const Database &db, const QString &fromTable, const QString &fromColumn, const QString &table,
             const QVariant &value, const QString &orgId, const QString &premisesId = {},
             const QString &column = QStringLiteral("id"));

} // namespace References
