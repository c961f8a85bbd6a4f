#pragma once

// Data for the gateway's own tests: two organizations, four users with different
// grants, farms, spaces, a lot and plants, written as the database's owner into
// the test's own database (made from the migrated template, without the demo)
// once the backend runs.

#include "Auth.h"
#include "Database.h"
#include "HttpClient.h"
#include "LocalBackend.h"

#include <QString>
#include <QThread>

#include <memory>

namespace Fixture {

inline const QString kOrgA = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
inline const QString kOrgB = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
inline const QString kFarmA1 = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000a001");
inline const QString kFarmA2 = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000a002");
inline const QString kFarmB1 = QStringLiteral("bbbbbbbb-0000-4000-8000-00000000b001");
inline const QString kAlice = QStringLiteral("11111111-0000-4000-8000-000000000001"); // org A, every key
inline const QString kBob = QStringLiteral("22222222-0000-4000-8000-000000000002");   // org A, read only
inline const QString kCarol = QStringLiteral("33333333-0000-4000-8000-000000000003"); // org B, every key
inline const QString kDave = QStringLiteral("44444444-0000-4000-8000-000000000004");  // org A, farm A1 only
inline const QString kPassword = QStringLiteral("correct horse battery");
inline const QString kLot = QStringLiteral("aaaaaaaa-0000-4000-8000-0000000010a1");
inline const QString kSpaceA1 = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000c001");
inline const QString kSpaceA1b = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000c002");
inline const QString kSpaceA2 = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000c003");
inline const QString kSpaceB1 = QStringLiteral("bbbbbbbb-0000-4000-8000-00000000c004");
inline const int kPlantsB = 2500;

inline QString email(const QString &name)
{
    return name + QStringLiteral("@example.test");
}

// The backend's database as its owner: row-level security does not apply.
inline std::unique_ptr<Database> admin(const LocalBackend &backend)
{
    return std::make_unique<Database>(backend.databaseUrl());
}

inline void prepare(Database &db)
{
    Database::Transaction tx(db);
    const QString hash = Auth::hashPassword(kPassword);
    db.exec(QStringLiteral("INSERT INTO organizations (id, name) VALUES ($1, 'Org A'), ($2, 'Org B')"), {kOrgA, kOrgB});
    const QList<QPair<QString, QString>> users{{kAlice, QStringLiteral("alice")},
                                               {kBob, QStringLiteral("bob")},
                                               {kCarol, QStringLiteral("carol")},
                                               {kDave, QStringLiteral("dave")}};
    for (const auto &[id, name] : users) {
        db.exec(QStringLiteral("INSERT INTO auth.users (id, email, encrypted_password) VALUES ($1, $2, $3)"),
                {id, email(name), hash});
        db.exec(QStringLiteral("INSERT INTO user_profiles (id, display_name, email) VALUES ($1, $2, $3)"),
                {id, name, email(name)});
    }
    db.exec(QStringLiteral("INSERT INTO premises (id, organization_id, name) VALUES "
                           "($1, $2, 'North'), ($3, $2, 'South'), ($4, $5, 'East')"),
            {kFarmA1, kOrgA, kFarmA2, kFarmB1, kOrgB});
    const QStringList keys{QStringLiteral("plants.read"),      QStringLiteral("plants.update"),
                           QStringLiteral("locations.read"),   QStringLiteral("locations.create"),
                           QStringLiteral("locations.update"), QStringLiteral("audit.read"),
                           QStringLiteral("team.read"),        QStringLiteral("team.roles.manage"),
                           QStringLiteral("documents.read"),   QStringLiteral("documents.create")};
    auto role = [&](const QString &org, const QString &name, const QStringList &roleKeys) {
        const QString id = Database::newId();
        db.exec(QStringLiteral("INSERT INTO roles (id, organization_id, name) VALUES ($1, $2, $3)"), {id, org, name});
        db.exec(QStringLiteral("INSERT INTO role_permissions (role_id, permission_id) "
                               "SELECT $1, id FROM permissions WHERE key = ANY ($2::text[])"),
                {id, roleKeys});
        return id;
    };
    const QString managerA = role(kOrgA, QStringLiteral("Manager"), keys);
    const QString viewerA =
        role(kOrgA, QStringLiteral("Viewer"), {QStringLiteral("plants.read"), QStringLiteral("locations.read")});
    const QString growerA =
        role(kOrgA, QStringLiteral("Grower"),
             {QStringLiteral("plants.read"), QStringLiteral("plants.update"), QStringLiteral("locations.read")});
    const QString managerB = role(kOrgB, QStringLiteral("Manager"), keys);
    auto member = [&](const QString &org, const QString &user, const QString &roleId, const QVariant &farm) {
        const QString id = Database::newId();
        db.exec(
            QStringLiteral("INSERT INTO organization_memberships (id, organization_id, user_id) VALUES ($1, $2, $3)"),
            {id, org, user});
        db.exec(QStringLiteral("INSERT INTO membership_roles (membership_id, role_id, resource_scope_id) "
                               "VALUES ($1, $2, $3)"),
                {id, roleId, farm});
    };
    member(kOrgA, kAlice, managerA, {});
    member(kOrgA, kBob, viewerA, {});
    member(kOrgB, kCarol, managerB, {});
    member(kOrgA, kDave, growerA, kFarmA1);

    db.exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, location_type, parent_id, "
                           "purposes, capacity, flowering_capacity, square_footage, water_reporting_enabled, "
                           "created_at) VALUES "
                           "($1, $2, $3, 'Greenhouse 1', 'greenhouse', NULL, '{growing}', 100, 40, 1200.5, true, "
                           "'2025-03-01T08:00:00.000000+00:00'),"
                           "($4, $2, $3, 'Dry Room', 'drying_room', $1, '{drying,storage}', NULL, NULL, 300.25, false, "
                           "'2025-03-02T09:30:00.000000+00:00'),"
                           "($5, $2, $6, 'Hoop 7', 'hoophouse', NULL, NULL, 10, 0, NULL, NULL, DEFAULT),"
                           "($7, $8, $9, 'Other org space', 'greenhouse', NULL, '{growing}', 5, 5, 50, true, "
                           "'2025-03-03T10:00:00.000000+00:00')"),
            {kSpaceA1, kOrgA, kFarmA1, kSpaceA1b, kSpaceA2, kFarmA2, kSpaceB1, kOrgB, kFarmB1});
    db.exec(QStringLiteral("INSERT INTO plant_lots (id, organization_id, premises_id, location_id, official_uid, "
                           "lifecycle_stage) VALUES ($1, $2, $3, $4, 'LOT-0001', 'immature')"),
            {kLot, kOrgA, kFarmA1, kSpaceA1});
    // Org A: five plants on two farms, two of them in the lot, one destroyed and soft-deleted.
    db.exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, location_id, origin_location_id, "
                           "lot_id, official_uid, internal_code, lifecycle_stage, planting_date, notes, deleted_at) "
                           "VALUES "
                           "('aaaaaaaa-0000-4000-8000-00000000f001', $1, $2, $4, $5, NULL, 'TAG-0003', 'p-001', "
                           "'flowering', '2025-01-10', 'big', NULL),"
                           "('aaaaaaaa-0000-4000-8000-00000000f002', $1, $2, $4, NULL, $6, NULL, 'p-002', 'immature', "
                           "'2025-02-01', NULL, NULL),"
                           "('aaaaaaaa-0000-4000-8000-00000000f003', $1, $2, $5, NULL, $6, NULL, 'p-003', 'immature', "
                           "NULL, NULL, NULL),"
                           "('aaaaaaaa-0000-4000-8000-00000000f004', $1, $3, NULL, NULL, NULL, 'TAG-0001', 'p-004', "
                           "'vegetative', '2025-01-05', NULL, NULL),"
                           "('aaaaaaaa-0000-4000-8000-00000000f005', $1, $3, NULL, NULL, NULL, 'TAG-0009', 'p-005', "
                           "'destroyed', NULL, NULL, now())"),
            {kOrgA, kFarmA1, kFarmA2, kSpaceA1, kSpaceA1b, kLot});
    // Org B: many plants, every third without a tag.
    db.exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, internal_code, official_uid, "
                           "lifecycle_stage) "
                           "SELECT ('bbbbbbbb-0000-4000-8000-' || lpad(i::text, 12, '0'))::uuid, $1, $2, "
                           "'b-' || lpad(i::text, 5, '0'), "
                           "CASE WHEN i % 3 = 0 THEN NULL ELSE 'B' || lpad(((i * 7919) % 100000)::text, 5, '0') END, "
                           "'vegetative' FROM generate_series(1, $3::integer) AS i"),
            {kOrgB, kFarmB1, kPlantsB});
    tx.commit();
}

// A started backend (without the demo) holding the fixture data; QVERIFY in the caller.
inline bool start(LocalBackend &backend, QStringList extraArgs = {})
{
    if (!backend.start(extraArgs, false))
        return false;
    prepare(*admin(backend));
    return true;
}

inline std::unique_ptr<HttpClient> signedIn(const LocalBackend &backend, const QString &name)
{
    auto client = std::make_unique<HttpClient>(backend.url(), backend.publishableKey());
    // An account an earlier case failed passwords at is spaced for a few seconds: this only wants a
    // session, so it waits its turn rather than going on without one.
    for (int attempt = 0; attempt < 30 && client->signIn(email(name), kPassword).isNull(); ++attempt)
        QThread::msleep(500);
    return client;
}

} // namespace Fixture
