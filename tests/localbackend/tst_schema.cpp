#include "ApiError.h"
#include "Database.h"
#include "LocalBackend.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

#include <memory>

// The database's schema and demo data, checked straight on the test's seeded
// database: the tables every screen reads exist, the plant grouping view
// counts what the screens expect, unique rules carry the names the client's
// error sentences recognise, and the demo sign-ins are usable and kept private.
class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyTableExists_data();
    void everyTableExists();
    void plantBatchesGroupByGroupStageAndSpace();
    void seededGroupsCountEveryVisiblePlant();
    void duplicatesNameTheirConstraint_data();
    void duplicatesNameTheirConstraint();
    void sameTagInAnotherOrganizationIsAllowed();
    void permissionsFollowRolesAndFarmScope();
    void credentialsFileIsPrivateAndSignsIn();

private:
    QString orgOf(const QString &email) const;
    QString addPlant(const QString &org, const QString &farm, const QVariant &location, const QVariant &batch,
                     const QVariant &lot, const QVariant &tag, const QString &stage);

    LocalBackend m_backend;
    std::unique_ptr<Database> m_db;
    int m_codes = 0;
};

void TestSchema::initTestCase()
{
    QVERIFY(sodium_init() >= 0);
    QVERIFY(m_backend.start());
    m_db = std::make_unique<Database>(m_backend.databaseUrl());
}

void TestSchema::everyTableExists_data()
{
    QTest::addColumn<QString>("name");
    // Every table and view the app reads or writes, and the ones the procedures,
    // auth and access checks need.
    static const char *const names[] = {
        "ai_extraction_fields", "attachments", "audit_events", "certificates", "cultivars", "devices", "discrepancies",
        "drying_placements", "email_templates", "harvest_batches", "harvest_boxes", "harvest_measurements", "licenses",
        "locations", "membership_roles", "metrc_submission_queue", "notification_preferences", "notifications",
        "organization_invites", "organization_memberships", "permissions", "physical_count_entries",
        "physical_count_sessions", "plant_batches", "plant_diagnoses", "plant_diagnosis_messages", "plant_lots",
        "plants", "premises", "reconciliation_entries", "reconciliation_sessions", "role_permissions", "roles",
        "site_plan_drafts", "site_plan_processing_jobs", "site_plan_sources", "site_plan_versions", "tag_inventory",
        "tag_pools", "tasks", "user_profiles", "water_level_readings",
        // internal
        "organizations", "auth.users", "auth.refresh_tokens", "crew_operators", "history_operations", "plant_events",
        "checklist_templates", "checklist_completions", "certificate_reminders", "ai_extractions", "email_outbox",
        "storage.objects", "user_permissions"};
    for (const char *name : names)
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestSchema::everyTableExists()
{
    QFETCH(QString, name);
    const QString qualified = name.contains(QLatin1Char('.')) ? name : QStringLiteral("public.") + name;
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT to_regclass($1) IS NOT NULL"), {qualified}), QJsonValue(true));
}

QString TestSchema::orgOf(const QString &email) const
{
    return m_db
        ->scalar(QStringLiteral("SELECT m.organization_id FROM organization_memberships m JOIN auth.users u ON "
                                "u.id = m.user_id WHERE u.email = $1"),
                 {email})
        .toString();
}

QString TestSchema::addPlant(const QString &org, const QString &farm, const QVariant &location, const QVariant &batch,
                             const QVariant &lot, const QVariant &tag, const QString &stage)
{
    const QString id = Database::newId();
    m_db->exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, location_id, batch_id, lot_id, "
                              "official_uid, internal_code, lifecycle_stage, planting_date) "
                              "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, '2026-01-10')"),
               {id, org, farm, location, batch, lot, tag, QStringLiteral("test-%1").arg(++m_codes), stage});
    return id;
}

