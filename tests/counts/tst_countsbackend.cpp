#include "AwaitTask.h"
#include "Counts/CountSessionDetailViewModel.h"
#include "Counts/PhysicalCountsViewModel.h"
#include "Counts/ResolveDiscrepancySheetModel.h"
#include "Counts/StartCountSheetModel.h"
#include "Database.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "RecordingServer.h"
#include "RpcCall.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QStringList kCountManagerKeys{QStringLiteral("counts.read"), QStringLiteral("counts.create"),
                                    QStringLiteral("reconciliation.read"), QStringLiteral("reconciliation.update"),
                                    QStringLiteral("locations.read")};
const QStringList kCountViewerKeys{QStringLiteral("counts.read"), QStringLiteral("locations.read")};

QString addCountSpace(Database &db, const QString &org, const QString &farm, const QString &name, int livingPlants)
{
    const QString id = Database::newId();
    db.exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name) VALUES ($1, $2, $3, $4)"),
            {id, org, farm, name});
    db.exec(QStringLiteral(
                "INSERT INTO plants (organization_id, premises_id, location_id, internal_code, "
                "lifecycle_stage) SELECT $1, $2, $3, lower($4) || n, 'vegetative' FROM generate_series(1, $5) n"),
            {org, farm, id, name, livingPlants});
    // A destroyed plant is not expected on the floor.
    db.exec(QStringLiteral("INSERT INTO plants (organization_id, premises_id, location_id, internal_code, "
                           "lifecycle_stage) VALUES ($1, $2, $3, $4, 'destroyed')"),
            {org, farm, id, name.toLower() + QStringLiteral("-gone")});
    return id;
}

QStringList spaceNames(const StartCountSheetModel &form)
{
    QStringList out;
    for (const Location &l : form.spaces())
        out.append(l.name);
    return out;
}

} // namespace

