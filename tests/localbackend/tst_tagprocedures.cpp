#include "Database.h"
#include "LocalBackend.h"
#include "OrgFixture.h"
#include "TagArithmetic.h"
#include "TestMain.h"
#include "backend/ClientError.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// The local backend's tag procedures and the plant tag edit, called through the
// app's client: dry runs that equal the real runs, refusals that change nothing,
// and tag_inventory, history and the Metrc queue kept in step.
class TestTagProcedures : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    OrgFixture::Member m_member;
    QString m_org, m_north, m_south, m_room, m_otherFarm;
    int m_plantNumber = 0;

    // A refused call's status and user-facing sentence; status 0 when it succeeded.
    struct Outcome
    {
        int status = 0;
        QString message;
        QJsonObject reply;
    };
    static QCoro::Task<Outcome> callTask(QString name, QJsonObject params)
    {
        try {
            const QByteArray body = co_await SupabaseClient::shared().rpc(name, std::move(params));
            co_return Outcome{0, {}, QJsonDocument::fromJson(body).object()};
        } catch (const ClientError &e) {
            co_return Outcome{e.status(), e.info().message, {}};
        }
    }
    static Outcome call(const QString &name, QJsonObject params)
    {
        return QCoro::waitFor(callTask(name, std::move(params)));
    }
    static QCoro::Task<Outcome> patchTask(QString plantId, QJsonObject values)
    {
        const SupabaseClient::Query query{{QStringLiteral("id"), QStringLiteral("eq.") + plantId}};
        try {
            co_await SupabaseClient::shared().patch(QStringLiteral("plants"), query, std::move(values));
        } catch (const ClientError &e) {
            co_return Outcome{e.status(), e.info().message, {}};
        }
        co_return Outcome{};
    }
    static Outcome patch(const QString &plantId, QJsonObject values)
    {
        return QCoro::waitFor(patchTask(plantId, std::move(values)));
    }

    Database db() const { return Database(m_backend.databaseFile()); }

    QStringList addPlants(int count, const QString &stage, const QString &farm = {})
    {
        Database d = db();
        QStringList ids;
        Database::Transaction tx(d);
        for (int i = 0; i < count; ++i) {
            const QString id = Database::newId();
            d.exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, location_id, internal_code, "
                                  "lifecycle_stage, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                   {id, m_org, farm.isEmpty() ? m_north : farm, farm.isEmpty() ? QVariant(m_room) : QVariant(),
                    QStringLiteral("p-%1").arg(++m_plantNumber, 6, 10, QLatin1Char('0')), stage,
                    QStringLiteral("2026-01-01T00:00:00.%1+00:00").arg(m_plantNumber, 6, 10, QLatin1Char('0'))});
            ids.append(id);
        }
        tx.commit();
        return ids;
    }
    void addTags(const QString &first, int count, const QString &status = QStringLiteral("available"),
                 const QString &farm = {}, const QString &type = QStringLiteral("plant"))
    {
        Database d = db();
        QString tag = first;
        for (int i = 0; i < count; ++i) {
            d.exec(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type, status) "
                                  "VALUES (?, ?, ?, ?, ?)"),
                   {m_org, farm.isEmpty() ? m_north : farm, tag, type, status});
            tag = *TagArithmetic::nextTag(tag);
        }
    }
    QString tagOf(const QString &plant) const
    {
        return db().scalar(QStringLiteral("SELECT official_uid FROM plants WHERE id = ?"), {plant}).toString();
    }
    QString lotTagOf(const QString &plant) const
    {
        return db()
            .scalar(QStringLiteral("SELECT l.official_uid FROM plants p JOIN plant_lots l ON l.id = p.lot_id "
                                   "WHERE p.id = ?"),
                    {plant})
            .toString();
    }
    QString statusOf(const QString &tag) const
    {
        return db()
            .scalar(QStringLiteral("SELECT status FROM tag_inventory WHERE organization_id = ? AND uid = ?"),
                    {m_org, tag})
            .toString();
    }
    qint64 rows(const QString &table) const
    {
        return db()
            .scalar(QStringLiteral("SELECT count(*) FROM ") + table + QStringLiteral(" WHERE organization_id = ?"),
                    {m_org})
            .toInteger();
    }
    // Everything a tag write may change, to show a refused call changed nothing.
    QString state() const
    {
        QString out;
        const Database d = db();
        for (const char *sql : {"SELECT id, official_uid, lot_id FROM plants ORDER BY id",
                                "SELECT uid, status, assigned_entity_id FROM tag_inventory ORDER BY uid",
                                "SELECT count(*) FROM plant_lots", "SELECT count(*) FROM history_operations",
                                "SELECT count(*) FROM plant_events", "SELECT count(*) FROM metrc_submission_queue",
                                "SELECT count(*) FROM audit_events"})
            out += QString::fromUtf8(QJsonDocument(d.query(QString::fromLatin1(sql))).toJson(QJsonDocument::Compact));
        return out;
    }
    static QJsonArray ids(const QStringList &list) { return QJsonArray::fromStringList(list); }

