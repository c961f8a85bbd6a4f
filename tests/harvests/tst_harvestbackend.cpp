#include "AwaitTask.h"
#include "ClientErrorStatus.h"
#include "Database.h"
#include "Harvests/FinishHarvestsViewModel.h"
#include "Harvests/HarvestDetailViewModel.h"
#include "Harvests/HarvestSheetModel.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "RpcCall.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/ScreenCache.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

const QStringList kGrowerKeys{QStringLiteral("harvests.read"),   QStringLiteral("harvests.update"),
                              QStringLiteral("compliance.read"), QStringLiteral("compliance.update"),
                              QStringLiteral("drying.create"),   QStringLiteral("drying.update"),
                              QStringLiteral("locations.read"),  QStringLiteral("documents.read")};

QString addHarvest(Database &db, const QString &org, const QString &farm, const QString &name, const QString &status,
                   int plants = 10)
{
    const QString id = Database::newId();
    db.exec(QStringLiteral("INSERT INTO harvest_batches (id, organization_id, premises_id, batch_name, status, "
                           "source_plant_count) VALUES ($1, $2, $3, $4, $5, $6)"),
            {id, org, farm, name, status, plants});
    return id;
}

QString addSpace(Database &db, const QString &org, const QString &farm, const QString &name, const QString &type,
                 const QStringList &purposes)
{
    const QString id = Database::newId();
    db.exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, location_type, purposes) "
                           "VALUES ($1, $2, $3, $4, $5, $6::text[])"),
            {id, org, farm, name, type, purposes.isEmpty() ? QVariant() : QVariant(purposes)});
    return id;
}

// Package tags logged in a farm's inventory, ready to go on boxes.
void addPackageTags(Database &db, const QString &org, const QString &farm, const QStringList &tags)
{
    db.exec(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) "
                           "SELECT $1, $2, unnest($3::text[]), 'package'"),
            {org, farm, tags});
}

} // namespace