// The count screens against the local backend: starting, listing with extras,
// counting, completing, the discrepancies through their embedded entry, resolving,
// what another organization or a reader without reconciliation access sees, and
// the replies and failures a screen must not misreport.
class TestCountsBackend : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<Database> m_db;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    OrgFixture::Member m_manager;
    OrgFixture::Member m_viewer;
    OrgFixture::Member m_other;
    QString m_farm;
    QString m_farm2;
    QString m_completedId;

    void signInAs(const OrgFixture::Member &m)
    {
        SupabaseClient::shared().signOut();
        awaitTask(m_app->signInAsync(m.email, m.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_db = std::make_unique<Database>(m_backend.databaseUrl());
        m_manager = OrgFixture::addOrganization(*m_db, QStringLiteral("Alpha"), kCountManagerKeys);
        m_viewer = OrgFixture::addMember(*m_db, m_manager.orgId, QStringLiteral("Vera"), kCountViewerKeys,
                                         QStringLiteral("Viewer"));
        m_other = OrgFixture::addOrganization(*m_db, QStringLiteral("Bravo"), kCountManagerKeys);
        m_farm = OrgFixture::addFarm(*m_db, m_manager.orgId, QStringLiteral("North"));
        m_farm2 = OrgFixture::addFarm(*m_db, m_manager.orgId, QStringLiteral("South"));
        addCountSpace(*m_db, m_manager.orgId, m_farm, QStringLiteral("Bay 2"), 4);
        addCountSpace(*m_db, m_manager.orgId, m_farm, QStringLiteral("bay 1"), 2);
        addCountSpace(*m_db, m_manager.orgId, m_farm, QStringLiteral("Bay 10"), 0);
        addCountSpace(*m_db, m_manager.orgId, m_farm2, QStringLiteral("Hoop"), 1);
        const QString otherFarm = OrgFixture::addFarm(*m_db, m_other.orgId, QStringLiteral("East"));
        addCountSpace(*m_db, m_other.orgId, otherFarm, QStringLiteral("Other bay"), 3);
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        m_secrets = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(m_secrets);
        m_app = std::make_unique<AppModel>();
        signInAs(m_manager);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    // The main road: start from the sheet, list it, count every space, complete,
    // read the discrepancies by space name, resolve one, and share the summary.
    void countFromStartToResolution()
    {
        StartCountSheetModel form;
        form.present(m_farm);
        QTRY_VERIFY(!form.loadingSpaces() && !form.spaces().isEmpty());
        // Digits by value, case ignored.
        QCOMPARE(spaceNames(form), (QStringList{"bay 1", "Bay 2", "Bay 10"}));
        form.setNote(QStringLiteral("  Monthly count \n"));
        QSignalSpy started(&form, &StartCountSheetModel::started);
        awaitTask(form.startAsync());
        QCOMPARE(form.errorText(), QString());
        QCOMPARE(started.count(), 1);
        const QString id = started.first().first().toString();
        QVERIFY(!id.isEmpty());
        m_completedId = id;

        PhysicalCountsViewModel list;
        awaitTask(list.loadAsync());
        QVERIFY(!list.loading());
        QCOMPARE(list.sessions().size(), 1);
        QCOMPARE(list.sessions().first().premises->name, QStringLiteral("North"));
        QCOMPARE(list.sessionRows().first().toMap().value("progress").toString(), QStringLiteral("0/3 spaces counted"));

        CountSessionDetailViewModel vm;
        vm.setSessionId(id);
        awaitTask(vm.loadAsync());
        QCOMPARE(vm.errorText(), QString());
        QVERIFY(vm.hasSession() && vm.entriesLoaded() && !vm.loading());
        QCOMPARE(vm.sessionMap().value("notes").toString(), QStringLiteral("Monthly count"));
        QStringList rows;
        for (const QVariant &row : vm.entryRows())
            rows.append(row.toMap().value("name").toString() + u'=' + row.toMap().value("expected").toString());
        // Expected counts are the living plants; names as text, case ignored.
        QCOMPARE(rows, (QStringList{"bay 1=2", "Bay 10=0", "Bay 2=4"}));
        QVERIFY(vm.editable() && !vm.allCounted());

        const QStringList ids = vm.entryIds();
        // A count is 64-bit from the field to the column: past 2^31 it is taken, past
        // 2^53 it keeps its last digit, and one more is a different count.
        {
            QSignalSpy finished(&vm, &CountSessionDetailViewModel::saveFinished);
            QVERIFY(vm.commitTyped(ids.at(0), QStringLiteral(" 9007199254740993 ")));
            QTRY_COMPARE(finished.size(), 1);
            QCOMPARE(finished.first().at(1).toBool(), true);
            QCOMPARE(vm.errorText(), QString());
            QCOMPARE(m_db->scalar(QStringLiteral("SELECT counted_count::text FROM physical_count_entries "
                                                 "WHERE id = $1"),
                                  {ids.at(0)})
                         .toString(),
                     QStringLiteral("9007199254740993"));
            CountSessionDetailViewModel reread;
            reread.setSessionId(id);
            awaitTask(reread.loadAsync());
            QCOMPARE(reread.entryData(ids.at(0)).value(QStringLiteral("countedText")).toString(),
                     QStringLiteral("9007199254740993"));
            const QVariantMap same = reread.typedState(ids.at(0), QStringLiteral("9007199254740993"));
            QVERIFY(same.value(QStringLiteral("showsBadge")).toBool());
            QVERIFY(!same.value(QStringLiteral("showsSave")).toBool());
            QVERIFY(!reread.commitTyped(ids.at(0), QStringLiteral("9007199254740993")));
            const QVariantMap other = reread.typedState(ids.at(0), QStringLiteral("9007199254740992"));
            QVERIFY(!other.value(QStringLiteral("showsBadge")).toBool());
            QVERIFY(other.value(QStringLiteral("showsSave")).toBool());
            QCOMPARE(other.value(QStringLiteral("startText")).toString(), QStringLiteral("9007199254740992"));
            // Past 64 bits the field holds no count: nothing to save, nothing sent.
            QVERIFY(!reread.typedState(ids.at(0), QStringLiteral("9223372036854775808"))
                         .value(QStringLiteral("showsSave"))
                         .toBool());
            QVERIFY(!reread.commitTyped(ids.at(0), QStringLiteral("-3")));
        }
        QVERIFY(awaitTask(vm.saveCountAsync(ids.at(0), 3))); // bay 1: one more than expected
        QVERIFY(awaitTask(vm.saveCountAsync(ids.at(1), 0))); // Bay 10: matches, and 0 is a count
        QCOMPARE(vm.countedCount(), 2);
        // A mismatch shows while counting, not only once the count is completed.
        QCOMPARE(vm.entryData(ids.at(0)).value(QStringLiteral("mismatch")).toString(),
                 QStringLiteral("1 more than expected"));
        QCOMPARE(vm.entryData(ids.at(1)).value(QStringLiteral("mismatch")).toString(), QString());
        QCOMPARE(vm.mismatchCount(), 1);
        QVERIFY(!vm.allCounted());
        QVERIFY(awaitTask(vm.saveCountAsync(ids.at(2), 2))); // Bay 2: two short
        QVERIFY(vm.allCounted());
        QCOMPARE(vm.entryData(ids.at(2)).value(QStringLiteral("mismatch")).toString(),
                 QStringLiteral("2 fewer than expected"));
        QCOMPARE(vm.mismatchCount(), 2);
        QCOMPARE(vm.entryIds(), ids); // a save keeps every row in place

        vm.complete();
        // Rows are read-only while the completion runs.
        QVERIFY(vm.completing());
        QVERIFY(!vm.editable());
        QVERIFY(!awaitTask(vm.saveCountAsync(ids.at(0), 9)));
        QTRY_VERIFY(!vm.completing());
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(vm.status(), QStringLiteral("completed"));
        QCOMPARE(vm.flash(), QStringLiteral("Count completed — 2 discrepancies found."));
        QCOMPARE(vm.discrepancyState(), QStringLiteral("loaded"));
        QStringList found;
        for (const QVariant &row : vm.discrepancyRows()) {
            const QVariantMap m = row.toMap();
            found.append(m.value("place").toString() + u' ' + m.value("differenceText").toString() + u' ' +
                         m.value("severityLabel").toString() + u' ' + m.value("statusLabel").toString());
        }
        found.sort();
        QCOMPARE(found, (QStringList{"Bay 2 -2 Medium Open", "bay 1 +1 Low Open"}));
        QVERIFY(vm.summaryText().contains(QStringLiteral("\n\nDiscrepancies (2):\n- ")));

        // An entry after completion is refused by the backend too.
        QCOMPARE(messageOf(callRpc(
                     QStringLiteral("record_count_entry"),
                     {{"p_session", id},
                      {"p_location", m_db->scalar(QStringLiteral("SELECT location_id::text FROM physical_count_entries "
                                                                 "WHERE id = $1"),
                                                  {ids.at(0)})
                                         .toString()},
                      {"p_counted", 1}})),
                 QStringLiteral("This count is completed; its counts can no longer change."));

        awaitTask(list.loadAsync());
        QCOMPARE(list.sessionRows().first().toMap().value("discrepancyText").toString(),
                 QStringLiteral("2 discrepancies"));
        QCOMPARE(list.sessionRows().first().toMap().value("progress").toString(), QString());

        // Resolving: line breaks alone are no reason; the sent reason is trimmed the same way.
        const QString discrepancyId = vm.discrepancyRows().first().toMap().value("id").toString();
        ResolveDiscrepancySheetModel resolve;
        resolve.reset(discrepancyId);
        resolve.setReason(QStringLiteral(" \n\t\n"));
        QVERIFY(!resolve.canResolve());
        resolve.setReason(QStringLiteral("\n  Moved to Bay 2 \n"));
        QVERIFY(resolve.canResolve());
        QSignalSpy resolved(&resolve, &ResolveDiscrepancySheetModel::resolved);
        QSignalSpy finished(&resolve, &ResolveDiscrepancySheetModel::finished);
        awaitTask(resolve.resolveAsync());
        QCOMPARE(resolve.errorText(), QString());
        QCOMPARE(resolved.count(), 1);
        QCOMPARE(finished.count(), 1);
        awaitTask(vm.loadDiscrepanciesAsync());
        for (const QVariant &row : vm.discrepancyRows())
            if (row.toMap().value("id") == discrepancyId) {
                QVERIFY(row.toMap().value("settled").toBool());
                QCOMPARE(row.toMap().value("resolution").toString(), QStringLiteral("Moved to Bay 2"));
            }
        // A second resolution of a settled discrepancy shows the backend's refusal.
        awaitTask(resolve.resolveAsync());
        QCOMPARE(resolve.errorText(), QStringLiteral("This discrepancy is already resolved."));

        // "Save as text...": the summary as UTF-8; an unwritable place is reported, never silent.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("count summary.txt"));
        QVERIFY(vm.saveSummary(QUrl::fromLocalFile(path)));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), vm.summaryText());
        QVERIFY(!vm.saveSummary(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing/folder/x.txt")))));
        QVERIFY(vm.errorText().startsWith(QStringLiteral("Couldn't save the summary:")));
        QVERIFY(!vm.saveSummary(QUrl(QStringLiteral("https://example.test/x.txt"))));
    }

    // The list follows the farm scope; a reader without reconciliation access sees
    // no discrepancy numbers and no section; another organization's count is unknown.
    void scopesAndReaders()
    {
        QVERIFY(!m_completedId.isEmpty());
        // A count of the second farm, left open.
        QVERIFY(!callRpc(QStringLiteral("start_physical_count"), {{"p_premises", m_farm2}}));
        PhysicalCountsViewModel list;
        awaitTask(list.loadAsync());
        QCOMPARE(list.sessions().size(), 2);
        m_app->setSelectedFarmId(m_farm2);
        awaitTask(list.loadAsync());
        QCOMPARE(list.sessions().size(), 1);
        QCOMPARE(list.farmName(), QStringLiteral("South"));
        m_app->setSelectedFarmId(QString());

        signInAs(m_viewer);
        PhysicalCountsViewModel viewerList;
        awaitTask(viewerList.loadAsync());
        QCOMPARE(viewerList.sessions().size(), 2);
        for (const QVariant &row : viewerList.sessionRows())
            QCOMPARE(row.toMap().value("discrepancyText").toString(), QString());
        QVERIFY(!viewerList.canStart());
        CountSessionDetailViewModel viewerDetail;
        viewerDetail.setSessionId(m_completedId);
        awaitTask(viewerDetail.loadAsync());
        QVERIFY(viewerDetail.hasSession());
        QVERIFY(!viewerDetail.showsDiscrepancies() && !viewerDetail.editable());
        QVERIFY(!viewerDetail.summaryText().contains(QStringLiteral("Discrepanc")));

        signInAs(m_other);
        CountSessionDetailViewModel foreign;
        foreign.setSessionId(m_completedId);
        awaitTask(foreign.loadAsync());
        QCOMPARE(foreign.errorText(), QStringLiteral("Count session not found."));
        QVERIFY(!foreign.hasSession() && !foreign.entriesLoaded() && !foreign.loading());
        QCOMPARE(messageOf(callRpc(QStringLiteral("complete_physical_count"), {{"p_session", m_completedId}})),
                 QStringLiteral("That count could not be found."));
        PhysicalCountsViewModel otherList;
        awaitTask(otherList.loadAsync());
        QCOMPARE(otherList.sessions().size(), 0);
        signInAs(m_manager);
    }

    // A 2xx start whose reply names no id still counts as started: the sheet reports
    // it without an id (the list reloads and opens nothing) and shows no error.
    void startWithUnreadableReply()
    {
        RecordingServer server;
        server.setHandler([](const RecordingServer::Request &r) {
            if (r.path.startsWith("/rest/v1/rpc/start_physical_count"))
                return RecordingServer::json(200, "{\"id\":\"not a bare text\"}");
            return RecordingServer::json(200, "[]");
        });
        SupabaseClient::configureShared(server.url(), m_backend.publishableKey());
        StartCountSheetModel form;
        form.present(m_farm);
        QTRY_VERIFY(!form.loadingSpaces());
        QSignalSpy started(&form, &StartCountSheetModel::started);
        awaitTask(form.startAsync());
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.first().first().toString(), QString());
        QCOMPARE(form.errorText(), QString());
        QVERIFY(!form.starting());
    }

    // A late spaces answer for an earlier farm never replaces the farm chosen now,
    // and picked spaces no longer listed are not sent.
    void lateSpacesLoadKeepsTheChosenFarm()
    {
        RecordingServer server;
        QByteArray sentStart;
        server.setHandler([&sentStart](const RecordingServer::Request &r) {
            if (r.path.startsWith("/rest/v1/rpc/start_physical_count")) {
                sentStart = r.body;
                return RecordingServer::json(200, "\"new-id\"");
            }
            const bool first = r.rawQuery.contains("eq.farm-1");
            RecordingServer::Response answer =
                RecordingServer::json(200, QByteArray("[{\"id\":\"") + (first ? "s1" : "s2") + "\",\"name\":\"" +
                                               (first ? "Old" : "New") + "\",\"premises_id\":\"f\"}]");
            if (first)
                answer.delayMs = 400;
            return answer;
        });
        SupabaseClient::configureShared(server.url(), m_backend.publishableKey());
        StartCountSheetModel form;
        form.present(QStringLiteral("farm-1"));
        form.setPremisesId(QStringLiteral("farm-2"));
        QTRY_VERIFY(!form.loadingSpaces());
        QTest::qWait(600);
        QCOMPARE(spaceNames(form), QStringList{"New"});
        form.setAllSpaces(false);
        form.toggle(QStringLiteral("s2"));
        form.toggle(QStringLiteral("ghost"));
        QVERIFY(form.canStart());
        awaitTask(form.startAsync());
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        QCOMPARE(QJsonDocument::fromJson(sentStart).object().value("p_location_ids").toArray(), QJsonArray{"s2"});
    }

    // A failed first load shows its error, not an empty count or an empty list.
    void failedFirstLoadShowsTheError()
    {
        RecordingServer server;
        server.reply(500, "{\"message\":\"boom\"}");
        SupabaseClient::configureShared(server.url(), m_backend.publishableKey());
        CountSessionDetailViewModel vm;
        vm.setSessionId(QStringLiteral("x"));
        awaitTask(vm.loadAsync());
        PhysicalCountsViewModel list;
        awaitTask(list.loadAsync());
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        QVERIFY(!vm.errorText().isEmpty());
        QVERIFY(!vm.loading() && !vm.hasSession() && !vm.entriesLoaded());
        QVERIFY(!list.errorText().isEmpty());
        QVERIFY(!list.loading());
        QCOMPARE(list.sessionCount(), 0);
    }
};

TL_TEST_MAIN(TestCountsBackend)
#include "tst_countsbackend.moc"
