#include "AwaitTask.h"
#include "Database.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "Plants/AddPlantsSheetModel.h"
#include "TagArithmetic.h"
#include "TestMain.h"
#include "backend/ClientError.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "shell/AppModel.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Creating plants through the local backend's create_plants, called by the
// add-plants form and directly: the rows every creation leaves, tags and lot
// tags, refusals that change nothing, and the form's own round trips (a new
// cultivar, tags already in use, the flowering warning).
class TestCreatePlants : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    OrgFixture::Member m_member;
    std::unique_ptr<AppModel> m_app;
    QString m_org, m_north, m_south, m_room, m_bed, m_dryRoom, m_southRoom, m_otherSpace, m_otherFarm, m_otherCultivar,
        m_kush;

    struct Outcome
    {
        int status = 0;
        QString message;
        QJsonObject reply;
    };
    static QCoro::Task<Outcome> callTask(QJsonObject params)
    {
        try {
            const QByteArray body = co_await SupabaseClient::shared().rpc(QStringLiteral("create_plants"), params);
            co_return Outcome{0, {}, QJsonDocument::fromJson(body).object()};
        } catch (const ClientError &e) {
            co_return Outcome{e.status(), e.info().message, {}};
        }
    }
    static Outcome create(const QJsonObject &params) { return QCoro::waitFor(callTask(params)); }

    Database &db() const { return m_backend.database(); }
    qint64 scalar(const QString &sql, const QVariantList &params = {}) const
    {
        return db().scalar(sql, params).toInteger();
    }
    void addTags(const QString &first, int count, const QString &farm = {})
    {
        Database &d = db();
        Database::Transaction tx(d);
        QString tag = first;
        for (int i = 0; i < count; ++i) {
            d.exec(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status) "
                                  "VALUES ($1, $2, $3, 'plant', 'available')"),
                   {m_org, farm.isEmpty() ? m_north : farm, tag});
            tag = *TagArithmetic::nextTag(tag);
        }
        tx.commit();
    }
    // Everything a creation writes, to show a refusal wrote nothing.
    QString state() const
    {
        QString out;
        const Database &d = db();
        for (const char *sql : {"SELECT count(*) FROM plants", "SELECT count(*) FROM plant_lots",
                                "SELECT count(*) FROM cultivars", "SELECT uid, status FROM tag_inventory ORDER BY uid",
                                "SELECT count(*) FROM history_operations", "SELECT count(*) FROM plant_events",
                                "SELECT count(*) FROM metrc_submission_queue", "SELECT count(*) FROM audit_events"})
            out += QString::fromUtf8(QJsonDocument(d.query(QString::fromLatin1(sql))).toJson(QJsonDocument::Compact));
        return out;
    }
    QJsonObject base(qint64 quantity, const QString &stage) const
    {
        return {{"p_premises", m_north},
                {"p_quantity", quantity},
                {"p_stage", stage},
                {"p_planting_date", "2026-12-01"},
                {"p_location", m_room}};
    }