void TestSchema::plantBatchesGroupByGroupStageAndSpace()
{
    const QString org = orgOf(QStringLiteral("owner@riverbend.example"));
    const QString farm =
        m_db->scalar(QStringLiteral("SELECT id FROM premises WHERE organization_id = $1"), {org}).toString();
    const QString bed = Database::newId();
    m_db->exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name) VALUES ($1, $2, $3, $4)"),
               {bed, org, farm, QStringLiteral("Grouping bed")});
    const QString lot = Database::newId();
    m_db->exec(QStringLiteral("INSERT INTO plant_lots (id, organization_id, premises_id, location_id, official_uid) "
                              "VALUES ($1, $2, $3, $4, $5)"),
               {lot, org, farm, bed, QStringLiteral("1A4FE0100000019000099001")});
    const QString batch = Database::newId();
    // Three clones sharing the lot tag, two untagged clones, one with its own tag,
    // one soft-deleted clone, and one plant of the group already vegetative.
    for (int i = 0; i < 3; ++i)
        addPlant(org, farm, bed, batch, lot, {}, QStringLiteral("clone"));
    for (int i = 0; i < 2; ++i)
        addPlant(org, farm, bed, batch, {}, {}, QStringLiteral("clone"));
    // Lower-case on the way in: stored upper-case, so it orders with the others.
    addPlant(org, farm, bed, batch, {}, QStringLiteral("1a4fe0100000019000099000"), QStringLiteral("clone"));
    const QString gone = addPlant(org, farm, bed, batch, {}, {}, QStringLiteral("clone"));
    m_db->exec(QStringLiteral("UPDATE plants SET deleted_at = '2026-01-11T10:00:00.000000+00:00' WHERE id = $1"),
               {gone});
    addPlant(org, farm, bed, batch, {}, QStringLiteral("1A4FE0100000019000099002"), QStringLiteral("vegetative"));

    const QJsonArray rows = m_db->query(QStringLiteral("SELECT * FROM plant_batches WHERE group_id = $1 ORDER BY "
                                                       "lifecycle_stage"),
                                        {batch});
    QCOMPARE(rows.size(), 2);
    const QJsonObject clones = rows.at(0).toObject();
    QCOMPARE(clones.value(QStringLiteral("lifecycle_stage")).toString(), QStringLiteral("clone"));
    QCOMPARE(clones.value(QStringLiteral("batch_id")).toString(), batch);
    QCOMPARE(clones.value(QStringLiteral("location_id")).toString(), bed);
    QCOMPARE(clones.value(QStringLiteral("organization_id")).toString(), org);
    QVERIFY(clones.value(QStringLiteral("plant_count")).isDouble());
    QCOMPARE(clones.value(QStringLiteral("plant_count")).toInt(), 6);
    QCOMPARE(clones.value(QStringLiteral("untagged_count")).toInt(), 2);
    QCOMPARE(clones.value(QStringLiteral("first_tag")).toString(), QStringLiteral("1A4FE0100000019000099000"));
    QCOMPARE(clones.value(QStringLiteral("last_tag")).toString(), QStringLiteral("1A4FE0100000019000099001"));
    QCOMPARE(clones.value(QStringLiteral("planting_date")).toString(), QStringLiteral("2026-01-10"));
    const QJsonObject veg = rows.at(1).toObject();
    QCOMPARE(veg.value(QStringLiteral("plant_count")).toInt(), 1);
    QCOMPARE(veg.value(QStringLiteral("untagged_count")).toInt(), 0);

    // A plant without a batch is a group of its own, keyed by its id.
    const QString single = addPlant(org, farm, bed, {}, {}, {}, QStringLiteral("mother"));
    const auto row = m_db->queryOne(QStringLiteral("SELECT * FROM plant_batches WHERE group_id = $1"), {single});
    QVERIFY(row.has_value());
    QVERIFY(row->value(QStringLiteral("batch_id")).isNull());
    QCOMPARE(row->value(QStringLiteral("untagged_count")).toInt(), 1);
}

void TestSchema::seededGroupsCountEveryVisiblePlant()
{
    const qint64 visible =
        m_db->scalar(QStringLiteral("SELECT count(*) FROM plants WHERE deleted_at IS NULL")).toInteger();
    QVERIFY(visible > 300);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT sum(plant_count) FROM plant_batches")).toInteger(), visible);
    QVERIFY(m_db->scalar(QStringLiteral("SELECT count(*) FROM plants WHERE deleted_at IS NOT NULL")).toInteger() > 0);
    // The grouping key is unique, so the screens can key rows by it.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM plant_batches GROUP BY group_id, "
                                         "lifecycle_stage, coalesce(location_id::text, '') HAVING count(*) > 1) AS d"))
                 .toInteger(),
             0);
    // Lots: plants that share a lot tag count as tagged.
    QVERIFY(m_db->scalar(QStringLiteral("SELECT count(*) FROM plant_batches WHERE lifecycle_stage = 'seed' AND "
                                        "untagged_count = 0 AND plant_count > 100"))
                .toInteger() > 0);
}

