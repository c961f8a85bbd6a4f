#include "EngineFixture.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace Fixture;

// Row-level security: what each member may see and change.
class TestAccess : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;
    std::unique_ptr<HttpClient> m_alice; // org A, every key
    std::unique_ptr<HttpClient> m_bob;   // org A, read only
    std::unique_ptr<HttpClient> m_carol; // org B
    std::unique_ptr<HttpClient> m_dave;  // org A, farm North only

    HttpClient &client(const QString &name)
    {
        if (name == QLatin1String("alice"))
            return *m_alice;
        if (name == QLatin1String("bob"))
            return *m_bob;
        if (name == QLatin1String("carol"))
            return *m_carol;
        return *m_dave;
    }

    QString plantNotes(const QString &internalCode)
    {
        Database &db = m_backend.database();
        return db
            .scalar(QStringLiteral("SELECT coalesce(notes, '') FROM plants WHERE internal_code = $1"), {internalCode})
            .toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Fixture::start(m_backend));
        m_alice = signedIn(m_backend, QStringLiteral("alice"));
        m_bob = signedIn(m_backend, QStringLiteral("bob"));
        m_carol = signedIn(m_backend, QStringLiteral("carol"));
        m_dave = signedIn(m_backend, QStringLiteral("dave"));
    }

    void otherOrganizationsRowsStayHidden_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("by id") << "/rest/v1/plants?id=eq.aaaaaaaa-0000-4000-8000-00000000f001";
        QTest::newRow("by organization") << "/rest/v1/plants?organization_id=eq." + kOrgA;
        QTest::newRow("or") << "/rest/v1/plants?or=(organization_id.eq." + kOrgA + ",internal_code.like.p*)";
        QTest::newRow("negated") << "/rest/v1/plants?organization_id=not.eq." + kOrgB;
        QTest::newRow("embedded inner") << "/rest/v1/plants?select=id,lot:plant_lots!inner(official_uid)";
        QTest::newRow("spaces") << "/rest/v1/locations?premises_id=eq." + kFarmA1;
        QTest::newRow("farms") << "/rest/v1/premises?id=eq." + kFarmA1;
        QTest::newRow("profiles") << "/rest/v1/user_profiles?id=eq." + kAlice;
        QTest::newRow("organizations") << "/rest/v1/organizations?id=eq." + kOrgA;
    }

    void otherOrganizationsRowsStayHidden()
    {
        QFETCH(QString, query);
        const HttpReply reply = m_carol->get(query);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().toArray().size(), 0);
        QCOMPARE(m_carol->send("HEAD", query, {}, {{"Prefer", "count=exact"}}).header("content-range"),
                 QByteArray("*/0"));
    }

    void otherOrganizationsRowsCannotBeWritten()
    {
        HttpReply reply = m_carol->patchJson(QStringLiteral("/rest/v1/plants?internal_code=eq.p-001"),
                                             QJsonObject{{"notes", "carol was here"}});
        QVERIFY(reply.status == 204 || reply.status == 403);
        QCOMPARE(plantNotes(QStringLiteral("p-001")), QStringLiteral("big"));

        // Inserting into another organization, or moving a row there, is refused.
        reply =
            m_carol->postJson(QStringLiteral("/rest/v1/locations"),
                              QJsonObject{{"organization_id", kOrgA}, {"premises_id", kFarmA1}, {"name", "Intruder"}});
        QCOMPARE(reply.status, 403);
        QCOMPARE(reply.json().toObject().value("code").toString(), QStringLiteral("42501"));
        // Naming another organization's farm is refused exactly as naming a farm that does not exist.
        reply =
            m_carol->postJson(QStringLiteral("/rest/v1/locations"),
                              QJsonObject{{"organization_id", kOrgB}, {"premises_id", kFarmA1}, {"name", "Smuggled"}});
        QCOMPARE(reply.status, 403);
        QCOMPARE(reply.json().toObject().value("code").toString(), QStringLiteral("42501"));
        const HttpReply missing = m_carol->postJson(
            QStringLiteral("/rest/v1/locations"),
            QJsonObject{{"organization_id", kOrgB}, {"premises_id", Database::newId()}, {"name", "Smuggled"}});
        QCOMPARE(missing.status, reply.status);
        QCOMPARE(missing.json().toObject().value("message"), reply.json().toObject().value("message"));
        reply = m_carol->patchJson(QStringLiteral("/rest/v1/locations?id=eq.") + kSpaceB1,
                                   QJsonObject{{"premises_id", kFarmA1}});
        QCOMPARE(reply.status, 403);
        Database &db = m_backend.database();
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM locations WHERE name IN ('Intruder', 'Smuggled')"))
                     .toInteger(),
                 0);
        QCOMPARE(db.scalar(QStringLiteral("SELECT premises_id FROM locations WHERE id = $1"), {kSpaceB1}).toString(),
                 kFarmB1);
    }

    void permissionKeysGateWrites()
    {
        // Bob reads plants but may not update them.
        QCOMPARE(m_bob->get(QStringLiteral("/rest/v1/plants?internal_code=eq.p-001")).json().toArray().size(), 1);
        HttpReply reply = m_bob->patchJson(QStringLiteral("/rest/v1/plants?internal_code=eq.p-001"),
                                           QJsonObject{{"notes", "bob was here"}});
        QCOMPARE(reply.status, 403);
        QCOMPARE(reply.json().toObject().value("code").toString(), QStringLiteral("42501"));
        QCOMPARE(plantNotes(QStringLiteral("p-001")), QStringLiteral("big"));

        reply = m_alice->patchJson(QStringLiteral("/rest/v1/plants?internal_code=eq.p-001"),
                                   QJsonObject{{"notes", "alice was here"}});
        QCOMPARE(reply.status, 204);
        QCOMPARE(plantNotes(QStringLiteral("p-001")), QStringLiteral("alice was here"));
        // Only the editable plant columns may be patched directly.
        reply = m_alice->patchJson(QStringLiteral("/rest/v1/plants?internal_code=eq.p-001"),
                                   QJsonObject{{"lifecycle_stage", "harvested"}});
        QCOMPARE(reply.status, 403);
        // Writes through procedures only.
        reply = m_alice->postJson(QStringLiteral("/rest/v1/plants"), QJsonObject{{"organization_id", kOrgA}});
        QCOMPARE(reply.status, 403);
        reply = m_alice->postJson(QStringLiteral("/rest/v1/audit_events"),
                                  QJsonObject{{"organization_id", kOrgA}, {"action", "x"}, {"entity_type", "y"}});
        QCOMPARE(reply.status, 403);
    }

    void auditedWritesAreReadableWithAuditKey()
    {
        QVERIFY(m_alice
                    ->patchJson(QStringLiteral("/rest/v1/plants?internal_code=eq.p-002"),
                                QJsonObject{{"notes", "audit me"}})
                    .status == 204);
        const QJsonArray events =
            m_alice
                ->get(QStringLiteral("/rest/v1/audit_events?select=action,actor_id,before_snapshot,after_snapshot"
                                     "&entity_id=eq.aaaaaaaa-0000-4000-8000-00000000f002"))
                .json()
                .toArray();
        QCOMPARE(events.size(), 1);
        const QJsonObject event = events.at(0).toObject();
        QCOMPARE(event.value("action").toString(), QStringLiteral("plants.update"));
        QCOMPARE(event.value("actor_id").toString(), kAlice);
        QVERIFY(event.value("before_snapshot").toObject().value("notes").isNull());
        QCOMPARE(event.value("after_snapshot").toObject().value("notes").toString(), QStringLiteral("audit me"));
        // Without audit.read nothing shows.
        QCOMPARE(m_bob->get(QStringLiteral("/rest/v1/audit_events")).json().toArray().size(), 0);
    }

    void farmScopedMemberSeesOnlyTheirFarms()
    {
        const QJsonArray plants = m_dave->get(QStringLiteral("/rest/v1/plants?select=premises_id")).json().toArray();
        QCOMPARE(plants.size(), 3);
        for (const QJsonValue &p : plants)
            QCOMPARE(p.toObject().value("premises_id").toString(), kFarmA1);
        QCOMPARE(m_dave->get(QStringLiteral("/rest/v1/premises?select=id")).json().toArray(),
                 (QJsonArray{QJsonObject{{"id", kFarmA1}}}));
        // A plant of the other farm cannot be touched.
        m_dave->patchJson(QStringLiteral("/rest/v1/plants?internal_code=eq.p-004"), QJsonObject{{"notes", "dave"}});
        QCOMPARE(plantNotes(QStringLiteral("p-004")), QString());
        QCOMPARE(
            m_dave->patchJson(QStringLiteral("/rest/v1/plants?internal_code=eq.p-003"), QJsonObject{{"notes", "dave"}})
                .status,
            204);
        QCOMPARE(plantNotes(QStringLiteral("p-003")), QStringLiteral("dave"));
    }

    void profilesAndOwnRows()
    {
        const QJsonArray profiles =
            m_alice->get(QStringLiteral("/rest/v1/user_profiles?select=display_name&order=display_name"))
                .json()
                .toArray();
        QCOMPARE(profiles, (QJsonArray{QJsonObject{{"display_name", "alice"}}, QJsonObject{{"display_name", "bob"}},
                                       QJsonObject{{"display_name", "dave"}}}));
        QCOMPARE(m_alice
                     ->patchJson(QStringLiteral("/rest/v1/user_profiles?id=eq.") + kAlice,
                                 QJsonObject{{"preferred_locale", "es"}})
                     .status,
                 204);
        QCOMPARE(m_alice
                     ->patchJson(QStringLiteral("/rest/v1/user_profiles?id=eq.") + kBob,
                                 QJsonObject{{"preferred_locale", "es"}})
                     .status,
                 403);
        Database &db = m_backend.database();
        QVERIFY(db.scalar(QStringLiteral("SELECT preferred_locale FROM user_profiles WHERE id = $1"), {kBob}).isNull());

        // A device row names its own user only.
        HttpReply reply =
            m_alice->postJson(QStringLiteral("/rest/v1/devices"),
                              QJsonObject{{"user_id", kBob}, {"device_identifier", "mac-x"}, {"platform", "mac"}});
        QCOMPARE(reply.status, 403);
        QCOMPARE(m_alice
                     ->postJson(QStringLiteral("/rest/v1/devices"),
                                QJsonObject{{"user_id", kAlice}, {"device_identifier", "mac-a"}, {"platform", "mac"}})
                     .status,
                 201);
        QCOMPARE(m_bob->get(QStringLiteral("/rest/v1/devices")).json().toArray().size(), 0);
        QCOMPARE(m_alice->get(QStringLiteral("/rest/v1/devices")).json().toArray().size(), 1);
    }

    void attachmentsNameTheirOwnOrganizationAndUploader_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("uploader");
        QTest::addColumn<int>("status");
        QTest::newRow("own folder") << "org/" + kOrgA + "/documents/1-a.pdf" << QString() << 201;
        QTest::newRow("other organization's folder") << "org/" + kOrgB + "/documents/1-b.pdf" << QString() << 403;
        QTest::newRow("outside the folders") << "documents/1-c.pdf" << QString() << 403;
        QTest::newRow("another uploader") << "org/" + kOrgA + "/documents/1-d.pdf" << kBob << 403;
    }

    void attachmentsNameTheirOwnOrganizationAndUploader()
    {
        QFETCH(QString, path);
        QFETCH(QString, uploader);
        QFETCH(int, status);
        QJsonObject row{{"organization_id", kOrgA},
                        {"entity_type", "document"},
                        {"entity_id", "E1"},
                        {"storage_path", path},
                        {"file_name", "a.pdf"}};
        if (!uploader.isEmpty())
            row.insert("uploaded_by", uploader);
        const HttpReply reply = m_alice->postJson(QStringLiteral("/rest/v1/attachments?select=uploaded_by"),
                                                  QJsonArray{row}, {{"Prefer", "return=representation"}});
        QCOMPARE(reply.status, status);
        if (status == 201)
            QCOMPARE(reply.json().toArray().at(0).toObject().value("uploaded_by").toString(), kAlice);
        Database &db = m_backend.database();
        QCOMPARE(
            db.scalar(QStringLiteral("SELECT count(*) FROM attachments WHERE storage_path = $1"), {path}).toInteger(),
            status == 201 ? 1 : 0);
    }

    void craftedIdentifiersChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("select") << QByteArray("PATCH") << "/rest/v1/plants?select=id;drop&internal_code=eq.p-001"
                                << 400;
        QTest::newRow("filter column") << QByteArray("PATCH") << "/rest/v1/plants?notes%3D1;--=eq.1" << 400;
        QTest::newRow("unknown column") << QByteArray("PATCH") << "/rest/v1/plants?nope=eq.1" << 400;
        QTest::newRow("unknown table") << QByteArray("PATCH") << "/rest/v1/plants;drop?id=eq.1" << 404;
        QTest::newRow("on_conflict") << QByteArray("POST") << "/rest/v1/devices?on_conflict=user_id);drop" << 400;
    }

    void craftedIdentifiersChangeNothing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        const HttpReply reply =
            m_alice->send(method, path, R"({"notes":"crafted"})",
                          {{"Content-Type", "application/json"}, {"Prefer", "resolution=merge-duplicates"}});
        QCOMPARE(reply.status, status);
        Database &db = m_backend.database();
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM plants WHERE notes = 'crafted'")).toInteger(), 0);
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM plants")).toInteger(), 5 + kPlantsB);
    }
};

TL_TEST_GUILESS_MAIN(TestAccess)
#include "tst_access.moc"
