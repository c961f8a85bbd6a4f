// Stage changes, destruction, health flags, moves and harvests of chosen plants:
// the local backend's procedures (what they change, record and refuse) and the
// sheets' models that call them.
#include "Components/WeightUnitSetting.h"
#include "Database.h"
#include "Harvests/HarvestWetWeightEntry.h"
#include "HttpClient.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "Plants/HarvestPlantsSheetModel.h"
#include "Plants/PlantStatusSheetModel.h"
#include "TestMain.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"

#include <QCoroTask>
#include <QDate>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestPlantLifecycle : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    OrgFixture::Member m_member;
    QString m_readerEmail;
    QString m_org, m_farm, m_south;
    QString m_flowerRoom, m_vegRoom, m_dryRoom, m_archived, m_storage, m_southRoom;
    QString m_otherOrg, m_otherFarm, m_otherSpace, m_otherPlant;
    int m_number = 0;

    Database &db() { return m_backend.database(); }

    QString addSpace(Database &d, const QString &org, const QString &farm, const QString &name, const QString &purposes,
                     const QVariant &capacity = {}, const QString &status = "active")
    {
        const QString id = Database::newId();
        d.exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, purposes, "
                              "flowering_capacity, operational_status) VALUES ($1, $2, $3, $4, "
                              "(SELECT array_agg(x) FROM jsonb_array_elements_text($5::jsonb) x), $6, $7)"),
               {id, org, farm, name, purposes, capacity, status});
        return id;
    }

    // Plants of one lot grouping; tags from `firstTag` counted up when given.
    QStringList addPlants(int count, const QString &stage, const QString &space, QString farm = {},
                          const QString &batch = {}, const QString &firstTag = {})
    {
        Database &d = db();
        if (farm.isEmpty())
            farm = m_farm;
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            ids.append(Database::newId());
            QVariant tag;
            if (!firstTag.isEmpty())
                tag = firstTag.left(firstTag.size() - 3) +
                      QStringLiteral("%1").arg(firstTag.right(3).toInt() + i, 3, 10, QLatin1Char('0'));
            d.exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, location_id, batch_id, "
                                  "official_uid, internal_code, lifecycle_stage, created_at) "
                                  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)"),
                   {ids.last(), m_org, farm, space.isEmpty() ? QVariant() : QVariant(space),
                    batch.isEmpty() ? QVariant() : QVariant(batch), tag,
                    QStringLiteral("lc-%1").arg(++m_number, 6, 10, QLatin1Char('0')), stage,
                    QStringLiteral("2026-03-01T00:00:00.%1+00:00").arg(m_number, 6, 10, QLatin1Char('0'))});
        }
        return ids;
    }

    QJsonValue column(const QString &plant, const QString &name)
    {
        // `name` is one of this test's fixed column names.
        return db().scalar(QStringLiteral("SELECT ") + name + QStringLiteral(" FROM plants WHERE id = $1"), {plant});
    }

    qint64 count(const QString &sql, const QVariantList &params = {}) { return db().scalar(sql, params).toInteger(); }

    // Signed in once each: the member and the member who may only read plants.
    std::unique_ptr<HttpClient> m_memberHttp, m_readerHttp;

    HttpReply call(const QString &procedure, const QJsonObject &params, bool asReader = false)
    {
        return (asReader ? m_readerHttp : m_memberHttp)->postJson(QStringLiteral("/rest/v1/rpc/") + procedure, params);
    }

    static QJsonArray ids(const QStringList &list) { return QJsonArray::fromStringList(list); }