void TestSchema::duplicatesNameTheirConstraint_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("constraint");
    // Each statement copies an existing demo row's unique key.
    QTest::newRow("official tag")
        << QStringLiteral(
               "INSERT INTO plants (organization_id, premises_id, official_uid, internal_code, lifecycle_stage) "
               "SELECT organization_id, premises_id, official_uid, 'dup-tag', 'vegetative' FROM plants "
               "WHERE official_uid IS NOT NULL LIMIT 1")
        << QStringLiteral("plants_org_official_uid_key");
    QTest::newRow("official tag typed lower-case")
        << QStringLiteral("INSERT INTO plants (organization_id, premises_id, official_uid, internal_code, "
                          "lifecycle_stage) SELECT organization_id, premises_id, lower(official_uid), 'dup-lower', "
                          "'vegetative' FROM plants WHERE official_uid IS NOT NULL LIMIT 1")
        << QStringLiteral("plants_org_official_uid_key");
    QTest::newRow("space name") << QStringLiteral("INSERT INTO locations (organization_id, premises_id, name) "
                                                  "SELECT organization_id, premises_id, name FROM locations LIMIT 1")
                                << QStringLiteral("locations_premises_id_name_key");
    QTest::newRow("organization-wide cultivar")
        << QStringLiteral("INSERT INTO cultivars (organization_id, premises_id, name) SELECT organization_id, NULL, "
                          "name FROM cultivars WHERE premises_id IS NULL LIMIT 1")
        << QStringLiteral("cultivars_premises_id_name_key");
    QTest::newRow("farm name") << QStringLiteral("INSERT INTO premises (organization_id, name) SELECT "
                                                 "organization_id, name FROM premises LIMIT 1")
                               << QStringLiteral("premises_organization_id_name_key");
    QTest::newRow("licence number") << QStringLiteral("INSERT INTO licenses (organization_id, license_number) "
                                                      "SELECT organization_id, license_number FROM licenses LIMIT 1")
                                    << QStringLiteral("licenses_organization_id_license_number_key");
    QTest::newRow("member") << QStringLiteral("INSERT INTO organization_memberships (organization_id, user_id) "
                                              "SELECT organization_id, user_id FROM organization_memberships LIMIT 1")
                            << QStringLiteral("organization_memberships_organization_id_user_id_key");
    QTest::newRow("tag stock") << QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, "
                                                 "tag_type) SELECT organization_id, premises_id, uid, tag_type "
                                                 "FROM tag_inventory LIMIT 1")
                               << QStringLiteral("tag_inventory_organization_id_uid_key");
    QTest::newRow("e-mail") << QStringLiteral("INSERT INTO auth.users (email) SELECT email FROM auth.users LIMIT 1")
                            << QStringLiteral("users_email_key");
}

void TestSchema::duplicatesNameTheirConstraint()
{
    QFETCH(QString, sql);
    QFETCH(QString, constraint);
    try {
        m_db->exec(sql);
        QFAIL("the duplicate was accepted");
    } catch (const ApiError &e) {
        QCOMPARE(e.body().value(QStringLiteral("code")).toString(), QStringLiteral("23505"));
        const QString message = e.body().value(QStringLiteral("message")).toString();
        QVERIFY2(message.contains(QLatin1Char('"') + constraint + QLatin1Char('"')), qPrintable(message));
    }
}

void TestSchema::sameTagInAnotherOrganizationIsAllowed()
{
    const QString tag =
        m_db->scalar(QStringLiteral("SELECT official_uid FROM plants WHERE official_uid IS NOT NULL AND "
                                    "organization_id = $1 LIMIT 1"),
                     {orgOf(QStringLiteral("owner@greenvalley.example"))})
            .toString();
    QVERIFY(!tag.isEmpty());
    const QString other = orgOf(QStringLiteral("owner@riverbend.example"));
    const QString farm =
        m_db->scalar(QStringLiteral("SELECT id FROM premises WHERE organization_id = $1"), {other}).toString();
    addPlant(other, farm, {}, {}, {}, tag, QStringLiteral("vegetative"));
}

