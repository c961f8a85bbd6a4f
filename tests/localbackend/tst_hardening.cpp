#include "ApiError.h"
#include "EngineFixture.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <thread>

using namespace Fixture;

// Requests a member of the wrong standing or a careless client may send: each is
// answered with a clear client error (never a raw database message), and none
// changes anything it may not.
class TestHardening : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;
    QHash<QString, std::shared_ptr<HttpClient>> m_clients;

    QString scalar(const QString &sql, const QVariantList &params = {})
    {
        return admin(m_backend)->scalar(sql, params).toVariant().toString();
    }
    QString membershipOf(const QString &user)
    {
        return scalar("SELECT id FROM organization_memberships WHERE user_id = $1", {user});
    }
    QString role(const QString &org, const QString &name)
    {
        return scalar("SELECT id FROM roles WHERE organization_id = $1 AND name = $2", {org, name});
    }
    // Plants, role grants and every space's parent: what a refused request must leave as it was.
    QString snapshot()
    {
        return scalar(
            "SELECT count(*) || ':' || (SELECT count(*) FROM membership_roles) || ':' || "
            "(SELECT string_agg(coalesce(parent_id::text, '-'), ',' ORDER BY id) FROM locations) FROM plants");
    }
    static QString nested(const QString &open, const QString &leaf, const QString &close, int depth)
    {
        return open.repeated(depth) + leaf + close.repeated(depth);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Fixture::start(m_backend));
        for (const char *name : {"alice", "bob", "carol", "dave"})
            m_clients.insert(QLatin1String(name), signedIn(m_backend, QLatin1String(name)));
    }

    void refusedRequests_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<int>("status");
        // A read-only member, a farm-scoped member and another organization's
        // manager try to grant themselves the managing role.
        const QString managerA = role(kOrgA, "Manager");
        const QString viewerA = role(kOrgA, "Viewer");
        const QString managerB = role(kOrgB, "Manager");
        auto grant = [](const QString &membership, const QString &roleId, const QJsonValue &scope = {}) {
            QJsonObject row{{"membership_id", membership}, {"role_id", roleId}};
            if (!scope.isUndefined())
                row.insert("resource_scope_id", scope);
            return QJsonValue(QJsonArray{row});
        };
        QTest::newRow("viewer grants itself a role")
            << "bob" << QByteArray("POST") << "/rest/v1/membership_roles" << grant(membershipOf(kBob), managerA) << 403;
        QTest::newRow("farm member grants itself a role") << "dave" << QByteArray("POST") << "/rest/v1/membership_roles"
                                                          << grant(membershipOf(kDave), managerA) << 403;
        // Another organization's membership is no row Carol can name: refused, as a missing one is.
        QTest::newRow("other organization grants a role")
            << "carol" << QByteArray("POST") << "/rest/v1/membership_roles" << grant(membershipOf(kBob), managerB)
            << 403;
        QTest::newRow("role of another organization") << "alice" << QByteArray("POST") << "/rest/v1/membership_roles"
                                                      << grant(membershipOf(kBob), managerB) << 403;
        QTest::newRow("farm of another organization") << "alice" << QByteArray("POST") << "/rest/v1/membership_roles"
                                                      << grant(membershipOf(kBob), viewerA, kFarmB1) << 403;
        QTest::newRow("parent space of another organization")
            << "alice" << QByteArray("PATCH") << "/rest/v1/locations?id=eq." + kSpaceA1b
            << QJsonValue(QJsonObject{{"parent_id", kSpaceB1}}) << 403;
        QTest::newRow("parent space of another farm")
            << "alice" << QByteArray("PATCH") << "/rest/v1/locations?id=eq." + kSpaceA1b
            << QJsonValue(QJsonObject{{"parent_id", kSpaceA2}}) << 403;
        QTest::newRow("parent space that does not exist")
            << "alice" << QByteArray("PATCH") << "/rest/v1/locations?id=eq." + kSpaceA1b
            << QJsonValue(QJsonObject{{"parent_id", "aaaaaaaa-0000-4000-8000-0000000dead1"}}) << 403;

        // Malformed or oversized queries.
        QTest::newRow("contains on a text column")
            << "alice" << QByteArray("GET") << "/rest/v1/locations?name=cs.%7Ba%7D" << QJsonValue() << 400;
        QTest::newRow("contained on a number column")
            << "alice" << QByteArray("GET") << "/rest/v1/locations?capacity=cd.%7B1%7D" << QJsonValue() << 400;
        QTest::newRow("pattern on a boolean column")
            << "alice" << QByteArray("GET") << "/rest/v1/locations?water_reporting_enabled=like.t*" << QJsonValue()
            << 400;
        QTest::newRow("deeply nested or")
            << "alice" << QByteArray("GET") << "/rest/v1/locations?or=(" + nested("or(", "name.eq.x", ")", 90) + ")"
            << QJsonValue() << 400;
        QTest::newRow("deeply nested and in a filter value")
            << "alice" << QByteArray("GET")
            << "/rest/v1/locations?and=(" + nested("not.and(", "name.eq.x", ")", 40) + ")" << QJsonValue() << 400;
        QTest::newRow("deeply nested embeds")
            << "alice" << QByteArray("GET")
            << "/rest/v1/plants?select=id," + nested("location:locations(parent:locations(", "id", "))", 3)
            << QJsonValue() << 400;
        QTest::newRow("many stars") << "alice" << QByteArray("GET")
                                    << "/rest/v1/plants?select=" + QStringList(80, "*").join(',') << QJsonValue()
                                    << 400;
        QTest::newRow("many columns") << "alice" << QByteArray("GET")
                                      << "/rest/v1/plants?select=" + QStringList(500, "id").join(',') << QJsonValue()
                                      << 400;
        QTest::newRow("deep select parentheses")
            << "alice" << QByteArray("GET") << "/rest/v1/plants?select=" + nested("(", "id", ")", 200) << QJsonValue()
            << 400;

        // Allowed neighbours of the refused cases.
        QTest::newRow("contains on an array column")
            << "alice" << QByteArray("GET") << "/rest/v1/locations?purposes=cs.%7Bgrowing%7D" << QJsonValue() << 200;
        QTest::newRow("embeds a few levels deep")
            << "alice" << QByteArray("GET")
            << "/rest/v1/plants?select=id,location:locations(name,parent:locations(name))" << QJsonValue() << 200;
        // (Bob already holds the viewer role; granting it twice would be a duplicate.)
        QTest::newRow("role granted by a team manager") << "alice" << QByteArray("POST") << "/rest/v1/membership_roles"
                                                        << grant(membershipOf(kBob), role(kOrgA, "Grower")) << 201;
    }

    void refusedRequests()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QJsonValue, body);
        QFETCH(int, status);
        const QString before = snapshot();
        const QByteArray payload =
            body.isUndefined() || body.isNull()
                ? QByteArray()
                : (body.isArray() ? QJsonDocument(body.toArray()) : QJsonDocument(body.toObject())).toJson();
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply =
            m_clients.value(who)->send(method, path, payload, {{"Content-Type", "application/json"}});
        QVERIFY2(reply.status == status, qPrintable(QString::number(reply.status) + ' ' + reply.body.left(300)));
        QVERIFY(timer.elapsed() < 5000);
        if (status >= 400) {
            const QJsonObject error = reply.json().toObject();
            QVERIFY2(!error.value("code").toString().isEmpty(), reply.body.constData());
            QVERIFY2(!reply.body.contains("sqlite") && !reply.body.contains("SQL") && !reply.body.contains("syntax"),
                     reply.body.constData());
            QCOMPARE(snapshot(), before);
        }
    }

    // A bulk change by plain ids is all or nothing: naming a plant of a farm the
    // caller cannot reach changes none of them.
    void bulkWritesByIdAreWhole()
    {
        const QString mine = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000f002");  // farm A1
        const QString other = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000f004"); // farm A2
        const QString before = scalar("SELECT coalesce(notes, '-') FROM plants WHERE id = $1", {mine});
        const HttpReply reply = m_clients.value("dave")->patchJson(
            QStringLiteral("/rest/v1/plants?id=in.(%1,%2)").arg(mine, other), QJsonObject{{"notes", "bulk"}});
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.json().toObject().value("code").toString(), QStringLiteral("PGRST116"));
        QCOMPARE(scalar("SELECT coalesce(notes, '-') FROM plants WHERE id = $1", {mine}), before);
        // Ids the caller reaches, one named twice (in two spellings), change together.
        QCOMPARE(m_clients.value("dave")
                     ->patchJson(QStringLiteral("/rest/v1/plants?id=in.(%1,%2)").arg(mine, mine.toUpper()),
                                 QJsonObject{{"notes", "bulk"}})
                     .status,
                 204);
        QCOMPARE(scalar("SELECT notes FROM plants WHERE id = $1", {mine}), QStringLiteral("bulk"));
    }

    // An undo waits for a move of the same plants that is under way, then sees
    // it and refuses, instead of silently putting the plants back over it.
    void undoLocksBeforeItChecks()
    {
        const QString plant = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000f003");
        const QString bed = Database::newId();
        admin(m_backend)->exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, "
                                              "location_type, purposes) VALUES ($1, $2, $3, 'Bed 9', 'bed', "
                                              "'{growing}')"),
                               {bed, kOrgA, kFarmA1});
        QCOMPARE(m_clients.value("alice")
                     ->postJson(QStringLiteral("/rest/v1/rpc/move_plants"),
                                QJsonObject{{"p_plant_ids", QJsonArray{plant}}, {"p_to_location", kSpaceA1}})
                     .status,
                 200);
        const QString op = scalar("SELECT o.id FROM history_operations o JOIN plant_events e ON e.operation_id = o.id "
                                  "WHERE o.type = 'moved' AND e.plant_id = $1 ORDER BY o.occurred_at DESC LIMIT 1",
                                  {plant});
        QVERIFY(!op.isEmpty());

        Database mover(m_backend.databaseUrl());
        Database::Transaction moving(mover);
        mover.actAs(QStringLiteral("authenticated"), Database::userClaims(kAlice));
        // The plant shares its lot tag with another plant there: the lot moves whole.
        const QString lotMate = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000f002");
        mover.scalar(QStringLiteral("SELECT public.move_plants(ARRAY[$1, $3], $2)"), {plant, bed, lotMate});

        QString refusal;
        std::thread undo([&] {
            Database undoer(m_backend.databaseUrl());
            try {
                Database::Transaction tx(undoer);
                undoer.actAs(QStringLiteral("authenticated"), Database::userClaims(kAlice));
                undoer.scalar(QStringLiteral("SELECT public.undo_history_entry($1)"), {op});
                tx.commit();
            } catch (const ApiError &e) {
                refusal = e.body().value(QStringLiteral("message")).toString();
            }
        });
        auto watcher = admin(m_backend);
        QTRY_VERIFY_WITH_TIMEOUT(
            watcher->scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                           "AND query LIKE '%undo_history_entry%'"))
                    .toInteger() == 1,
            10000);
        moving.commit();
        undo.join();
        QCOMPARE(refusal, QStringLiteral("Some of these plants were changed since. Undo the later entries first."));
        QCOMPARE(scalar("SELECT location_id FROM plants WHERE id = $1", {plant}), bed);
        QCOMPARE(scalar("SELECT count(*) FROM metrc_submission_queue WHERE status = 'superseded' AND "
                        "source_entity_id = $1",
                        {op}),
                 QStringLiteral("0"));
    }

    void grantsCountOnlyRightsHeldBeforeTheWrite()
    {
        // Bob, read-only, could not make himself manager above; his keys are unchanged.
        QCOMPARE(scalar("SELECT count(*) FROM organization_memberships m "
                        "JOIN membership_roles mr ON mr.membership_id = m.id "
                        "JOIN role_permissions rp ON rp.role_id = mr.role_id "
                        "JOIN permissions p ON p.id = rp.permission_id "
                        "WHERE m.user_id = $1 AND m.organization_id = $2 AND p.key = 'team.roles.manage'",
                        {kBob, kOrgA}),
                 QStringLiteral("0"));
    }

    void patternFiltersRunInLinearTime()
    {
        // A long note and a pattern with many wildcards that never matches.
        auto &alice = *m_clients.value("alice");
        QCOMPARE(alice
                     .patchJson("/rest/v1/plants?internal_code=eq.p-002",
                                QJsonObject{{"notes", QString(20000, QLatin1Char('a'))}})
                     .status,
                 204);
        QElapsedTimer timer;
        timer.start();
        HttpReply reply = alice.get("/rest/v1/plants?select=internal_code&notes=like." +
                                    QStringList(12, "*a").join(QString()) + "*b");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().toArray().size(), 0);
        reply =
            alice.get("/rest/v1/plants?select=internal_code&notes=ilike.*A*a_a*" + QString(30, QLatin1Char('a')) + "*");
        QCOMPARE(reply.json().toArray().size(), 1);
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }

    void statementsHaveATimeBudget()
    {
        Database db(m_backend.databaseUrl());
        db.setTimeBudget(200);
        QElapsedTimer timer;
        timer.start();
        int status = 0;
        QString code;
        try {
            db.scalar(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                                     "SELECT count(*) FROM n"));
        } catch (const ApiError &e) {
            status = e.status();
            code = e.body().value("code").toString();
        }
        QCOMPARE(status, 503);
        QCOMPARE(code, QStringLiteral("57014"));
        QVERIFY(timer.elapsed() < 3000);
        // The connection stays usable.
        QCOMPARE(db.scalar(QStringLiteral("SELECT 1")).toInteger(), 1);
    }

    void likeMatchesAsPostgresDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matches");
        QTest::newRow("exact") << "abc"
                               << "abc" << true;
        QTest::newRow("prefix") << "abc"
                                << "ab%" << true;
        QTest::newRow("infix") << "xabcx"
                               << "%abc%" << true;
        QTest::newRow("underscore") << "abc"
                                    << "a_c" << true;
        QTest::newRow("too short") << "ab"
                                   << "a_c" << false;
        QTest::newRow("escaped percent") << "a%c"
                                         << "a\\%c" << true;
        QTest::newRow("escaped percent literal only") << "abc"
                                                      << "a\\%c" << false;
        QTest::newRow("backtrack") << "aaab"
                                   << "%a%b" << true;
        QTest::newRow("last wildcard") << "abcbc"
                                       << "%b_" << true;
        QTest::newRow("no match") << "abcbd"
                                  << "%bc" << false;
        QTest::newRow("empty") << ""
                               << "%" << true;
        QTest::newRow("empty pattern") << "a"
                                       << "" << false;
    }

    // The patterns a filter passes on keep their meaning in the database the
    // gateway runs on (standard strings: a backslash escapes only in the pattern).
    void likeMatchesAsPostgresDoes()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, matches);
        QCOMPARE(admin(m_backend)->scalar(QStringLiteral("SELECT $1::text LIKE $2::text"), {text, pattern}).toBool(),
                 matches);
    }

    // A pattern ending in its escape character is no pattern: a clear 400, never a server error.
    void patternEndingInAnEscapeIsRefused()
    {
        const HttpReply reply =
            m_clients.value("alice")->get(QStringLiteral("/rest/v1/plants?select=id&notes=like.a%5C"));
        QCOMPARE(reply.status, 400);
        QVERIFY2(!reply.json().toObject().value("code").toString().isEmpty(), reply.body.constData());
    }
};

TL_TEST_GUILESS_MAIN(TestHardening)
#include "tst_hardening.moc"
