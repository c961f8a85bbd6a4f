// "Crew & devices" against the local backend with its demo data: who may add,
// change, reset and turn off operators, what they may hand out, and what an
// operator's session reaches afterwards.
#include "Auth.h"
#include "Database.h"
#include "HttpClient.h"
#include "SignedInApp.h"
#include "TestMain.h"
#include "Views/Crew/CrewManagementViewModel.h"
#include "backend/CrewFailures.h"
#include "crew/CrewSessionManager.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kCrewLeadEmail = QStringLiteral("lead.crew@greenvalley.example");
const QString kCrewTestPassword = QStringLiteral("crew test password 1");
const QString kPickerEmail = QStringLiteral("picker.crew@greenvalley.example");
const QString kRosaEmail = QStringLiteral("rosa.crew@greenvalley.example");

} // namespace

class TestCrewManagementView : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    std::unique_ptr<Database> m_db;
    QString m_orgId;
    QString m_pickerRoleId;
    QString m_ownerRoleId;
    QString m_firstFarm;
    QString m_secondFarm;

    SupabaseClient &client() { return SupabaseClient::shared(); }

    void signInAs(const QString &email, const QString &password)
    {
        m_app->signOut();
        awaitTask(m_app->signInAsync(email, password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }
    void signInAsOwner()
    {
        const auto owner = m_backend.credentials().value(0);
        signInAs(owner.email, owner.password);
    }
    QString operatorId(const QString &name)
    {
        return m_db
            ->scalar(QStringLiteral("SELECT id::text FROM crew_operators WHERE organization_id = $1::uuid AND "
                                    "display_name = $2"),
                     {m_orgId, name})
            .toString();
    }
    // What the screen's sheets answer: "" on success, else the line they show.
    QString sheetAnswer(CrewManagementViewModel &vm, const std::function<void()> &action)
    {
        QSignalSpy finished(&vm, &CrewManagementViewModel::finished);
        action();
        if (!finished.wait(20000))
            return QStringLiteral("(no answer)");
        return finished.first().first().toString();
    }
    void loaded(CrewManagementViewModel &vm)
    {
        vm.load();
        QTRY_VERIFY_WITH_TIMEOUT(!vm.loading(), 20000);
        QVERIFY2(vm.error().isEmpty(), qPrintable(vm.error()));
    }
    CrewManageFailure failureOfAdmin(CrewManagementViewModel &vm, const QString &function, const QJsonObject &body)
    {
        try {
            awaitTask(vm.administer(function, body));
        } catch (const CrewManageFailure &failure) {
            return failure;
        }
        return CrewManageFailure(200, QStringLiteral("(accepted)"), std::nullopt);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(m_backend, m_secrets, m_app));
        m_db = std::make_unique<Database>(m_backend.databaseUrl());
        m_orgId = m_app->orgId();
        const auto farms =
            m_db->scalar(QStringLiteral("SELECT json_agg(id::text ORDER BY name) FROM premises WHERE organization_id "
                                        "= $1::uuid AND is_active"),
                         {m_orgId})
                .toArray();
        QVERIFY(farms.size() >= 2);
        m_firstFarm = farms.at(0).toString();
        m_secondFarm = farms.at(1).toString();

        // A crew lead may manage crew but holds nothing more than reading plants and
        // spaces; a picker holds only the reading.
        m_pickerRoleId = Database::newId();
        const QString leadRole = Database::newId();
        m_db->exec(QStringLiteral("INSERT INTO roles (id, organization_id, name) VALUES ($1, $3, 'Picker'), "
                                  "($2, $3, 'Crew lead')"),
                   {m_pickerRoleId, leadRole, m_orgId});
        m_db->exec(QStringLiteral("INSERT INTO role_permissions (role_id, permission_id) SELECT $1::uuid, id FROM "
                                  "permissions WHERE key IN ('plants.read', 'locations.read')"),
                   {m_pickerRoleId});
        m_db->exec(QStringLiteral("INSERT INTO role_permissions (role_id, permission_id) SELECT $1::uuid, id FROM "
                                  "permissions WHERE key IN ('plants.read', 'locations.read', 'crew.manage')"),
                   {leadRole});
        const QString lead = Database::newId();
        m_db->exec(QStringLiteral("INSERT INTO auth.users (id, email, encrypted_password) VALUES ($1, $2, $3)"),
                   {lead, kCrewLeadEmail, Auth::hashPassword(kCrewTestPassword)});
        m_db->exec(QStringLiteral("INSERT INTO user_profiles (id, display_name, email) VALUES ($1, 'Lena Lead', $2)"),
                   {lead, kCrewLeadEmail});
        const QString membership = Database::newId();
        m_db->exec(QStringLiteral("INSERT INTO organization_memberships (id, organization_id, user_id) VALUES ($1, "
                                  "$2, $3)"),
                   {membership, m_orgId, lead});
        m_db->exec(QStringLiteral("INSERT INTO membership_roles (id, membership_id, role_id) VALUES ($1, $2, $3)"),
                   {Database::newId(), membership, leadRole});
        const QString picker = Database::newId();
        m_db->exec(QStringLiteral("INSERT INTO auth.users (id, email, encrypted_password) VALUES ($1, $2, $3)"),
                   {picker, kPickerEmail, Auth::hashPassword(kCrewTestPassword)});
        const QString pickerMembership = Database::newId();
        m_db->exec(QStringLiteral("INSERT INTO organization_memberships (id, organization_id, user_id) VALUES ($1, "
                                  "$2, $3)"),
                   {pickerMembership, m_orgId, picker});
        m_db->exec(QStringLiteral("INSERT INTO membership_roles (id, membership_id, role_id) VALUES ($1, $2, $3)"),
                   {Database::newId(), pickerMembership, m_pickerRoleId});
        m_ownerRoleId = m_db->scalar(QStringLiteral("SELECT mr.role_id::text FROM membership_roles mr JOIN "
                                                    "organization_memberships m ON m.id = mr.membership_id JOIN "
                                                    "auth.users u ON u.id = m.user_id WHERE u.email = $1 LIMIT 1"),
                                     {m_backend.credentials().value(0).email})
                            .toString();
        QVERIFY(!m_ownerRoleId.isEmpty());
    }
    void init() { signInAsOwner(); }
    void cleanupTestCase()
    {
        m_app.reset();
        m_db.reset();
    }

    void whoMayManageAndWhatTheyMayGrant_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("detail");
        QTest::newRow("no crew.manage") << QStringLiteral("picker") << QStringLiteral("picker")
                                        << QStringLiteral("forbidden") << QString();
        QTest::newRow("more than the caller holds")
            << QStringLiteral("lead") << QStringLiteral("owner") << QStringLiteral("forbidden")
            << QStringLiteral("You can't give an operator access you don't have yourself.");
        QTest::newRow("within the caller's rights")
            << QStringLiteral("lead") << QStringLiteral("picker") << QStringLiteral("(accepted)") << QString();
    }
    void whoMayManageAndWhatTheyMayGrant()
    {
        QFETCH(QString, who);
        QFETCH(QString, role);
        QFETCH(QString, code);
        QFETCH(QString, detail);
        signInAs(who == QLatin1String("lead") ? kCrewLeadEmail : kPickerEmail, kCrewTestPassword);
        QCOMPARE(m_app->can(QStringLiteral("crew.manage")), who == QLatin1String("lead"));
        CrewManagementViewModel vm;
        const QString name = QStringLiteral("Pat ") + QString::fromLatin1(QTest::currentDataTag());
        const QJsonObject body{
            {QStringLiteral("organization_id"), m_orgId},
            {QStringLiteral("display_name"), name},
            {QStringLiteral("pin"), QStringLiteral("4321")},
            {QStringLiteral("avatar_url"), QJsonValue()},
            {QStringLiteral("role_ids"), QJsonArray{role == QLatin1String("owner") ? m_ownerRoleId : m_pickerRoleId}},
            {QStringLiteral("farm_ids"), QJsonValue()}};
        const CrewManageFailure failure = failureOfAdmin(vm, QStringLiteral("crew-provision-operator"), body);
        QCOMPARE(failure.code.value_or(QString()), code);
        QCOMPARE(failure.detail.value_or(QString()), detail);
        QCOMPARE(operatorId(name).isEmpty(), code != QLatin1String("(accepted)"));
    }

    void addingAnOperatorForOneFarm()
    {
        CrewManagementViewModel vm;
        loaded(vm);
        const int before = vm.operators().size();
        QCOMPARE(sheetAnswer(vm,
                             [&] {
                                 vm.provision(QStringLiteral("\tSam Field "), QStringLiteral("1357"), QString(),
                                              {m_pickerRoleId}, false, {m_firstFarm});
                             }),
                 QString());
        QTRY_COMPARE(vm.operators().size(), before + 1);
        const QString sam = operatorId(QStringLiteral("Sam Field"));
        QVERIFY(!sam.isEmpty());
        // The lock screen's roster has the new operator too.
        bool onRoster = false;
        for (const CrewOperator &op : CrewSessionManager::shared().roster())
            onRoster = onRoster || op.id == sam;
        QVERIFY(onRoster);

        // The same name again is a conflict, and nothing is added.
        QCOMPARE(sheetAnswer(vm,
                             [&] {
                                 vm.provision(QStringLiteral("Sam Field"), QStringLiteral("2468"), QString(),
                                              {m_pickerRoleId}, true, {});
                             }),
                 QStringLiteral("An operator with that name already exists. Pick a different name."));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM crew_operators WHERE display_name = 'Sam Field'"))
                     .toInteger(),
                 qint64(1));

        // Sam's session reaches the one farm only: another farm's rows are not there for it.
        const qint64 otherFarmPlants = awaitTask(client().count(
            QStringLiteral("plants"), {{QStringLiteral("premises_id"), QStringLiteral("eq.") + m_secondFarm}}));
        QVERIFY(otherFarmPlants > 0);
        awaitTask(client().crewPinUnlock(sam, QStringLiteral("1357")));
        QCOMPARE(awaitTask(client().count(QStringLiteral("premises"), {})), qint64(1));
        QCOMPARE(awaitTask(client().count(QStringLiteral("plants"),
                                          {{QStringLiteral("premises_id"), QStringLiteral("eq.") + m_secondFarm}})),
                 qint64(0));
        client().dropOperatorSession();

        // Given the second farm instead, the first one's rows go.
        QCOMPARE(sheetAnswer(vm, [&] { vm.update(sam, {m_pickerRoleId}, false, {m_secondFarm}); }), QString());
        awaitTask(client().crewPinUnlock(sam, QStringLiteral("1357")));
        QCOMPARE(awaitTask(client().count(QStringLiteral("plants"),
                                          {{QStringLiteral("premises_id"), QStringLiteral("eq.") + m_secondFarm}})),
                 otherFarmPlants);
        QCOMPARE(awaitTask(client().count(QStringLiteral("plants"),
                                          {{QStringLiteral("premises_id"), QStringLiteral("eq.") + m_firstFarm}})),
                 qint64(0));
        client().dropOperatorSession();
    }

    void anOperatorsChangesCarryTheOperatorsOwnRights()
    {
        const QString rosa = m_db->scalar(QStringLiteral("SELECT c.id::text FROM crew_operators c JOIN auth.users u ON "
                                                         "u.id = c.user_id WHERE u.email = $1"),
                                          {kRosaEmail})
                                 .toString();
        const QString pin = m_backend.crewPin();
        QCOMPARE(pin.size(), 4);
        awaitTask(client().crewPinUnlock(rosa, pin));
        CrewManagementViewModel vm;
        QCOMPARE(sheetAnswer(vm, [&] { vm.resetPin(rosa, QStringLiteral("9999")); }),
                 QStringLiteral("You don't have permission to manage crew operators."));
        client().dropOperatorSession();
        // The refusal changed nothing: Rosa's PIN still opens her session.
        awaitTask(client().crewPinUnlock(rosa, pin));
        QVERIFY(client().operatorSession());
        client().dropOperatorSession();
    }

    void aNewPinEndsTheLockout()
    {
        const QString sam = operatorId(QStringLiteral("Sam Field"));
        QVERIFY(!sam.isEmpty());
        m_db->exec(QStringLiteral("UPDATE crew_operators SET failed_attempts = 4, lockouts = 2, locked_until = now() + "
                                  "interval '1 hour' WHERE id = $1::uuid"),
                   {sam});
        CrewManagementViewModel vm;
        loaded(vm);
        bool locked = false;
        for (const QVariant &row : vm.operators())
            if (row.toMap().value(QStringLiteral("id")).toString() == sam)
                locked = row.toMap().value(QStringLiteral("locked")).toBool();
        QVERIFY(locked);
        const auto refused = failureOf(client().crewPinUnlock(sam, QStringLiteral("1357")));
        QVERIFY(refused);

        QCOMPARE(sheetAnswer(vm, [&] { vm.resetPin(sam, QStringLiteral("8642")); }), QString());
        const auto samLocked = [&] {
            for (const QVariant &row : vm.operators())
                if (row.toMap().value(QStringLiteral("id")).toString() == sam)
                    return row.toMap().value(QStringLiteral("locked")).toBool();
            return true;
        };
        QTRY_VERIFY(!samLocked());
        for (const CrewOperator &op : CrewSessionManager::shared().roster())
            if (op.id == sam)
                QVERIFY(!op.lockedUntil);
        QVERIFY(failureOf(client().crewPinUnlock(sam, QStringLiteral("1357"))));
        awaitTask(client().crewPinUnlock(sam, QStringLiteral("8642")));
        QVERIFY(client().operatorSession());
        client().dropOperatorSession();
    }

    void aTurnedOffOperatorsSessionCannotRefresh()
    {
        const QString sam = operatorId(QStringLiteral("Sam Field"));
        awaitTask(client().crewPinUnlock(sam, QStringLiteral("8642")));
        const QString refreshToken = client().operatorSession()->refreshToken;
        client().dropOperatorSession();

        CrewManagementViewModel vm;
        loaded(vm);
        awaitTask(vm.setActiveAsync(sam, false));
        QVERIFY2(vm.error().isEmpty(), qPrintable(vm.error()));
        for (const QVariant &row : vm.operators())
            if (row.toMap().value(QStringLiteral("id")).toString() == sam)
                QCOMPARE(row.toMap().value(QStringLiteral("status")).toString(), QStringLiteral("inactive"));

        HttpClient http(m_backend.url(), m_backend.publishableKey());
        const HttpReply refreshed = http.postJson(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                                  QJsonObject{{QStringLiteral("refresh_token"), refreshToken}});
        QCOMPARE(refreshed.status, 400);
        try {
            awaitTask(client().crewPinUnlock(sam, QStringLiteral("8642")));
            QFAIL("a turned-off operator unlocked");
        } catch (const CrewUnlockFailure &failure) {
            QCOMPARE(failure.status, 403);
        }
        awaitTask(vm.setActiveAsync(sam, true));
        QVERIFY(vm.error().isEmpty());
    }

    // Two rows turned off one right after the other: the second is not
    // dropped while the first runs, and both are back on after.
    void twoRowsChangeAtOnce()
    {
        CrewManagementViewModel vm;
        loaded(vm);
        const auto activeIds = [&] {
            QStringList ids;
            for (const QVariant &row : vm.operators())
                if (row.toMap().value(QStringLiteral("isActive")).toBool() && ids.size() < 2)
                    ids.append(row.toMap().value(QStringLiteral("id")).toString());
            return ids;
        };
        if (activeIds().size() < 2) {
            QCOMPARE(sheetAnswer(vm,
                                 [&] {
                                     vm.provision(QStringLiteral("Pat Pair"), QStringLiteral("2580"), QString(),
                                                  {m_pickerRoleId}, true, {});
                                 }),
                     QString());
            loaded(vm);
        }
        const QStringList ids = activeIds();
        QCOMPARE(ids.size(), 2);
        const auto activeCount = [&] {
            return m_db
                ->scalar(QStringLiteral("SELECT count(*) FROM crew_operators WHERE id = ANY($1::uuid[]) AND is_active"),
                         {QStringLiteral("{") + ids.join(u',') + u'}'})
                .toInteger();
        };
        for (const bool active : {false, true}) {
            vm.setActive(ids.at(0), active);
            vm.setActive(ids.at(1), active);
            QCOMPARE(vm.busyIds().size(), 2);
            QTRY_VERIFY_WITH_TIMEOUT(vm.busyIds().isEmpty(), 30000);
            QVERIFY2(vm.error().isEmpty(), qPrintable(vm.error()));
            QCOMPARE(activeCount(), active ? qint64(2) : qint64(0));
        }
    }

    void anotherOrganizationsOperatorReadsAsMissing()
    {
        // Another organization's own administrator keeps an operator record there.
        const QString foreign =
            m_db->scalar(
                    QStringLiteral("INSERT INTO crew_operators (organization_id, user_id, display_name, is_active, "
                                   "sort_order) SELECT m.organization_id, m.user_id, 'Owen', true, 1 FROM "
                                   "organization_memberships m JOIN auth.users u ON u.id = m.user_id WHERE "
                                   "u.email = 'owner@riverbend.example' LIMIT 1 RETURNING id::text"))
                .toString();
        QVERIFY(!foreign.isEmpty());
        const QString missing = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000ffff");
        CrewManagementViewModel vm;
        loaded(vm);
        for (const QVariant &row : vm.operators())
            QVERIFY(row.toMap().value(QStringLiteral("id")).toString() != foreign);
        const QString notFound = QStringLiteral("That operator no longer exists. Refresh and try again.");
        for (const QString &id : {foreign, missing}) {
            QCOMPARE(sheetAnswer(vm, [&] { vm.resetPin(id, QStringLiteral("1111")); }), notFound);
            QCOMPARE(sheetAnswer(vm, [&] { vm.update(id, {m_pickerRoleId}, true, {}); }), notFound);
        }
    }
};

TL_TEST_MAIN(TestCrewManagementView)
#include "tst_crewmanagementview.moc"
