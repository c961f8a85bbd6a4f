#include "Policies.h"

#include "handlers/Tags.h"

#include <QHash>

const std::optional<QStringList> &TablePolicy::keys(Verb verb) const
{
    switch (verb) {
    case Verb::Read:
        return read;
    case Verb::Insert:
        return insert;
    case Verb::Update:
        return update;
    case Verb::Delete:
        return remove;
    }
    return read;
}

namespace {

using Keys = std::optional<QStringList>;
const Keys kRefused = std::nullopt;
const Keys kMember = QStringList{};
Keys any(std::initializer_list<const char *> keys)
{
    QStringList out;
    for (const char *k : keys)
        out.append(QString::fromLatin1(k));
    return out;
}

TablePolicy org(const char *table, const char *farmColumn, Keys read, Keys insert, Keys update, Keys remove)
{
    TablePolicy p;
    p.table = QString::fromLatin1(table);
    p.scope = TablePolicy::Scope::Organization;
    p.farmColumn = QString::fromLatin1(farmColumn);
    p.read = std::move(read);
    p.insert = std::move(insert);
    p.update = std::move(update);
    p.remove = std::move(remove);
    return p;
}

TablePolicy child(const char *table, const char *parentColumn, const char *parentTable, Keys read)
{
    TablePolicy p;
    p.table = QString::fromLatin1(table);
    p.scope = TablePolicy::Scope::Parent;
    p.parentColumn = QString::fromLatin1(parentColumn);
    p.parentTable = QString::fromLatin1(parentTable);
    p.read = std::move(read);
    p.insert = kRefused;
    p.update = kRefused;
    p.remove = kRefused;
    return p;
}

TablePolicy ownUser(const char *table, const char *userColumn, Keys insert, Keys update)
{
    TablePolicy p;
    p.table = QString::fromLatin1(table);
    p.scope = TablePolicy::Scope::OwnUser;
    p.userColumn = QString::fromLatin1(userColumn);
    p.read = kMember;
    p.insert = std::move(insert);
    p.update = std::move(update);
    p.remove = kRefused;
    return p;
}

QHash<QString, TablePolicy> buildPolicies()
{
    QList<TablePolicy> list;
    // Tables the client only reads; their writes go through procedures and functions.
    list << org("ai_extraction_fields", "", any({"documents.read", "certificates.read"}), kRefused, kRefused, kRefused);
    list << org("attachments", "premises_id", any({"documents.read"}), any({"documents.create"}), kRefused, kRefused);
    list << org("audit_events", "", any({"audit.read"}), kRefused, kRefused, kRefused);
    list << org("certificates", "premises_id", any({"certificates.read"}), any({"certificates.create"}),
                any({"certificates.update"}), any({"certificates.delete"}));
    // A replant that fails takes back the cultivar it just created: plants.create may remove
    // one (a cultivar that plants use is kept by the foreign keys).
    list << org("cultivars", "premises_id", kMember, any({"plants.create", "plants.update", "settings.update"}),
                kRefused, any({"plants.create", "plants.update", "settings.update"}));
    list << ownUser("devices", "user_id", kMember, kMember);
    list << org("discrepancies", "premises_id", any({"reconciliation.read", "counts.read"}), kRefused, kRefused,
                kRefused);
    {
        // Only the last drying reading is written directly; placements change through procedures.
        TablePolicy p =
            org("drying_placements", "premises_id", any({"harvests.read"}), kRefused, any({"drying.update"}), kRefused);
        p.updatableColumns = {QStringLiteral("temperature_f"), QStringLiteral("humidity_pct")};
        list << p;
    }
    list << org("email_templates", "", any({"settings.read", "settings.update"}), kRefused, any({"settings.update"}),
                kRefused);
    {
        // Only the waste weight is written directly; every other change goes through the harvest procedures.
        TablePolicy p = org("harvest_batches", "premises_id", any({"harvests.read"}), kRefused,
                            any({"harvests.update"}), kRefused);
        p.updatableColumns = {QStringLiteral("waste_weight_g")};
        list << p;
    }
    list << org("harvest_boxes", "", any({"harvests.read"}), kRefused, kRefused, kRefused);
    list << org("harvest_measurements", "", any({"harvests.read"}), kRefused, kRefused, kRefused);
    list << org("licenses", "premises_id", kMember, any({"farms.create", "farms.update"}), kRefused, kRefused);
    list << org("locations", "premises_id", any({"locations.read"}), any({"locations.create"}),
                any({"locations.update"}), kRefused);
    {
        TablePolicy p = child("membership_roles", "membership_id", "organization_memberships", any({"team.read"}));
        p.insert = any({"team.roles.manage"});
        p.remove = any({"team.roles.manage"});
        p.audited = true;
        list << p;
    }
    list << org(
        "metrc_submission_queue", "premises_id", any({"compliance.read"}), kRefused,
        any({"compliance.update", "compliance.queue.enter", "compliance.queue.verify", "compliance.sod.override"}),
        kRefused);
    {
        TablePolicy p = ownUser("notification_preferences", "user_id", kMember, kMember);
        list << p;
    }
    list << ownUser("notifications", "user_id", kRefused, kMember);
    list << org("organization_invites", "premises_id", any({"team.read", "team.invite"}), kRefused,
                any({"team.invite"}), kRefused);
    {
        TablePolicy p = org("organization_memberships", "", kMember, kRefused, any({"team.update"}), kRefused);
        p.updatableColumns = {QStringLiteral("status")};
        list << p;
    }
    {
        TablePolicy p;
        p.table = QStringLiteral("permissions");
        p.scope = TablePolicy::Scope::Catalogue;
        p.read = kMember;
        list << p;
    }
    list << child("physical_count_entries", "session_id", "physical_count_sessions", any({"counts.read"}));
    list << org("physical_count_sessions", "premises_id", any({"counts.read"}), kRefused, kRefused, kRefused);
    list << org("plant_batches", "premises_id", any({"plants.read"}), kRefused, kRefused, kRefused);
    list << org("plant_diagnoses", "premises_id", any({"plants.read"}), any({"plants.read"}), any({"plants.read"}),
                kRefused);
    list << child("plant_diagnosis_messages", "diagnosis_id", "plant_diagnoses", any({"plants.read"}));
    list << org("plant_lots", "premises_id", any({"plants.read"}), kRefused, kRefused, kRefused);
    {
        TablePolicy p = org("plants", "premises_id", any({"plants.read"}), kRefused, any({"plants.update"}), kRefused);
        p.updatableColumns = {QStringLiteral("official_uid"), QStringLiteral("cultivar_id"),
                              QStringLiteral("planting_date"), QStringLiteral("notes")};
        p.afterUpdate = PlantTags::afterPlantUpdate;
        list << p;
    }
    list << org("premises", "id", kMember, any({"farms.create"}), any({"farms.update"}), kRefused);
    list << child("reconciliation_entries", "session_id", "reconciliation_sessions",
                  any({"reconciliation.read", "counts.read"}));
    list << org("reconciliation_sessions", "premises_id", any({"reconciliation.read", "counts.read"}), kRefused,
                kRefused, kRefused);
    list << child("role_permissions", "role_id", "roles", kMember);
    list << org("roles", "", kMember, kRefused, kRefused, kRefused);
    list << org("site_plan_drafts", "premises_id", any({"siteplans.read"}),
                any({"siteplans.create", "siteplans.update"}), any({"siteplans.update", "siteplans.create"}), kRefused);
    list << org("site_plan_processing_jobs", "premises_id", any({"siteplans.read"}), kRefused, kRefused, kRefused);
    list << org("site_plan_sources", "premises_id", any({"siteplans.read"}),
                any({"siteplans.create", "siteplans.update"}), kRefused, kRefused);
    list << org("site_plan_versions", "premises_id", any({"siteplans.read"}), kRefused, kRefused, kRefused);
    list << org("tag_inventory", "premises_id", any({"tags.read"}), kRefused, kRefused, kRefused);
    list << org("tag_pools", "premises_id", kMember, kRefused, kRefused, kRefused);
    list << org("tasks", "premises_id", any({"tasks.read"}), any({"tasks.create"}), any({"tasks.update"}), kRefused);
    {
        TablePolicy p;
        p.table = QStringLiteral("user_profiles");
        p.scope = TablePolicy::Scope::Profiles;
        p.read = kMember;
        p.insert = kRefused;
        p.update = kMember;
        p.remove = kRefused;
        p.updatableColumns = {QStringLiteral("display_name"), QStringLiteral("preferred_locale"),
                              QStringLiteral("avatar_url")};
        list << p;
    }
    list << org("water_level_readings", "premises_id", any({"locations.read"}), any({"counts.create"}), kRefused,
                kRefused);
    {
        TablePolicy p;
        p.table = QStringLiteral("organizations");
        p.scope = TablePolicy::Scope::Organizations;
        p.read = kMember;
        list << p;
    }

    QHash<QString, TablePolicy> out;
    for (TablePolicy &p : list) {
        static const QStringList auditedTables{QStringLiteral("plants"),
                                               QStringLiteral("locations"),
                                               QStringLiteral("certificates"),
                                               QStringLiteral("premises"),
                                               QStringLiteral("organization_memberships"),
                                               QStringLiteral("membership_roles"),
                                               QStringLiteral("organization_invites"),
                                               QStringLiteral("email_templates"),
                                               QStringLiteral("harvest_batches"),
                                               QStringLiteral("drying_placements")};
        if (auditedTables.contains(p.table))
            p.audited = true;
        out.insert(p.table, p);
    }
    return out;
}

} // namespace

namespace Policies {

const QHash<QString, TablePolicy> &all()
{
    static const QHash<QString, TablePolicy> policies = buildPolicies();
    return policies;
}

QStringList tables()
{
    QStringList out = all().keys();
    out.sort();
    return out;
}

const TablePolicy *find(const QString &table)
{
    const auto &policies = all();
    const auto it = policies.constFind(table);
    return it == policies.constEnd() ? nullptr : &*it;
}

const QStringList &actorColumns()
{
    static const QStringList columns{QStringLiteral("created_by"),  QStringLiteral("uploaded_by"),
                                     QStringLiteral("recorded_by"), QStringLiteral("started_by"),
                                     QStringLiteral("invited_by"),  QStringLiteral("published_by"),
                                     QStringLiteral("actor_id")};
    return columns;
}

} // namespace Policies
