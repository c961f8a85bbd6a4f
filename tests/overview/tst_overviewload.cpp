#include "AwaitTask.h"
#include "Database.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "Overview/OverviewViewModel.h"
#include "TestMain.h"
#include "backend/Decoding.h"
#include "backend/MemorySecretStore.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "push/PushManager.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

template <typename T> T run(QCoro::Task<T> task)
{
    return awaitTask(std::move(task));
}

void runVoid(QCoro::Task<> task)
{
    awaitTask(std::move(task));
}

using Query = SupabaseClient::Query;

qint64 count(const QString &table, Query query)
{
    return run(SupabaseClient::shared().count(table, std::move(query)));
}

Query scoped(const QString &org, Query items, const QString &farm, const QString &farmColumn = "premises_id")
{
    items.prepend({QStringLiteral("organization_id"), QStringLiteral("eq.") + org});
    if (!farm.isEmpty())
        items.append({farmColumn, QStringLiteral("eq.") + farm});
    return items;
}

} // namespace

// The dashboard against the local backend with its demo data: the numbers it
// shows are the numbers in the tables.
class TestOverviewLoad : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;

    // Signs the app model in; false while the local backend cannot load the context.
    bool signIn(const QString &role)
    {
        for (const auto &c : m_backend.credentials()) {
            if (c.role == role) {
                try {
                    runVoid(m_app->signInAsync(c.email, c.password));
                } catch (const std::exception &e) {
                    qWarning() << "sign-in failed:" << e.what();
                }
                return m_app->phase() == AppModel::SignedIn;
            }
        }
        return false;
    }

    QString firstFarmId()
    {
        struct Row
        {
            QString id;
            static Row fromJson(const QJsonObject &o) { return {o.value(QStringLiteral("id")).toString()}; }
        };
        const auto rows = run(SupabaseClient::shared().select<Row>(
            QStringLiteral("premises"), {{QStringLiteral("select"), QStringLiteral("id")},
                                         {QStringLiteral("organization_id"), QStringLiteral("eq.") + m_app->orgId()},
                                         {QStringLiteral("is_active"), QStringLiteral("eq.true")},
                                         {QStringLiteral("order"), QStringLiteral("name")}}));
        return rows.isEmpty() ? QString() : rows.first().id;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        QVERIFY(m_backend.start());
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        m_secrets = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(m_secrets);
        m_app = std::make_unique<AppModel>();
    }

    void init()
    {
        ScreenCache::clearAll();
        ScreenCache::waitForBackgroundWork();
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    // The dashboard's procedures count what the tables hold, for all farms and for one.
    void proceduresEqualTheTables()
    {
        const auto owner = m_backend.credentials().value(0);
        runVoid(SupabaseClient::shared().signIn(owner.email, owner.password));
        struct OrgRow
        {
            QString organization_id;
            static OrgRow fromJson(const QJsonObject &o)
            {
                return {Decode::string(o, QStringLiteral("organization_id"))};
            }
        };
        const auto orgs = run(SupabaseClient::shared().select<OrgRow>(
            QStringLiteral("organization_memberships"),
            {{QStringLiteral("select"), QStringLiteral("organization_id")},
             {QStringLiteral("user_id"), QStringLiteral("eq.") + SupabaseClient::shared().masterSession()->userId}}));
        QVERIFY(!orgs.isEmpty());
        const QString org = orgs.first().organization_id;
        struct IdRow
        {
            QString id;
            static IdRow fromJson(const QJsonObject &o) { return {Decode::string(o, QStringLiteral("id"))}; }
        };
        const auto farms = run(SupabaseClient::shared().select<IdRow>(
            QStringLiteral("premises"), {{QStringLiteral("select"), QStringLiteral("id")},
                                         {QStringLiteral("organization_id"), QStringLiteral("eq.") + org},
                                         {QStringLiteral("order"), QStringLiteral("name")}}));
        QVERIFY(!farms.isEmpty());
        const QString openQueue = QStringLiteral("not.in.(verified,superseded,not_required)");
        for (const QString &farm : {QString(), farms.first().id}) {
            QJsonObject params{{QStringLiteral("p_org"), org}};
            if (!farm.isEmpty())
                params.insert(QStringLiteral("p_premises"), farm);
            const QJsonObject summary =
                QJsonDocument::fromJson(
                    run(SupabaseClient::shared().rpc(QStringLiteral("get_overview_summary"), params)))
                    .object();
            QCOMPARE(summary.value("active_harvests").toInteger(),
                     count("harvest_batches", scoped(org, {{"status", "not.in.(finished,cancelled)"}}, farm)));
            QCOMPARE(summary.value("queue_open").toInteger(),
                     count("metrc_submission_queue", scoped(org, {{"status", openQueue}}, farm)));
            QCOMPARE(summary.value("queue_overdue").toInteger(),
                     count("metrc_submission_queue",
                           scoped(org,
                                  {{"status", openQueue},
                                   {"metrc_due_at", "lt." + QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}},
                                  farm)));
            const QJsonArray living =
                QJsonDocument::fromJson(
                    run(SupabaseClient::shared().rpc(QStringLiteral("get_living_plant_counts_by_premises"), params)))
                    .array();
            qint64 total = 0;
            for (const QJsonValue &row : living)
                total += row.toObject().value("living_count").toInteger();
            const qint64 tableLiving = count(
                "plants", scoped(org,
                                 {{"lifecycle_stage", "not.in.(harvested,destroyed,transferred,removed,archived)"},
                                  {"deleted_at", "is.null"}},
                                 farm));
            QCOMPARE(total, tableLiving);
            QVERIFY(tableLiving > 0);
            const auto envelope = WidgetSnapshotsEnvelope::fromJson(
                QJsonDocument::fromJson(
                    run(SupabaseClient::shared().rpc(QStringLiteral("get_widget_snapshots"), params)))
                    .object());
            QVERIFY(envelope.tagInventory && envelope.discrepancies);
            QCOMPARE(envelope.tagInventory->available,
                     count("tag_inventory", scoped(org, {{"tag_type", "eq.plant"}, {"status", "eq.available"}}, farm)));
            QCOMPARE(envelope.discrepancies->open.size(),
                     count("discrepancies", scoped(org, {{"status", "in.(open,in_progress)"}}, farm)));
        }
        const auto compliance = Decode::rows<ComplianceSummary>(run(SupabaseClient::shared().rpc(
            QStringLiteral("get_compliance_summary"), {{QStringLiteral("p_premises"), farms.first().id}})));
        QCOMPARE(compliance.size(), 1);
        QCOMPARE(compliance.first().open_count,
                 count("metrc_submission_queue", {{"premises_id", "eq." + farms.first().id}, {"status", openQueue}}));
        SupabaseClient::shared().signOut();
    }

    void numbersEqualTheTables_data()
    {
        QTest::addColumn<bool>("oneFarm");
        QTest::newRow("all farms") << false;
        QTest::newRow("one farm") << true;
    }
    void numbersEqualTheTables()
    {
        QFETCH(bool, oneFarm);
        if (!signIn(QStringLiteral("Owner")))
            QSKIP("The app model cannot sign in to the local backend");
        m_app->setSelectedFarmId(oneFarm ? firstFarmId() : QString());
        const QString org = m_app->orgId();
        const QString farm = m_app->selectedFarmId();

        OverviewViewModel model;
        runVoid(model.load());
        QVERIFY2(model.errorText().isEmpty(), qPrintable(model.errorText()));
        QVERIFY(!model.staleNotice());
        QVERIFY(!model.loading());
        const OverviewState &s = model.dashboard();

        const QString openQueue = QStringLiteral("not.in.(verified,superseded,not_required)");
        QCOMPARE(s.farms.size(),
                 count("premises", scoped(org, {{"is_active", "eq.true"}}, farm, QStringLiteral("id"))));
        QVERIFY(!s.farms.isEmpty());
        QCOMPARE(s.locations.size(), count("locations", scoped(org, {{"operational_status", "eq.active"}}, farm)));
        QCOMPARE(s.cultivars.size(), count("cultivars", scoped(org, {}, {})));
        const qint64 living =
            count("plants", scoped(org,
                                   {{"lifecycle_stage", "not.in.(harvested,destroyed,transferred,removed,archived)"},
                                    {"deleted_at", "is.null"}},
                                   farm));
        QCOMPARE(s.livingPlants, living);
        QVERIFY(living > 0);
        QCOMPARE(s.activeHarvests,
                 count("harvest_batches", scoped(org, {{"status", "not.in.(finished,cancelled)"}}, farm)));
        QCOMPARE(s.harvestsNeedingWeight,
                 count("harvest_batches",
                       scoped(org, {{"status", "eq.active"}, {"selected_wet_weight_g", "is.null"}}, farm)));
        QCOMPARE(s.openQueue, count("metrc_submission_queue", scoped(org, {{"status", openQueue}}, farm)));
        QCOMPARE(s.overdueQueue,
                 count("metrc_submission_queue",
                       scoped(org,
                              {{"status", openQueue},
                               {"metrc_due_at", "lt." + QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}},
                              farm)));
        QCOMPARE(s.certificates.size(),
                 qMin<qint64>(200, count("certificates", scoped(org, {{"status", "neq.renewed"}}, farm))));
        QCOMPARE(
            s.myOpenTasksCount,
            count("tasks",
                  scoped(org, {{"assigned_to", "eq." + m_app->userId()}, {"status", "in.(open,in_progress)"}}, farm)));
        QCOMPARE(s.memberCount, count("organization_memberships", scoped(org, {{"status", "neq.removed"}}, {})));
        QCOMPARE(s.unreadNotifications, count("notifications", scoped(org, {{"read_at", "is.null"}}, {})));
        QVERIFY(s.tagInventory);
        QCOMPARE(s.tagInventory->available,
                 count("tag_inventory", scoped(org, {{"tag_type", "eq.plant"}, {"status", "eq.available"}}, farm)));
        QVERIFY(s.discrepancies);
        QCOMPARE(s.discrepancies->open.size(),
                 count("discrepancies", scoped(org, {{"status", "in.(open,in_progress)"}}, farm)));
        if (oneFarm)
            QCOMPARE(s.hasSitePlan, count("site_plan_versions", {{"premises_id", "eq." + farm}}) > 0);
        // The checklist card has its farm on the first load, with nothing cached:
        // the selected farm, or with all farms the first one the farm list returns.
        QVERIFY(s.complianceSummary);
        const QString inReach = oneFarm ? farm : s.farms.first().id;
        QCOMPARE(model.diagnosePremisesId(), inReach);
        const auto expected = Decode::rows<ComplianceSummary>(run(SupabaseClient::shared().rpc(
            QStringLiteral("get_compliance_summary"), {{QStringLiteral("p_premises"), inReach}})));
        QCOMPARE(expected.size(), 1);
        QCOMPARE(s.complianceSummary->open_count, expected.first().open_count);

        // The next visit shows the same numbers from the cache before any answer
        // (written once the numbers were shown, off the load's path).
        QTRY_VERIFY(ScreenCache::load<OverviewSnapshot>(OverviewSnapshot::kScreen, m_app->cacheScope()));
        OverviewViewModel again;
        again.hydrate();
        QVERIFY(!again.loading());
        QCOMPARE(again.dashboard().livingPlants, s.livingPlants);
        QCOMPARE(again.dashboard().openQueue, s.openQueue);
        QCOMPARE(again.dashboard().farms.size(), s.farms.size());
    }

    // A farm chosen while a load runs: that load writes nothing and saves nothing.
    void switchingTheFarmMidLoadDropsTheOlderResult()
    {
        if (!signIn(QStringLiteral("Owner")))
            QSKIP("The app model cannot sign in to the local backend");
        m_app->setSelectedFarmId({});
        const QString allScope = m_app->cacheScope();
        // Read before the load starts: the read waits on the event loop, where the
        // load could otherwise finish before the farm is chosen.
        const QString farm = firstFarmId();
        OverviewViewModel model;
        QSignalSpy finished(&model, &OverviewViewModel::loadFinished);
        model.reload();
        m_app->setSelectedFarmId(farm); // starts the farm's own load
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        // Give the older load time to finish too: it must not apply anything.
        QTest::qWait(1500);
        ScreenCache::waitForBackgroundWork();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(model.dashboard().farms.size(), 1);
        QCOMPARE(model.dashboard().farms.first().id, farm);
        QVERIFY(!ScreenCache::load<OverviewSnapshot>(OverviewSnapshot::kScreen, allScope));
        QVERIFY(ScreenCache::load<OverviewSnapshot>(OverviewSnapshot::kScreen, m_app->cacheScope()));
        m_app->setSelectedFarmId({});
    }

    // The snapshot is written after the load, once its numbers are shown: a sign-out
    // in between (which empties the cache) must not get the old user's numbers
    // written back.
    void aSignOutBeforeTheSnapshotWritesNothing()
    {
        if (!signIn(QStringLiteral("Owner")))
            QSKIP("The app model cannot sign in to the local backend");
        m_app->setSelectedFarmId({});
        const QString scope = m_app->cacheScope();
        OverviewViewModel model;
        QSignalSpy finished(&model, &OverviewViewModel::loadFinished);
        connect(&model, &OverviewViewModel::loadFinished, m_app.get(), [this] { m_app->signOut(); });
        model.reload();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QVERIFY(model.errorText().isEmpty());
        QTest::qWait(700);
        ScreenCache::waitForBackgroundWork();
        QVERIFY(!ScreenCache::load<OverviewSnapshot>(OverviewSnapshot::kScreen, scope));
        QVERIFY(signIn(QStringLiteral("Owner")));
    }

    // A table the backend cannot read for one load: a failed optional read keeps
    // the number the screen had for its scope and says the numbers may be out of
    // date; a failed required read shows the error and changes nothing.
    void aFailedReadKeepsTheNumbers_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("required");
        QTest::newRow("certificates") << "certificates" << false;
        QTest::newRow("harvests needing weight") << "harvest_batches" << true;
    }
    void aFailedReadKeepsTheNumbers()
    {
        QFETCH(QString, table);
        QFETCH(bool, required);
        if (!signIn(QStringLiteral("Owner")))
            QSKIP("The app model cannot sign in to the local backend");
        m_app->setSelectedFarmId({});
        OverviewViewModel model;
        runVoid(model.load());
        QVERIFY2(model.errorText().isEmpty(), qPrintable(model.errorText()));
        QVERIFY(!model.staleNotice());
        const OverviewState before = model.dashboard();
        QVERIFY(!before.certificates.isEmpty());
        QVERIFY(before.livingPlants > 0);

        {
            Database &db = m_backend.database();
            db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %1_away").arg(table));
        }
        auto restore = qScopeGuard([&] {
            Database &db = m_backend.database();
            db.exec(QStringLiteral("ALTER TABLE %1_away RENAME TO %1").arg(table));
        });
        runVoid(model.load());
        const OverviewState &after = model.dashboard();
        QCOMPARE(model.errorText().isEmpty(), !required);
        QCOMPARE(model.staleNotice(), !required);
        QVERIFY(!model.loading());
        QCOMPARE(after.certificates.size(), before.certificates.size());
        QCOMPARE(after.livingPlants, before.livingPlants);
        QCOMPARE(after.farms.size(), before.farms.size());
        QCOMPARE(after.harvestsNeedingWeight, before.harvestsNeedingWeight);

        // Once the table is back, the next load is whole again.
        restore.dismiss();
        {
            Database &db = m_backend.database();
            db.exec(QStringLiteral("ALTER TABLE %1_away RENAME TO %1").arg(table));
        }
        runVoid(model.load());
        QVERIFY2(model.errorText().isEmpty(), qPrintable(model.errorText()));
        QVERIFY(!model.staleNotice());
    }

    // Two loads of the same farm: only the newer one applies its result, and the
    // older one, however late it ends, neither writes nor reports.
    void aNewerLoadOfTheSameFarmWins()
    {
        if (!signIn(QStringLiteral("Owner")))
            QSKIP("The app model cannot sign in to the local backend");
        m_app->setSelectedFarmId(firstFarmId());
        OverviewViewModel model;
        QSignalSpy finished(&model, &OverviewViewModel::loadFinished);
        const qint64 certificates =
            count("certificates", scoped(m_app->orgId(), {{"status", "neq.renewed"}}, m_app->selectedFarmId()));
        model.reload();
        // A certificate added between the two loads (written directly, so no event
        // runs and the first load cannot end in between): only the newer load is sure
        // to see it.
        {
            Database &db = m_backend.database();
            db.exec(QStringLiteral("INSERT INTO certificates (organization_id, premises_id, kind, title, "
                                   "expiration_date) SELECT organization_id, id, 'permit', 'Second load', "
                                   "current_date + 400 FROM premises WHERE id = $1"),
                    {m_app->selectedFarmId()});
        }
        model.reload();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QTest::qWait(1500);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(model.dashboard().certificates.size(), qMin<qint64>(200, certificates + 1));
        m_app->setSelectedFarmId({});
    }

    // Without plants.read no plant read is sent: had it been, the backend would
    // refuse it and the dashboard would say its numbers may be stale.
    void noPlantReadWithoutPlantsRead()
    {
        {
            Database &db = m_backend.database();
            db.exec(QStringLiteral("DELETE FROM role_permissions WHERE permission_id IN "
                                   "(SELECT id FROM permissions WHERE key = 'plants.read') AND role_id IN "
                                   "(SELECT id FROM roles WHERE name = 'Viewer')"));
        }
        if (!signIn(QStringLiteral("Viewer")))
            QSKIP("The app model cannot sign in to the local backend");
        QVERIFY(!m_app->can(QStringLiteral("plants.read")));
        m_app->setSelectedFarmId({});
        QJsonObject params{{QStringLiteral("p_org"), m_app->orgId()}};
        QVERIFY_THROWS_EXCEPTION(std::exception, run(SupabaseClient::shared().rpc(
                                                     QStringLiteral("get_living_plant_counts_by_premises"), params)));

        OverviewViewModel model;
        runVoid(model.load());
        QVERIFY(model.errorText().isEmpty());
        QVERIFY(!model.staleNotice());
        QCOMPARE(model.dashboard().livingPlants, 0);
        QVERIFY(model.dashboard().plantsByFarm.isEmpty());
        QVERIFY(!model.dashboard().farms.isEmpty());
    }

    void aTypedTagOpensItsPlant()
    {
        if (!signIn(QStringLiteral("Owner")))
            QSKIP("The app model cannot sign in to the local backend");
        const QJsonArray tagged = run(SupabaseClient::shared().selectJson(
            QStringLiteral("plants"), {{QStringLiteral("select"), QStringLiteral("id,official_uid")},
                                       {QStringLiteral("organization_id"), QStringLiteral("eq.") + m_app->orgId()},
                                       {QStringLiteral("official_uid"), QStringLiteral("not.is.null")},
                                       {QStringLiteral("limit"), QStringLiteral("1")}}));
        QCOMPARE(tagged.size(), 1);
        const QString plantId = tagged.first()[QStringLiteral("id")].toString();
        const QString tag = tagged.first()[QStringLiteral("official_uid")].toString();

        OverviewViewModel model;
        QSignalSpy opened(&model, &OverviewViewModel::openRequested);
        // The tag as typed in the tag sheet: its last digits, between blanks.
        model.handleScannedTag(QStringLiteral(" ") + tag.right(6) + QStringLiteral("\n"));
        QCOMPARE(model.searchText(), tag.right(6));
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first().at(0).toString(), QStringLiteral("PlantDetailView"));
        QCOMPARE(opened.first().at(2).toMap().value(QStringLiteral("plantId")).toString(), plantId);

        // A tag of no plant opens nothing; the search shows what matches the text.
        model.handleScannedTag(QStringLiteral("%%%%"));
        QTest::qWait(500);
        QCOMPARE(opened.size(), 1);
    }

    // An organization made moments ago has no farm yet: its owner's first overview
    // shows without a warning that the numbers could not be refreshed.
    void aNewOrganizationShowsItsOverviewBeforeItsFirstFarm()
    {
        OrgFixture::Member owner;
        {
            Database &db = m_backend.database();
            owner = OrgFixture::addOrganization(db, QStringLiteral("Seedling"),
                                                {QStringLiteral("plants.read"), QStringLiteral("harvests.read"),
                                                 QStringLiteral("compliance.read"), QStringLiteral("certificates.read"),
                                                 QStringLiteral("tasks.read"), QStringLiteral("tags.read"),
                                                 QStringLiteral("farms.create")});
        }
        runVoid(m_app->signInAsync(owner.email, owner.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
        QCOMPARE(m_app->orgId(), owner.orgId);
        OverviewViewModel model;
        runVoid(model.load());
        QVERIFY2(model.errorText().isEmpty(), qPrintable(model.errorText()));
        QVERIFY(!model.staleNotice());
        QCOMPARE(model.dashboard().livingPlants, 0);
        QVERIFY(model.dashboard().farms.isEmpty());
    }

    // A person who reads a farm's spaces but not its Metrc queue sees the open
    // entries at its spaces on the space page: the overview counts the same ones.
    void aPartlyHiddenQueueCountsWhatTheSpacesShow()
    {
        OrgFixture::Member hand;
        {
            Database &db = m_backend.database();
            hand = OrgFixture::addOrganization(
                db, QStringLiteral("Fieldhand"),
                {QStringLiteral("plants.read"), QStringLiteral("locations.read"), QStringLiteral("harvests.read")});
            const QString farm = OrgFixture::addFarm(db, hand.orgId, QStringLiteral("Fieldhand Farm"));
            const QString bed = Database::newId();
            db.exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name) "
                                   "VALUES ($1, $2, $3, 'Bed B')"),
                    {bed, hand.orgId, farm});
            // Two open entries at the space (one overdue), one verified there, one of the farm at no space.
            db.exec(QStringLiteral("INSERT INTO metrc_submission_queue (organization_id, premises_id, location_id, "
                                   "event_type, status, metrc_due_at) VALUES "
                                   "($1, $2, $3, 'plant_moved', 'ready_for_entry', now() - interval '1 day'), "
                                   "($1, $2, $3, 'plant_moved', 'ready_for_entry', now() + interval '1 day'), "
                                   "($1, $2, $3, 'plant_moved', 'verified', now() - interval '1 day'), "
                                   "($1, $2, NULL, 'plant_moved', 'ready_for_entry', now() - interval '1 day')"),
                    {hand.orgId, farm, bed});
        }
        runVoid(m_app->signInAsync(hand.email, hand.password));
        QCOMPARE(m_app->orgId(), hand.orgId);

        OverviewViewModel model;
        runVoid(model.load());
        QVERIFY2(model.errorText().isEmpty(), qPrintable(model.errorText()));
        const QString farm = model.dashboard().farms.value(0).id;
        QVERIFY(!farm.isEmpty());
        const QJsonArray spaces =
            QJsonDocument::fromJson(run(SupabaseClient::shared().rpc(QStringLiteral("get_location_live_status"),
                                                                     {{QStringLiteral("p_premises"), farm}})))
                .array();
        qint64 onSpacePages = 0;
        for (const QJsonValue &space : spaces)
            onSpacePages += space[QStringLiteral("open_queue_items")].toInteger();
        QCOMPARE(onSpacePages, 2);
        QCOMPARE(model.dashboard().openQueue, onSpacePages);
        // The overdue card sends the person to the queue, which they cannot open.
        QCOMPARE(model.dashboard().overdueQueue, 0);
    }
};

TL_TEST_MAIN(TestOverviewLoad)
#include "tst_overviewload.moc"
