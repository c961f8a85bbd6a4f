#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class Database;
class QJsonObject;
struct Caller;

// What the hosted backend's row-level security allows on each table the app
// reaches through rest/v1. A table without a policy is not exposed at all.
enum class Verb { Read, Insert, Update, Delete };

struct TablePolicy
{
    enum class Scope {
        Organization, // rows carry organization_id (and farm column when farm-scoped access applies)
        Parent,       // rows belong to the organization of a parent row
        OwnUser,      // rows of the calling user only
        Profiles,     // user_profiles: members of a shared organization read, the user writes
        Catalogue,    // global read-only catalogue
        Organizations // the organizations table itself
    };
    QString table;
    Scope scope = Scope::Organization;
    QString farmColumn;   // Organization scope: column naming the farm, when rows belong to a farm
    QString parentColumn; // Parent scope: the column pointing at the parent row
    QString parentTable;
    QString userColumn; // OwnUser scope
    // Permission keys per verb: nullopt refuses the verb, an empty list needs membership only,
    // otherwise any one of the keys.
    std::optional<QStringList> read;
    std::optional<QStringList> insert;
    std::optional<QStringList> update;
    std::optional<QStringList> remove;
    // Columns a client may PATCH; empty allows every column but the keys.
    QStringList updatableColumns;
    // Writes are recorded in audit_events.
    bool audited = false;
    // Runs after a client's update, inside its transaction, once per changed row
    // (before and after); throwing refuses the whole write.
    void (*afterUpdate)(Database &, const Caller &, const QJsonObject &before, const QJsonObject &after) = nullptr;

    const std::optional<QStringList> &keys(Verb verb) const;
};

namespace Policies {
const TablePolicy *find(const QString &table);
// Every table and view reachable through rest/v1.
QStringList tables();
// Columns naming the acting user: a write may only name the caller in them.
const QStringList &actorColumns();
} // namespace Policies