// The harvest procedures and screen models against the local backend: the
// Metrc weight's selection rule, refusals, box tags, organization limits, and
// an update that changed nothing reported as a failure.
class TestHarvestBackend : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    std::unique_ptr<Database> m_db;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;
    OrgFixture::Member m_a;
    OrgFixture::Member m_b;
    QString m_farmA;
    QString m_dryA;
    QString m_dryA2;
    QString m_growA;
    QString m_harvestB;

    void signInAs(const OrgFixture::Member &m)
    {
        awaitTask(m_app->signInAsync(m.email, m.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }

    QJsonObject row(const QString &sql, const QVariantList &params)
    {
        return m_db->queryOne(sql, params).value_or(QJsonObject{});
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        m_db = std::make_unique<Database>(m_backend.databaseUrl());
        m_a = OrgFixture::addOrganization(*m_db, QStringLiteral("Alpha"), kGrowerKeys);
        m_b = OrgFixture::addOrganization(*m_db, QStringLiteral("Bravo"), kGrowerKeys);
        m_farmA = OrgFixture::addFarm(*m_db, m_a.orgId, QStringLiteral("North"));
        const QString farmB = OrgFixture::addFarm(*m_db, m_b.orgId, QStringLiteral("South"));
        m_dryA = addSpace(*m_db, m_a.orgId, m_farmA, QStringLiteral("Dry Room"), QStringLiteral("greenhouse"),
                          {QStringLiteral("drying")});
        m_dryA2 = addSpace(*m_db, m_a.orgId, m_farmA, QStringLiteral("Rack"), QStringLiteral("drying_rack"), {});
        m_growA = addSpace(*m_db, m_a.orgId, m_farmA, QStringLiteral("Bed"), QStringLiteral("drying_room"),
                           {QStringLiteral("growing")});
        m_harvestB = addHarvest(*m_db, m_b.orgId, farmB, QStringLiteral("B-1"), QStringLiteral("active"));
        addPackageTags(*m_db, m_a.orgId, m_farmA,
                       {QStringLiteral("PKG-100"), QStringLiteral("PKG-101"), QStringLiteral("PKG-200")});
        // A package tag of farm B's inventory never goes on a box of farm A.
        addPackageTags(*m_db, m_b.orgId, farmB, {QStringLiteral("PKG-900")});
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        m_secrets = std::make_shared<MemorySecretStore>();
        SupabaseClient::shared().setSecretStore(m_secrets);
        m_app = std::make_unique<AppModel>();
        signInAs(m_a);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    // An estimate is selected only when nothing is; a final weight replaces the
    // selection; a later estimate leaves it; each step writes audit and history.
    void wetWeightSelectionRule()
    {
        const QString h = addHarvest(*m_db, m_a.orgId, m_farmA, QStringLiteral("A-sel"), QStringLiteral("active"));
        const QString queueId = Database::newId();
        m_db->exec(
            QStringLiteral("INSERT INTO metrc_submission_queue (id, organization_id, premises_id, event_type, "
                           "status, missing_fields, payload, source_entity_type, source_entity_id) VALUES ($1, $2, "
                           "$3, 'harvest_created', 'missing_information', '{wet_weight_g}', '{}', "
                           "'harvest_batches', $4)"),
            {queueId, m_a.orgId, m_farmA, h});
        auto record = [&](double grams, bool estimate) {
            return callRpc(
                QStringLiteral("record_wet_weight"),
                {{"p_harvest", h}, {"p_kind", "full_batch"}, {"p_total_weight_g", grams}, {"p_is_estimate", estimate}});
        };
        auto selected = [&] {
            return row(QStringLiteral("SELECT selected_wet_weight_g AS g FROM harvest_batches WHERE id = $1"), {h})
                .value(QStringLiteral("g"))
                .toDouble();
        };
        QVERIFY(!record(900, true));
        QCOMPARE(selected(), 900.0);
        QVERIFY(!record(1000, false));
        QCOMPARE(selected(), 1000.0);
        QVERIFY(!record(1200, true));
        QCOMPARE(selected(), 1000.0);
        // The harvest's creation entry now carries the weight and misses nothing.
        const QJsonObject entry =
            row(QStringLiteral("SELECT status, payload, missing_fields FROM metrc_submission_queue WHERE id = $1"),
                {queueId});
        QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("ready_for_entry"));
        QCOMPARE(entry.value(QStringLiteral("payload")).toObject().value(QStringLiteral("wet_weight_g")).toDouble(),
                 1000.0);
        QCOMPARE(entry.value(QStringLiteral("missing_fields")).toArray().size(), 0);
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT count(*) FROM history_operations WHERE detail->>'harvest_id' = $1"),
                         {h})
                .toInteger(),
            3);
        QVERIFY(m_db->scalar(QStringLiteral("SELECT count(*) FROM audit_events WHERE entity_id = $1 AND action = "
                                            "'harvest_batches.update'"),
                             {h})
                    .toInteger() >= 2);

        // Choosing the estimate by hand moves the selection.
        const QString estimateId =
            row(QStringLiteral("SELECT id FROM harvest_measurements WHERE harvest_id = $1 AND total_weight_g = 1200"),
                {h})
                .value(QStringLiteral("id"))
                .toString();
        QVERIFY(
            !callRpc(QStringLiteral("select_wet_weight_for_metrc"), {{"p_harvest", h}, {"p_measurement", estimateId}}));
        QCOMPARE(selected(), 1200.0);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<QString>("status");
        QTest::newRow("negative wet weight")
            << "record_wet_weight"
            << QJsonObject{{"p_kind", "full_batch"}, {"p_total_weight_g", -5}, {"p_is_estimate", false}} << "active";
        QTest::newRow("sample without counts")
            << "record_wet_weight"
            << QJsonObject{{"p_kind", "sample_estimate"}, {"p_total_weight_g", 50}, {"p_is_estimate", true}}
            << "active";
        QTest::newRow("wet weight on a packaged harvest")
            << "record_wet_weight"
            << QJsonObject{{"p_kind", "full_batch"}, {"p_total_weight_g", 5}, {"p_is_estimate", false}} << "packaged";
        QTest::newRow("negative dry weight") << "finish_harvest" << QJsonObject{{"p_dry_weight_g", -1}} << "packaged";
        QTest::newRow("negative waste") << "finish_harvest" << QJsonObject{{"p_waste_weight_g", -0.5}} << "packaged";
        QTest::newRow("finish without a Metrc weight") << "finish_harvest" << QJsonObject{} << "drying";
        QTest::newRow("finish twice") << "finish_harvest" << QJsonObject{} << "finished";
        QTest::newRow("pack a cancelled harvest")
            << "pack_harvest" << QJsonObject{{"p_box_count", 1}, {"p_tags", QJsonArray{"PKG-C1"}}} << "cancelled";
        QTest::newRow("wrong tag count") << "pack_harvest"
                                         << QJsonObject{{"p_box_count", 3}, {"p_tags", QJsonArray{"PKG-W1", "PKG-W2"}}}
                                         << "active";
        QTest::newRow("duplicate tags, any case")
            << "pack_harvest" << QJsonObject{{"p_box_count", 2}, {"p_tags", QJsonArray{"pkg-d1", " PKG-D1"}}}
            << "active";
    }
    void refusals()
    {
        QFETCH(QString, procedure);
        QFETCH(QJsonObject, params);
        QFETCH(QString, status);
        const QString h = addHarvest(*m_db, m_a.orgId, m_farmA, QStringLiteral("A-ref"), status);
        params.insert(QStringLiteral("p_harvest"), h);
        const int before = m_db->scalar(QStringLiteral("SELECT count(*) FROM audit_events")).toInt();
        const auto failure = callRpc(procedure, params);
        QVERIFY(failure);
        QCOMPARE(statusOf(failure), 400);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM audit_events")).toInt(), before);
    }

    void packingNumbersBoxesAndRefusesUsedTags()
    {
        const QString h = addHarvest(*m_db, m_a.orgId, m_farmA, QStringLiteral("A-pack"), QStringLiteral("drying"));
        QVERIFY(!callRpc(QStringLiteral("pack_harvest"),
                         {{"p_harvest", h}, {"p_box_count", 2}, {"p_tags", QJsonArray{"pkg-100", "PKG-101"}}}));
        QVERIFY(!callRpc(QStringLiteral("pack_harvest"),
                         {{"p_harvest", h}, {"p_box_count", 3}, {"p_tags", QJsonArray{"PKG-200"}}, {"p_notes", "x"}}));
        const QJsonArray boxes = m_db->query(
            QStringLiteral("SELECT box_number, metrc_tag FROM harvest_boxes WHERE harvest_id = $1 ORDER BY box_number"),
            {h});
        QCOMPARE(boxes.size(), 5);
        QCOMPARE(boxes.at(0).toObject().value(QStringLiteral("metrc_tag")).toString(), QStringLiteral("PKG-100"));
        QCOMPARE(boxes.at(4).toObject().value(QStringLiteral("box_number")).toInt(), 5);
        QCOMPARE(boxes.at(4).toObject().value(QStringLiteral("metrc_tag")).toString(), QStringLiteral("PKG-200"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT status FROM harvest_batches WHERE id = $1"), {h}).toString(),
                 QStringLiteral("packaged"));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM metrc_submission_queue WHERE source_entity_id = $1 "
                                             "AND event_type = 'package_created'"),
                              {h})
                     .toInteger(),
                 2);
        // A tag already on a box, typed in another case, is refused for any harvest.
        const QString other =
            addHarvest(*m_db, m_a.orgId, m_farmA, QStringLiteral("A-pack2"), QStringLiteral("drying"));
        const auto failure = callRpc(QStringLiteral("pack_harvest"),
                                     {{"p_harvest", other}, {"p_box_count", 1}, {"p_tags", QJsonArray{"pkg-101"}}});
        QVERIFY(failure);
        QVERIFY(messageOf(failure).contains(QStringLiteral("PKG-101")));
        // Package tags come from the harvest's own farm: another farm's stock, or a tag never logged, is refused.
        for (const QString &tag : {QStringLiteral("PKG-900"), QStringLiteral("PKG-999")}) {
            const auto foreign = callRpc(QStringLiteral("pack_harvest"),
                                         {{"p_harvest", other}, {"p_box_count", 1}, {"p_tags", QJsonArray{tag}}});
            QVERIFY(foreign);
            QCOMPARE(messageOf(foreign),
                     QStringLiteral("Package tag %1 isn't in this farm's tag inventory. Log it in Tag inventory first.")
                         .arg(tag));
        }
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT status FROM tag_inventory WHERE uid = 'PKG-900'")).toString(),
                 QStringLiteral("available"));
    }

    // Every entry of a farm with a licence carries it, packages made and a harvest finished too.
    void harvestEntriesCarryTheFarmsLicence()
    {
        const QString farm = OrgFixture::addFarm(*m_db, m_a.orgId, QStringLiteral("Licensed"));
        const QString licence = Database::newId();
        m_db->exec(QStringLiteral("INSERT INTO licenses (id, organization_id, premises_id, license_number) "
                                  "VALUES ($1, $2, $3, 'CCL21-0001234')"),
                   {licence, m_a.orgId, farm});
        m_db->exec(QStringLiteral("UPDATE premises SET license_id = $1 WHERE id = $2"), {licence, farm});
        addPackageTags(*m_db, m_a.orgId, farm, {QStringLiteral("LIC-500"), QStringLiteral("LIC-501")});
        const QString h = addHarvest(*m_db, m_a.orgId, farm, QStringLiteral("L-1"), QStringLiteral("drying"));
        // One weight short, or a weight of nothing, is refused before any box is made.
        QVERIFY(callRpc(QStringLiteral("pack_harvest"), {{"p_harvest", h},
                                                         {"p_box_count", 2},
                                                         {"p_tags", QJsonArray{"LIC-500", "LIC-501"}},
                                                         {"p_box_weights_g", QJsonArray{1250.5}}}));
        QVERIFY(callRpc(QStringLiteral("pack_harvest"), {{"p_harvest", h},
                                                         {"p_box_count", 2},
                                                         {"p_tags", QJsonArray{"LIC-500", "LIC-501"}},
                                                         {"p_box_weights_g", QJsonArray{1250.5, 0}}}));
        QVERIFY(!callRpc(QStringLiteral("pack_harvest"), {{"p_harvest", h},
                                                          {"p_box_count", 2},
                                                          {"p_tags", QJsonArray{"LIC-500", "LIC-501"}},
                                                          {"p_box_weights_g", QJsonArray{1250.5, 980}}}));
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT string_agg(weight_g::text, ',' ORDER BY box_number) FROM "
                                             "harvest_boxes WHERE harvest_id = $1"),
                              {h})
                     .toString(),
                 QStringLiteral("1250.5,980"));
        QVERIFY(!callRpc(QStringLiteral("finish_harvest"), {{"p_harvest", h}, {"p_dry_weight_g", 0}}));
        const QJsonArray entries =
            m_db->query(QStringLiteral("SELECT event_type, license_id, payload FROM metrc_submission_queue "
                                       "WHERE source_entity_id = $1 ORDER BY created_at"),
                        {h});
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("event_type")).toString(),
                 QStringLiteral("package_created"));
        QCOMPARE(entries.at(1).toObject().value(QStringLiteral("event_type")).toString(),
                 QStringLiteral("harvest_finished"));
        for (const QJsonValue &entry : entries)
            QCOMPARE(entry.toObject().value(QStringLiteral("license_id")).toString(), licence);
        // The tags a person keys in, one per box, stay with the entry.
        const QJsonObject packed = entries.at(0).toObject().value(QStringLiteral("payload")).toObject();
        QCOMPARE(packed.value(QStringLiteral("package_tags")), QJsonValue(QJsonArray{"LIC-500", "LIC-501"}));
        QCOMPARE(packed.value(QStringLiteral("packages")),
                 QJsonValue(QJsonArray{QJsonObject{{"tag", "LIC-500"}, {"box_count", 1}, {"weight_g", 1250.5}},
                                       QJsonObject{{"tag", "LIC-501"}, {"box_count", 1}, {"weight_g", 980}}}));
    }

    void anotherOrganizationsHarvestIsRefused()
    {
        const QList<QPair<QString, QJsonObject>> calls{
            {QStringLiteral("record_wet_weight"),
             {{"p_kind", "full_batch"}, {"p_total_weight_g", 10}, {"p_is_estimate", false}}},
            {QStringLiteral("finish_harvest"), {}},
            {QStringLiteral("pack_harvest"), {{"p_box_count", 1}, {"p_tags", QJsonArray{"X-1"}}}},
            {QStringLiteral("assign_drying_placement"), {{"p_location", m_dryA}}}};
        for (auto [procedure, params] : calls) {
            params.insert(QStringLiteral("p_harvest"), m_harvestB);
            const auto failure = callRpc(procedure, params);
            QVERIFY2(failure, qPrintable(procedure));
            QCOMPARE(messageOf(failure), QStringLiteral("That harvest could not be found."));
        }
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM harvest_measurements WHERE harvest_id = $1"),
                              {m_harvestB})
                     .toInteger(),
                 0);
    }

    void dryingPlacementMovesTheHarvest()
    {
        const QString h = addHarvest(*m_db, m_a.orgId, m_farmA, QStringLiteral("A-dry"), QStringLiteral("active"));
        // A space whose purposes exclude drying is refused whatever its type.
        QVERIFY(callRpc(QStringLiteral("assign_drying_placement"), {{"p_harvest", h}, {"p_location", m_growA}}));
        QVERIFY(!callRpc(QStringLiteral("assign_drying_placement"), {{"p_harvest", h}, {"p_location", m_dryA}}));
        QVERIFY(!callRpc(QStringLiteral("assign_drying_placement"), {{"p_harvest", h}, {"p_location", m_dryA2}}));
        const QJsonArray placements = m_db->query(
            QStringLiteral("SELECT location_id, status FROM drying_placements WHERE harvest_id = $1 AND status NOT IN "
                           "('removed', 'packaged')"),
            {h});
        QCOMPARE(placements.size(), 1);
        QCOMPARE(placements.at(0).toObject().value(QStringLiteral("location_id")).toString(), m_dryA2);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT status FROM harvest_batches WHERE id = $1"), {h}).toString(),
                 QStringLiteral("drying"));
    }

    // Only the waste weight may be written directly, and a write that changed no
    // row is a failure, not "Waste weight recorded."
    void wasteUpdateMustChangeItsRow()
    {
        const QString h = addHarvest(*m_db, m_a.orgId, m_farmA, QStringLiteral("A-waste"), QStringLiteral("drying"));
        HarvestSheetModel sheet;
        QSignalSpy saved(&sheet, &HarvestSheetModel::saved);
        sheet.recordWaste(m_harvestB, QStringLiteral("12"), QStringLiteral("g"));
        QTRY_VERIFY(!sheet.busy());
        QCOMPARE(saved.size(), 0);
        QVERIFY(!sheet.errorText().isEmpty());

        sheet.recordWaste(h, QStringLiteral("1.5"), QStringLiteral("kg"));
        QTRY_VERIFY(!sheet.busy());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT waste_weight_g FROM harvest_batches WHERE id = $1"), {h}).toDouble(),
            1500.0);

        std::exception_ptr refused;
        try {
            awaitTask(SupabaseClient::shared().patchCounted(QStringLiteral("harvest_batches"),
                                                            {{QStringLiteral("id"), QStringLiteral("eq.") + h}},
                                                            {{QStringLiteral("status"), QStringLiteral("finished")}}));
        } catch (...) {
            refused = std::current_exception();
        }
        QCOMPARE(statusOf(refused), 403);
    }

    void detailLoadsTheHarvest()
    {
        const QString h = addHarvest(*m_db, m_a.orgId, m_farmA, QStringLiteral("A-detail"), QStringLiteral("active"));
        QVERIFY(!callRpc(QStringLiteral("record_wet_weight"), {{"p_harvest", h},
                                                               {"p_kind", "sample_estimate"},
                                                               {"p_total_weight_g", 1200},
                                                               {"p_is_estimate", true},
                                                               {"p_sampled_count", 2},
                                                               {"p_sample_total_g", 200},
                                                               {"p_total_plant_count", 12},
                                                               {"p_scale", "Bench 2"}}));
        QVERIFY(!callRpc(QStringLiteral("assign_drying_placement"), {{"p_harvest", h}, {"p_location", m_dryA}}));

        HarvestDetailViewModel model;
        model.setHarvestId(h);
        QSignalSpy finished(&model, &HarvestDetailViewModel::loadFinished);
        model.load();
        QVERIFY(finished.wait(10000));
        QVERIFY(model.errorText().isEmpty());
        QVERIFY(model.hasBatch());
        QCOMPARE(model.batchMap().value(QStringLiteral("canFinish")).toBool(), true);
        QCOMPARE(model.measurementRows().size(), 1);
        const QVariantMap m = model.measurementRows().first().toMap();
        QVERIFY(m.value(QStringLiteral("isSelected")).toBool());
        QVERIFY(m.value(QStringLiteral("subtitle"))
                    .toString()
                    .startsWith(QStringLiteral("Sample Estimate · 2 sampled · Bench 2 · ")));
        QVERIFY(model.hasDrying());
        QCOMPARE(model.locationName(), QStringLiteral("Dry Room"));
        QCOMPARE(model.farmName(), QStringLiteral("North"));

        // Recording an estimate while one is selected keeps the previous selection, and says so.
        model.wetWeightRecorded(true);
        QCOMPARE(model.flash(),
                 QStringLiteral("Estimate recorded. The previously selected weight is still used for Metrc."));
        QVERIFY(finished.wait(10000));
        QVERIFY(!model.batchMap().value(QStringLiteral("hasDry")).toBool());

        // Finishing with a dry weight above the wet weight sends nothing; a
        // possible one is recorded and then shown on the harvest's page.
        HarvestSheetModel sheet;
        QSignalSpy saved(&sheet, &HarvestSheetModel::saved);
        const QVariantMap tooHeavy{{QStringLiteral("unit"), QStringLiteral("g")},
                                   {QStringLiteral("dry"), QStringLiteral("5000")},
                                   {QStringLiteral("wetGrams"), 1200.0}};
        QCOMPARE(sheet.finishProblem(tooHeavy),
                 QStringLiteral("Dry weight cannot be more than the harvest's wet weight."));
        sheet.finish(h, tooHeavy);
        QVERIFY(!sheet.busy());
        QVariantMap possible = tooHeavy;
        possible.insert(QStringLiteral("dry"), QStringLiteral("900"));
        sheet.finish(h, possible);
        QTRY_VERIFY(!sheet.busy());
        QVERIFY2(sheet.errorText().isEmpty(), qPrintable(sheet.errorText()));
        QCOMPARE(saved.size(), 1);
        model.load();
        QVERIFY(finished.wait(10000));
        QVERIFY(model.batchMap().value(QStringLiteral("hasDry")).toBool());
        QCOMPARE(model.batchMap().value(QStringLiteral("dryGrams")).toDouble(), 900.0);

        // Its entries, once verified long after they were due, say so by their status, not as overdue.
        QVERIFY(!model.queueRows().isEmpty());
        m_db->queryOne(
            QStringLiteral("UPDATE metrc_submission_queue SET status = 'verified', metrc_due_at = now() - interval "
                           "'8 days', manually_entered_at = now(), verified_at = now() "
                           "WHERE source_entity_type = 'harvest_batches' AND source_entity_id = $1 "
                           "RETURNING id"),
            {h});
        model.load();
        QVERIFY(finished.wait(10000));
        for (const QVariant &entry : model.queueRows()) {
            QCOMPARE(entry.toMap().value(QStringLiteral("statusLabel")).toString(), QStringLiteral("Verified"));
            QVERIFY(!entry.toMap().value(QStringLiteral("hasDue")).toBool());
        }

        HarvestDetailViewModel missing;
        missing.setHarvestId(m_harvestB);
        QSignalSpy missingDone(&missing, &HarvestDetailViewModel::loadFinished);
        missing.load();
        QVERIFY(missingDone.wait(10000));
        QVERIFY(!missing.hasBatch());
        QCOMPARE(missing.errorText(), QStringLiteral("Harvest not found."));
    }

    // Ready harvests are found by the query itself, so many unready ones never crowd them out.
    void readyToFinishIsDecidedByTheQuery()
    {
        for (int i = 0; i < 205; ++i)
            addHarvest(*m_db, m_a.orgId, m_farmA, QStringLiteral("A-wait-%1").arg(i), QStringLiteral("active"));
        const QString ready =
            addHarvest(*m_db, m_a.orgId, m_farmA, QStringLiteral("A-ready"), QStringLiteral("packaged"));
        m_db->exec(QStringLiteral("UPDATE harvest_batches SET initiated_at = '2099-01-01T00:00:00.000000+00:00' "
                                  "WHERE id = $1"),
                   {ready});
        FinishHarvestsViewModel model;
        model.setScopedPremisesId(m_farmA);
        QSignalSpy finished(&model, &FinishHarvestsViewModel::loadFinished);
        model.load();
        QVERIFY(finished.wait(10000));
        QVERIFY(model.errorText().isEmpty());
        QStringList ids;
        for (const HarvestBatch &h : model.rows()->rows())
            ids.append(h.id);
        QVERIFY(ids.contains(ready));
    }
};

TL_TEST_MAIN(TestHarvestBackend)
#include "tst_harvestbackend.moc"