private slots:
    void initTestCase()
    {
        {
            Database d(m_backend.databaseFile());
            m_member = OrgFixture::addOrganization(
                d, QStringLiteral("Grower"),
                {QStringLiteral("plants.read"), QStringLiteral("plants.update"), QStringLiteral("tags.read")});
            m_org = m_member.orgId;
            m_north = OrgFixture::addFarm(d, m_org, QStringLiteral("North"));
            m_south = OrgFixture::addFarm(d, m_org, QStringLiteral("South"));
            const auto other = OrgFixture::addOrganization(d, QStringLiteral("Other"), {QStringLiteral("plants.read")});
            m_otherFarm = OrgFixture::addFarm(d, other.orgId, QStringLiteral("Elsewhere"));
            m_room = Database::newId();
            d.exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, location_type) "
                                  "VALUES (?, ?, ?, 'Mother room', 'indoor_canopy')"),
                   {m_room, m_org, m_north});
        }
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        QCoro::waitFor(SupabaseClient::shared().signIn(m_member.email, m_member.password));
    }

    void dryRunEqualsAssignment()
    {
        addTags(QStringLiteral("AB00098"), 10);
        const QStringList own = addPlants(3, QStringLiteral("vegetative"));
        const QStringList clones = addPlants(150, QStringLiteral("clone"));
        const QStringList tagged = addPlants(1, QStringLiteral("vegetative"));
        QVERIFY(patch(tagged.first(), {{"official_uid", "AB00107"}}).status == 0);
        const QStringList all = own + clones + tagged;

        const Outcome preview = call("bulk_assign_tags", {{"p_plant_ids", ids(all)}, {"p_dry_run", true}});
        QCOMPARE(preview.status, 0);
        QCOMPARE(preview.reply, (QJsonObject{{"untagged", 153},
                                             {"already_tagged", 1},
                                             {"individual_count", 3},
                                             {"batch_count", 150},
                                             {"tags_needed", 5}}));

        // Lower case as typed; the run starts over a carry (AB00099 -> AB00100).
        const qint64 queueBefore = rows("metrc_submission_queue");
        const Outcome done =
            call("bulk_assign_tags", {{"p_plant_ids", ids(all)}, {"p_start_tag", " ab00098"}, {"p_source", "mac"}});
        QCOMPARE(done.status, 0);
        QCOMPARE(done.reply, (QJsonObject{{"assigned", 153}, {"tags_used", 5}}));
        QCOMPARE(tagOf(own.at(0)), QStringLiteral("AB00098"));
        QCOMPARE(tagOf(own.at(1)), QStringLiteral("AB00099"));
        QCOMPARE(tagOf(own.at(2)), QStringLiteral("AB00100"));
        QCOMPARE(lotTagOf(clones.first()), QStringLiteral("AB00101"));
        QCOMPARE(lotTagOf(clones.at(99)), QStringLiteral("AB00101"));
        QCOMPARE(lotTagOf(clones.at(100)), QStringLiteral("AB00102"));
        QCOMPARE(lotTagOf(clones.last()), QStringLiteral("AB00102"));
        QCOMPARE(tagOf(tagged.first()), QStringLiteral("AB00107"));
        for (const char *tag : {"AB00098", "AB00100", "AB00102"})
            QCOMPARE(statusOf(QString::fromLatin1(tag)), QStringLiteral("assigned"));
        QCOMPARE(statusOf(QStringLiteral("AB00103")), QStringLiteral("available"));
        QCOMPARE(rows("metrc_submission_queue"), queueBefore + 1);
        const QJsonObject queued =
            db().queryOne(QStringLiteral("SELECT event_type, payload FROM metrc_submission_queue "
                                         "ORDER BY created_at DESC, rowid DESC LIMIT 1"))
                .value_or(QJsonObject());
        QCOMPARE(queued.value("event_type").toString(), QStringLiteral("plant_tags_assigned"));
        QCOMPARE(queued.value("payload").toObject().value("plant_count").toInt(), 153);
        QCOMPARE(queued.value("payload").toObject().value("plant_tags").toArray(),
                 QJsonArray({"AB00098 through AB00102"}));

        const Outcome after = call("bulk_assign_tags", {{"p_plant_ids", ids(all)}, {"p_dry_run", true}});
        QCOMPARE(after.reply.value("untagged").toInt(), 0);
        QCOMPARE(after.reply.value("already_tagged").toInt(), 154);
    }

    void refusalsChangeNothing_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("plants");
        QTest::addColumn<QString>("message");
        QTest::newRow("a tag of the run on another plant") << "RF100" << 4 << "already assigned";
        QTest::newRow("the same tag in lower case") << "rf102" << 1 << "already assigned";
        QTest::newRow("outside the inventory") << "ZZ1" << 1 << "isn't in this farm's tag inventory";
        QTest::newRow("the run leaves the inventory") << "RF104" << 3 << "isn't in this farm's tag inventory";
        QTest::newRow("another farm's tag") << "SO1" << 1 << "isn't in this farm's tag inventory";
        QTest::newRow("a damaged tag") << "DM1" << 1 << "marked damaged";
        QTest::newRow("a package tag") << "PK1" << 1 << "package tag";
        QTest::newRow("no number to count up") << "RF10A" << 1 << "must end in a number";
    }
    void refusalsChangeNothing()
    {
        QFETCH(QString, start);
        QFETCH(int, plants);
        QFETCH(QString, message);
        static bool prepared = false;
        static QString holder;
        if (!prepared) {
            prepared = true;
            addTags(QStringLiteral("RF100"), 6); // RF100..RF105
            addTags(QStringLiteral("SO1"), 1, QStringLiteral("available"), m_south);
            addTags(QStringLiteral("DM1"), 1, QStringLiteral("damaged"));
            addTags(QStringLiteral("PK1"), 1, QStringLiteral("available"), {}, QStringLiteral("package"));
            holder = addPlants(1, QStringLiteral("flowering")).first();
            QCOMPARE(patch(holder, {{"official_uid", "RF102"}}).status, 0);
        }
        const QStringList chosen = addPlants(plants, QStringLiteral("vegetative"));
        const QString before = state();
        const Outcome refused =
            call("bulk_assign_tags", {{"p_plant_ids", ids(chosen)}, {"p_start_tag", start}, {"p_source", "mac"}});
        QCOMPARE(refused.status, 400);
        QVERIFY2(refused.message.contains(message), qPrintable(refused.message));
        QCOMPARE(state(), before);
    }

    void longRunIsRefused()
    {
        // One more tag than a run may hold; the plants are never tagged.
        const QStringList many = addPlants(10001, QStringLiteral("vegetative"), m_south);
        const QString before = state();
        const Outcome refused =
            call("bulk_assign_tags", {{"p_plant_ids", ids(many)}, {"p_start_tag", "LR1"}, {"p_source", "mac"}});
        QCOMPARE(refused.status, 400);
        QVERIFY2(refused.message.contains("at most 10000 tags"), qPrintable(refused.message));
        QCOMPARE(state(), before);
        // The dry run still counts them.
        QCOMPARE(call("bulk_assign_tags", {{"p_plant_ids", ids(many)}, {"p_dry_run", true}})
                     .reply.value("tags_needed")
                     .toInt(),
                 10001);
    }

    void foreignPlantsAreRefused()
    {
        Database d = db();
        const QString foreign = Database::newId();
        d.exec(QStringLiteral("INSERT INTO plants (id, organization_id, premises_id, internal_code, lifecycle_stage) "
                              "SELECT ?, organization_id, id, 'x-1', 'vegetative' FROM premises WHERE id = ?"),
               {foreign, m_otherFarm});
        const QStringList mine = addPlants(1, QStringLiteral("vegetative"));
        for (const char *name : {"bulk_assign_tags", "unassign_plant_tags"}) {
            const Outcome refused = call(QString::fromLatin1(name),
                                         {{"p_plant_ids", ids(mine + QStringList{foreign})}, {"p_dry_run", true}});
            QCOMPARE(refused.status, 400);
            QVERIFY(refused.message.contains("could not be found"));
        }
        QCOMPARE(call("unassign_plant_tag", {{"p_plant", foreign}, {"p_source", "mac"}}).status, 403);
    }

    void removalDryRunEqualsRemoval()
    {
        addTags(QStringLiteral("UN1"), 4);
        const QStringList own = addPlants(2, QStringLiteral("flowering"));
        const QStringList lot = addPlants(3, QStringLiteral("immature"));
        const QStringList bare = addPlants(1, QStringLiteral("flowering"));
        QCOMPARE(call("bulk_assign_tags", {{"p_plant_ids", ids(own + lot)}, {"p_start_tag", "UN1"}}).status, 0);
        QCOMPARE(lotTagOf(lot.first()), QStringLiteral("UN3"));

        // Two of the three lot plants leave: the lot tag stays with the third.
        const QStringList chosen = own + lot.mid(0, 2) + bare;
        const Outcome preview = call("unassign_plant_tags", {{"p_plant_ids", ids(chosen)}, {"p_dry_run", true}});
        QCOMPARE(preview.reply,
                 (QJsonObject{{"individual_count", 2}, {"lot_count", 2}, {"skipped_untagged", 1}, {"actionable", 4}}));
        const Outcome done = call("unassign_plant_tags", {{"p_plant_ids", ids(chosen)}, {"p_source", "mac"}});
        QCOMPARE(done.reply, (QJsonObject{{"individual_unassigned", 2}, {"lot_removed", 2}, {"tags_freed", 2}}));
        QCOMPARE(tagOf(own.first()), QString());
        QCOMPARE(statusOf(QStringLiteral("UN1")), QStringLiteral("available"));
        QCOMPARE(statusOf(QStringLiteral("UN3")), QStringLiteral("assigned"));
        QCOMPARE(lotTagOf(lot.last()), QStringLiteral("UN3"));

        // The last plant leaves: its lot tag goes back too; a second call finds nothing to do.
        const Outcome last = call("unassign_plant_tag", {{"p_plant", lot.last()}, {"p_source", "mac"}});
        QCOMPARE(last.reply.value("tags_freed").toInt(), 1);
        QCOMPARE(statusOf(QStringLiteral("UN3")), QStringLiteral("available"));
        const QString before = state();
        const Outcome again = call("unassign_plant_tag", {{"p_plant", lot.last()}, {"p_source", "mac"}});
        QCOMPARE(again.status, 0);
        QCOMPARE(again.reply.value("tags_freed").toInt(), 0);
        QCOMPARE(state(), before);
        // The freed tags can be used again.
        QCOMPARE(call("bulk_assign_tags", {{"p_plant_ids", ids(bare)}, {"p_start_tag", "un3"}}).status, 0);
        QCOMPARE(tagOf(bare.first()), QStringLiteral("UN3"));
    }

    void editingATagKeepsInventoryInStep()
    {
        addTags(QStringLiteral("ED1"), 3);
        const QString plant = addPlants(1, QStringLiteral("vegetative")).first();
        const QString other = addPlants(1, QStringLiteral("vegetative")).first();
        const qint64 history = rows("history_operations");

        QCOMPARE(patch(plant, {{"official_uid", "ed1"}, {"notes", "first"}}).status, 0);
        QCOMPARE(tagOf(plant), QStringLiteral("ED1"));
        QCOMPARE(statusOf(QStringLiteral("ED1")), QStringLiteral("assigned"));
        QCOMPARE(patch(plant, {{"official_uid", "ED2"}}).status, 0);
        QCOMPARE(statusOf(QStringLiteral("ED1")), QStringLiteral("available"));
        QCOMPARE(statusOf(QStringLiteral("ED2")), QStringLiteral("assigned"));
        // Notes alone touch no tag and record no tag change.
        QCOMPARE(patch(plant, {{"notes", "second"}}).status, 0);
        QCOMPARE(rows("history_operations"), history + 2);

        const QString before = state();
        const Outcome taken = patch(other, {{"official_uid", "ed2"}});
        QCOMPARE(taken.status, 409);
        QVERIFY(taken.message.contains("official_uid"));
        const Outcome outside = patch(other, {{"official_uid", "NOPE1"}});
        QCOMPARE(outside.status, 400);
        QVERIFY(outside.message.contains("isn't in this farm's tag inventory"));
        const Outcome stage = patch(other, {{"lifecycle_stage", "destroyed"}});
        QCOMPARE(stage.status, 403);
        QCOMPARE(state(), before);

        QCOMPARE(patch(plant, {{"official_uid", QJsonValue()}}).status, 0);
        QCOMPARE(statusOf(QStringLiteral("ED2")), QStringLiteral("available"));
    }

    void suggestions()
    {
        const QString farm = [&] {
            Database d = db();
            return OrgFixture::addFarm(d, m_org, QStringLiteral("Empty"));
        }();
        const auto next = [&](const char *name, const QString &premises) {
            return call(QString::fromLatin1(name), {{"p_premises", premises}, {"p_kind", "plant"}});
        };
        QCOMPARE(next("suggest_next_tag", farm).reply,
                 (QJsonObject{{"next_tag", QJsonValue()}, {"source", QJsonValue()}}));
        QCOMPARE(next("suggest_next_issue_tag", farm).reply.value("next_tag"), QJsonValue());

        addTags(QStringLiteral("SG0098"), 3, QStringLiteral("available"), farm);
        QCOMPARE(next("suggest_next_tag", farm).reply, (QJsonObject{{"next_tag", "SG0098"}, {"source", "available"}}));
        QCOMPARE(next("suggest_next_issue_tag", farm).reply,
                 (QJsonObject{{"next_tag", "SG0101"}, {"source", "sequence"}}));

        const QStringList plants = addPlants(3, QStringLiteral("vegetative"), farm);
        QCOMPARE(call("bulk_assign_tags", {{"p_plant_ids", ids(plants)}, {"p_start_tag", "SG0098"}}).status, 0);
        // Nothing on hand: the sequence continues past the last known tag.
        QCOMPARE(next("suggest_next_tag", farm).reply, (QJsonObject{{"next_tag", "SG0101"}, {"source", "sequence"}}));

        QCOMPARE(next("suggest_next_tag", m_otherFarm).status, 403);
        // A space of another farm is refused like a missing one.
        QCOMPARE(call("suggest_next_tag", {{"p_premises", farm}, {"p_kind", "plant"}, {"p_location", m_room}}).status,
                 409);
        QCOMPARE(call("suggest_next_tag", {{"p_premises", farm}, {"p_kind", "seed"}}).status, 400);
    }
};

TL_TEST_GUILESS_MAIN(TestTagProcedures)
#include "tst_tagprocedures.moc"
