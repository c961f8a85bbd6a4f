#include "AwaitTask.h"
#include "Database.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "Queue/QueueItemDetailViewModel.h"
#include "Queue/QueueViewModel.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

const QString kQueueEnter = QStringLiteral("compliance.queue.enter");
const QString kQueueVerify = QStringLiteral("compliance.queue.verify");
const QString kQueueOverride = QStringLiteral("compliance.sod.override");
const QString kQueueRead = QStringLiteral("compliance.read");

} // namespace

// The queue screens against the local backend: the two-person rules as the
// screens write them, who is recorded and when, and a write that changed fewer
// tasks than it named reported as a failure.
class TestQueueBackend : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<Database> m_db;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    QHash<QString, OrgFixture::Member> m_people;
    QString m_farm;
    QString m_foreignTask;

    void signInAs(const QString &name)
    {
        if (m_app->phase() == AppModel::SignedIn)
            m_app->signOut();
        const OrgFixture::Member &m = m_people.value(name);
        awaitTask(m_app->signInAsync(m.email, m.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
        QCOMPARE(m_app->userId(), m.userId);
    }

    // A task of the farm: fresh, missing, or entered by someone.
    QString addTask(const QString &state)
    {
        const QString id = Database::newId();
        const bool entered = state.startsWith(QLatin1String("entered:"));
        m_db->exec(
            QStringLiteral("INSERT INTO metrc_submission_queue (id, organization_id, premises_id, event_type, "
                           "status, missing_fields, manually_entered_at, entered_by) VALUES ($1, $2, $3, "
                           "'plant_created', $4, $5::text[], $6::timestamptz, $7::uuid)"),
            {id, m_people.value(QStringLiteral("Alice")).orgId, m_farm,
             entered ? QStringLiteral("verification_required") : QStringLiteral("ready_for_entry"),
             state == QLatin1String("missing") ? QVariant(QStringList{QStringLiteral("license_number")}) : QVariant(),
             entered ? QVariant(QStringLiteral("2026-12-01T08:00:00Z")) : QVariant(),
             entered ? QVariant(m_people.value(state.mid(8)).userId) : QVariant()});
        return id;
    }

    QString nameOf(const QString &userId)
    {
        for (auto it = m_people.cbegin(); it != m_people.cend(); ++it)
            if (it->userId == userId)
                return it.key();
        return QStringLiteral("-");
    }

    QString stored(const QString &id)
    {
        const QJsonObject row =
            m_db->queryOne(QStringLiteral("SELECT status, entered_by::text AS e, verified_by::text AS v, "
                                          "coalesce(sod_override_reason, '-') AS r, "
                                          "(greatest(manually_entered_at, verified_at) > now() - interval '5 minutes' "
                                          "OR greatest(manually_entered_at, verified_at) IS NULL) AS fresh FROM "
                                          "metrc_submission_queue WHERE id = $1"),
                           {id})
                .value_or(QJsonObject{});
        return row.value(QStringLiteral("status")).toString() + u'|' +
               nameOf(row.value(QStringLiteral("e")).toString()) + u'|' +
               nameOf(row.value(QStringLiteral("v")).toString()) + u'|' + row.value(QStringLiteral("r")).toString() +
               u'|' + (row.value(QStringLiteral("fresh")).toBool() ? QStringLiteral("server") : QStringLiteral("old"));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        m_db = std::make_unique<Database>(m_backend.databaseUrl());
        const OrgFixture::Member alice = OrgFixture::addOrganization(
            *m_db, QStringLiteral("Alice"), {kQueueRead, kQueueEnter, kQueueVerify, kQueueOverride});
        m_people.insert(QStringLiteral("Alice"), alice);
        m_people.insert(QStringLiteral("Ned"),
                        OrgFixture::addMember(*m_db, alice.orgId, QStringLiteral("Ned"), {kQueueRead, kQueueEnter},
                                              QStringLiteral("Entry")));
        m_people.insert(QStringLiteral("Vera"),
                        OrgFixture::addMember(*m_db, alice.orgId, QStringLiteral("Vera"), {kQueueRead, kQueueVerify},
                                              QStringLiteral("Check")));
        m_people.insert(QStringLiteral("Sam"),
                        OrgFixture::addMember(*m_db, alice.orgId, QStringLiteral("Sam"),
                                              {kQueueRead, kQueueEnter, kQueueVerify}, QStringLiteral("Both")));
        const OrgFixture::Member bravo =
            OrgFixture::addOrganization(*m_db, QStringLiteral("Bravo"), {kQueueRead, kQueueEnter, kQueueVerify});
        m_farm = OrgFixture::addFarm(*m_db, alice.orgId, QStringLiteral("North"));
        const QString farmB = OrgFixture::addFarm(*m_db, bravo.orgId, QStringLiteral("South"));
        m_foreignTask = Database::newId();
        m_db->exec(QStringLiteral("INSERT INTO metrc_submission_queue (id, organization_id, premises_id, event_type) "
                                  "VALUES ($1, $2, $3, 'plant_created')"),
                   {m_foreignTask, bravo.orgId, farmB});
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        m_secrets = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(m_secrets);
        m_app = std::make_unique<AppModel>();
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    // Each row: the caller, the task's state, what the detail screen writes, and
    // what is stored afterwards (status|entrant|verifier|reason|whose clock), or
    // the error line. Actors come from the token, stamps from the server.
    void twoPersonRules_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("expected");

        QTest::newRow("entering records the entrant") << "Ned"
                                                      << "fresh"
                                                      << "enter"
                                                      << ""
                                                      << "verification_required|Ned|-|-|server";
        QTest::newRow("missing fields refuse the entry")
            << "Ned"
            << "missing"
            << "enter"
            << ""
            << "error: This task is missing information and cannot be entered in Metrc yet.";
        QTest::newRow("a second person verifies") << "Vera"
                                                  << "entered:Ned"
                                                  << "verify"
                                                  << ""
                                                  << "verified|Ned|Vera|-|server";
        QTest::newRow("self-verification without override is refused")
            << "Sam"
            << "entered:Sam"
            << "verify"
            << ""
            << "error: You entered this task, so a second person must verify it.";
        QTest::newRow("the override verifies one's own entry") << "Alice"
                                                               << "entered:Alice"
                                                               << "verify"
                                                               << "  Solo operator today \n"
                                                               << "verified|Alice|Alice|Solo operator today|server";
        QTest::newRow("no right to verify")
            << "Ned"
            << "entered:Sam"
            << "verify"
            << ""
            << "error: You don't have permission to do that. Ask an admin if you need access.";
        QTest::newRow("an entered task is not ignored")
            << "Ned"
            << "entered:Sam"
            << "ignore"
            << ""
            << "error: This task was already entered in Metrc, so it can no longer be ignored.";
    }
    void twoPersonRules()
    {
        QFETCH(QString, caller);
        QFETCH(QString, state);
        QFETCH(QString, action);
        QFETCH(QString, reason);
        QFETCH(QString, expected);
        signInAs(caller);
        const QString id = addTask(state);
        QueueItemDetailViewModel vm;
        vm.setItemId(id);
        awaitTask(vm.runLoad());
        QVERIFY(vm.loaded());
        if (action == QLatin1String("enter"))
            vm.mark(QStringLiteral("manually_entered_at"));
        else if (action == QLatin1String("verify"))
            vm.mark(QStringLiteral("verified_at"), reason.isEmpty() ? QString() : reason);
        else
            vm.ignore();
        QTRY_VERIFY_WITH_TIMEOUT(vm.busyKey().isEmpty(), 15000);
        if (expected.startsWith(QLatin1String("error: "))) {
            QCOMPARE(vm.errorText(), expected.mid(7));
            QVERIFY(!stored(id).startsWith(QLatin1String("verified|")));
        } else {
            QCOMPARE(vm.errorText(), QString());
            QCOMPARE(stored(id), expected);
        }
    }

    // A write the backend lets through without changing the named task (it is
    // out of the caller's reach) is a failure: a refusal in words and no banner.
    void unchangedTaskIsAFailure()
    {
        signInAs(QStringLiteral("Ned"));
        QueueViewModel vm;
        vm.ignore(m_foreignTask);
        QTRY_VERIFY_WITH_TIMEOUT(vm.busyId().isEmpty() && !vm.busy(), 15000);
        // Said by the task's row (or, with the row out of the list, the bar beneath it).
        QCOMPARE(vm.refusalId(), m_foreignTask);
        QVERIFY(!vm.refusalText().isEmpty());
        QVERIFY(!vm.refusalListed());
        QVERIFY(vm.banner().isEmpty());
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT status FROM metrc_submission_queue WHERE id = $1"), {m_foreignTask})
                .toString(),
            QStringLiteral("ready_for_entry"));
    }

    // Bulk ignore from the list: entered tasks are not sent, and the banner counts them as skipped.
    void bulkIgnoreSkipsEnteredTasks()
    {
        signInAs(QStringLiteral("Sam"));
        m_db->exec(QStringLiteral("UPDATE metrc_submission_queue SET status = 'superseded' WHERE organization_id = $1"),
                   {m_people.value(QStringLiteral("Alice")).orgId});
        const QString a = addTask(QStringLiteral("fresh"));
        const QString b = addTask(QStringLiteral("fresh"));
        const QString c = addTask(QStringLiteral("entered:Ned"));
        QueueViewModel vm;
        awaitTask(vm.runLoad());
        QCOMPARE(vm.itemCount(), 3);
        QVERIFY(vm.canBulkSelect());
        vm.toggleSelecting();
        for (const QString &id : {a, b, c})
            vm.toggleSelected(id);
        QCOMPARE(vm.ignoreCount(), 2);
        QCOMPARE(vm.enterCount(), 2);
        vm.ignoreSelected();
        QTRY_VERIFY_WITH_TIMEOUT(!vm.bulkBusy() && !vm.busy(), 15000);
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(vm.banner().value(QStringLiteral("message")).toString(),
                 QStringLiteral("Marked 2 items as not needed for Metrc — they're still logged in Tilmora history. 1 "
                                "selected item was skipped (already entered or verified)."));
        QVERIFY(!vm.selecting());
        QCOMPARE(vm.itemCount(), 1);
        QCOMPARE(stored(c), QStringLiteral("verification_required|Ned|-|-|old"));
    }

    // The override shares the screen's one busy slot: confirming it while another
    // row's write runs starts nothing and leaves that row's busy state alone.
    void overrideWaitsForTheRunningWrite()
    {
        signInAs(QStringLiteral("Alice"));
        const QString running = addTask(QStringLiteral("fresh"));
        const QString own = addTask(QStringLiteral("entered:Alice"));
        QueueViewModel vm;
        awaitTask(vm.runLoad());
        vm.mark(running, QStringLiteral("manually_entered_at"));
        QCOMPARE(vm.busyId(), running);
        vm.markVerifiedWithOverride(own, QStringLiteral("Solo operator, nobody else here"));
        QCOMPARE(vm.busyId(), running);
        QTRY_VERIFY_WITH_TIMEOUT(vm.busyId().isEmpty() && !vm.busy(), 15000);
        QCOMPARE(stored(own), QStringLiteral("verification_required|Alice|-|-|old"));

        vm.markVerifiedWithOverride(own, QStringLiteral("Solo operator, nobody else here"));
        QTRY_VERIFY_WITH_TIMEOUT(vm.busyId().isEmpty() && !vm.busy(), 15000);
        QCOMPARE(stored(own), QStringLiteral("verified|Alice|Alice|Solo operator, nobody else here|server"));
    }

    // A licence filled in on queue entries after they were keyed comes off them
    // again: they carried none when keyed. Open entries keep it, being still to
    // key; so does a keyed entry younger than the licence, which may have been
    // written with it.
    void keyedEntriesLoseALicenceFilledInAfterThem_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("entered");
        QTest::addColumn<int>("daysOld");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("entered before the licence") << QStringLiteral("verification_required") << true << 3 << false;
        QTest::newRow("verified before the licence") << QStringLiteral("verified") << true << 3 << false;
        QTest::newRow("superseded before the licence") << QStringLiteral("superseded") << false << 3 << false;
        QTest::newRow("open before the licence") << QStringLiteral("ready_for_entry") << false << 3 << true;
        QTest::newRow("entered after the licence") << QStringLiteral("verification_required") << true << 0 << true;
    }
    void keyedEntriesLoseALicenceFilledInAfterThem()
    {
        QFETCH(QString, status);
        QFETCH(bool, entered);
        QFETCH(int, daysOld);
        QFETCH(bool, keeps);
        const QString org = m_people.value(QStringLiteral("Alice")).orgId;
        const QString licence = Database::newId();
        m_db->exec(QStringLiteral("INSERT INTO licenses (id, organization_id, premises_id, license_number, created_at) "
                                  "VALUES ($1, $2, $3, $4, now() - interval '1 day')"),
                   {licence, org, m_farm, QStringLiteral("LIC-") + licence.left(8)});
        const QString id = Database::newId();
        m_db->exec(QStringLiteral("INSERT INTO metrc_submission_queue (id, organization_id, premises_id, license_id, "
                                  "event_type, status, created_at, manually_entered_at) VALUES ($1, $2, $3, $4, "
                                  "'package_created', $5, now() - make_interval(days => $6), "
                                  "CASE WHEN $7 THEN now() - make_interval(hours => 1) END)"),
                   {id, org, m_farm, licence, status, daysOld, entered});
        QFile mend(QStringLiteral(TL_SOURCE_DIR
                                  "/supabase/migrations/20270120000200_keyed_queue_entries_keep_their_licence.sql"));
        QVERIFY(mend.open(QIODevice::ReadOnly));
        m_db->execScript(QString::fromUtf8(mend.readAll()));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT license_id::text FROM metrc_submission_queue WHERE id = $1"), {id})
                     .toString(),
                 keeps ? licence : QString());
    }
};

TL_TEST_MAIN(TestQueueBackend)
#include "tst_queuebackend.moc"