void TestSchema::permissionsFollowRolesAndFarmScope()
{
    const QString org = orgOf(QStringLiteral("owner@greenvalley.example"));
    const auto keysOf = [this, org](const QString &email) {
        QSet<QString> keys;
        const QJsonArray rows =
            m_db->query(QStringLiteral("SELECT DISTINCT p.permission_key FROM user_permissions p "
                                       "JOIN auth.users u ON u.id = p.user_id WHERE u.email = $1 AND "
                                       "p.organization_id = $2"),
                        {email, org});
        for (const QJsonValue &row : rows)
            keys.insert(row.toObject().value(QStringLiteral("permission_key")).toString());
        return keys;
    };
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM permissions")).toInteger(), 48);
    QCOMPARE(keysOf(QStringLiteral("owner@greenvalley.example")).size(), 48);
    const QSet<QString> manager = keysOf(QStringLiteral("manager@greenvalley.example"));
    QVERIFY(manager.contains(QStringLiteral("compliance.queue.verify")));
    QVERIFY(manager.contains(QStringLiteral("plants.update")));
    QVERIFY(!keysOf(QStringLiteral("viewer@greenvalley.example")).contains(QStringLiteral("plants.update")));
    // Another organization's owner holds nothing here.
    QVERIFY(keysOf(QStringLiteral("owner@riverbend.example")).isEmpty());
    // The grower's role is granted for one farm only.
    const QJsonArray scopes = m_db->query(QStringLiteral("SELECT DISTINCT p.resource_scope_id FROM user_permissions p "
                                                         "JOIN auth.users u ON u.id = p.user_id WHERE u.email = $1"),
                                          {QStringLiteral("grower@greenvalley.example")});
    QCOMPARE(scopes.size(), 1);
    QVERIFY(!scopes.at(0).toObject().value(QStringLiteral("resource_scope_id")).toString().isEmpty());
    // The invitation sheet's default choice needs a field-level role.
    QVERIFY(m_db->scalar(QStringLiteral("SELECT count(*) FROM roles WHERE organization_id = $1 AND (lower(name) LIKE "
                                        "'%field%' OR lower(name) LIKE '%employee%' OR lower(name) LIKE '%worker%' OR "
                                        "lower(name) LIKE '%operator%')"),
                         {org})
                .toInteger() > 0);
}

void TestSchema::credentialsFileIsPrivateAndSignsIn()
{
    const QString path = QDir(m_backend.dataDir()).filePath(QStringLiteral("demo-credentials.txt"));
    const QFileInfo info(path);
    QVERIFY(info.exists());
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(info.permissions() & others, QFile::Permissions());
    QVERIFY(info.permissions().testFlags(QFile::ReadOwner | QFile::WriteOwner));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 5);
    QVERIFY(lines.first().startsWith(QStringLiteral("owner@greenvalley.example ")));
    bool crew = false;
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        QCOMPARE(parts.size(), 3);
        if (parts.at(0) == QLatin1String("crew")) {
            // "crew <operator name> <PIN>"
            crew = true;
            const QByteArray pin = parts.at(2).toUtf8();
            QCOMPARE(pin.size(), 4);
            const QString hash = m_db->scalar(QStringLiteral("SELECT pin_hash FROM crew_operators WHERE "
                                                             "display_name = $1"),
                                              {parts.at(1)})
                                     .toString();
            QCOMPARE(crypto_pwhash_str_verify(hash.toLatin1().constData(), pin.constData(), 4), 0);
            continue;
        }
        const QByteArray secret = parts.at(1).toUtf8();
        QVERIFY2(secret.size() >= 12, qPrintable(line));
        const QString hash =
            m_db->scalar(QStringLiteral("SELECT encrypted_password FROM auth.users WHERE email = $1"), {parts.at(0)})
                .toString();
        QVERIFY(hash.startsWith(QStringLiteral("$argon2id$")));
        QCOMPARE(crypto_pwhash_str_verify(hash.toLatin1().constData(), secret.constData(), quint64(secret.size())), 0);
        QVERIFY(
            m_db->scalar(QStringLiteral("SELECT count(*) FROM roles r JOIN membership_roles mr ON mr.role_id = r.id "
                                        "JOIN organization_memberships m ON m.id = mr.membership_id JOIN auth.users u "
                                        "ON u.id = m.user_id WHERE u.email = $1 AND r.name = $2"),
                         {parts.at(0), parts.at(2)})
                .toInteger() > 0);
    }
    QVERIFY(crew);
}

TL_TEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