private slots:
    void initTestCase()
    {
        {
            Database &d = m_backend.database();
            m_member = OrgFixture::addOrganization(d, QStringLiteral("Grower"),
                                                   {QStringLiteral("plants.read"), QStringLiteral("plants.create"),
                                                    QStringLiteral("plants.update"), QStringLiteral("tags.read"),
                                                    QStringLiteral("locations.read")});
            m_org = m_member.orgId;
            m_north = OrgFixture::addFarm(d, m_org, QStringLiteral("North"));
            m_south = OrgFixture::addFarm(d, m_org, QStringLiteral("South"));
            const auto other = OrgFixture::addOrganization(d, QStringLiteral("Other"), {QStringLiteral("plants.read")});
            m_otherFarm = OrgFixture::addFarm(d, other.orgId, QStringLiteral("Elsewhere"));
            const QString otherFarm = m_otherFarm;
            auto space = [&](const QString &org, const QString &farm, const QString &name, const QString &parent,
                             const QVariant &purposes, const QVariant &capacity = {}) {
                const QString id = Database::newId();
                d.exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, parent_id, "
                                      "purposes, flowering_capacity) VALUES ($1, $2, $3, $4, $5, $6::text[], $7)"),
                       {id, org, farm, name, parent.isEmpty() ? QVariant() : parent, purposes, capacity});
                return id;
            };
            m_room =
                space(m_org, m_north, QStringLiteral("Flower room"), {}, QStringList{QStringLiteral("growing")}, 100);
            m_bed = space(m_org, m_north, QStringLiteral("Bed 1"), m_room, QVariant());
            m_dryRoom = space(m_org, m_north, QStringLiteral("Dry room"), {}, QStringList{QStringLiteral("drying")});
            m_southRoom = space(m_org, m_south, QStringLiteral("South room"), {}, QVariant());
            m_otherSpace = space(other.orgId, otherFarm, QStringLiteral("Their room"), {}, QVariant());
            m_otherCultivar = Database::newId();
            m_kush = Database::newId();
            d.exec(QStringLiteral("INSERT INTO cultivars (id, organization_id, name) VALUES ($1, $2, 'Theirs'), "
                                  "($3, $4, 'Kush')"),
                   {m_otherCultivar, other.orgId, m_kush, m_org});
        }
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        m_app = std::make_unique<AppModel>();
        awaitTask(m_app->signInAsync(m_member.email, m_member.password));
        QCOMPARE(m_app->phase(), AppModel::SignedIn);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_backend.stop();
    }

    // Individually tagged plants: one tag each from the first tag (typed in lower
    // case, stored upper-cased), the tags marked assigned, and one history
    // operation, one event per plant, one Metrc entry and one audit row.
    void createsTaggedPlants()
    {
        addTags(QStringLiteral("AB098"), 60);
        const qint64 history = scalar("SELECT count(*) FROM history_operations");
        const qint64 queue = scalar("SELECT count(*) FROM metrc_submission_queue");
        const qint64 audit = scalar("SELECT count(*) FROM audit_events");
        QJsonObject params = base(50, QStringLiteral("vegetative"));
        params.insert("p_start_tag", "ab099");
        params.insert("p_cultivar", m_kush);
        const Outcome done = create(params);
        QCOMPARE(done.status, 0);
        const QString group = done.reply.value("group_id").toString();
        QCOMPARE(scalar("SELECT count(*) FROM plants WHERE batch_id = $1 AND lifecycle_stage = 'vegetative' AND "
                        "location_id = $2 AND cultivar_id = $3 AND planting_date = '2026-12-01'",
                        {group, m_room, m_kush}),
                 50);
        QCOMPARE(scalar("SELECT count(DISTINCT internal_code) FROM plants WHERE batch_id = $1", {group}), 50);
        QCOMPARE(scalar("SELECT count(*) FROM plants WHERE batch_id = $1 AND official_uid IS NOT NULL", {group}), 50);
        QCOMPARE(scalar("SELECT count(*) FROM plants WHERE official_uid IN ('AB099', 'AB100', 'AB148')"), 3);
        QCOMPARE(scalar("SELECT count(*) FROM plants WHERE official_uid = 'AB149'"), 0);
        QCOMPARE(scalar("SELECT count(*) FROM tag_inventory t JOIN plants p ON p.id::text = t.assigned_entity_id AND "
                        "p.official_uid = t.uid WHERE t.status = 'assigned' AND t.assigned_entity_type = 'plant'"),
                 50);
        QCOMPARE(scalar("SELECT count(*) FROM history_operations") - history, 1);
        QCOMPARE(scalar("SELECT count(*) FROM plant_events e JOIN plants p ON p.id = e.plant_id WHERE p.batch_id = $1 "
                        "AND e.event_type = 'created' AND e.to_stage = 'vegetative' AND e.to_location_id = $2",
                        {group, m_room}),
                 50);
        QCOMPARE(scalar("SELECT count(*) FROM metrc_submission_queue") - queue, 1);
        QCOMPARE(db().scalar("SELECT payload->'plant_tags'->>0 FROM metrc_submission_queue WHERE "
                             "event_type = 'plant_created' ORDER BY created_at DESC LIMIT 1")
                     .toString(),
                 QStringLiteral("AB099 through AB148"));
        QCOMPARE(scalar("SELECT count(*) FROM audit_events") - audit, 1);
    }

    // Lot stages: one lot tag per 100 plants, the plants spread over the lots in
    // order; without a first tag, no lots and no tags at all.
    void lotStagesShareLotTags()
    {
        addTags(QStringLiteral("LT01"), 3);
        QJsonObject params = base(250, QStringLiteral("immature"));
        params.insert("p_location", m_bed);
        params.insert("p_start_tag", "LT01");
        const Outcome done = create(params);
        QCOMPARE(done.status, 0);
        const QString group = done.reply.value("group_id").toString();
        const QJsonArray lots = db().query(
            QStringLiteral("SELECT l.official_uid AS tag, count(p.id) AS n FROM plant_lots l JOIN plants p ON "
                           "p.lot_id = l.id WHERE p.batch_id = $1 GROUP BY l.id ORDER BY l.official_uid"),
            {group});
        QCOMPARE(
            QString::fromUtf8(QJsonDocument(lots).toJson(QJsonDocument::Compact)),
            QStringLiteral("[{\"n\":100,\"tag\":\"LT01\"},{\"n\":100,\"tag\":\"LT02\"},{\"n\":50,\"tag\":\"LT03\"}]"));
        QCOMPARE(scalar("SELECT count(*) FROM plants WHERE batch_id = $1 AND official_uid IS NOT NULL", {group}), 0);
        QCOMPARE(scalar("SELECT count(*) FROM tag_inventory WHERE uid LIKE 'LT0%' AND status = 'assigned' AND "
                        "assigned_entity_type = 'plant_lot'"),
                 3);

        const Outcome untagged = create(base(30, QStringLiteral("clone")));
        QCOMPARE(untagged.status, 0);
        QCOMPARE(scalar("SELECT count(*) FROM plants WHERE batch_id = $1 AND lot_id IS NULL AND official_uid IS NULL",
                        {untagged.reply.value("group_id").toString()}),
                 30);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("other organization's space")
            << "p_location" << QJsonValue(m_otherSpace) << "That space could not be found.";
        QTest::newRow("other farm's space")
            << "p_location" << QJsonValue(m_southRoom) << "That space belongs to another farm.";
        QTest::newRow("drying room") << "p_location" << QJsonValue(m_dryRoom)
                                     << "That space is not set up for growing plants.";
        QTest::newRow("other organization's cultivar")
            << "p_cultivar" << QJsonValue(m_otherCultivar) << "That cultivar is not grown on this farm.";
        QTest::newRow("tags already in use")
            << "p_start_tag" << QJsonValue("AB140") << "Tag AB140 is already assigned to another plant.";
        QTest::newRow("tags not in stock")
            << "p_start_tag" << QJsonValue("ZZ1") << "isn't in this farm's tag inventory";
        QTest::newRow("tag without a number") << "p_start_tag" << QJsonValue("ZZ") << "must end in a number";
        QTest::newRow("no plants") << "p_quantity" << QJsonValue(0) << "between 1 and 10,000";
        QTest::newRow("too many plants") << "p_quantity" << QJsonValue(10001) << "between 1 and 10,000";
        QTest::newRow("a fraction of a plant") << "p_quantity" << QJsonValue(1.5) << "between 1 and 10,000";
        QTest::newRow("a number as text") << "p_quantity" << QJsonValue("12") << "expected a number";
        QTest::newRow("a stage that cannot be created") << "p_stage" << QJsonValue("harvested") << "Choose a stage";
        QTest::newRow("no date") << "p_planting_date" << QJsonValue("12/01/2026") << "Choose a planting date.";
        QTest::newRow("unknown farm") << "p_premises" << QJsonValue(m_otherSpace) << "That farm could not be found.";
        QTest::newRow("other organization's farm") << "p_premises" << QJsonValue(m_otherFarm) << "";
    }

    // A refused creation says why and writes nothing; the refusal wording that the
    // form looks for ("already assigned") is the backend's own.
    void refusals()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, message);
        QJsonObject params = base(20, QStringLiteral("vegetative"));
        params.insert(key, value);
        const QString before = state();
        const Outcome refused = create(params);
        QVERIFY2(refused.status >= 400, qPrintable(refused.message));
        QVERIFY2(refused.message.contains(message), qPrintable(refused.message));
        QCOMPARE(state(), before);
    }

    void refusedWithoutPermission()
    {
        auto grant = [&](bool on) {
            Database &d = db();
            if (on)
                d.exec(QStringLiteral("INSERT INTO role_permissions SELECT r.id, p.id FROM roles r, permissions p "
                                      "WHERE r.organization_id = $1 AND p.key = 'plants.create'"),
                       {m_org});
            else
                d.exec(QStringLiteral("DELETE FROM role_permissions WHERE role_id IN (SELECT id FROM roles WHERE "
                                      "organization_id = $1) AND permission_id IN (SELECT id FROM permissions WHERE "
                                      "key = 'plants.create')"),
                       {m_org});
        };
        grant(false);
        const QString before = state();
        const Outcome refused = create(base(5, QStringLiteral("seed")));
        grant(true);
        QVERIFY2(refused.status == 403 || refused.status == 401, qPrintable(refused.message));
        QCOMPARE(state(), before);
    }

    // The largest submission, with a tag per plant, in one call.
    void tenThousandTaggedPlants()
    {
        addTags(QStringLiteral("BIG000001"), 10000);
        QJsonObject params = base(10000, QStringLiteral("flowering"));
        params.insert("p_start_tag", "BIG000001");
        QElapsedTimer timer;
        timer.start();
        const Outcome done = create(params);
        const qint64 ms = timer.elapsed();
        QCOMPARE(done.status, 0);
        qInfo("10,000 tagged plants created in %lld ms", ms);
        QCOMPARE(scalar("SELECT count(*) FROM plants WHERE batch_id = $1 AND official_uid LIKE 'BIG%'",
                        {done.reply.value("group_id").toString()}),
                 10000);
        QCOMPARE(scalar("SELECT count(*) FROM tag_inventory WHERE uid LIKE 'BIG%' AND status = 'assigned'"), 10000);
        QCOMPARE(done.reply.value("last_tag").toString(), QStringLiteral("BIG010000"));
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
        QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
#endif
        // Clean up so later flowering counts start from a known room.
        db().exec(QStringLiteral("UPDATE plants SET deleted_at = $1 WHERE batch_id = $2"),
                  {Database::now(), done.reply.value("group_id").toString()});
    }

    // The form: a new cultivar typed with spaces is inserted trimmed for the
    // organization and farm, and its id goes with the plants.
    void formCreatesNewCultivar()
    {
        AddPlantsSheetModel form;
        form.setInputs({}, {}, {}, m_north, m_room, QStringLiteral("Flower room"));
        form.appear();
        form.setStage(QStringLiteral("seed"));
        form.setCultivarId(AddPlantsSheetModel::kNewCultivar);
        form.setNewCultivar(QStringLiteral("  Blue Dream \t"));
        form.setQuantityText(QStringLiteral("12"));
        QVERIFY(form.canSubmit());
        QSignalSpy created(&form, &AddPlantsSheetModel::created);
        awaitTask(form.submitAsync());
        QCOMPARE(form.errorText(), QString());
        QCOMPARE(created.size(), 1);
        QCOMPARE(created.first().first().toInt(), 12);
        const QString cultivar = db().scalar(QStringLiteral("SELECT id FROM cultivars WHERE name = 'Blue Dream' AND "
                                                            "organization_id = $1 AND premises_id = $2"),
                                             {m_org, m_north})
                                     .toString();
        QVERIFY(!cultivar.isEmpty());
        QCOMPARE(scalar("SELECT count(*) FROM plants WHERE cultivar_id = $1 AND lifecycle_stage = 'seed'", {cultivar}),
                 12);
    }

    // A failed creation keeps every entry; the retry reuses the cultivar the
    // first attempt created instead of inserting the name again. Tags already
    // in use read as the form's own sentence.
    void formRetryAfterTagsInUse()
    {
        addTags(QStringLiteral("RT1"), 5);
        AddPlantsSheetModel form;
        form.setInputs({}, {}, {}, m_north, m_room, QStringLiteral("Flower room"));
        form.appear();
        form.setStage(QStringLiteral("vegetative"));
        form.setCultivarId(AddPlantsSheetModel::kNewCultivar);
        form.setNewCultivar(QStringLiteral("Gelato"));
        form.setAssignTags(true);
        form.setStartTag(QStringLiteral("AB100")); // taken by the first test
        form.setQuantityText(QStringLiteral("3"));
        QVERIFY(form.canSubmit());
        QSignalSpy created(&form, &AddPlantsSheetModel::created);
        awaitTask(form.submitAsync());
        QCOMPARE(created.size(), 0);
        QCOMPARE(
            form.errorText(),
            QStringLiteral("One or more of these tags is already assigned. Check the starting tag and try again."));
        QVERIFY(!form.busy());
        QCOMPARE(form.newCultivar(), QStringLiteral("Gelato"));
        QCOMPARE(scalar("SELECT count(*) FROM cultivars WHERE name = 'Gelato'"), 1);

        form.setStartTag(QStringLiteral("rt1"));
        awaitTask(form.submitAsync());
        QCOMPARE(form.errorText(), QString());
        QCOMPARE(created.size(), 1);
        QCOMPARE(scalar("SELECT count(*) FROM cultivars WHERE name = 'Gelato'"), 1);
        QCOMPARE(scalar("SELECT count(*) FROM plants WHERE official_uid IN ('RT1', 'RT2', 'RT3')"), 3);
    }

    // Capacity 100 with 90 flowering, mature or partially harvested plants in the
    // room itself (not in its spots): adding 20 flowering plants warns, and never
    // blocks; vegetative plants do not warn.
    void floweringWarning()
    {
        {
            Database &d = db();
            d.exec(QStringLiteral("UPDATE plants SET deleted_at = $1 WHERE location_id = $2"),
                   {Database::now(), m_room});
            for (int i = 0; i < 90; ++i)
                d.exec(QStringLiteral("INSERT INTO plants (organization_id, premises_id, location_id, internal_code, "
                                      "lifecycle_stage) VALUES ($1, $2, $3, $4, $5)"),
                       {m_org, m_north, m_room, QStringLiteral("fw-%1").arg(i),
                        i % 3 == 0   ? "flowering"
                        : i % 3 == 1 ? "mature"
                                     : "partially_harvested"});
            d.exec(QStringLiteral("INSERT INTO plants (organization_id, premises_id, location_id, internal_code, "
                                  "lifecycle_stage) VALUES ($1, $2, $3, 'fw-spot', 'flowering')"),
                   {m_org, m_north, m_bed});
        }
        AddPlantsSheetModel form;
        form.setInputs({}, {}, {}, m_north, m_room, QStringLiteral("Flower room"));
        form.appear();
        form.setQuantityText(QStringLiteral("20"));
        form.setStage(QStringLiteral("vegetative"));
        awaitTask(form.refreshFloweringWarn());
        QCOMPARE(form.floweringWarn(), QString());
        form.setStage(QStringLiteral("flowering"));
        awaitTask(form.refreshFloweringWarn());
        QCOMPARE(form.floweringWarn(),
                 QStringLiteral("This would put 110 flowering plants in this space (capacity 100). Immature plants "
                                "are not limited by this cap — you can continue if you need to."));
        QVERIFY(form.canSubmit());
        form.setQuantity(10);
        awaitTask(form.refreshFloweringWarn());
        QCOMPARE(form.floweringWarn(), QString());
    }
};

TL_TEST_MAIN(TestCreatePlants)
#include "tst_createplants.moc"
