#include "AwaitTask.h"
#include "ClientErrorStatus.h"
#include "Database.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "Plants/LotSheetModels.h"
#include "Plants/PlantLotViewModel.h"
#include "RecordingServer.h"
#include "RpcCall.h"
#include "TagArithmetic.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

const QStringList kGrowerKeys{QStringLiteral("plants.read"),    QStringLiteral("plants.update"),
                              QStringLiteral("harvests.read"),  QStringLiteral("harvests.create"),
                              QStringLiteral("locations.read"), QStringLiteral("compliance.read")};

QString addSpace(Database &db, const QString &org, const QString &farm, const QString &name,
                 const QString &purposesJson, const QString &status = QStringLiteral("active"))
{
    const QString id = Database::newId();
    db.exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, location_type, purposes, "
                           "operational_status) VALUES ($1, $2, $3, $4, 'room', (SELECT array_agg(x) FROM "
                           "jsonb_array_elements_text($5::jsonb) x), $6)"),
            {id, org, farm, name, purposesJson.isEmpty() ? QVariant() : QVariant(purposesJson), status});
    return id;
}

struct LotSpec
{
    QString stage = QStringLiteral("flowering");
    int count = 10;
    QString tagPrefix;  // own tags "<prefix>0001" ...; empty for untagged plants
    int untagged = 0;   // extra plants without any tag
    int lotTagSize = 0; // lot-tagged: one plant_lots tag "<prefix>L<n>" per this many plants
    QString floweringDate;
};

// A lot of `count` plants in one space (none when `location` is empty). Gives its batch id.
QString addLot(Database &db, const QString &org, const QString &farm, const QString &location, const LotSpec &s)
{
    const QString batch = Database::newId();
    const QVariant loc = location.isEmpty() ? QVariant() : QVariant(location);
    const int lots = s.lotTagSize > 0 ? (s.count + s.lotTagSize - 1) / s.lotTagSize : 0;
    QStringList lotIds;
    for (int i = 0; i < lots; ++i) {
        const QString id = Database::newId();
        db.exec(QStringLiteral("INSERT INTO plant_lots (id, organization_id, premises_id, location_id, official_uid, "
                               "lifecycle_stage) VALUES ($1, $2, $3, $4, $5, $6)"),
                {id, org, farm, loc, s.tagPrefix + QStringLiteral("L%1").arg(i + 1), s.stage});
        lotIds.append(id);
    }
    db.exec(QStringLiteral(
                "INSERT INTO plants (id, organization_id, premises_id, location_id, batch_id, official_uid, lot_id, "
                "internal_code, lifecycle_stage, flowering_date) "
                "SELECT gen_random_uuid(), $2::uuid, $3::uuid, $4::uuid, $5::uuid, "
                "CASE WHEN $6::text = '' OR $7::int > 0 THEN NULL ELSE $6::text || lpad(i::text, 4, '0') END, "
                "CASE WHEN $7::int > 0 THEN ($8::jsonb ->> ((i - 1) / $7::int))::uuid END, "
                "lower($5::uuid::text || '-' || i), $9::text, nullif($10::text, '')::date "
                "FROM generate_series(1, $1::int) AS i"),
            {s.count, org, farm, loc, batch, s.tagPrefix, s.lotTagSize,
             QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(lotIds)).toJson(QJsonDocument::Compact)),
             s.stage, s.floweringDate});
    for (int i = 0; i < s.untagged; ++i)
        db.exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, location_id, batch_id, "
                               "internal_code, lifecycle_stage) VALUES (gen_random_uuid(), $1, $2, $3, $4, $5, $6)"),
                {org, farm, loc, batch, batch + QStringLiteral("-u%1").arg(i), s.stage});
    return batch;
}

} // namespace

Q_DECLARE_METATYPE(LotSpec)