private slots:
    void initTestCase()
    {
        {
            Database &d = db();
            m_member = OrgFixture::addOrganization(d, QStringLiteral("Grower"),
                                                   {QStringLiteral("plants.read"), QStringLiteral("plants.update"),
                                                    QStringLiteral("harvests.create"), QStringLiteral("harvests.read"),
                                                    QStringLiteral("locations.read")});
            m_org = m_member.orgId;
            m_farm = OrgFixture::addFarm(d, m_org, QStringLiteral("North"));
            m_south = OrgFixture::addFarm(d, m_org, QStringLiteral("South"));
            m_flowerRoom = addSpace(d, m_org, m_farm, "Flower room", R"(["growing"])", 5);
            m_vegRoom = addSpace(d, m_org, m_farm, "Veg room", R"(["growing"])");
            m_dryRoom = addSpace(d, m_org, m_farm, "Dry room", R"(["drying"])");
            m_archived = addSpace(d, m_org, m_farm, "Old room", R"(["growing"])", {}, "archived");
            m_storage = addSpace(d, m_org, m_farm, "Vault", R"(["storage"])");
            m_southRoom = addSpace(d, m_org, m_south, "South room", R"(["growing"])");

            // A second member of the same organization who may only read plants.
            m_readerEmail = OrgFixture::addMember(d, m_org, QStringLiteral("Reader"), {QStringLiteral("plants.read")},
                                                  QStringLiteral("Reader"))
                                .email;

            const auto other = OrgFixture::addOrganization(d, QStringLiteral("Other"), {});
            m_otherOrg = other.orgId;
            m_otherFarm = OrgFixture::addFarm(d, m_otherOrg, QStringLiteral("Theirs"));
            m_otherSpace = addSpace(d, m_otherOrg, m_otherFarm, "Their room", R"(["growing","drying"])");
            m_otherPlant = Database::newId();
            d.exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, location_id, internal_code, "
                                  "lifecycle_stage) VALUES ($1, $2, $3, $4, 'theirs-1', 'flowering')"),
                   {m_otherPlant, m_otherOrg, m_otherFarm, m_otherSpace});
        }
        QVERIFY(m_backend.start({}, false));
        m_memberHttp = std::make_unique<HttpClient>(m_backend.url(), m_backend.publishableKey());
        QVERIFY(m_memberHttp->signIn(m_member.email, OrgFixture::kPassword).isObject());
        m_readerHttp = std::make_unique<HttpClient>(m_backend.url(), m_backend.publishableKey());
        QVERIFY(m_readerHttp->signIn(m_readerEmail, OrgFixture::kPassword).isObject());
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        QCoro::waitFor(SupabaseClient::shared().signIn(m_member.email, m_member.password));
    }

    // Every refusal answers the stated code and writes nothing at all.
    void refusals_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("caseName");
        QTest::addColumn<bool>("asReader");
        QTest::addColumn<QString>("code");

        QTest::newRow("stage: another organization's plant") << "update_plant_stage"
                                                             << "foreignPlant" << false << "P0001";
        QTest::newRow("stage: without plants.update") << "update_plant_stage"
                                                      << "ownPlants" << true << "42501";
        QTest::newRow("stage: not a stage") << "update_plant_stage"
                                            << "badStage" << false << "P0001";
        QTest::newRow("destroy: without a reason") << "update_plant_stage"
                                                   << "destroyNoReason" << false << "P0001";
        QTest::newRow("lot: another organization's lot") << "change_batch_stage"
                                                         << "foreignLot" << false << "P0001";
        QTest::newRow("lot: count above the lot") << "change_batch_stage"
                                                  << "countTooBig" << false << "P0001";
        QTest::newRow("lot: range outside the lot") << "change_batch_stage"
                                                    << "rangeOutside" << false << "P0001";
        QTest::newRow("move: another organization's space") << "move_plants"
                                                            << "foreignSpace" << false << "42501";
        QTest::newRow("move: a space of another farm") << "move_plants"
                                                       << "otherFarmSpace" << false << "42501";
        QTest::newRow("move: a drying-only space") << "move_plants"
                                                   << "dryingSpace" << false << "P0001";
        QTest::newRow("move: an archived space") << "move_plants"
                                                 << "archivedSpace" << false << "P0001";
        QTest::newRow("move: a destroyed plant") << "move_plants"
                                                 << "destroyedPlant" << false << "P0001";
        QTest::newRow("move: without plants.update") << "move_plants"
                                                     << "ownPlants" << true << "42501";
        QTest::newRow("health: unknown issue") << "flag_plant_health"
                                               << "badIssue" << false << "P0001";
        QTest::newRow("health: another organization's plant") << "flag_plant_health"
                                                              << "foreignPlant" << false << "P0001";
        QTest::newRow("harvest: vegetative plants") << "create_harvest"
                                                    << "vegetative" << false << "P0001";
        QTest::newRow("harvest: a plant of another farm") << "create_harvest"
                                                          << "otherFarmPlant" << false << "P0001";
        QTest::newRow("harvest: another organization") << "create_harvest"
                                                       << "foreignOrg" << false << "P0001";
        QTest::newRow("harvest: without harvests.create") << "create_harvest"
                                                          << "harvestable" << true << "42501";
        QTest::newRow("harvest: another organization's drying space") << "create_harvest"
                                                                      << "foreignDrying" << false << "42501";
        QTest::newRow("harvest: a zero weight") << "create_harvest"
                                                << "zeroWeight" << false << "P0001";
        QTest::newRow("harvest: a blank name") << "create_harvest"
                                               << "blankName" << false << "P0001";
    }
    void refusals()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, caseName);
        QFETCH(bool, asReader);
        QFETCH(QString, code);

        const QStringList vegetative = addPlants(2, "vegetative", m_vegRoom);
        const QStringList flowering = addPlants(2, "flowering", m_flowerRoom);
        const QString lot = Database::newId();
        const QString prefix = QStringLiteral("RF%1T").arg(m_number);
        addPlants(3, "vegetative", m_vegRoom, {}, lot, prefix + "001");
        const QStringList destroyed = addPlants(1, "destroyed", m_vegRoom);
        const QStringList south = addPlants(1, "flowering", m_southRoom, m_south);

        QJsonObject p;
        if (procedure == "update_plant_stage") {
            p = {{"p_plant_ids",
                  ids(caseName == "foreignPlant" ? QStringList{vegetative.first(), m_otherPlant} : vegetative)},
                 {"p_to_stage", caseName == "badStage"          ? "blooming"
                                : caseName == "destroyNoReason" ? "destroyed"
                                                                : "flowering"},
                 {"p_source", "mac"}};
        } else if (procedure == "change_batch_stage") {
            p = {{"p_group_id", caseName == "foreignLot" ? m_otherPlant : lot},
                 {"p_stage", caseName == "foreignLot" ? "flowering" : "vegetative"},
                 {"p_from_location", caseName == "foreignLot" ? m_otherSpace : m_vegRoom},
                 {"p_to_stage", caseName == "foreignLot" ? "mature" : "flowering"},
                 {"p_source", "mac"}};
            if (caseName == "countTooBig")
                p.insert("p_count", 4);
            if (caseName == "rangeOutside") {
                p.insert("p_start_tag", prefix + "003");
                p.insert("p_end_tag", prefix + "009");
            }
        } else if (procedure == "move_plants") {
            const QString to = caseName == "foreignSpace"     ? m_otherSpace
                               : caseName == "otherFarmSpace" ? m_southRoom
                               : caseName == "dryingSpace"    ? m_dryRoom
                               : caseName == "archivedSpace"  ? m_archived
                                                              : m_flowerRoom;
            p = {{"p_plant_ids",
                  ids(caseName == "destroyedPlant" ? QStringList{vegetative.first(), destroyed.first()} : vegetative)},
                 {"p_to_location", to}};
        } else if (procedure == "flag_plant_health") {
            p = {{"p_plant_ids", ids(caseName == "foreignPlant" ? QStringList{m_otherPlant} : vegetative)},
                 {"p_issue", caseName == "badIssue" ? "aliens" : "pests"},
                 {"p_source", "mac"}};
        } else {
            QStringList plants = caseName == "vegetative" ? vegetative : flowering;
            if (caseName == "otherFarmPlant")
                plants.append(south);
            p = {{"p_org", caseName == "foreignOrg" ? m_otherOrg : m_org},
                 {"p_premises", caseName == "foreignOrg" ? m_otherFarm : m_farm},
                 {"p_batch_name", caseName == "blankName" ? "   " : "Refused"},
                 {"p_plant_ids", ids(plants)}};
            if (caseName == "foreignDrying")
                p.insert("p_harvest_location", m_otherSpace);
            if (caseName == "zeroWeight")
                p.insert("p_wet_weight_g", 0);
        }

        const QString totals = QStringLiteral(
            "SELECT (SELECT count(*) FROM plant_events) || '/' || (SELECT count(*) FROM metrc_submission_queue) || '/' "
            "|| (SELECT count(*) FROM harvest_batches) || '/' || (SELECT count(*) FROM audit_events) || '/' || "
            "(SELECT string_agg(lifecycle_stage || coalesce(location_id::text, '') || coalesce(notes, ''), ',' ORDER "
            "BY "
            "id) FROM plants)");
        const QString before = db().scalar(totals).toString();
        const HttpReply reply = call(procedure, p, asReader);
        QVERIFY2(reply.status >= 400, reply.body.constData());
        QCOMPARE(reply.json().toObject().value("code").toString(), code);
        QCOMPARE(db().scalar(totals).toString(), before);
    }

    // A flag on plants that are all gone flags none: it answers 0 and writes nothing.
    void flaggingGonePlantsFlagsNone()
    {
        const QStringList destroyed = addPlants(2, "destroyed", m_vegRoom);
        const QString totals = QStringLiteral("SELECT (SELECT count(*) FROM plant_events) || '/' || (SELECT count(*) "
                                              "FROM history_operations) || '/' || (SELECT count(*) FROM audit_events)");
        const QString before = db().scalar(totals).toString();
        const HttpReply reply =
            call("flag_plant_health", {{"p_plant_ids", ids(destroyed)}, {"p_issue", "pests"}, {"p_source", "mac"}});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().toInteger(-1), 0);
        QCOMPARE(db().scalar(totals).toString(), before);
    }

    void stageChangeSkipsWhatIsNotLegal()
    {
        const QStringList growing = addPlants(3, "vegetative", m_vegRoom);
        const QStringList done = addPlants(1, "destroyed", m_vegRoom);
        const HttpReply reply = call("update_plant_stage", {{"p_plant_ids", ids(growing + done)},
                                                            {"p_to_stage", "flowering"},
                                                            {"p_source", "mac"},
                                                            {"p_reason", "Flip"}});
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().toObject().value("updated").toInt(), 3);
        QCOMPARE(reply.json().toObject().value("skipped").toInt(), 1);
        QCOMPARE(column(growing.first(), "lifecycle_stage").toString(), QStringLiteral("flowering"));
        QCOMPARE(column(growing.first(), "flowering_date").toString(), QDate::currentDate().toString(Qt::ISODate));
        QCOMPARE(column(done.first(), "lifecycle_stage").toString(), QStringLiteral("destroyed"));
        QCOMPARE(count("SELECT count(*) FROM plant_events WHERE plant_id = $1 AND event_type = 'stage_change' AND "
                       "from_stage = 'vegetative' AND to_stage = 'flowering' AND reason = 'Flip'",
                       {growing.last()}),
                 1);
        QCOMPARE(count("SELECT count(*) FROM plant_events WHERE plant_id = $1", {done.first()}), 0);
        const auto entry = db().queryOne(
            "SELECT q.payload, q.source_entity_id, q.location_id FROM metrc_submission_queue q JOIN plant_events e ON "
            "e.operation_id::text = q.source_entity_id WHERE e.plant_id = $1 AND q.event_type = 'plant_stage_changed'",
            {growing.first()});
        QVERIFY(entry);
        QCOMPARE(entry->value("payload").toObject().value("plant_count").toInt(), 3);
        QCOMPARE(entry->value("location_id").toString(), m_vegRoom);
        QCOMPARE(count("SELECT count(*) FROM audit_events WHERE entity_id = $1 AND action = 'plants.stage_change'",
                       {entry->value("source_entity_id").toString()}),
                 1);
    }

    void destructionIsDatedAndQueued()
    {
        const QStringList plants = addPlants(2, "flowering", m_flowerRoom);
        const HttpReply reply = call(
            "update_plant_stage",
            {{"p_plant_ids", ids(plants)}, {"p_to_stage", "destroyed"}, {"p_source", "mac"}, {"p_reason", "Hermied"}});
        QCOMPARE(reply.json().toObject().value("updated").toInt(), 2);
        QCOMPARE(column(plants.first(), "destruction_date").toString(), QDate::currentDate().toString(Qt::ISODate));
        QCOMPARE(count("SELECT count(*) FROM metrc_submission_queue q JOIN plant_events e ON e.operation_id::text "
                       "= q.source_entity_id WHERE e.plant_id = $1 AND q.event_type = 'plant_destroyed' AND q.notes = "
                       "'Hermied'",
                       {plants.first()}),
                 1);
        // The reason is one of the values the state system asks for; the disposition of an
        // archived space's plants is no part of a destruction.
        const auto entry = db().queryOne("SELECT q.payload FROM metrc_submission_queue q JOIN plant_events e ON "
                                         "e.operation_id::text = q.source_entity_id "
                                         "WHERE e.plant_id = $1 AND q.event_type = 'plant_destroyed'",
                                         {plants.first()});
        QVERIFY(entry);
        const QJsonObject payload = entry->value("payload").toObject();
        QCOMPARE(payload.value("destroy_reason").toString(), QStringLiteral("Hermied"));
        QVERIFY(!payload.contains("plant_disposition"));
        QCOMPARE(payload.value("plant_count").toInt(), 2);
        // Destroyed plants can only be archived: a second destruction skips them.
        const HttpReply again = call(
            "update_plant_stage", {{"p_plant_ids", ids(plants)}, {"p_to_stage", "destroyed"}, {"p_reason", "Again"}});
        QCOMPARE(again.json().toObject().value("updated").toInt(), 0);
        QCOMPARE(again.json().toObject().value("skipped").toInt(), 2);
    }

    // A count takes the lowest tags first; a range takes its tags inclusive.
    void lotScopes()
    {
        const QString lot = Database::newId();
        const QStringList plants = addPlants(10, "vegetative", m_vegRoom, {}, lot, "LT001");
        QJsonObject base{{"p_group_id", lot},
                         {"p_stage", "vegetative"},
                         {"p_from_location", m_vegRoom},
                         {"p_to_stage", "flowering"},
                         {"p_source", "mac"}};
        QJsonObject byCount = base;
        byCount.insert("p_count", 3);
        QJsonObject reply = call("change_batch_stage", byCount).json().toObject();
        QCOMPARE(reply.value("updated").toInt(), 3);
        QCOMPARE(reply.value("first_tag").toString(), QStringLiteral("LT001"));
        QCOMPARE(reply.value("last_tag").toString(), QStringLiteral("LT003"));
        QCOMPARE(column(plants.at(2), "lifecycle_stage").toString(), QStringLiteral("flowering"));
        QCOMPARE(column(plants.at(3), "lifecycle_stage").toString(), QStringLiteral("vegetative"));

        QJsonObject byRange = base;
        byRange.insert("p_start_tag", "lt005");
        byRange.insert("p_end_tag", " LT006 ");
        reply = call("change_batch_stage", byRange).json().toObject();
        QCOMPARE(reply.value("updated").toInt(), 2);
        QCOMPARE(column(plants.at(4), "lifecycle_stage").toString(), QStringLiteral("flowering"));
        QCOMPARE(column(plants.at(6), "lifecycle_stage").toString(), QStringLiteral("vegetative"));

        // The rest of the lot: the plants still vegetative in that space.
        reply = call("change_batch_stage", base).json().toObject();
        QCOMPARE(reply.value("updated").toInt(), 5);
        QCOMPARE(count("SELECT count(*) FROM plants WHERE batch_id = $1 AND lifecycle_stage = 'flowering'", {lot}), 10);
    }

    // Plants leaving the immature stages need a tag each: a lot's change takes the first
    // tag of a run (the plants leave their lot tag, which goes back to stock), and without
    // one the change is refused with where to give it. The entries then name each tag.
    // A lot leaving the immature stages, by a stage change or by a move with a
    // new stage: refused without a first plant tag, and with one each plant
    // gets its own tag, recorded as an assignment.
    void leavingTheImmatureStagesTakesATagEach_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("stage change") << "change_batch_stage"
                                      << "OWN";
        QTest::newRow("move with a new stage") << "split_plant_batch"
                                               << "MOV";
    }
    void leavingTheImmatureStagesTakesATagEach()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, prefix);
        const bool move = procedure == QLatin1String("split_plant_batch");
        const QString lotTag = prefix + QStringLiteral("LOT0100");
        const QString like = prefix + u'%';
        Database &d = db();
        const QString group = Database::newId();
        const QString lot = Database::newId();
        d.exec("INSERT INTO plant_lots (id, organization_id, premises_id, location_id, official_uid, lifecycle_stage) "
               "VALUES ($1, $2, $3, $4, $5, 'immature')",
               {lot, m_org, m_farm, m_vegRoom, lotTag});
        d.exec("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status, assigned_entity_type, "
               "assigned_entity_id) VALUES ($1, $2, $3, 'plant', 'assigned', 'plant_lot', $4)",
               {m_org, m_farm, lotTag, lot});
        d.exec("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) "
               "SELECT $1, $2, $3 || lpad(n::text, 4, '0'), 'plant' FROM generate_series(1, 3) n",
               {m_org, m_farm, prefix});
        const QStringList plants = addPlants(3, "immature", m_vegRoom, {}, group);
        d.exec("UPDATE plants SET lot_id = $1 WHERE batch_id = $2", {lot, group});
        QJsonObject base{
            {"p_group_id", group}, {"p_stage", "immature"}, {"p_from_location", m_vegRoom}, {"p_source", "mac"}};
        if (move) {
            base.insert("p_new_stage", "vegetative");
            base.insert("p_to_location", m_flowerRoom);
            base.insert("p_count", 3);
        } else {
            base.insert("p_to_stage", "vegetative");
        }

        // Without the first tag: refused, nothing changed, the sentence says where to give it.
        HttpReply refused = call(procedure, base);
        QVERIFY2(refused.status >= 400, refused.body.constData());
        QVERIFY2(refused.body.contains("need one tag each") && refused.body.contains("Change stage"),
                 refused.body.constData());
        refused = call("update_plant_stage", {{"p_plant_ids", ids(plants)}, {"p_to_stage", "vegetative"}});
        QVERIFY2(refused.status >= 400 && refused.body.contains("need one tag each"), refused.body.constData());
        QCOMPARE(count("SELECT count(*) FROM plants WHERE batch_id = $1 AND lifecycle_stage = 'immature' "
                       "AND location_id = $2",
                       {group, m_vegRoom}),
                 3);

        QJsonObject tagged = base;
        tagged.insert("p_plant_start_tag", QStringLiteral(" %1 ").arg(prefix.toLower() + QStringLiteral("0001")));
        const HttpReply reply = call(procedure, tagged);
        QCOMPARE(reply.status, 200);
        if (move) {
            QCOMPARE(reply.json().toObject().value("moved").toInt(), 3);
        } else {
            QCOMPARE(reply.json().toObject().value("updated").toInt(), 3);
            QCOMPARE(reply.json().toObject().value("first_tag").toString(), prefix + QStringLiteral("0001"));
            QCOMPARE(reply.json().toObject().value("last_tag").toString(), prefix + QStringLiteral("0003"));
        }
        QCOMPARE(count("SELECT count(*) FROM plants WHERE lifecycle_stage = 'vegetative' AND official_uid LIKE $1 "
                       "AND lot_id IS NULL AND location_id = $2",
                       {like, move ? m_flowerRoom : m_vegRoom}),
                 3);
        QCOMPARE(count("SELECT count(*) FROM tag_inventory WHERE uid LIKE $1 AND status = 'assigned' "
                       "AND assigned_entity_type = 'plant'",
                       {like}),
                 3);
        // The emptied lot keeps its tag: the state system holds it, so it never goes back to stock.
        QCOMPARE(d.scalar("SELECT status FROM tag_inventory WHERE uid = $1", {lotTag}).toString(),
                 QStringLiteral("assigned"));
        const QJsonValue run(QJsonArray{prefix + QStringLiteral("0001 through ") + prefix + QStringLiteral("0003")});
        for (const char *event : {"plant_stage_changed", "plant_moved"}) {
            if (!move && QByteArray(event) == "plant_moved")
                continue;
            const auto entry = d.queryOne("SELECT q.payload FROM metrc_submission_queue q JOIN plant_events e ON "
                                          "e.operation_id::text = q.source_entity_id "
                                          "WHERE e.plant_id = $1 AND q.event_type = $2",
                                          {plants.first(), QString::fromLatin1(event)});
            QVERIFY2(entry, event);
            QCOMPARE(entry->value("payload").toObject().value("plant_tags"), run);
        }
        QCOMPARE(count("SELECT count(*) FROM metrc_submission_queue q JOIN plant_events e ON "
                       "e.operation_id::text = q.source_entity_id "
                       "WHERE e.plant_id = $1 AND q.event_type = 'plant_tags_assigned'",
                       {plants.first()}),
                 1);
        // With their own tags the plants go on without being asked again.
        QCOMPARE(call("update_plant_stage", {{"p_plant_ids", ids(plants)}, {"p_to_stage", "flowering"}})
                     .json()
                     .toObject()
                     .value("updated")
                     .toInt(),
                 3);
    }

    void healthFlagsAddADatedNote()
    {
        const QStringList plants = addPlants(2, "vegetative", m_vegRoom);
        const QStringList dead = addPlants(1, "destroyed", m_vegRoom);
        db().exec("UPDATE plants SET notes = 'Strong' WHERE id = $1", {plants.first()});
        const HttpReply reply = call("flag_plant_health", {{"p_plant_ids", ids(plants + dead)},
                                                           {"p_issue", "nutrient_deficiency"},
                                                           {"p_note", "Yellow tips"},
                                                           {"p_source", "mac"}});
        QCOMPARE(reply.body, QByteArray("2"));
        const QString line = QDate::currentDate().toString(Qt::ISODate) + " — nutrient deficiency: Yellow tips";
        QCOMPARE(column(plants.first(), "notes").toString(), "Strong\n" + line);
        QCOMPARE(column(plants.last(), "notes").toString(), line);
        QCOMPARE(column(plants.first(), "lifecycle_stage").toString(), QStringLiteral("vegetative"));
        QCOMPARE(
            count("SELECT count(*) FROM plant_events WHERE event_type = 'health_flagged' AND plant_id IN ($1, $2, $3)",
                  {plants.first(), plants.last(), dead.first()}),
            2);
    }

    void movesRecordWhereFromAndTo()
    {
        const QStringList plants = addPlants(2, "vegetative", m_vegRoom);
        const QStringList already = addPlants(1, "vegetative", m_flowerRoom);
        const HttpReply reply =
            call("move_plants",
                 {{"p_plant_ids", ids(plants + already)}, {"p_to_location", m_flowerRoom}, {"p_reason", "More light"}});
        QCOMPARE(reply.body, QByteArray("2"));
        QCOMPARE(column(plants.first(), "location_id").toString(), m_flowerRoom);
        QCOMPARE(count("SELECT count(*) FROM plant_events WHERE plant_id = $1 AND event_type = 'moved' AND "
                       "from_location_id = $2 AND to_location_id = $3",
                       {plants.first(), m_vegRoom, m_flowerRoom}),
                 1);
        QCOMPARE(count("SELECT count(*) FROM plant_events WHERE plant_id = $1", {already.first()}), 0);
        const auto entry = db().queryOne("SELECT q.payload FROM metrc_submission_queue q JOIN plant_events e ON "
                                         "e.operation_id::text = q.source_entity_id "
                                         "WHERE e.plant_id = $1 AND q.event_type = 'plant_moved'",
                                         {plants.first()});
        QVERIFY(entry);
        QCOMPARE(entry->value("payload").toObject().value("to_location").toString(), QStringLiteral("Flower room"));
    }

    // Thousands of plants change in a few set-based statements, not one per plant.
    void bulkChangesStayFast()
    {
        const QStringList plants = addPlants(4000, "vegetative", m_vegRoom);
        QElapsedTimer timer;
        timer.start();
        const HttpReply staged =
            call("update_plant_stage", {{"p_plant_ids", ids(plants)}, {"p_to_stage", "flowering"}});
        QCOMPARE(staged.json().toObject().value("updated").toInt(), 4000);
        const HttpReply moved = call("move_plants", {{"p_plant_ids", ids(plants)}, {"p_to_location", m_flowerRoom}});
        QCOMPARE(moved.body, QByteArray("4000"));
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(count("SELECT count(*) FROM plant_events WHERE plant_id IN ($1, $2) AND event_type IN "
                       "('stage_change', 'moved')",
                       {plants.first(), plants.last()}),
                 4);
    }

    void harvestsTakeThePlants()
    {
        const QStringList plants = addPlants(3, "flowering", m_flowerRoom, {}, {}, "HV001");
        const HttpReply reply = call("create_harvest", {{"p_org", m_org},
                                                        {"p_premises", m_farm},
                                                        {"p_batch_name", "  Run A  "},
                                                        {"p_plant_ids", ids(plants)},
                                                        {"p_harvest_location", m_dryRoom},
                                                        {"p_wet_weight_g", 1500.5},
                                                        {"p_wet_weight_is_estimate", true}});
        QCOMPARE(reply.status, 200);
        const QString harvest = reply.json().toObject().value("harvest_id").toString();
        const auto row = db().queryOne("SELECT * FROM harvest_batches WHERE id = $1", {harvest});
        QVERIFY(row);
        QCOMPARE(row->value("batch_name").toString(), QStringLiteral("Run A"));
        QCOMPARE(row->value("status").toString(), QStringLiteral("drying"));
        QCOMPARE(row->value("source_plant_count").toInt(), 3);
        QCOMPARE(row->value("selected_wet_weight_g").toDouble(), 1500.5);
        QCOMPARE(count("SELECT count(*) FROM harvest_measurements WHERE harvest_id = $1 AND is_estimate", {harvest}),
                 1);
        QCOMPARE(count("SELECT count(*) FROM drying_placements WHERE harvest_id = $1 AND location_id = $2",
                       {harvest, m_dryRoom}),
                 1);
        QCOMPARE(column(plants.first(), "lifecycle_stage").toString(), QStringLiteral("harvested"));
        QCOMPARE(column(plants.first(), "harvest_id").toString(), harvest);
        const auto entry = db().queryOne("SELECT status, payload FROM metrc_submission_queue WHERE "
                                         "source_entity_type = 'harvest_batches' AND source_entity_id = $1",
                                         {harvest});
        QVERIFY(entry);
        QCOMPARE(entry->value("status").toString(), QStringLiteral("ready_for_entry"));
        QCOMPARE(entry->value("payload").toObject().value("plant_tags").toArray(),
                 QJsonArray{QStringLiteral("HV001 through HV003")});

        // Harvested plants are not harvested twice; without a weight the entry waits for one.
        QCOMPARE(
            call("create_harvest",
                 {{"p_org", m_org}, {"p_premises", m_farm}, {"p_batch_name", "Again"}, {"p_plant_ids", ids(plants)}})
                .status,
            400);
        const QStringList more = addPlants(1, "mature", m_flowerRoom);
        const QString later =
            call("create_harvest",
                 {{"p_org", m_org}, {"p_premises", m_farm}, {"p_batch_name", "Later"}, {"p_plant_ids", ids(more)}})
                .json()
                .toObject()
                .value("harvest_id")
                .toString();
        QCOMPARE(
            db().scalar("SELECT status FROM metrc_submission_queue WHERE source_entity_id = $1", {later}).toString(),
            QStringLiteral("missing_information"));
    }

    // ---- the status sheet ----------------------------------------------------------------------

    void stageChoicesAndConfirm_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("stages");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("firstChoice");
        QTest::addColumn<bool>("canConfirm");
        QTest::newRow("vegetative") << "stage" << QStringList{"vegetative"} << ""
                                    << "mother" << true;
        // Nothing legal: no stage is offered, so none is sent.
        QTest::newRow("archived") << "stage" << QStringList{"archived"} << ""
                                  << "" << false;
        QTest::newRow("not loaded yet") << "stage" << QStringList{} << ""
                                        << "" << false;
        QTest::newRow("two stages") << "stage" << QStringList{"seed", "flowering"} << ""
                                    << "immature_lot" << true;
        QTest::newRow("an immature lot") << "stage" << QStringList{"immature"} << ""
                                         << "mother" << true;
        QTest::newRow("clones") << "stage" << QStringList{"clone"} << ""
                                << "immature_lot" << true;
        QTest::newRow("destroy without reason") << "destroy" << QStringList{"vegetative"} << " \t "
                                                << "mother" << false;
        QTest::newRow("destroy with reason") << "destroy" << QStringList{"vegetative"} << " male "
                                             << "mother" << true;
        QTest::newRow("health") << "health" << QStringList{"vegetative"} << ""
                                << "mother" << true;
    }
    void stageChoicesAndConfirm()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, stages);
        QFETCH(QString, reason);
        QFETCH(QString, firstChoice);
        QFETCH(bool, canConfirm);
        PlantStatusSheetModel m;
        m.setMode(mode);
        m.setPlantIds({"p1"});
        m.setCurrentStages(stages);
        m.setReason(reason);
        const QVariantList choices = m.stageChoices();
        QCOMPARE(choices.isEmpty() ? QString() : choices.first().toMap().value("value").toString(), firstChoice);
        // No stage is chosen for the person: the first legal one ("Mother" for an immature
        // lot) is no guess to confirm by accident.
        QCOMPARE(m.stage(), QString());
        QCOMPARE(m.canConfirm(), canConfirm && mode != QLatin1String("stage"));
        if (mode == QLatin1String("stage") && !firstChoice.isEmpty()) {
            m.setStage(firstChoice);
            QCOMPARE(m.canConfirm(), canConfirm);
        }
        QCOMPARE(m.stageFooterIsSummary(), stages.size() == 1 && stages.first() != "archived");
    }

    // One lot of 40 plants (A0001-A0040): what the amount and the tag range allow.
    void singleLotScope_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("countText");
        QTest::addColumn<QString>("startTag");
        QTest::addColumn<QString>("endTag");
        QTest::addColumn<bool>("canConfirm");
        QTest::addColumn<int>("affected");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<bool>("footerIsError");
        QTest::newRow("whole lot") << "wholeLot"
                                   << ""
                                   << ""
                                   << "" << true << 40 << "Applies to all 40 plants in this lot." << false;
        QTest::newRow("amount empty") << "quantity"
                                      << ""
                                      << ""
                                      << "" << false << 40
                                      << "Type how many plants to affect — e.g. 25. The lowest-numbered tags go first."
                                      << false;
        QTest::newRow("amount 25")
            << "quantity"
            << " 25 "
            << ""
            << "" << true << 25
            << "Applies to the 25 lowest-numbered tags, starting at A0001. The rest of the lot is untouched." << false;
        for (const char *bad : {"0", "41", "-3", "2.5"})
            QTest::newRow(qPrintable(QStringLiteral("amount %1").arg(bad)))
                << "quantity" << bad << ""
                << "" << false << 40 << "Enter a number between 1 and 40." << true;
        QTest::newRow("range") << "tagRange"
                               << ""
                               << " a0005"
                               << "A0009 " << true << 5
                               << "Applies to 5 plants with tags A0005 through A0009 (inclusive)." << false;
        QTest::newRow("range before the lot")
            << "tagRange"
            << ""
            << "A0000"
            << "A0003" << false << 40 << "Tags must fall within this lot (A0001–A0040)." << true;
        QTest::newRow("range backwards") << "tagRange"
                                         << ""
                                         << "A0009"
                                         << "A0005" << false << 40
                                         << "The last tag must share the first tag's format and come after it." << true;
        QTest::newRow("range half typed")
            << "tagRange"
            << ""
            << "A0009"
            << "" << false << 40 << "Enter the first and last tag to affect only that inclusive span." << false;
    }
    void singleLotScope()
    {
        QFETCH(QString, scope);
        QFETCH(QString, countText);
        QFETCH(QString, startTag);
        QFETCH(QString, endTag);
        QFETCH(bool, canConfirm);
        QFETCH(int, affected);
        QFETCH(QString, footer);
        QFETCH(bool, footerIsError);
        PlantStatusSheetModel m;
        m.setMode("stage");
        m.setBatchTargets({QVariantMap{{"groupId", "g"},
                                       {"fromLocation", "s"},
                                       {"stage", "vegetative"},
                                       {"count", 40},
                                       {"firstTag", "A0001"},
                                       {"lastTag", "A0040"}}});
        m.setStage("flowering");
        m.setScope(scope);
        m.setCountText(countText);
        m.setStartTag(startTag);
        m.setEndTag(endTag);
        QVERIFY(m.showsScope());
        QCOMPARE(m.canConfirm(), canConfirm);
        QCOMPARE(m.affectedCount(), affected);
        QCOMPARE(m.scopeFooter(), footer);
        QCOMPARE(m.scopeFooterIsError(), footerIsError);
        const QJsonObject params = m.batchParams({"g", "s", "vegetative", 40, "A0001", "A0040"});
        QCOMPARE(params.contains("p_count"), scope == "quantity" && canConfirm);
        QCOMPARE(params.contains("p_start_tag"), scope == "tagRange" && canConfirm);
        if (scope == "tagRange" && canConfirm)
            QCOMPARE(params.value("p_start_tag").toString(), QStringLiteral("A0005"));
    }

    // A lot leaving the immature stages is asked for the first of a run of plant
    // tags, one per plant without a tag of its own (the backend counts them for
    // the part chosen), and the change gives exactly the run promised; other
    // stages, or a part of only plants with their own tags, ask nothing.
    void sheetPromisesTheTagsTheChangeGives()
    {
        Database &d = db();
        const QString group = Database::newId();
        const QString lot = Database::newId();
        d.exec("INSERT INTO plant_lots (id, organization_id, premises_id, location_id, official_uid, lifecycle_stage) "
               "VALUES ($1, $2, $3, $4, 'SHLOT0100', 'immature')",
               {lot, m_org, m_farm, m_vegRoom});
        d.exec("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) "
               "SELECT $1, $2, 'SHT' || lpad(n::text, 4, '0'), 'plant' FROM generate_series(1, 10) n",
               {m_org, m_farm});
        // Four plants with tags of their own (lowest in tag order), six on the lot tag.
        addPlants(4, "immature", m_vegRoom, {}, group, QStringLiteral("SHA001"));
        addPlants(6, "immature", m_vegRoom, {}, group);
        d.exec("UPDATE plants SET lot_id = $1 WHERE batch_id = $2 AND official_uid IS NULL", {lot, group});

        PlantStatusSheetModel m;
        m.setMode("stage");
        m.setBatchTargets({QVariantMap{{"groupId", group},
                                       {"fromLocation", m_vegRoom},
                                       {"stage", "immature"},
                                       {"count", 10},
                                       {"firstTag", "SHA001"},
                                       {"lastTag", "SHLOT0100"}}});
        m.setStage("vegetative");
        QVERIFY(m.asksPlantTags());
        QVERIFY(!m.canConfirm());
        QTRY_COMPARE(m.plantTagsFooter(),
                     QStringLiteral("Vegetative plants need one tag each; 6 of these 10 have no tags of their own. "
                                    "Enter the first plant tag: they get it and the tags after it, in order."));
        m.setPlantStartTag("tag");
        QVERIFY(!m.canConfirm());
        QVERIFY(m.plantTagsFooterIsError());
        m.setPlantStartTag(" sht0001 ");
        QVERIFY(m.canConfirm());
        QCOMPARE(m.plantTagsFooter(), QStringLiteral("Tags SHT0001 through SHT0006 go on the 6 plants without a tag of "
                                                     "their own, in order; 4 other plants keep their own."));

        // The 4 lowest tags are the plants' own: that part takes no tag and asks for none.
        m.setScope("quantity");
        m.setCountText("4");
        QTRY_VERIFY(!m.asksPlantTags());
        QVERIFY(m.canConfirm());
        QVERIFY(!m.batchParams({group, m_vegRoom, "immature", 10, {}, {}}).contains("p_plant_start_tag"));
        m.setStage("transferred");
        QVERIFY(!m.asksPlantTags());

        // The whole lot, as promised.
        m.setScope("wholeLot");
        m.setStage("vegetative");
        QTRY_VERIFY(m.canConfirm());
        QSignalSpy done(&m, &PlantStatusSheetModel::done);
        m.submit();
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(d.scalar("SELECT string_agg(uid, ' ' ORDER BY uid) FROM tag_inventory WHERE uid LIKE 'SHT%' "
                          "AND status = 'assigned'")
                     .toString(),
                 QStringLiteral("SHT0001 SHT0002 SHT0003 SHT0004 SHT0005 SHT0006"));
        QCOMPARE(count("SELECT count(*) FROM plants WHERE batch_id = $1 AND lifecycle_stage = 'vegetative' "
                       "AND official_uid LIKE 'SHA%'",
                       {group}),
                 4);
    }

    void sheetChangesPlantsAndSaysSo()
    {
        const QStringList growing = addPlants(2, "vegetative", m_vegRoom);
        const QStringList done = addPlants(1, "destroyed", m_vegRoom);
        PlantStatusSheetModel m;
        m.setMode("stage");
        m.setPlantIds(growing + done);
        m.setCurrentStages({"vegetative", "vegetative", "destroyed"});
        m.setStage("flowering");
        QSignalSpy finished(&m, &PlantStatusSheetModel::done);
        m.submit();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toString(),
                 QStringLiteral("Updated 2 plants to flowering. 1 skipped (can't move to flowering)."));

        // Nothing could change: the sheet stays open with the line of its own.
        PlantStatusSheetModel again;
        again.setMode("destroy");
        again.setPlantIds(done);
        again.setCurrentStages({"vegetative"});
        again.setReason("Gone");
        QSignalSpy none(&again, &PlantStatusSheetModel::done);
        again.submit();
        QTRY_VERIFY(!again.busy());
        QCOMPARE(none.size(), 0);
        QCOMPARE(again.errorText(),
                 QStringLiteral("No plants were updated — 1 can't move to destroyed from their current stage."));
    }

    // A lot that fails stops the loop; trying again sends only the lots not yet changed.
    void lotLoopGoesOnAfterAFailure()
    {
        const QString first = Database::newId(), third = Database::newId();
        const QStringList a = addPlants(2, "vegetative", m_vegRoom, {}, first);
        const QStringList c = addPlants(3, "vegetative", m_vegRoom, {}, third);
        const auto target = [this](const QString &group, int n) {
            return QVariantMap{{"groupId", group}, {"fromLocation", m_vegRoom}, {"stage", "vegetative"}, {"count", n}};
        };
        PlantStatusSheetModel m;
        m.setMode("destroy");
        m.setBatchTargets({target(first, 2), target(Database::newId(), 4), target(third, 3)});
        m.setReason("Mites");
        QCOMPARE(m.title(), QStringLiteral("Mark 9 dead"));
        QVERIFY(!m.showsScope());
        QSignalSpy finished(&m, &PlantStatusSheetModel::done);
        m.submit();
        QTRY_VERIFY(!m.busy());
        QCOMPARE(finished.size(), 0);
        QVERIFY2(m.errorText().endsWith("1 of 3 lots were already changed; trying again goes on with the rest."),
                 qPrintable(m.errorText()));
        QCOMPARE(column(a.first(), "lifecycle_stage").toString(), QStringLiteral("destroyed"));
        QCOMPARE(column(c.first(), "lifecycle_stage").toString(), QStringLiteral("vegetative"));
        const qint64 events = count("SELECT count(*) FROM plant_events WHERE plant_id = $1", {a.first()});
        m.submit();
        QTRY_VERIFY(!m.busy());
        QCOMPARE(count("SELECT count(*) FROM plant_events WHERE plant_id = $1", {a.first()}), events);
    }

    void healthNeedsPlants()
    {
        PlantStatusSheetModel m;
        m.setMode("health");
        m.setBatchTargets({QVariantMap{{"groupId", "g"}, {"stage", "vegetative"}, {"count", 4}}});
        QVERIFY(!m.canConfirm());
        QVERIFY(!m.showsScope());

        const QStringList plants = addPlants(1, "vegetative", m_vegRoom);
        PlantStatusSheetModel flag;
        flag.setMode("health");
        flag.setPlantIds(plants);
        flag.setIssue("pests");
        QSignalSpy finished(&flag, &PlantStatusSheetModel::done);
        flag.submit();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("Flagged 1 plant for pests."));
    }

    void floweringWarning()
    {
        Database &d = db();
        const QString room = addSpace(d, m_org, m_farm, "Small flower room", R"(["growing"])", 2);
        addPlants(2, "flowering", room);
        const QStringList veg = addPlants(1, "vegetative", room);
        PlantStatusSheetModel m;
        m.setMode("stage");
        m.setPlantIds(veg);
        m.setCurrentStages({"vegetative"});
        m.appear();
        m.setStage("flowering");
        QTRY_COMPARE(m.floweringWarn(), QStringLiteral("This would put 3 flowering plants in this space (capacity 2). "
                                                       "Immature plants are not limited by this cap — you can continue "
                                                       "if you need to."));
        QVERIFY(m.canConfirm());
        m.setStage("mother");
        QTRY_COMPARE(m.floweringWarn(), QString());
    }

    // ---- the harvest sheet and its wet weight ----------------------------------------------------

    void wetWeightEntry()
    {
        WeightUnitSetting::shared().setUnit("g");
        HarvestWetWeightEntry e;
        QCOMPARE(e.footerKind(), QStringLiteral("later"));
        QVERIFY(!e.showsEstimate());
        e.setWeightText("1500");
        QCOMPARE(e.grams().toDouble(), 1500.0);
        QCOMPARE(e.footerKind(), QStringLiteral("saved"));
        QVERIFY(e.showsEstimate());
        // Another unit anywhere rewrites the amount, keeping its weight.
        WeightUnitSetting::shared().setUnit("kg");
        QCOMPARE(e.weightText(), QStringLiteral("1.5"));
        QCOMPARE(e.grams().toDouble(), 1500.0);
        e.setWeightText("0.000001");
        QVERIFY(e.invalid());
        QCOMPARE(e.footerKind(), QStringLiteral("invalid"));
        e.setWeightText("inf");
        QVERIFY(e.invalid());
        WeightUnitSetting::shared().setUnit("g");
    }

    void harvestSheet()
    {
        const QStringList plants = addPlants(2, "flowering", m_flowerRoom);
        const auto row = [](const QString &id, const QString &farm) {
            return QVariantMap{{"id", id}, {"premises_id", farm}};
        };
        HarvestPlantsSheetModel m;
        m.setProperty("orgId", m_org);
        m.setPlants({row(plants.first(), m_farm), row(plants.last(), m_farm)});
        m.setLocations({QVariantMap{{"id", m_dryRoom}, {"premises_id", m_farm}},
                        QVariantMap{{"id", m_southRoom}, {"premises_id", m_south}}});
        QCOMPARE(m.title(), QStringLiteral("Harvest 2 plants"));
        QCOMPARE(m.dryingLocations().size(), 1);
        QVERIFY(!m.canCreate());
        m.setBatchName("  ");
        QVERIFY(!m.canCreate());
        m.setBatchName(" Run B ");
        QVERIFY(m.canCreate());
        m.setProperty("weightInvalid", true);
        QVERIFY(!m.canCreate());
        m.setProperty("weightInvalid", false);
        // A farm given by the presenter that is not the plants' farm is not one farm.
        m.setPremisesId(m_south);
        QVERIFY(!m.sameFarm());
        m.setPremisesId({});
        QVERIFY(m.sameFarm());

        const QJsonObject blank = m.params(QVariant(), true);
        QVERIFY(!blank.contains("p_wet_weight_g") && !blank.contains("p_wet_weight_is_estimate"));
        QVERIFY(!blank.contains("p_harvest_location"));
        QCOMPARE(blank.value("p_batch_name").toString(), QStringLiteral("Run B"));

        QSignalSpy created(&m, &HarvestPlantsSheetModel::created);
        m.submit(1500.0, true);
        QTRY_COMPARE(created.size(), 1);
        QCOMPARE(column(plants.first(), "lifecycle_stage").toString(), QStringLiteral("harvested"));
        QCOMPARE(db().scalar("SELECT selected_wet_weight_g FROM harvest_batches WHERE id = $1",
                             {column(plants.first(), "harvest_id").toString()})
                     .toDouble(),
                 1500.0);

        // Harvested once: the backend's refusal is the sheet's error line.
        HarvestPlantsSheetModel twice;
        twice.setProperty("orgId", m_org);
        twice.setPlants({row(plants.first(), m_farm)});
        twice.setBatchName("Twice");
        twice.submit(QVariant(), false);
        QTRY_VERIFY(!twice.busy());
        QVERIFY(twice.errorText().contains("Only flowering or mature plants can be harvested"));
    }
};

TL_TEST_MAIN(TestPlantLifecycle)
#include "tst_plantlifecycle.moc"
