#include "AwaitTask.h"
#include "ClientErrorStatus.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "Spaces/ArchiveLocationSheetModel.h"
#include "Spaces/MergeBatchesSheetModel.h"
#include "Spaces/RecordWaterReadingSheetModel.h"
#include "Spaces/ReplantSheetModel.h"
#include "Spaces/SpaceDetailViewModel.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

// The space page and its sheets against the local backend: what the page
// shows is what the tables hold, and what the procedures refuse stays refused.
class TestSpaceDetailBackend : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    OrgFixture::Member m_member;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    QString m_farm, m_room, m_bed, m_tray, m_dry, m_broken, m_tank, m_other, m_barn, m_stall, m_yard, m_bay;
    QString m_blue, m_kush;

    Database &db() const { return m_backend.database(); }
    qint64 scalar(const QString &sql, const QVariantList &params = {}) const
    {
        return m_backend.database().scalar(sql, params).toInteger();
    }
    static QString space(Database &db, const QString &org, const QString &farm, const QString &name,
                         const QString &type, const QVariant &parent = {}, const QVariant &purposes = {},
                         const QVariant &tankCapacity = {})
    {
        const QString id = Database::newId();
        db.exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, location_type, "
                               "parent_id, purposes, tank_capacity_gallons) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"),
                {id, org, farm, name, type, parent, purposes, tankCapacity});
        return id;
    }
    static void plants(Database &db, const QString &org, const QString &farm, const QString &location,
                       const QString &group, int count, const QString &stage, const QVariant &cultivar)
    {
        for (int i = 0; i < count; ++i)
            db.exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, location_id, cultivar_id, "
                                   "batch_id, internal_code, lifecycle_stage) VALUES ($1, $2, $3, $4, $5, $6, "
                                   "left(replace(gen_random_uuid()::text, '-', ''), 16), $7)"),
                    {Database::newId(), org, farm, location, cultivar, group, stage});
    }
    // The group key of the n-th plant group made below.
    static QString group(int n)
    {
        return QStringLiteral("7e000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    }
    static QCoro::Task<int> refused(QString name, QJsonObject params)
    {
        try {
            co_await SupabaseClient::shared().rpc(name, std::move(params));
        } catch (const ClientError &e) {
            co_return e.status();
        }
        co_return 0;
    }
    static int refusal(const QString &name, QJsonObject params) { return awaitTask(refused(name, std::move(params))); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        {
            Database &d = db();
            m_member = OrgFixture::addOrganization(d, QStringLiteral("Grower"),
                                                   {"locations.read", "locations.update", "plants.read",
                                                    "plants.create", "plants.update", "harvests.read",
                                                    "harvests.create", "drying.update", "counts.create", "audit.read"});
            const QString org = m_member.orgId;
            m_farm = OrgFixture::addFarm(d, org, QStringLiteral("North"));
            const QString growing = QStringLiteral("{growing}");
            m_room = space(d, org, m_farm, "Room", "greenhouse");
            m_bed = space(d, org, m_farm, "Bed", "indoor_canopy", m_room);
            m_tray = space(d, org, m_farm, "Tray", "indoor_canopy", m_bed);
            m_dry = space(d, org, m_farm, "Dry", "drying_room", {}, QStringLiteral("{growing,drying}"));
            m_broken = space(d, org, m_farm, "Broken", "drying_room", {}, QStringLiteral("{growing,drying}"));
            m_tank = space(d, org, m_farm, "Tank", "water_tank", {}, QStringLiteral("{}"), 2000.0);
            m_other = space(d, org, m_farm, "Other", "greenhouse", {}, growing);
            m_barn = space(d, org, m_farm, "Barn", "greenhouse");
            m_stall = space(d, org, m_farm, "Stall", "indoor_canopy", m_barn);
            m_yard = space(d, org, m_farm, "Yard", "outdoor_canopy");
            m_bay = space(d, org, m_farm, "Bay", "greenhouse");
            d.exec(QStringLiteral("UPDATE locations SET operational_status = 'archived' WHERE id = $1"), {m_bay});
            m_blue = Database::newId();
            m_kush = Database::newId();
            d.exec(QStringLiteral(
                       "INSERT INTO cultivars (id, organization_id, name) VALUES ($1, $2, 'Blue'), ($3, $4, 'Kush')"),
                   {m_blue, org, m_kush, org});
            plants(d, org, m_farm, m_room, group(1), 3, "vegetative", m_blue);
            plants(d, org, m_farm, m_room, group(2), 2, "vegetative", m_blue);
            plants(d, org, m_farm, m_room, group(3), 1, "vegetative", m_kush);
            plants(d, org, m_farm, m_bed, group(4), 2, "flowering", m_blue);
            plants(d, org, m_farm, m_tray, group(5), 1, "flowering", m_blue);
            plants(d, org, m_farm, m_dry, group(6), 4, "vegetative", {});
            plants(d, org, m_farm, m_barn, group(7), 3, "vegetative", {});
            plants(d, org, m_farm, m_stall, group(8), 2, "vegetative", {});
            const QString harvest = Database::newId();
            d.exec(QStringLiteral("INSERT INTO harvest_batches (id, organization_id, premises_id, batch_name, status) "
                                  "VALUES ($1, $2, $3, 'H-1', 'drying')"),
                   {harvest, org, m_farm});
            d.exec(QStringLiteral("INSERT INTO drying_placements (organization_id, premises_id, harvest_id, "
                                  "location_id, plant_count, rack_label) VALUES ($1, $2, $3, $4, 12, 'R1')"),
                   {org, m_farm, harvest, m_dry});
            // A placement whose start no timestamp reading accepts (a five-digit year).
            d.exec(QStringLiteral("INSERT INTO drying_placements (organization_id, premises_id, harvest_id, "
                                  "location_id, plant_count, started_at) VALUES ($1, $2, $3, $4, 3, "
                                  "'12000-06-01 00:00:00+00')"),
                   {org, m_farm, harvest, m_broken});
            plants(d, org, m_farm, m_broken, group(9), 2, "vegetative", {});
        }
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        m_secrets = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(m_secrets);
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->signInAsync(m_member.email, m_member.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    void loadFillsThePage()
    {
        SpaceDetailViewModel page;
        page.setLocationId(m_room);
        QVERIFY(page.loading());
        awaitTask(page.loadAsync());
        QCOMPARE(page.errorText(), QString());
        QVERIFY(!page.loading());
        QCOMPARE(page.location()->name, QStringLiteral("Room"));
        QCOMPARE(page.children().size(), 1);
        QCOMPARE(page.premisesName(), std::optional<QString>(QStringLiteral("North")));
        // Lots of the space and its direct children; the tray two levels down is not read.
        QCOMPARE(page.batchList().size(), 4);
        QCOMPARE(page.batchModel()->rowCount(), 4);
        QCOMPARE(SpaceDetail::scopedCounts(page.scopeIds(), page.live()).plants, 8);
        // The archive counts everything nested at any depth.
        QCOMPARE(page.livingCount(), 9);
        QCOMPARE(page.cultivars().size(), 2);
        QVERIFY(page.canMerge() || !m_app->can("plants.update"));
        QVERIFY(page.dryingPlacements().isEmpty());
    }

    void aDryingRoomUsedForGrowingShowsItsPlants()
    {
        SpaceDetailViewModel page;
        page.setLocationId(m_dry);
        awaitTask(page.loadAsync());
        QCOMPARE(page.errorText(), QString());
        QVERIFY(page.isGrowing() && page.isDrying());
        QCOMPARE(page.batchList().size(), 1);
        QVERIFY(!page.showNoPlants());
        QCOMPARE(page.dryingPlacements().size(), 1);
        QCOMPARE(page.dryingPlacements().first().rack_label, std::optional<QString>(QStringLiteral("R1")));
    }

    // A read that fails stops the load there: what came before stays, the rest is not read.
    void oneReadFailing()
    {
        SpaceDetailViewModel page;
        page.setLocationId(m_broken);
        awaitTask(page.loadAsync());
        QVERIFY(page.errorText().contains(QStringLiteral("12000-06-01")));
        QVERIFY(!page.loading());
        QCOMPARE(page.location()->name, QStringLiteral("Broken"));
        QVERIFY(!page.live().isEmpty());
        QVERIFY(page.dryingPlacements().isEmpty());
        QVERIFY(page.batchList().isEmpty()); // the lots come after the placements

        SpaceDetailViewModel gone;
        gone.setLocationId(Database::newId());
        awaitTask(gone.loadAsync());
        QCOMPARE(gone.errorText(), QStringLiteral("This space no longer exists."));
        QVERIFY(!gone.loaded());
    }

    // Of two loads in flight, only the newer one's answers are applied.
    void overlappingLoads()
    {
        SpaceDetailViewModel page;
        page.setLocationId(m_room);
        auto older = page.loadAsync();
        page.setLocationId(m_tank);
        auto newer = page.loadAsync();
        awaitTask(std::move(newer));
        awaitTask(std::move(older));
        QCOMPARE(page.location()->name, QStringLiteral("Tank"));
        QVERIFY(page.batchList().isEmpty());
    }

    void waterReadings()
    {
        RecordWaterReadingSheetModel sheet;
        SpaceDetailViewModel page;
        page.setLocationId(m_tank);
        awaitTask(page.loadAsync());
        QVERIFY(page.isTank());
        QVERIFY(page.readings().isEmpty());
        sheet.setLocation(*page.location());
        sheet.setMode(QStringLiteral("percent"));
        sheet.setValue(QStringLiteral("25"));
        QSignalSpy saved(&sheet, &RecordWaterReadingSheetModel::saved);
        awaitTask(sheet.submitAsync());
        QCOMPARE(saved.size(), 1);
        // The reading's change notice reloads the page too; whichever load is newest applies.
        awaitTask(page.loadAsync());
        QTRY_COMPARE(page.readings().size(), 1);
        // The backend works out the gallons from the tank's capacity.
        QCOMPARE(page.readings().first().gallons, std::optional<double>(500.0));
    }

    void archiveNeedsADisposition()
    {
        // Without a choice the backend refuses, whatever count the app believed.
        QCOMPARE(refusal("archive_location", {{"p_location", m_barn}, {"p_source", "mac"}}), 400);
        QCOMPARE(
            refusal("archive_location",
                    {{"p_location", m_barn}, {"p_source", "mac"}, {"p_action", "move"}, {"p_to_location", m_stall}}),
            400);
        QCOMPARE(refusal("archive_location", {{"p_location", m_barn}, {"p_source", "mac"}, {"p_action", "destroy"}}),
                 400);
        QCOMPARE(scalar("SELECT count(*) FROM locations WHERE operational_status = 'archived' AND id IN ($1, $2)",
                        {m_barn, m_stall}),
                 0);

        // The sheet counts the living plants itself when the page's count is stale.
        ArchiveLocationSheetModel sheet;
        SpaceDetailViewModel page;
        page.setLocationId(m_barn);
        awaitTask(page.loadAsync());
        sheet.setLocation(*page.location());
        sheet.setLivingCount(0);
        awaitTask(sheet.refreshLivingCountAsync());
        QCOMPARE(sheet.livingCount(), 5);
        QVERIFY(sheet.confirmDisabled());
        sheet.setDestinationId(m_yard);
        QSignalSpy archived(&sheet, &ArchiveLocationSheetModel::archived);
        awaitTask(sheet.submitAsync());
        QCOMPARE(sheet.errorText(), QString());
        QCOMPARE(archived.size(), 1);
        QCOMPARE(scalar("SELECT count(*) FROM plants WHERE location_id = $1", {m_yard}), 5);
        QCOMPARE(scalar("SELECT count(*) FROM locations WHERE operational_status = 'archived' AND id IN ($1, $2)",
                        {m_barn, m_stall}),
                 2);
        QCOMPARE(
            scalar("SELECT count(*) FROM metrc_submission_queue WHERE event_type = 'plant_moved' AND location_id = $1",
                   {m_yard}),
            1);
        QCOMPARE(scalar("SELECT count(*) FROM metrc_submission_queue WHERE event_type = 'location_archived' AND "
                        "location_id = $1",
                        {m_barn}),
                 1);
        QCOMPARE(
            scalar("SELECT count(*) FROM plant_events WHERE event_type = 'moved' AND to_location_id = $1", {m_yard}),
            5);
        QCOMPARE(scalar("SELECT count(*) FROM audit_events WHERE entity_type = 'locations' AND entity_id IN ($1, $2)",
                        {m_barn, m_stall}),
                 2);
    }

    void mergeOnlyCompatibleLots()
    {
        QCOMPARE(refusal("merge_plant_batches", {{"p_group_ids", QJsonArray{group(1), group(3)}},
                                                 {"p_location", m_room},
                                                 {"p_stage", "vegetative"},
                                                 {"p_primary_group", group(1)},
                                                 {"p_source", "mac"}}),
                 400);
        QCOMPARE(refusal("merge_plant_batches", {{"p_group_ids", QJsonArray{group(1), group(4)}},
                                                 {"p_location", m_room},
                                                 {"p_stage", "vegetative"},
                                                 {"p_primary_group", group(1)},
                                                 {"p_source", "mac"}}),
                 400);

        SpaceDetailViewModel page;
        page.setLocationId(m_room);
        awaitTask(page.loadAsync());
        MergeBatchesSheetModel sheet;
        sheet.setBatches(page.batchList());
        QVERIFY(sheet.primary());
        QCOMPARE(sheet.primary()->group_id, group(1));
        const auto candidates = sheet.compatible();
        QCOMPARE(candidates.size(), 1);
        sheet.toggle(candidates.first().id());
        QSignalSpy merged(&sheet, &MergeBatchesSheetModel::merged);
        awaitTask(sheet.submitAsync());
        QCOMPARE(sheet.errorText(), QString());
        QCOMPARE(merged.size(), 1);
        QCOMPARE(merged.first().value(0).toInt(), 5);
        QCOMPARE(merged.first().value(1).toInt(), 2);
        QCOMPARE(scalar("SELECT count(*) FROM plants WHERE batch_id = $1", {group(1)}), 5);
        QCOMPARE(scalar("SELECT count(*) FROM metrc_submission_queue WHERE event_type LIKE '%merge%'"), 0);
    }

    // A replant that fails takes back its new cultivar; the retry makes it once.
    void replantRetry()
    {
        ReplantSheetModel sheet;
        sheet.setInputs(m_bay, QStringLiteral("Bay"), m_farm, {});
        sheet.setQuantityText(QStringLiteral("12"));
        sheet.setCultivarId(ReplantSheetModel::kNew);
        sheet.setNewCultivar(QStringLiteral("  Purple  Haze "));
        QSignalSpy replanted(&sheet, &ReplantSheetModel::replanted);
        awaitTask(sheet.submitAsync());
        QCOMPARE(sheet.errorText(), QStringLiteral("This space is archived."));
        QCOMPARE(replanted.size(), 0);
        QCOMPARE(scalar("SELECT count(*) FROM cultivars WHERE name = 'Purple  Haze'"), 0);

        m_backend.database().exec(QStringLiteral("UPDATE locations SET operational_status = 'active' WHERE id = $1"),
                                  {m_bay});
        awaitTask(sheet.submitAsync());
        QCOMPARE(sheet.errorText(), QString());
        QCOMPARE(replanted.size(), 1);
        QCOMPARE(replanted.first().value(0).toInt(), 12);
        QCOMPARE(scalar("SELECT count(*) FROM cultivars WHERE name = 'Purple  Haze'"), 1);
        QCOMPARE(scalar("SELECT count(*) FROM plants p JOIN cultivars c ON c.id = p.cultivar_id WHERE p.location_id "
                        "= $1 AND c.name = 'Purple  Haze' AND p.lifecycle_stage = 'immature'",
                        {m_bay}),
                 12);
        QCOMPARE(scalar("SELECT count(*) FROM tasks WHERE task_type = 'tag_assignment' AND location_id = $1", {m_bay}),
                 1);
        QCOMPARE(scalar("SELECT count(*) FROM metrc_submission_queue WHERE event_type = 'plant_created' AND "
                        "location_id = $1",
                        {m_bay}),
                 1);

        // A second replant with the same new name reuses the cultivar this sheet made.
        awaitTask(sheet.submitAsync());
        QCOMPARE(sheet.errorText(), QString());
        QCOMPARE(scalar("SELECT count(*) FROM cultivars WHERE name = 'Purple  Haze'"), 1);
    }
};

TL_TEST_MAIN(TestSpaceDetailBackend)
#include "tst_spacedetailbackend.moc"