// The lot procedures and the lot page's model against the local backend: what a
// harvest, a partial harvest and a split change and record, the refusals (which
// change nothing), and the page's paging, id collection and stale pages.
class TestPlantLots : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<Database> m_db;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    OrgFixture::Member m_a;
    OrgFixture::Member m_b;
    OrgFixture::Member m_viewer;
    QString m_farmA;
    QString m_farmA2;
    QString m_farmB;
    QString m_bedA;
    QString m_bedA2;
    QString m_dryA;
    QString m_storeA;
    QString m_archivedA;
    QString m_bedA2OtherFarm;
    QString m_dryOtherFarm;
    QString m_bedB;
    QString m_refusalLot;
    QString m_lotB;

    void signInAs(const OrgFixture::Member &m)
    {
        SupabaseClient::shared().signOut();
        awaitTask(m_app->signInAsync(m.email, m.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }

    qint64 count(const QString &sql, const QVariantList &params = {}) { return m_db->scalar(sql, params).toInteger(); }

    QJsonObject row(const QString &sql, const QVariantList &params)
    {
        return m_db->queryOne(sql, params).value_or(QJsonObject{});
    }

    QVariantMap batchRow(const QString &group, const QString &stage, const QString &location)
    {
        QJsonObject o = row(QStringLiteral("SELECT group_id, batch_id, premises_id, location_id, cultivar_id, "
                                           "lifecycle_stage, planting_date, plant_count, untagged_count, first_tag, "
                                           "last_tag FROM plant_batches WHERE group_id = $1 AND lifecycle_stage = $2 "
                                           "AND location_id IS NOT DISTINCT FROM $3::uuid"),
                            {group, stage, location.isEmpty() ? QVariant() : QVariant(location)});
        return o.toVariantMap();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        m_db = std::make_unique<Database>(m_backend.databaseUrl());
        m_a = OrgFixture::addOrganization(*m_db, QStringLiteral("Alpha"), kGrowerKeys);
        m_b = OrgFixture::addOrganization(*m_db, QStringLiteral("Bravo"), kGrowerKeys);
        m_viewer = OrgFixture::addMember(*m_db, m_a.orgId, QStringLiteral("Viewer"), {QStringLiteral("plants.read")},
                                         QStringLiteral("Viewer"));
        m_farmA = OrgFixture::addFarm(*m_db, m_a.orgId, QStringLiteral("North"));
        m_farmA2 = OrgFixture::addFarm(*m_db, m_a.orgId, QStringLiteral("East"));
        m_farmB = OrgFixture::addFarm(*m_db, m_b.orgId, QStringLiteral("South"));
        m_bedA = addSpace(*m_db, m_a.orgId, m_farmA, QStringLiteral("Bed A"), QStringLiteral("[\"growing\"]"));
        m_bedA2 = addSpace(*m_db, m_a.orgId, m_farmA, QStringLiteral("Bed B"), {});
        m_dryA = addSpace(*m_db, m_a.orgId, m_farmA, QStringLiteral("Dry Room"), QStringLiteral("[\"drying\"]"));
        m_storeA = addSpace(*m_db, m_a.orgId, m_farmA, QStringLiteral("Store"), QStringLiteral("[\"storage\"]"));
        m_archivedA = addSpace(*m_db, m_a.orgId, m_farmA, QStringLiteral("Old Bed"), QStringLiteral("[\"growing\"]"),
                               QStringLiteral("archived"));
        m_bedA2OtherFarm = addSpace(*m_db, m_a.orgId, m_farmA2, QStringLiteral("East Bed"), {});
        m_dryOtherFarm =
            addSpace(*m_db, m_a.orgId, m_farmA2, QStringLiteral("East Dry"), QStringLiteral("[\"drying\"]"));
        m_bedB = addSpace(*m_db, m_b.orgId, m_farmB, QStringLiteral("B Bed"), {});
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        m_secrets = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(m_secrets);
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->signInAsync(m_a.email, m_a.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    // The whole lot becomes one harvest, in one call: the harvest row, the plants,
    // their history, the Metrc weight, the drying placement and the queue entry.
    void harvestWholeLot()
    {
        const QString batch = addLot(*m_db, m_a.orgId, m_farmA, m_bedA,
                                     {QStringLiteral("flowering"), 30, QStringLiteral("HW"), 2, 0, {}});
        QJsonObject reply;
        QVERIFY(!callRpc(QStringLiteral("harvest_batch"),
                         {{"p_group_id", batch},
                          {"p_batch_name", "  HW-1 "},
                          {"p_stage", "flowering"},
                          {"p_from_location", m_bedA},
                          {"p_harvest_location", m_dryA},
                          {"p_wet_weight_g", 12500},
                          {"p_wet_weight_is_estimate", true}},
                         &reply));
        const QString h = reply.value(QStringLiteral("harvest_id")).toString();
        const QJsonObject harvest = row(QStringLiteral("SELECT * FROM harvest_batches WHERE id = $1"), {h});
        QCOMPARE(harvest.value(QStringLiteral("batch_name")).toString(), QStringLiteral("HW-1"));
        QCOMPARE(harvest.value(QStringLiteral("source_plant_count")).toInt(), 32);
        QCOMPARE(harvest.value(QStringLiteral("selected_wet_weight_g")).toDouble(), 12500.0);
        QCOMPARE(harvest.value(QStringLiteral("harvest_location_id")).toString(), m_dryA);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM plants WHERE batch_id = $1 AND lifecycle_stage = "
                                      "'harvested' AND harvest_id = $2"),
                       {batch, h}),
                 32);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM plant_events e JOIN plants p ON p.id = e.plant_id WHERE "
                                      "p.batch_id = $1 AND e.event_type = 'harvested' AND e.from_stage = 'flowering'"),
                       {batch}),
                 32);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM harvest_measurements WHERE harvest_id = $1 AND is_estimate "
                                      "AND id = $2"),
                       {h, harvest.value(QStringLiteral("selected_measurement_id")).toString()}),
                 1);
        QCOMPARE(
            count(QStringLiteral("SELECT count(*) FROM drying_placements WHERE harvest_id = $1 AND location_id = $2 "
                                 "AND status = 'drying'"),
                  {h, m_dryA}),
            1);
        const QJsonObject entry =
            row(QStringLiteral("SELECT status, payload FROM metrc_submission_queue WHERE "
                               "source_entity_type = 'harvest_batches' AND source_entity_id = $1"),
                {h});
        QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("ready_for_entry"));
        const QJsonObject payload = entry.value(QStringLiteral("payload")).toObject();
        QCOMPARE(payload.value(QStringLiteral("plant_count")).toInt(), 32);
        QCOMPARE(payload.value(QStringLiteral("plant_tags")).toArray(),
                 (QJsonArray{"HW0001 through HW0030", "untagged (2)"}));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM audit_events WHERE entity_id = $1"), {h}), 1);

        // Without a weight the entry waits for one.
        const QString second = addLot(*m_db, m_a.orgId, m_farmA, {}, {QStringLiteral("mature"), 3, {}, 0, 0, {}});
        QVERIFY(!callRpc(QStringLiteral("harvest_batch"),
                         {{"p_group_id", second}, {"p_batch_name", "HW-2"}, {"p_stage", "mature"}}, &reply));
        const QJsonObject waiting = row(QStringLiteral("SELECT status, missing_fields FROM metrc_submission_queue "
                                                       "WHERE source_entity_id = $1"),
                                        {reply.value(QStringLiteral("harvest_id")).toString()});
        QCOMPARE(waiting.value(QStringLiteral("status")).toString(), QStringLiteral("missing_information"));
        QCOMPARE(waiting.value(QStringLiteral("missing_fields")).toArray(), (QJsonArray{"wet_weight_g"}));
    }

    void harvestListedTags_data()
    {
        QTest::addColumn<LotSpec>("lot");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<int>("harvested");
        QTest::addColumn<int>("leaving");
        QTest::newRow("harvest listed plants")
            << LotSpec{QStringLiteral("flowering"), 40, QStringLiteral("TA"), 0, 0, {}} << "harvest"
            << QStringList{"TA0001", " ta0002", "TA0040", "TA0003", "TA0004"} << 5 << 35;
        QTest::newRow("leave listed plants, untagged ones harvested")
            << LotSpec{QStringLiteral("flowering"), 40, QStringLiteral("TB"), 3, 0, {}} << "leave"
            << QStringList{"TB0001", "TB0002", "TB0003", "TB0004", "TB0005"} << 38 << 5;
        QTest::newRow("mature plants") << LotSpec{QStringLiteral("mature"), 12, QStringLiteral("TC"), 0, 0, {}}
                                       << "harvest" << QStringList{"TC0012"} << 1 << 11;
    }
    void harvestListedTags()
    {
        QFETCH(LotSpec, lot);
        QFETCH(QString, mode);
        QFETCH(QStringList, tags);
        QFETCH(int, harvested);
        QFETCH(int, leaving);
        const QString batch = addLot(*m_db, m_a.orgId, m_farmA, m_bedA, lot);
        QJsonObject reply;
        QVERIFY(!callRpc(QStringLiteral("harvest_batch_tags"),
                         {{"p_group_id", batch},
                          {"p_batch_name", "PT"},
                          {"p_tags", QJsonArray::fromStringList(tags)},
                          {"p_mode", mode},
                          {"p_stage", lot.stage},
                          {"p_source", "mac"},
                          {"p_from_location", m_bedA}},
                         &reply));
        QCOMPARE(reply.value(QStringLiteral("harvested")).toInt(), harvested);
        QCOMPARE(reply.value(QStringLiteral("leaving")).toInt(), leaving);
        QCOMPARE(
            count(QStringLiteral("SELECT count(*) FROM plants WHERE batch_id = $1 AND lifecycle_stage = 'harvested'"),
                  {batch}),
            harvested);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM plants WHERE batch_id = $1 AND lifecycle_stage = $2"),
                       {batch, lot.stage}),
                 leaving);
        QCOMPARE(row(QStringLiteral("SELECT source FROM history_operations WHERE detail->>'harvest_id' = $1"),
                     {reply.value(QStringLiteral("harvest_id")).toString()})
                     .value(QStringLiteral("source"))
                     .toString(),
                 QStringLiteral("mac"));
    }

    void harvestRefusedBeforeFlowering_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("partial");
        for (const char *stage : {"seed", "clone", "immature", "vegetative"}) {
            QTest::addRow("%s, whole lot", stage) << QString::fromLatin1(stage) << false;
            QTest::addRow("%s, listed tags", stage) << QString::fromLatin1(stage) << true;
        }
    }
    // Only flowering, mature or partially harvested plants become a harvest: a
    // lot in an earlier stage (lot-tagged or not) is refused by the backend with
    // one sentence, changes nothing and files no entry; the sheet refuses it with
    // the same sentence before it calls.
    void harvestRefusedBeforeFlowering()
    {
        QFETCH(QString, stage);
        QFETCH(bool, partial);
        const bool lotTagged = TagArithmetic::batchTagStages().contains(stage);
        const QString prefix = QStringLiteral("R") + stage.left(2).toUpper() + (partial ? u'P' : u'W');
        const QString batch =
            addLot(*m_db, m_a.orgId, m_farmA, m_bedA, {stage, 30, prefix, 0, lotTagged ? 100 : 0, {}});
        const QString sentence =
            QStringLiteral("Only flowering or mature plants can be harvested; some selected plants are %1.").arg(stage);
        const qint64 entriesBefore = count(QStringLiteral("SELECT count(*) FROM metrc_submission_queue"));

        QJsonObject params{
            {"p_group_id", batch}, {"p_batch_name", prefix + "-1"}, {"p_stage", stage}, {"p_from_location", m_bedA}};
        if (partial) {
            params.insert("p_tags", QJsonArray{lotTagged ? prefix + "L1" : prefix + "0001"});
            params.insert("p_mode", "harvest");
        }
        const auto failure =
            callRpc(partial ? QStringLiteral("harvest_batch_tags") : QStringLiteral("harvest_batch"), params);
        QVERIFY(failure);
        QCOMPARE(messageOf(failure), sentence);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM plants WHERE batch_id = $1 AND lifecycle_stage = $2 AND "
                                      "harvest_id IS NULL"),
                       {batch, stage}),
                 30);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM metrc_submission_queue")), entriesBefore);

        HarvestLotModel form;
        form.setProperty("partial", partial);
        form.setBatch(batchRow(batch, stage, m_bedA));
        form.setProperty("batchName", QString(prefix + "-2"));
        if (partial)
            form.setProperty("tags", QStringList{prefix + "0002"});
        QSignalSpy created(&form, &HarvestLotModel::created);
        form.submit();
        QTRY_COMPARE(form.errorText(), sentence);
        QCOMPARE(created.count(), 0);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM harvest_batches WHERE batch_name = $1"), {prefix + "-2"}),
                 0);
    }

    // Quantity moves the lowest tags first into a lot of their own; a range moves
    // the lot's plants within it; the whole lot keeps its grouping.
    void moveAndSplit()
    {
        const QString batch = addLot(*m_db, m_a.orgId, m_farmA, m_bedA,
                                     {QStringLiteral("vegetative"), 40, QStringLiteral("SP"), 0, 0, {}});
        QJsonObject reply;
        QVERIFY(!callRpc(QStringLiteral("split_plant_batch"),
                         {{"p_group_id", batch},
                          {"p_from_location", m_bedA},
                          {"p_stage", "vegetative"},
                          {"p_count", 10},
                          {"p_to_location", m_bedA2},
                          {"p_source", "mac"},
                          {"p_new_stage", "flowering"},
                          {"p_reason", "Into bloom"}},
                         &reply));
        QCOMPARE(reply.value(QStringLiteral("moved")).toInt(), 10);
        const QJsonArray moved = m_db->query(
            QStringLiteral("SELECT official_uid, batch_id, lifecycle_stage, flowering_date FROM plants WHERE "
                           "location_id = $1 AND internal_code LIKE $2 ORDER BY official_uid"),
            {m_bedA2, batch + QStringLiteral("%")});
        QCOMPARE(moved.size(), 10);
        QCOMPARE(moved.first().toObject().value(QStringLiteral("official_uid")).toString(), QStringLiteral("SP0001"));
        QCOMPARE(moved.last().toObject().value(QStringLiteral("official_uid")).toString(), QStringLiteral("SP0010"));
        const QString newBatch = moved.first().toObject().value(QStringLiteral("batch_id")).toString();
        QVERIFY(newBatch != batch);
        QCOMPARE(moved.first().toObject().value(QStringLiteral("lifecycle_stage")).toString(),
                 QStringLiteral("flowering"));
        QVERIFY(!moved.first().toObject().value(QStringLiteral("flowering_date")).toString().isEmpty());
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM metrc_submission_queue WHERE event_type IN ('plant_moved', "
                                      "'plant_stage_changed') AND payload->'plant_tags'->>0 = "
                                      "'SP0001 through SP0010'")),
                 2);
        QCOMPARE(
            count(QStringLiteral("SELECT count(*) FROM plant_events WHERE reason = 'Into bloom' AND source = 'mac' "
                                 "AND to_location_id = $1"),
                  {m_bedA2}),
            10);

        // A range typed in lower case with blanks moves the plants within it.
        QVERIFY(!callRpc(QStringLiteral("split_plant_batch"),
                         {{"p_group_id", batch},
                          {"p_from_location", m_bedA},
                          {"p_stage", "vegetative"},
                          {"p_count", 5},
                          {"p_to_location", m_bedA2},
                          {"p_source", "mac"},
                          {"p_start_tag", " sp0021"},
                          {"p_end_tag", "SP0025 "}},
                         &reply));
        QCOMPARE(reply.value(QStringLiteral("moved")).toInt(), 5);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM plants WHERE location_id = $1 AND official_uid BETWEEN "
                                      "'SP0021' AND 'SP0025' AND lifecycle_stage = 'vegetative'"),
                       {m_bedA2}),
                 5);

        // What is left moves whole and keeps its grouping.
        QVERIFY(!callRpc(QStringLiteral("split_plant_batch"),
                         {{"p_group_id", batch},
                          {"p_from_location", m_bedA},
                          {"p_stage", "vegetative"},
                          {"p_count", 25},
                          {"p_to_location", m_bedA2},
                          {"p_source", "mac"}},
                         &reply));
        QCOMPARE(reply.value(QStringLiteral("moved")).toInt(), 25);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM plants WHERE batch_id = $1 AND location_id = $2"),
                       {batch, m_bedA2}),
                 25);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QJsonObject harvest{{"p_batch_name", "R"}};
        const auto with = [](QJsonObject o, const QJsonObject &more) {
            for (auto it = more.begin(); it != more.end(); ++it)
                o.insert(it.key(), it.value());
            return o;
        };
        QTest::newRow("blank batch name")
            << "harvest_batch" << QJsonObject{{"p_batch_name", " \t "}} << 400 << "Give the harvest batch a name.";
        QTest::newRow("zero wet weight") << "harvest_batch" << with(harvest, {{"p_wet_weight_g", 0}}) << 400
                                         << "Enter a wet weight greater than zero, or leave it blank.";
        QTest::newRow("wet weight as text") << "harvest_batch" << with(harvest, {{"p_wet_weight_g", "12"}}) << 400
                                            << "invalid input for argument p_wet_weight_g: expected a number";
        QTest::newRow("drying space of another farm")
            << "harvest_batch" << with(harvest, {{"p_harvest_location", "@dryOtherFarm"}}) << 403 << "";
        QTest::newRow("stage of no living lot") << "harvest_batch" << with(harvest, {{"p_stage", "harvested"}}) << 400
                                                << "That lot has no living plants, or could not be found.";
        QTest::newRow("another organization's lot") << "harvest_batch" << with(harvest, {{"p_group_id", "@lotB"}})
                                                    << 400 << "That lot has no living plants, or could not be found.";
        QTest::newRow("tag not on the lot")
            << "harvest_batch_tags" << with(harvest, {{"p_tags", QJsonArray{"RF0001", "ZZ9"}}, {"p_mode", "harvest"}})
            << 400 << "Not on this lot: ZZ9.";
        QTest::newRow("leave every plant")
            << "harvest_batch_tags"
            << with(harvest, {{"p_tags", QJsonArray{"RF0001", "RF0002", "RF0003", "RF0004"}}, {"p_mode", "leave"}})
            << 400 << "That leaves nothing to harvest.";
        QTest::newRow("empty tag list") << "harvest_batch_tags"
                                        << with(harvest, {{"p_tags", QJsonArray{}}, {"p_mode", "harvest"}}) << 400
                                        << "List at least one tag.";
        QTest::newRow("unknown mode") << "harvest_batch_tags"
                                      << with(harvest, {{"p_tags", QJsonArray{"RF0001"}}, {"p_mode", "all"}}) << 400
                                      << "p_mode must be harvest or leave";
        const QJsonObject split{{"p_to_location", "@bed2"}, {"p_count", 2}, {"p_source", "mac"}};
        QTest::newRow("split none") << "split_plant_batch" << with(split, {{"p_count", 0}}) << 400
                                    << "Move between 1 and 4 plants.";
        QTest::newRow("split more than the lot")
            << "split_plant_batch" << with(split, {{"p_count", 5}}) << 400 << "Move between 1 and 4 plants.";
        QTest::newRow("split a fraction")
            << "split_plant_batch" << with(split, {{"p_count", 1.5}}) << 400 << "Move between 1 and 4 plants.";
        QTest::newRow("into storage") << "split_plant_batch" << with(split, {{"p_to_location", "@store"}}) << 400
                                      << "Choose an active growing space of this farm.";
        QTest::newRow("into an archived space") << "split_plant_batch" << with(split, {{"p_to_location", "@archived"}})
                                                << 400 << "Choose an active growing space of this farm.";
        QTest::newRow("into another farm")
            << "split_plant_batch" << with(split, {{"p_to_location", "@bedOtherFarm"}}) << 403 << "";
        QTest::newRow("into another organization")
            << "split_plant_batch" << with(split, {{"p_to_location", "@bedB"}}) << 403 << "";
        QTest::newRow("into its own space") << "split_plant_batch" << with(split, {{"p_to_location", "@bed"}}) << 400
                                            << "The lot is already in that space.";
        QTest::newRow("illegal stage") << "split_plant_batch" << with(split, {{"p_new_stage", "seed"}}) << 400
                                       << "Plants can't move from flowering to seed this way.";
        QTest::newRow("harvest by moving") << "split_plant_batch" << with(split, {{"p_new_stage", "harvested"}}) << 400
                                           << "Plants can't move from flowering to harvested this way.";
        QTest::newRow("range backwards") << "split_plant_batch"
                                         << with(split, {{"p_start_tag", "RF0003"}, {"p_end_tag", "RF0001"}}) << 400
                                         << "The last tag must come after the first.";
        QTest::newRow("range outside the lot")
            << "split_plant_batch" << with(split, {{"p_start_tag", "RF0010"}, {"p_end_tag", "RF0020"}}) << 400
            << "No plant of this lot has a tag from RF0010 to RF0020.";
        QTest::newRow("split without a space")
            << "split_plant_batch" << with(split, {{"p_from_location", ""}}) << 400
            << "This batch has no assigned grow space. Plants must be in a space before they can be moved or split.";
    }
    // A refused call changes nothing: no plant, harvest, history, audit or queue row.
    void refusals()
    {
        QFETCH(QString, procedure);
        QFETCH(QJsonObject, params);
        QFETCH(int, status);
        QFETCH(QString, message);
        // One lot for every row: a refusal leaves it as it was.
        if (m_refusalLot.isEmpty()) {
            m_refusalLot = addLot(*m_db, m_a.orgId, m_farmA, m_bedA,
                                  {QStringLiteral("flowering"), 4, QStringLiteral("RF"), 0, 0, {}});
            m_lotB = addLot(*m_db, m_b.orgId, m_farmB, m_bedB, {QStringLiteral("flowering"), 2, {}, 0, 0, {}});
        }
        const QString batch = m_refusalLot;
        const QString lotB = m_lotB;
        const QHash<QString, QString> ids{{"@lotB", lotB},      {"@dryOtherFarm", m_dryOtherFarm},
                                          {"@store", m_storeA}, {"@archived", m_archivedA},
                                          {"@bed", m_bedA},     {"@bed2", m_bedA2},
                                          {"@bedB", m_bedB},    {"@bedOtherFarm", m_bedA2OtherFarm}};
        QJsonObject full{{"p_group_id", batch}, {"p_stage", "flowering"}, {"p_from_location", m_bedA}};
        for (auto it = params.begin(); it != params.end(); ++it)
            full.insert(it.key(), it.value().isString() && ids.contains(it.value().toString())
                                      ? QJsonValue(ids.value(it.value().toString()))
                                      : it.value());
        if (full.value(QStringLiteral("p_group_id")).toString() == lotB)
            full.insert(QStringLiteral("p_from_location"), m_bedB);
        if (full.value(QStringLiteral("p_from_location")).toString().isEmpty())
            full.remove(QStringLiteral("p_from_location"));
        const QString tables = QStringLiteral(
            "SELECT (SELECT count(*) FROM harvest_batches) || '/' || (SELECT count(*) FROM plant_events) || '/' || "
            "(SELECT count(*) FROM audit_events) || '/' || (SELECT count(*) FROM metrc_submission_queue) || '/' || "
            "(SELECT count(*) FROM history_operations) || '/' || (SELECT count(*) FROM plants WHERE lifecycle_stage = "
            "'flowering' AND location_id = $1)");
        const QString before = m_db->scalar(tables, {m_bedA}).toString();
        const auto failure = callRpc(procedure, full);
        QVERIFY(failure);
        QCOMPARE(statusOf(failure), status);
        if (!message.isEmpty())
            QCOMPARE(messageOf(failure), message);
        QCOMPARE(m_db->scalar(tables, {m_bedA}).toString(), before);
    }

    // A member without the permission is refused by the backend, whatever the screen offered.
    void permissionIsCheckedByTheBackend()
    {
        const QString batch =
            addLot(*m_db, m_a.orgId, m_farmA, m_bedA, {QStringLiteral("flowering"), 3, QStringLiteral("PV"), 0, 0, {}});
        signInAs(m_viewer);
        const QJsonObject lot{{"p_group_id", batch}, {"p_stage", "flowering"}, {"p_from_location", m_bedA}};
        const auto with = [&lot](const QJsonObject &more) {
            QJsonObject o = lot;
            for (auto it = more.begin(); it != more.end(); ++it)
                o.insert(it.key(), it.value());
            return o;
        };
        // Each procedure with exactly its own parameters: an unknown one names no procedure at all.
        const QList<QPair<QString, QJsonObject>> calls{
            {QStringLiteral("harvest_batch"), with({{"p_batch_name", "V"}})},
            {QStringLiteral("harvest_batch_tags"), with({{"p_batch_name", "V"},
                                                         {"p_tags", QJsonArray{"PV0001"}},
                                                         {"p_mode", "harvest"},
                                                         {"p_source", "mac"}})},
            {QStringLiteral("split_plant_batch"),
             with({{"p_count", 1}, {"p_to_location", m_bedA2}, {"p_source", "mac"}})}};
        for (const auto &[procedure, params] : calls)
            QCOMPARE(statusOf(callRpc(procedure, params)), 403);
        signInAs(m_a);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM plants WHERE batch_id = $1 AND location_id = $2 AND "
                                      "lifecycle_stage = 'flowering'"),
                       {batch, m_bedA}),
                 3);
    }

    // Thousands of plants are harvested in one short call.
    void largeLotInOneCall()
    {
        const QString batch = addLot(*m_db, m_a.orgId, m_farmA, m_bedA,
                                     {QStringLiteral("mature"), 5000, QStringLiteral("BIG"), 0, 0, {}});
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!callRpc(
            QStringLiteral("harvest_batch"),
            {{"p_group_id", batch}, {"p_batch_name", "BIG"}, {"p_stage", "mature"}, {"p_from_location", m_bedA}}));
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM plant_events e JOIN plants p ON p.id = e.plant_id WHERE "
                                      "p.batch_id = $1 AND e.event_type = 'harvested'"),
                       {batch}),
                 5000);
    }

    // --- the lot sheets --------------------------------------------------------------------------

    void splitRules_data()
    {
        QTest::addColumn<int>("plants");
        QTest::addColumn<QString>("lastTag");
        QTest::addColumn<bool>("range");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<int>("effective"); // -1: none
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QString>("tone");
        const QString ask =
            QStringLiteral("Enter the first and last tag to move. Inclusive — every living plant in this "
                           "lot whose tag falls between them is moved.");
        QTest::newRow("full lot") << 50 << "A050" << true << "A001"
                                  << "A050"
                                  << "" << 50
                                  << "Moves 50 plants with tags A001 through A050 (inclusive). Narrower than the "
                                     "full lot splits it."
                                  << "plain";
        QTest::newRow("typed loosely") << 50 << "A050" << true << " a002 "
                                       << "a002\n"
                                       << "" << 1
                                       << "Moves 1 plant with tags A002 through A002 (inclusive). Narrower than the "
                                          "full lot splits it."
                                       << "plain";
        QTest::newRow("one tag still empty") << 50 << "A050" << true << "A001"
                                             << " "
                                             << "" << -1 << ask << "plain";
        QTest::newRow("before the lot") << 50 << "A050" << true << "A000"
                                        << "A010"
                                        << "" << -1 << "Tags must fall within this lot (A001 – A050)."
                                        << "red";
        QTest::newRow("after the lot") << 50 << "A050" << true << "A040"
                                       << "A051"
                                       << "" << -1 << "Tags must fall within this lot (A001 – A050)."
                                       << "red";
        QTest::newRow("backwards") << 50 << "A050" << true << "A010"
                                   << "A005"
                                   << "" << -1 << "The last tag must share the first tag's format and come after it."
                                   << "red";
        QTest::newRow("last digits only")
            << 50 << "A050" << true << "A001"
            << "50"
            << "" << -1 << "The last tag must share the first tag's format and come after it."
            << "red";
        QTest::newRow("longer than the lot") << 3 << "A010" << true << "A001"
                                             << "A005"
                                             << "" << -1 << "That range is 5 tags, but this lot only has 3."
                                             << "red";
        QTest::newRow("no last tag uses the first") << 5 << "" << true << "A001"
                                                    << "A001"
                                                    << "" << 1
                                                    << "Moves 1 plant with tags A001 through A001 (inclusive). "
                                                       "Narrower than the full lot splits it."
                                                    << "plain";
        QTest::newRow("quantity") << 50 << "A050" << false << "A001"
                                  << "A050"
                                  << " +5 " << 5 << ask << "plain";
        QTest::newRow("quantity zero") << 50 << "A050" << false << ""
                                       << ""
                                       << "0" << -1 << ask << "plain";
        QTest::newRow("quantity negative") << 50 << "A050" << false << ""
                                           << ""
                                           << "-3" << -1 << ask << "plain";
        QTest::newRow("quantity word") << 50 << "A050" << false << ""
                                       << ""
                                       << "five" << -1 << ask << "plain";
        QTest::newRow("quantity above the lot") << 50 << "A050" << false << ""
                                                << ""
                                                << "51" << -1 << ask << "plain";
        QTest::newRow("quantity with a line break") << 50 << "A050" << false << ""
                                                    << ""
                                                    << "5\n"
                                                    << -1 << ask << "plain";
    }
    void splitRules()
    {
        QFETCH(int, plants);
        QFETCH(QString, lastTag);
        QFETCH(bool, range);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, quantity);
        QFETCH(int, effective);
        QFETCH(QString, footer);
        QFETCH(QString, tone);
        SplitLotModel form;
        QVariantMap batch{
            {"group_id", "g"},       {"premises_id", "f"},  {"location_id", "l"}, {"lifecycle_stage", "vegetative"},
            {"plant_count", plants}, {"untagged_count", 0}, {"first_tag", "A001"}};
        if (!lastTag.isEmpty())
            batch.insert(QStringLiteral("last_tag"), lastTag);
        form.setBatch(batch);
        QVERIFY(form.property("useTagRange").toBool());
        QCOMPARE(form.property("countText").toString(), QString::number(plants));
        form.setProperty("useTagRange", range);
        form.setProperty("startTag", start);
        form.setProperty("endTag", end);
        if (!quantity.isEmpty())
            form.setProperty("countText", quantity);
        form.setProperty("destinationId", QStringLiteral("d"));
        QCOMPARE(form.effectiveCount().value_or(-1), effective);
        QCOMPARE(form.canMove(), effective > 0);
        QCOMPARE(form.rangeFooter().value(QStringLiteral("text")).toString(), footer);
        QCOMPARE(form.rangeFooter().value(QStringLiteral("tone")).toString(), tone);
        const QJsonObject params = form.parameters();
        QCOMPARE(params.contains(QStringLiteral("p_start_tag")), range);
        QVERIFY(!params.contains(QStringLiteral("p_new_stage")));
        QVERIFY(!params.contains(QStringLiteral("p_reason")));
    }

    // A move whose new stage takes a lot-tagged lot out of the immature stages
    // asks for the first of a run of plant tags, one per plant moved, and sends
    // it; keeping the stage, or a lot already past them, asks nothing.
    void splitAsksATagPerPlantLeavingTheImmatureStages()
    {
        SplitLotModel form;
        form.setBatch({{"group_id", "g"},
                       {"premises_id", "f"},
                       {"location_id", "l"},
                       {"lifecycle_stage", "clone"},
                       {"plant_count", 80},
                       {"untagged_count", 0},
                       {"first_tag", "LOT0100"}});
        form.setProperty("useTagRange", false);
        form.setProperty("countText", QStringLiteral("3"));
        form.setProperty("destinationId", QStringLiteral("d"));
        QVERIFY(!form.asksPlantTags());
        // Three of eighty moved on as clones are a lot of their own, on a lot tag of their own.
        QVERIFY(form.asksLotTag());
        QVERIFY(!form.canMove());
        QCOMPARE(form.lotTagFooter(),
                 QStringLiteral("The 3 plants moved become a lot of their own: enter its lot tag."));
        form.setProperty("lotTag", QStringLiteral(" lot0101 "));
        QVERIFY(form.canMove());
        QCOMPARE(form.parameters().value(QStringLiteral("p_lot_tag")).toString(), QStringLiteral("LOT0101"));
        QVERIFY(!form.parameters().contains(QStringLiteral("p_plant_start_tag")));

        form.setProperty("newStage", QStringLiteral("vegetative"));
        QVERIFY(form.asksPlantTags());
        QVERIFY(!form.asksLotTag());
        QVERIFY(!form.parameters().contains(QStringLiteral("p_lot_tag")));
        QVERIFY(!form.canMove());
        // The part the move takes is what the backend counts the plants to tag in.
        QCOMPARE(form.ownTagCountParameters(), (QJsonObject{{"p_group_id", "g"},
                                                            {"p_from_location", "l"},
                                                            {"p_stage", "clone"},
                                                            {"p_count", 3},
                                                            {"p_to_stage", "vegetative"},
                                                            {"p_move", true}}));

        form.setBatch({{"group_id", "g"},
                       {"premises_id", "f"},
                       {"location_id", "l"},
                       {"lifecycle_stage", "vegetative"},
                       {"plant_count", 3},
                       {"untagged_count", 0},
                       {"first_tag", "OWN0010"}});
        form.setProperty("newStage", QStringLiteral("flowering"));
        QVERIFY(!form.asksPlantTags());
        QVERIFY(!form.parameters().contains(QStringLiteral("p_plant_start_tag")));
    }

    // Whether the moved plants need a lot tag of their own follows the whole lot, as the backend
    // counts it: every clone of a lot whose other plants are immature leaves part of it behind and
    // is asked for one (and moves on it); a whole lot of a merged batch keeps its tag and is not.
    void splitAsksALotTagWhenPartOfTheLotStaysBehind()
    {
        signInAs(m_a);
        const QString cloned =
            addLot(*m_db, m_a.orgId, m_farmA, m_bedA, {QStringLiteral("clone"), 5, QStringLiteral("WL"), 0, 100, {}});
        m_db->exec(QStringLiteral("UPDATE plants SET lifecycle_stage = 'immature' WHERE id IN (SELECT id FROM plants "
                                  "WHERE batch_id = $1 ORDER BY id LIMIT 2)"),
                   {cloned});
        m_db->exec(QStringLiteral("UPDATE plant_lots SET lifecycle_stage = 'clone' WHERE official_uid = 'WLL1'"));
        m_db->exec(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) "
                                  "VALUES ($1, $2, 'WLL9', 'plant')"),
                   {m_a.orgId, m_farmA});
        SplitLotModel form;
        form.setBatch(batchRow(cloned, QStringLiteral("clone"), m_bedA));
        QCOMPARE(form.plantCount(), 3);
        form.setProperty("useTagRange", false);
        form.setProperty("countText", QStringLiteral("3"));
        form.setProperty("destinationId", m_bedA2);
        QTRY_VERIFY(form.asksLotTag());
        QCOMPARE(form.lotTagFooter(),
                 QStringLiteral("The 3 plants moved become a lot of their own: enter its lot tag."));
        form.setProperty("lotTag", QStringLiteral("wll9"));
        QVERIFY(form.canMove());
        QSignalSpy moved(&form, &SplitLotModel::moved);
        form.submit();
        QTRY_COMPARE(moved.size(), 1);
        QCOMPARE(form.errorText(), QString());
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM plants p JOIN plant_lots l ON l.id = p.lot_id "
                                      "WHERE l.official_uid = 'WLL9' AND p.location_id = $1 AND l.location_id = $1"),
                       {m_bedA2}),
                 3);

        const QString merged = addLot(*m_db, m_a.orgId, m_farmA, m_bedA,
                                      {QStringLiteral("immature"), 150, QStringLiteral("WM"), 0, 100, {}});
        SplitLotModel whole;
        whole.setBatch(batchRow(merged, QStringLiteral("immature"), m_bedA));
        whole.setProperty("useTagRange", false);
        // The lowest hundred tags are the whole of lot WML1; WML2 stays.
        whole.setProperty("countText", QStringLiteral("100"));
        whole.setProperty("destinationId", m_bedA2);
        QTRY_VERIFY(!whole.asksLotTag());
        QVERIFY(whole.canMove());
    }

    // A lot where some plants already carry a tag of their own: moving it on to
    // vegetative, the sheet promises a tag only to each plant without one, and
    // the move gives exactly the run promised; a part of only such plants asks
    // for none.
    void splitPromisesTheTagsTheMoveGives()
    {
        signInAs(m_a);
        const QString batch = addLot(*m_db, m_a.orgId, m_farmA, m_bedA,
                                     {QStringLiteral("immature"), 6, QStringLiteral("MX"), 0, 100, {}});
        m_db->exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, location_id, batch_id, "
                                  "official_uid, internal_code, lifecycle_stage) "
                                  "SELECT gen_random_uuid(), $1, $2, $3, $4, 'MXA' || lpad(i::text, 4, '0'), "
                                  "'mx-own-' || i, 'immature' FROM generate_series(1, 4) i"),
                   {m_a.orgId, m_farmA, m_bedA, batch});
        m_db->exec(
            QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) "
                           "SELECT $1, $2, 'MXP' || lpad(i::text, 4, '0'), 'plant' FROM generate_series(1, 10) i"),
            {m_a.orgId, m_farmA});
        SplitLotModel form;
        form.setBatch(batchRow(batch, QStringLiteral("immature"), m_bedA));
        QCOMPARE(form.plantCount(), 10);
        form.setProperty("useTagRange", false);
        form.setProperty("destinationId", m_bedA2);
        form.setProperty("newStage", QStringLiteral("vegetative"));
        // The 4 lowest tags are the plants' own: none of them takes one.
        form.setProperty("countText", QStringLiteral("4"));
        QTRY_VERIFY(!form.asksPlantTags());
        QVERIFY(form.canMove());
        QVERIFY(!form.parameters().contains(QStringLiteral("p_plant_start_tag")));

        form.setProperty("countText", QStringLiteral("10"));
        QVERIFY(!form.canMove());
        QTRY_COMPARE(form.plantTagsFooter(),
                     QStringLiteral("Vegetative plants need one tag each; 6 of these 10 have no tags of their own. "
                                    "Enter the first plant tag: they get it and the tags after it, in order."));
        form.setProperty("plantStartTag", QStringLiteral("mxp0001"));
        QCOMPARE(form.plantTagsFooter(), QStringLiteral("Tags MXP0001 through MXP0006 go on the 6 plants without a "
                                                        "tag of their own, in order; 4 other plants keep their own."));
        QVERIFY(form.canMove());
        QSignalSpy moved(&form, &SplitLotModel::moved);
        form.submit();
        QTRY_COMPARE(moved.size(), 1);
        QCOMPARE(form.errorText(), QString());
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT string_agg(uid, ' ' ORDER BY uid) FROM tag_inventory "
                                             "WHERE uid LIKE 'MXP%' AND status = 'assigned'"))
                     .toString(),
                 QStringLiteral("MXP0001 MXP0002 MXP0003 MXP0004 MXP0005 MXP0006"));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM plants WHERE location_id = $1 AND lifecycle_stage = "
                                      "'vegetative' AND official_uid LIKE 'MX%'"),
                       {m_bedA2}),
                 10);
    }

    // Whether a typed range lies inside the lot follows tag order (a longer digit run
    // comes later), as the count of the range does.
    void splitInLotCheckFollowsTagOrder_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("outside");
        QTest::newRow("the run across the extra digit") << "AB99"
                                                        << "AB100" << false;
        QTest::newRow("the three-digit end") << "AB100"
                                             << "AB101" << false;
        QTest::newRow("the whole lot") << "ab98"
                                       << "AB101" << false;
        QTest::newRow("before the first") << "AB97"
                                          << "AB99" << true;
        QTest::newRow("after the last") << "AB100"
                                        << "AB102" << true;
        QTest::newRow("a longer run comes after the lot") << "AB0100"
                                                          << "AB0101" << true;
    }
    void splitInLotCheckFollowsTagOrder()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, outside);
        SplitLotModel form;
        form.setBatch({{"group_id", "g"},
                       {"premises_id", "f"},
                       {"location_id", "l"},
                       {"lifecycle_stage", "vegetative"},
                       {"plant_count", 4},
                       {"untagged_count", 0},
                       {"first_tag", "AB98"},
                       {"last_tag", "AB101"}});
        form.setProperty("startTag", start);
        form.setProperty("endTag", end);
        QCOMPARE(form.rangeOutsideBatch(), outside);
    }

    // The move sheet sends its one call and reports the backend's count and the
    // destination's name; a failure stays in the sheet.
    void splitSheetMovesAndReports()
    {
        const QString batch = addLot(*m_db, m_a.orgId, m_farmA, m_bedA,
                                     {QStringLiteral("vegetative"), 8, QStringLiteral("SS"), 0, 0, {}});
        SplitLotModel form;
        form.setBatch(batchRow(batch, QStringLiteral("vegetative"), m_bedA));
        form.setProperty("destinations", QVariantList{QVariantMap{{"id", m_bedA2}, {"name", "Bed B"}}});
        form.setProperty("destinationId", m_bedA2);
        form.setProperty("startTag", QStringLiteral("ss0002"));
        form.setProperty("endTag", QStringLiteral("SS0004"));
        form.setProperty("reason", QStringLiteral("  \n"));
        QSignalSpy moved(&form, &SplitLotModel::moved);
        form.setProperty("newStage", QStringLiteral("seed")); // refused: not a legal change
        form.submit();
        QTRY_VERIFY(!form.busy());
        QCOMPARE(moved.size(), 0);
        QCOMPARE(form.errorText(), QStringLiteral("Plants can't move from vegetative to seed this way."));
        form.setProperty("newStage", QString());
        form.submit();
        QTRY_COMPARE(moved.size(), 1);
        QCOMPARE(moved.first().at(0).toInt(), 3);
        QCOMPARE(moved.first().at(1).toString(), QStringLiteral("Bed B"));
        QCOMPARE(form.errorText(), QString());
    }

    void movedCount_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("count");
        QTest::newRow("stated") << QByteArray("{\"moved\": 7}") << 7;
        QTest::newRow("none") << QByteArray("{}") << -1;
        QTest::newRow("not a number") << QByteArray("{\"moved\": \"7\"}") << -1;
        QTest::newRow("a fraction") << QByteArray("{\"moved\": 2.5}") << -1;
        QTest::newRow("negative") << QByteArray("{\"moved\": -3}") << -1;
        QTest::newRow("not an object") << QByteArray("null") << -1;
    }
    // A reply without the moved count gives no number, and the banner then says none.
    void movedCount()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, count);
        QCOMPARE(SplitLotModel::movedCount(reply), count);
    }

    void wetWeightOnlyWhenUsable_data()
    {
        QTest::addColumn<QVariant>("grams");
        QTest::addColumn<bool>("sent");
        QTest::newRow("weight") << QVariant(12500.0) << true;
        QTest::newRow("none") << QVariant() << false;
        QTest::newRow("zero") << QVariant(0.0) << false;
        QTest::newRow("negative") << QVariant(-3.0) << false;
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << false;
        QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << false;
        QTest::newRow("text") << QVariant(QStringLiteral("heavy")) << false;
    }
    // Both harvest sheets send a weight, with its estimate flag, only when it is above zero.
    void wetWeightOnlyWhenUsable()
    {
        QFETCH(QVariant, grams);
        QFETCH(bool, sent);
        for (const bool partial : {false, true}) {
            HarvestLotModel form;
            form.setProperty("partial", partial);
            form.setBatch({{"group_id", "g"},
                           {"premises_id", "f"},
                           {"lifecycle_stage", "flowering"},
                           {"plant_count", 4},
                           {"untagged_count", 0}});
            form.setProperty("wetWeightGrams", grams);
            form.setProperty("wetIsEstimate", true);
            const QJsonObject params = form.parameters();
            QCOMPARE(params.contains(QStringLiteral("p_wet_weight_g")), sent);
            QCOMPARE(params.contains(QStringLiteral("p_wet_weight_is_estimate")), sent);
        }
    }

    void harvestSummary_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("tags");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<bool>("valid");
        QTest::newRow("nothing listed") << "flowering"
                                        << "harvest" << 0 << "Creates a partial harvest from this 40 plant lot."
                                        << "plain" << false;
        QTest::newRow("harvest five") << "flowering"
                                      << "harvest" << 5 << "Harvesting 5 of 40 · leaving 35."
                                      << "plain" << true;
        QTest::newRow("leave five") << "flowering"
                                    << "leave" << 5 << "Harvesting 35 of 40 · leaving 5."
                                    << "plain" << true;
        QTest::newRow("harvest all") << "flowering"
                                     << "harvest" << 40 << "That's the whole lot — use “Harvest entire lot” instead."
                                     << "red" << false;
        QTest::newRow("leave all") << "flowering"
                                   << "leave" << 40 << "Harvesting 0 of 40 · leaving 40."
                                   << "plain" << false;
        QTest::newRow("lot tags") << "immature"
                                  << "harvest" << 3 << "Harvesting 3 tagged groups. The rest stay on the lot."
                                  << "plain" << true;
        QTest::newRow("one lot tag left") << "clone"
                                          << "leave" << 1 << "Leaving 1 tagged group. Everything else is harvested."
                                          << "plain" << true;
        QTest::newRow("more lot tags than plants")
            << "seed"
            << "harvest" << 41 << "Harvesting 41 tagged groups. The rest stay on the lot."
            << "plain" << true;
    }
    void harvestSummary()
    {
        QFETCH(QString, stage);
        QFETCH(QString, mode);
        QFETCH(int, tags);
        QFETCH(QString, line);
        QFETCH(QString, tone);
        QFETCH(bool, valid);
        HarvestLotModel form;
        form.setProperty("partial", true);
        form.setBatch({{"group_id", "g"},
                       {"premises_id", "f"},
                       {"lifecycle_stage", stage},
                       {"plant_count", 40},
                       {"untagged_count", 0},
                       {"first_tag", "A001"}});
        QStringList list;
        for (int i = 1; i <= tags; ++i)
            list.append(QStringLiteral("A%1").arg(i, 3, 10, QLatin1Char('0')));
        form.setProperty("tags", list);
        form.setProperty("mode", mode);
        form.setProperty("batchName", QStringLiteral(" \t"));
        QVERIFY(!form.valid());
        form.setProperty("batchName", QStringLiteral("B-1"));
        const QVariantMap summary = form.countSummary();
        QCOMPARE(summary.value(QStringLiteral("lines")).toStringList().value(0), line);
        QCOMPARE(summary.value(QStringLiteral("tone")).toString(), tone);
        QCOMPARE(form.valid(), valid);
        QCOMPARE(form.tagSource() == nullptr, TagArithmetic::batchTagStages().contains(stage));
        QCOMPARE(form.parameters().value(QStringLiteral("p_mode")).toString(), mode);
        QVERIFY(!form.parameters().contains(QStringLiteral("p_wet_weight_is_estimate")));
    }

    // Suggestions and ranges come from the lot's own plants only; a range reads
    // pages of 1000 until a short one, typed either way round.
    void harvestTagsFromTheLot()
    {
        const QString batch = addLot(*m_db, m_a.orgId, m_farmA, m_bedA2,
                                     {QStringLiteral("mature"), 2500, QStringLiteral("RG"), 0, 0, {}});
        addLot(*m_db, m_a.orgId, m_farmA, m_bedA, {QStringLiteral("mature"), 3, QStringLiteral("RH"), 0, 0, {}});
        HarvestLotModel form;
        form.setProperty("partial", true);
        form.setProperty("orgId", m_a.orgId);
        form.setBatch(batchRow(batch, QStringLiteral("mature"), m_bedA2));
        QCOMPARE(awaitTask(form.expandTagRange(QStringLiteral("RG0001"), std::nullopt)).size(), 2500);
        const QStringList forwards = awaitTask(form.expandTagRange(QStringLiteral("RG0010"), QStringLiteral("RG0020")));
        QCOMPARE(forwards.size(), 11);
        QCOMPARE(awaitTask(form.expandTagRange(QStringLiteral("RG0020"), QStringLiteral("RG0010"))), forwards);
        QCOMPARE(awaitTask(form.suggestTags(QStringLiteral("g00%1"))),
                 (QStringList{"RG0010", "RG0011", "RG0012", "RG0013", "RG0014", "RG0015", "RG0016", "RG0017"}));
        QVERIFY(awaitTask(form.suggestTags(QStringLiteral("RH"))).isEmpty());
        QVERIFY(awaitTask(form.suggestTags(QStringLiteral("%,()"))).isEmpty());

        // The partial harvest's one call and its summary.
        form.setProperty("tags", QStringList{QStringLiteral("RG0007")});
        form.setProperty("batchName", QStringLiteral(" RG-A "));
        form.setProperty("wetWeightGrams", 12500.0);
        form.setProperty("wetIsEstimate", true);
        QSignalSpy created(&form, &HarvestLotModel::created);
        form.submit();
        QTRY_COMPARE(created.size(), 1);
        QCOMPARE(created.first().first().toString(), QStringLiteral("Harvested 1 plant · 2499 left on the lot."));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT selected_wet_weight_g FROM harvest_batches WHERE batch_name = "
                                             "'RG-A'"))
                     .toDouble(),
                 12500.0);
    }

    // --- the lot page ---------------------------------------------------------------------------

    void pagesLoadByTag()
    {
        const QString batch = addLot(*m_db, m_a.orgId, m_farmA, m_bedA,
                                     {QStringLiteral("flowering"), 248, QStringLiteral("PG"), 2, 0, {}});
        PlantLotViewModel vm;
        vm.setBatch(batchRow(batch, QStringLiteral("flowering"), m_bedA));
        QCOMPARE(vm.plantCount(), 250);
        awaitTask(vm.load());
        QVERIFY(!vm.loading());
        QCOMPARE(vm.loadedCount(), 100);
        QVERIFY(vm.hasMoreTags());
        QCOMPARE(vm.tagRows().rows().first().official_uid.value_or(QString()), QStringLiteral("PG0001"));
        QVERIFY(vm.loadMoreText().contains(QStringLiteral("(100 of 250)")));
        awaitTask(vm.loadMoreTags());
        QCOMPARE(vm.loadedCount(), 200);
        awaitTask(vm.loadMoreTags());
        QCOMPARE(vm.loadedCount(), 250);
        QVERIFY(!vm.hasMoreTags());
        // Untagged plants come last.
        QVERIFY(!vm.tagRows().rows().last().official_uid);
        QVERIFY(!vm.tagRows().rows().at(247).official_uid.value_or(QString()).isEmpty());
        // The farm's spaces: growing (or unlisted purposes), active, not the lot's own.
        QStringList names;
        for (const QVariant &d : vm.splitDestinations())
            names.append(d.toMap().value(QStringLiteral("name")).toString());
        QCOMPARE(names, QStringList{QStringLiteral("Bed B")});
    }

    // A lot of exactly one page offers no more after it: the lot's count says all
    // its plants are listed ("Load more tags (100 of 100)" would read an empty page).
    // Asked anyway, the empty page changes nothing.
    void exactlyOnePageOffersNoMore()
    {
        const QString batch =
            addLot(*m_db, m_a.orgId, m_farmA, m_bedA, {QStringLiteral("mature"), 100, QStringLiteral("EX"), 0, 0, {}});
        PlantLotViewModel vm;
        vm.setBatch(batchRow(batch, QStringLiteral("mature"), m_bedA));
        awaitTask(vm.load());
        QCOMPARE(vm.loadedCount(), 100);
        QVERIFY(!vm.hasMoreTags());
        awaitTask(vm.loadMoreTags());
        QCOMPARE(vm.loadedCount(), 100);
        QVERIFY(!vm.hasMoreTags());
    }

    // Load-all reads pages of 1000 after the first page; every plant id is collected
    // for tag assignment, 1000 at a time.
    void loadAllAndCollectIds()
    {
        const QString batch = addLot(*m_db, m_a.orgId, m_farmA, m_bedA2,
                                     {QStringLiteral("flowering"), 2350, QStringLiteral("LA"), 0, 0, {}});
        PlantLotViewModel vm;
        vm.setBatch(batchRow(batch, QStringLiteral("flowering"), m_bedA2));
        awaitTask(vm.load());
        awaitTask(vm.loadAllTags());
        QCOMPARE(vm.loadedCount(), 2350);
        QVERIFY(!vm.hasMoreTags());
        QVERIFY(!vm.loadingAllTags());
        QSignalSpy ready(&vm, &PlantLotViewModel::assignTagsReady);
        awaitTask(vm.beginAssignTags());
        QCOMPARE(ready.size(), 1);
        const QVariantList ids = ready.first().first().toList();
        QCOMPARE(ids.size(), 2350);
        QCOMPARE(ids.first().toString(), vm.tagRows().rows().first().id);
        QVERIFY(!vm.resolvingAssignTags());
    }

    // A page asked for before a reload replaced the list is dropped, so the list
    // never skips plants.
    void stalePageAfterReloadIsDropped()
    {
        const QString batch = addLot(*m_db, m_a.orgId, m_farmA, m_bedA,
                                     {QStringLiteral("vegetative"), 400, QStringLiteral("ST"), 0, 0, {}});
        PlantLotViewModel vm;
        vm.setBatch(batchRow(batch, QStringLiteral("vegetative"), m_bedA));
        awaitTask(vm.load());
        awaitTask(vm.loadMoreTags());
        QCOMPARE(vm.loadedCount(), 200);
        QCoro::Task<> late = vm.loadMoreTags(); // asks for offset 200
        awaitTask(vm.load());
        awaitTask(std::move(late));
        const QList<Plant> &rows = vm.tagRows().rows();
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).official_uid.value_or(QString()),
                     QStringLiteral("ST%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        QVERIFY(vm.hasMoreTags());
    }

    // A lot without a space or grouping reads its one plant; a flowering lot's date
    // line follows the earliest flowering date loaded.
    void loneUnplacedPlantAndDates()
    {
        const QString batch =
            addLot(*m_db, m_a.orgId, m_farmA, {},
                   {QStringLiteral("flowering"), 1, QStringLiteral("LN"), 0, 0, QStringLiteral("2026-03-04")});
        const QString plantId =
            m_db->scalar(QStringLiteral("SELECT id FROM plants WHERE batch_id = $1"), {batch}).toString();
        m_db->exec(QStringLiteral("UPDATE plants SET batch_id = NULL WHERE id = $1"), {plantId});
        PlantLotViewModel vm;
        vm.setBatch(batchRow(plantId, QStringLiteral("flowering"), {}));
        QCOMPARE(vm.countLine(), QStringLiteral("1 plant"));
        QCOMPARE(vm.dateLine().value(QStringLiteral("symbol")).toString(), QStringLiteral("questionmark.circle"));
        awaitTask(vm.load());
        QCOMPARE(vm.loadedCount(), 1);
        QCOMPARE(vm.dateLine().value(QStringLiteral("symbol")).toString(), QStringLiteral("sun.max"));
        QVERIFY(vm.dateLine().value(QStringLiteral("text")).toString().startsWith(QStringLiteral("Flowering since")));
        // Without a space every growing space of the farm is a destination.
        QCOMPARE(vm.splitDestinations().size(), 2);
    }

    // A sheet's success shows its banner and reloads.
    void sheetSuccessBannerAndReload()
    {
        const QString batch = addLot(*m_db, m_a.orgId, m_farmA, m_bedA,
                                     {QStringLiteral("vegetative"), 6, QStringLiteral("SB"), 0, 0, {}});
        PlantLotViewModel vm;
        vm.setBatch(batchRow(batch, QStringLiteral("vegetative"), m_bedA));
        awaitTask(vm.load());
        QVERIFY(!callRpc(QStringLiteral("split_plant_batch"), {{"p_group_id", batch},
                                                               {"p_from_location", m_bedA},
                                                               {"p_stage", "vegetative"},
                                                               {"p_count", 1},
                                                               {"p_to_location", m_bedA2},
                                                               {"p_source", "mac"}}));
        vm.sheetFinished(QStringLiteral("split"), {1, QStringLiteral("Bed B")});
        QCOMPARE(vm.flash(), QStringLiteral("Moved 1 plant to Bed B — queued for Metrc."));
        QTRY_COMPARE(vm.loadedCount(), 5);
        QCOMPARE(vm.plantCount(), 5);
        // A move whose reply gave no count.
        vm.sheetFinished(QStringLiteral("split"), {-1, QStringLiteral("Bed B")});
        QCOMPARE(vm.flash(), QStringLiteral("Plants moved to Bed B — queued for Metrc."));
    }

    void lotPageFollowsItsPlants_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("tags");
        QTest::addColumn<bool>("moved");
        QTest::newRow("one plant destroyed") << "destroy" << 9 << "FL0002 – FL0010" << false;
        QTest::newRow("four split off") << "split" << 6 << "FL0005 – FL0010" << false;
        QTest::newRow("whole lot moved") << "move" << 10 << "FL0001 – FL0010" << true;
        QTest::newRow("whole lot harvested") << "harvest" << 0 << "" << false;
    }
    // The lot page reads the lot again whenever its plants change, wherever the
    // change was made: its count, tag range and list follow a destroyed plant, a
    // split and a harvest, and a lot moved as a whole is shown in its new space.
    void lotPageFollowsItsPlants()
    {
        QFETCH(QString, change);
        QFETCH(int, count);
        QFETCH(QString, tags);
        QFETCH(bool, moved);
        m_db->exec(QStringLiteral("UPDATE plants SET official_uid = NULL WHERE official_uid LIKE 'FL%'"));
        const QString batch = addLot(*m_db, m_a.orgId, m_farmA, m_bedA,
                                     {QStringLiteral("flowering"), 10, QStringLiteral("FL"), 0, 0, {}});
        PlantLotViewModel vm;
        vm.setBatch(batchRow(batch, QStringLiteral("flowering"), m_bedA));
        awaitTask(vm.load());
        QCOMPARE(vm.plantCount(), 10);
        QCOMPARE(vm.loadedCount(), 10);

        QJsonObject lot{{"p_group_id", batch}, {"p_from_location", m_bedA}, {"p_stage", "flowering"}};
        std::exception_ptr failure;
        if (change == u"destroy") {
            const QString first =
                m_db->scalar(QStringLiteral("SELECT id FROM plants WHERE official_uid = 'FL0001'")).toString();
            failure =
                callRpc(QStringLiteral("update_plant_stage"),
                        {{"p_plant_ids", QJsonArray{first}}, {"p_to_stage", "destroyed"}, {"p_reason", "Root rot"}});
        } else if (change == u"split" || change == u"move") {
            lot.insert("p_count", change == u"split" ? 4 : 10);
            lot.insert("p_to_location", m_bedA2);
            failure = callRpc(QStringLiteral("split_plant_batch"), lot);
        } else {
            lot.insert("p_batch_name", "FL-H");
            failure = callRpc(QStringLiteral("harvest_batch"), lot);
        }
        QVERIFY2(!failure, qPrintable(messageOf(failure)));
        QTRY_COMPARE(vm.plantCount(), count);
        QTRY_COMPARE(vm.loadedCount(), count);
        QCOMPARE(vm.tagLabel(), tags);
        QTRY_COMPARE(vm.batch().location_id.value_or(QString()), moved ? m_bedA2 : m_bedA);
        QTRY_COMPARE(vm.spaceName(), moved ? QStringLiteral("Bed B") : QStringLiteral("Bed A"));
        QCOMPARE(vm.countLine(), QStringLiteral("%1 plants").arg(count));
    }

    // Two loads at once: the one started last applies, even when the older one's
    // answer comes later. (Last, as it points the client at a slow stand-in.)
    void onlyTheNewestLoadApplies()
    {
        RecordingServer server;
        int plantReads = 0;
        server.setHandler([&plantReads](const RecordingServer::Request &r) {
            if (!r.path.startsWith("/rest/v1/plants"))
                return RecordingServer::json(200, "[]");
            const bool older = plantReads++ == 0;
            RecordingServer::Response answer = RecordingServer::json(
                200, QByteArray("[{\"id\": \"") + (older ? "old" : "new") +
                         "\", \"premises_id\": \"f\", \"lifecycle_stage\": \"flowering\", \"official_uid\": \"X1\"}]");
            if (older)
                answer.delayMs = 500;
            return answer;
        });
        SupabaseClient::configureShared(server.url(), m_backend.publishableKey());
        PlantLotViewModel vm;
        vm.setBatch({{"group_id", "g"},
                     {"premises_id", "f"},
                     {"location_id", "l"},
                     {"lifecycle_stage", "flowering"},
                     {"plant_count", 1},
                     {"untagged_count", 0}});
        auto older = vm.load();
        auto newer = vm.load();
        awaitTask(std::move(newer));
        awaitTask(std::move(older));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        // The older load stops at its first answer, once the newer one has begun.
        QCOMPARE(plantReads, 1);
        QCOMPARE(vm.loadedCount(), 1);
    }
};

TL_TEST_MAIN(TestPlantLots)
#include "tst_plantlots.moc"
