#include "AwaitTask.h"
#include "Database.h"
#include "History/AuditTrailViewModel.h"
#include "History/HistoryViewModel.h"
#include "HttpClient.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "RpcCall.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"
#include "shell/DeviceSource.h"

#include <QJsonArray>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

const QStringList kHistoryKeys{QStringLiteral("plants.read"), QStringLiteral("plants.update"),
                               QStringLiteral("locations.read"), QStringLiteral("audit.read")};

QString historySpace(Database &db, const QString &org, const QString &farm, const QString &name)
{
    const QString id = Database::newId();
    db.exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, location_type, purposes) "
                           "VALUES ($1, $2, $3, $4, 'bed', '{growing}')"),
            {id, org, farm, name});
    return id;
}

QString historyPlant(Database &db, const QString &org, const QString &farm, const QString &space, const QString &code)
{
    const QString id = Database::newId();
    db.exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, location_id, internal_code, "
                           "lifecycle_stage) VALUES ($1, $2, $3, $4, $5, 'vegetative')"),
            {id, org, farm, space, code});
    return id;
}

bool historyWait(QSignalSpy &spy, int count = 1)
{
    while (spy.count() < count)
        if (!spy.wait(15000))
            return false;
    return true;
}

} // namespace

// The history screen and the audit trail against the local backend: paging
// across a run of equal times, filters that never show another filter's rows,
// the undo with its preview, a failed undo shown in the ready sheet, and the
// audit trail that no request can change.
class TestHistoryBackend : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<Database> m_db;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    OrgFixture::Member m_a;
    QString m_farm;
    QString m_farm2;
    QString m_bed1;
    QString m_bed2;

    QStringList keys(const HistoryViewModel &vm)
    {
        QStringList out;
        for (const HistoryEntry &e : vm.entries())
            out << e.listKey();
        return out;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        m_db = std::make_unique<Database>(m_backend.databaseUrl());
        m_a = OrgFixture::addOrganization(*m_db, QStringLiteral("Alpha"), kHistoryKeys);
        m_farm = OrgFixture::addFarm(*m_db, m_a.orgId, QStringLiteral("North"));
        m_farm2 = OrgFixture::addFarm(*m_db, m_a.orgId, QStringLiteral("South"));
        m_bed1 = historySpace(*m_db, m_a.orgId, m_farm, QStringLiteral("Bed 1"));
        m_bed2 = historySpace(*m_db, m_a.orgId, m_farm, QStringLiteral("Bed 2"));
        // Sixty planted entries on the second farm: 48 a second apart, a run of
        // five sharing one time across the 50th place, then seven older ones.
        m_db->exec(
            QStringLiteral("INSERT INTO history_operations (organization_id, premises_id, kind, type, occurred_at, "
                           "actor_id, plant_count) "
                           "SELECT $1, $2, 'plant', 'planted', "
                           "  '2026-11-01 12:00:00+00'::timestamptz - (CASE WHEN n < 48 THEN n WHEN n < 53 THEN 48 "
                           "                                                ELSE n END) * interval '1 second', $3, 1 "
                           "FROM generate_series(0, 59) n"),
            {m_a.orgId, m_farm2, m_a.userId});
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        m_secrets = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(m_secrets);
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->signInAsync(m_a.email, m_a.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
        m_app->setSelectedFarmId(m_farm2);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    // The farm filter starts at the selected farm; a page ends after the run of
    // equal times; the next page starts after it, with nothing repeated or lost.
    void pagesKeepRunsOfEqualTimesTogether()
    {
        HistoryViewModel vm;
        QSignalSpy loaded(&vm, &HistoryViewModel::loadFinished);
        vm.appear();
        QVERIFY(historyWait(loaded));
        QCOMPARE(vm.farmFilter(), m_farm2);
        QCOMPARE(vm.entries().size(), 53);
        QVERIFY(vm.hasMore());
        QCOMPARE(vm.errorText(), QString());
        vm.loadMore();
        QVERIFY(historyWait(loaded, 2));
        QCOMPARE(vm.entries().size(), 60);
        QVERIFY(!vm.hasMore());
        const QStringList all = keys(vm);
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 60);
        QCOMPARE(vm.rows()->count(), 60);
        // The time parses and the person's name leads the sentence.
        QVERIFY(vm.rows()->get(0).value(QStringLiteral("meta")).toString().size() > 0);
        QVERIFY(vm.rows()
                    ->get(0)
                    .value(QStringLiteral("sentence"))
                    .toString()
                    .startsWith(QStringLiteral("<b>Alpha</b> Created 1 plant")));
    }

    // A filter change clears the list at once, and an older page of the old
    // filters that arrives later is dropped.
    void filterChangeDropsOlderLoads()
    {
        HistoryViewModel vm;
        QSignalSpy loaded(&vm, &HistoryViewModel::loadFinished);
        vm.appear();
        QVERIFY(historyWait(loaded));
        QCOMPARE(vm.entries().size(), 53);
        vm.loadMore();
        vm.setTypeFilter(QStringLiteral("moved"));
        QVERIFY(vm.entries().isEmpty());
        QVERIFY(historyWait(loaded, 2));
        QTest::qWait(300);
        QVERIFY(vm.entries().isEmpty());
        QVERIFY(!vm.hasMore());
        QCOMPARE(vm.rows()->count(), 0);
    }

    // Undo a move: the preview lists the change, the undo restores the space,
    // says so in one sentence and reloads; the entry then shows "Undone".
    void undoAMove()
    {
        const QString plant = historyPlant(*m_db, m_a.orgId, m_farm, m_bed1, QStringLiteral("h-001"));
        QVERIFY(
            !callRpc(QStringLiteral("move_plants"), {{"p_plant_ids", QJsonArray{plant}}, {"p_to_location", m_bed2}}));
        HistoryViewModel vm;
        QSignalSpy loaded(&vm, &HistoryViewModel::loadFinished);
        vm.appear();
        QVERIFY(historyWait(loaded));
        vm.setFarmFilter(m_farm);
        QVERIFY(historyWait(loaded, 2));
        QCOMPARE(vm.entries().size(), 1);
        QCOMPARE(vm.rows()->get(0).value(QStringLiteral("control")).toString(), QStringLiteral("undo"));

        QSignalSpy undoChanged(&vm, &HistoryViewModel::undoChanged);
        vm.openUndo(vm.entries().first().listKey());
        QCOMPARE(vm.undoState(), QStringLiteral("checking"));
        QTRY_COMPARE_WITH_TIMEOUT(vm.previewBusy(), false, 15000);
        QCOMPARE(vm.undoState(), QStringLiteral("ready"));
        QCOMPARE(vm.undoTitle(), QStringLiteral("Undo this move?"));
        QCOMPARE(vm.undoBullets(), QStringList{QStringLiteral("1 plant move back from Bed 2 to Bed 1")}
                                       << QStringLiteral("The Moved entry, not yet entered in Metrc, is withdrawn"));
        QVERIFY(vm.canConfirmUndo());

        QSignalSpy finished(&vm, &HistoryViewModel::undoFinished);
        vm.confirmUndo();
        vm.confirmUndo(); // a second press while it runs does nothing
        QVERIFY(historyWait(finished));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(vm.flash(), QStringLiteral("Move undone — 1 plant restored to the previous location."));
        QVERIFY(!vm.undoOpen());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT location_id FROM plants WHERE id = $1"), {plant}).toString(),
                 m_bed1);
        QCOMPARE(vm.rows()->get(vm.rows()->count() - 1).value(QStringLiteral("control")).toString(),
                 QStringLiteral("undone"));
        QCOMPARE(vm.rows()->get(0).value(QStringLiteral("type")).toString(), QStringLiteral("history.undo"));
        // The undo names the device it was done on as the platform it runs on.
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT source FROM history_operations WHERE type = 'history.undo' "
                                             "ORDER BY occurred_at DESC LIMIT 1"))
                     .toString(),
                 DeviceSource::name());
    }

    // A split of part of a lot is one entry that names its count and spaces; its
    // undo puts the plants back in their space and their lot, and lists what it
    // will do first.
    void undoAPartialSplit()
    {
        const QString group = Database::newId();
        m_db->exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, location_id, batch_id, "
                                  "internal_code, lifecycle_stage, official_uid) "
                                  "SELECT gen_random_uuid(), $1, $2, $3, $4, 'sp-' || i, 'vegetative', "
                                  "'1A40SP' || lpad(i::text, 4, '0') FROM generate_series(1, 5) i"),
                   {m_a.orgId, m_farm, m_bed1, group});
        QVERIFY(!callRpc(QStringLiteral("split_plant_batch"), {{"p_group_id", group},
                                                               {"p_from_location", m_bed1},
                                                               {"p_stage", "vegetative"},
                                                               {"p_count", 2},
                                                               {"p_to_location", m_bed2}}));
        HistoryViewModel vm;
        QSignalSpy loaded(&vm, &HistoryViewModel::loadFinished);
        vm.appear();
        QVERIFY(historyWait(loaded));
        vm.setFarmFilter(m_farm);
        vm.setTypeFilter(QStringLiteral("plants.batch_split"));
        QTRY_COMPARE_WITH_TIMEOUT(vm.loading(), false, 15000);
        QCOMPARE(vm.entries().size(), 1);
        QVERIFY2(vm.rows()
                     ->get(0)
                     .value(QStringLiteral("sentence"))
                     .toString()
                     .endsWith(QStringLiteral("Split 2 plants out of Bed 1 into Bed 2")),
                 qPrintable(vm.rows()->get(0).value(QStringLiteral("sentence")).toString()));
        QCOMPARE(vm.rows()->get(0).value(QStringLiteral("control")).toString(), QStringLiteral("undo"));
        const QString splitId = vm.entries().first().id;

        vm.openUndo(vm.entries().first().listKey());
        QTRY_COMPARE_WITH_TIMEOUT(vm.previewBusy(), false, 15000);
        QCOMPARE(vm.undoState(), QStringLiteral("ready"));
        QCOMPARE(vm.undoTitle(), QStringLiteral("Undo this split?"));
        QCOMPARE(vm.undoBullets(), QStringList{QStringLiteral("2 plants move back from Bed 2 to Bed 1")}
                                       << QStringLiteral("2 plants rejoin the lot they were split from")
                                       << QStringLiteral("The Moved entry, not yet entered in Metrc, is withdrawn"));
        QSignalSpy finished(&vm, &HistoryViewModel::undoFinished);
        vm.confirmUndo();
        QVERIFY(historyWait(finished));
        QCOMPARE(vm.flash(), QStringLiteral("Split undone — 2 plants back in their space and lot."));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM plants WHERE batch_id = $1 AND location_id = $2"),
                              {group, m_bed1})
                     .toInt(),
                 5);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM metrc_submission_queue WHERE source_entity_id = "
                                             "$1 AND status <> 'superseded'"),
                              {splitId})
                     .toInt(),
                 0);
        // Undone once, it cannot be undone again.
        const auto again = callRpc(QStringLiteral("undo_history_entry"), {{"p_bulk", splitId}});
        QVERIFY(again);
        QCOMPARE(messageOf(again), QStringLiteral("This entry has already been undone."));
    }

    // A plant changed after the preview: the undo is refused and the ready sheet says why.
    void failedUndoShowsInTheReadySheet()
    {
        const QString plant = historyPlant(*m_db, m_a.orgId, m_farm, m_bed1, QStringLiteral("h-002"));
        QVERIFY(
            !callRpc(QStringLiteral("move_plants"), {{"p_plant_ids", QJsonArray{plant}}, {"p_to_location", m_bed2}}));
        HistoryViewModel vm;
        QSignalSpy loaded(&vm, &HistoryViewModel::loadFinished);
        vm.appear();
        QVERIFY(historyWait(loaded));
        vm.setFarmFilter(m_farm);
        vm.setTypeFilter(QStringLiteral("moved"));
        QTRY_COMPARE_WITH_TIMEOUT(vm.loading(), false, 15000);
        QVERIFY(!vm.entries().isEmpty());
        vm.openUndo(vm.entries().first().listKey());
        QTRY_COMPARE_WITH_TIMEOUT(vm.previewBusy(), false, 15000);
        QCOMPARE(vm.undoState(), QStringLiteral("ready"));
        m_db->exec(QStringLiteral("UPDATE plants SET location_id = $2 WHERE id = $1"), {plant, m_bed1});
        QSignalSpy finished(&vm, &HistoryViewModel::undoFinished);
        vm.confirmUndo();
        QVERIFY(historyWait(finished));
        QCOMPARE(vm.undoState(), QStringLiteral("ready"));
        QCOMPARE(vm.undoError(),
                 QStringLiteral("Some of these plants were changed since. Undo the later entries first."));
        QVERIFY(vm.canConfirmUndo());
        QVERIFY(vm.flash().isEmpty());
    }

    // Person mode reads the person's events; names are never silently "System".
    void auditTrailOfAPerson()
    {
        const QString ghost = Database::newId();
        m_db->exec(QStringLiteral("INSERT INTO auth.users (id, email) VALUES ($1, 'ghost@example.test')"), {ghost});
        m_db->exec(
            QStringLiteral("INSERT INTO audit_events (organization_id, actor_id, action, entity_type, entity_id, "
                           "before_snapshot, after_snapshot, created_at) VALUES "
                           "($1, $2, 'plants.update', 'plants', 'p1', '{\"notes\": \"a\", \"token\": \"s\"}', "
                           "'{\"notes\": \"b\", \"token\": \"t\"}', now() - interval '1 minute'), "
                           "($1, $3, 'plants.update', 'plants', 'p1', NULL, NULL, now() - interval '2 minutes'), "
                           "($1, NULL, 'plants.update', 'plants', 'p1', NULL, NULL, now() - interval '3 minutes')"),
            {m_a.orgId, m_a.userId, ghost});
        AuditTrailViewModel person;
        person.setActorId(m_a.userId);
        QSignalSpy loaded(&person, &AuditTrailViewModel::loadFinished);
        person.load();
        QVERIFY(historyWait(loaded));
        QCOMPARE(person.limit(), 50);
        QVERIFY(!person.events().isEmpty());
        // The person's own edit, headed with the kind of record; the token never shows.
        bool found = false;
        for (int i = 0; i < person.rows()->count(); ++i) {
            const QVariantMap row = person.rows()->get(i);
            if (row.value(QStringLiteral("changes")).toStringList() == QStringList{QStringLiteral("notes: a → b")}) {
                QCOMPARE(row.value(QStringLiteral("headline")).toString(), QStringLiteral("Updated plants"));
                found = true;
            }
        }
        QVERIFY(found);

        AuditTrailViewModel record;
        record.setEntityType(QStringLiteral("plants"));
        record.setEntityId(QStringLiteral("p1"));
        QSignalSpy recordLoaded(&record, &AuditTrailViewModel::loadFinished);
        record.load();
        QVERIFY(historyWait(recordLoaded));
        QCOMPARE(record.limit(), 100);
        QCOMPARE(record.events().size(), 3);
        QCOMPARE(record.actorName(record.events().at(0).actor_id), QStringLiteral("Alpha"));
        QCOMPARE(record.actorName(record.events().at(1).actor_id), QStringLiteral("Unknown user"));
        QCOMPARE(record.actorName(record.events().at(2).actor_id), QStringLiteral("System"));
        QCOMPARE(record.rows()->get(0).value(QStringLiteral("headline")).toString(), QStringLiteral("Updated"));
    }

    // No request changes or removes an audit event.
    void auditEventsRefuseRestWrites()
    {
        HttpClient client(m_backend.url(), m_backend.publishableKey());
        QVERIFY(!client.signIn(m_a.email, m_a.password).toObject().isEmpty());
        const qint64 before = m_db->scalar(QStringLiteral("SELECT count(*) FROM audit_events")).toInteger();
        QVERIFY(client
                    .patchJson(QStringLiteral("/rest/v1/audit_events?organization_id=eq.") + m_a.orgId,
                               QJsonObject{{"reason", "rewritten"}})
                    .status >= 400);
        QVERIFY(client.send("DELETE", QStringLiteral("/rest/v1/audit_events?organization_id=eq.") + m_a.orgId).status >=
                400);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM audit_events")).toInteger(), before);
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT count(*) FROM audit_events WHERE reason = 'rewritten'")).toInteger(),
            0);
    }
};

TL_TEST_MAIN(TestHistoryBackend)
#include "tst_historybackend.moc"
