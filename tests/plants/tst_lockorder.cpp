#include "ApiError.h"
#include "Database.h"
#include "LocalBackend.h"
#include "MemberSessions.h"
#include "OrgFixture.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <future>
#include <optional>

// Two procedures that lock rows in the same sessions at once: each waits for the
// other, never in a circle. A third session (the gate) holds one row either needs,
// so the first stops part way, holding what it locked so far, while the second
// starts and takes what it locks first; then the gate lets go. With two lock
// orders the two then wait on each other and the database ends one as a deadlock
// (which reaches a person as "The server ran into a problem"); with one order the
// second waits for the first and then sees what the first left.
class TestLockOrder : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;
    QString m_url;
    OrgFixture::Member m_member;
    QString m_farm;
    int m_rooms = 0;

    using Caller = MemberSessions::Caller;
    using Outcome = MemberSessions::Outcome;

    // Rows held FOR UPDATE by a session of the database's owner until it goes.
    class Gate
    {
    public:
        Gate(const QString &url, const QString &sql, const QVariantList &params) : m_db(url), m_tx(m_db)
        {
            m_db.exec(sql, params);
        }

    private:
        Database m_db;
        Database::Transaction m_tx;
    };

    static Outcome attempt(const std::function<QJsonValue()> &call) { return MemberSessions::attempt(call); }
    std::future<Outcome> callAside(const QString &sql, const QVariantList &params) const
    {
        return MemberSessions::callAside(m_url, m_member.userId, sql, params);
    }
    int lockWaits() const { return MemberSessions::lockWaits(m_backend.database()); }
    static bool ready(const std::future<Outcome> &f) { return MemberSessions::ready(f); }

    // The gate holds `gateSql`'s rows; `first` starts and stops at them; `second`
    // starts and waits too (or ends); the gate lets go; both end.
    void bothWait(const QString &gateSql, const QVariantList &gateParams, const QString &first,
                  const QVariantList &firstParams, const QString &second, const QVariantList &secondParams, Outcome &a,
                  Outcome &b)
    {
        std::future<Outcome> one;
        std::future<Outcome> two;
        {
            // Declared after the futures: on any early return the gate lets go first.
            Gate gate(m_url, gateSql, gateParams);
            one = callAside(first, firstParams);
            QTRY_VERIFY_WITH_TIMEOUT(lockWaits() >= 1 || ready(one), 10000);
            QVERIFY2(!ready(one), "the first call did not stop at the gate");
            two = callAside(second, secondParams);
            QTRY_VERIFY_WITH_TIMEOUT(lockWaits() >= 2 || ready(two), 10000);
        }
        a = one.get();
        b = two.get();
        // A deadlock ends one of them as "the database is busy" (the gateway runs it once more).
        for (const Outcome *out : {&a, &b})
            QVERIFY2(!out->refusal.contains(QStringLiteral("deadlock")) &&
                         !out->refusal.contains(QStringLiteral("busy")),
                     qPrintable(out->refusal));
    }

    // Runs `first` in a held transaction, starts `second`, lets it reach the held rows, then commits the first.
    void race(const QString &first, const QVariantList &firstParams, const QString &second,
              const QVariantList &secondParams, Outcome &out)
    {
        std::future<Outcome> pending;
        {
            Caller holder(m_url, m_member.userId);
            holder.call(first, firstParams);
            pending = callAside(second, secondParams);
            QTRY_VERIFY_WITH_TIMEOUT(lockWaits() > 0 || ready(pending), 10000);
            holder.commit();
        }
        out = pending.get();
    }

    QJsonValue call(const QString &sql, const QVariantList &params)
    {
        Caller caller(m_url, m_member.userId);
        const QJsonValue value = caller.call(sql, params);
        caller.commit();
        return value;
    }

    QString sql1(const QString &sql, const QVariantList &params = {}) const
    {
        return m_backend.database().scalar(sql, params).toString();
    }

    QString addSpace(const QString &name, const QString &pool = {})
    {
        const QString id = Database::newId();
        m_backend.database().exec(
            QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, tag_pool_id) "
                           "VALUES ($1, $2, $3, $4, nullif($5, '')::uuid)"),
            {id, m_member.orgId, m_farm, name, pool});
        return id;
    }

    QString addPool(const QString &name)
    {
        const QString id = Database::newId();
        m_backend.database().exec(
            QStringLiteral("INSERT INTO tag_pools (id, organization_id, premises_id, name) VALUES ($1, $2, $3, $4)"),
            {id, m_member.orgId, m_farm, name});
        return id;
    }

    // Stock tags of the farm, with the ids given (so a test can order them), in this order.
    void addTags(const QStringList &tags, const QString &kind, const QString &pool = {}, const QStringList &ids = {})
    {
        for (qsizetype i = 0; i < tags.size(); ++i)
            m_backend.database().exec(
                QStringLiteral("INSERT INTO tag_inventory (id, organization_id, premises_id, uid, tag_type, "
                               "tag_pool_id) VALUES ($1, $2, $3, $4, $5, nullif($6, '')::uuid)"),
                {ids.isEmpty() ? Database::newId() : ids.at(i), m_member.orgId, m_farm, tags.at(i), kind, pool});
    }

    // New plants of one group in a space (a lot when their stage shares lot tags and a tag is given).
    QStringList addPlants(int count, const QString &stage, const QString &space, QString *group = nullptr,
                          const QString &startTag = {})
    {
        const QJsonObject made = call(QStringLiteral("SELECT create_plants($1, $2, $3, $4, $5, NULL, nullif($6, ''))"),
                                      {m_farm, count, stage, Database::today(), space, startTag})
                                     .toObject();
        const QString groupId = made.value(QStringLiteral("group_id")).toString();
        if (group)
            *group = groupId;
        QStringList ids;
        for (const QJsonValue &row : m_backend.database().query(
                 QStringLiteral("SELECT id::text AS id FROM plants WHERE batch_id = $1 ORDER BY id"), {groupId}))
            ids << row.toObject().value(QStringLiteral("id")).toString();
        return ids;
    }

    QString tagStatus(const QString &tag) const
    {
        return sql1(QStringLiteral("SELECT status FROM tag_inventory WHERE organization_id = $1 AND uid = $2"),
                    {m_member.orgId, tag});
    }

    // The id of the organization's newest history entry of a type.
    QString lastEntry(const QString &type) const
    {
        return sql1(QStringLiteral("SELECT id::text FROM history_operations WHERE organization_id = $1 AND type = $2 "
                                   "ORDER BY occurred_at DESC, id DESC LIMIT 1"),
                    {m_member.orgId, type});
    }

private slots:
    void initTestCase()
    {
        m_url = m_backend.databaseUrl();
        Database &db = m_backend.database();
        m_member = OrgFixture::addOrganization(
            db, QStringLiteral("Lockorder"),
            {QStringLiteral("plants.read"), QStringLiteral("plants.create"), QStringLiteral("plants.update"),
             QStringLiteral("harvests.create"), QStringLiteral("harvests.read"), QStringLiteral("harvests.update"),
             QStringLiteral("tags.read"), QStringLiteral("tags.create"), QStringLiteral("farms.update"),
             QStringLiteral("locations.read"), QStringLiteral("locations.update")});
        m_farm = OrgFixture::addFarm(db, m_member.orgId, QStringLiteral("North Farm"));
    }

    // A merge of a tag set (it changed the set's tags, then its plants) against an
    // assignment of one of its tags to one of its plants (plants, then tags).
    void mergeOfATagSetAndAnAssignmentFromItWait()
    {
        const QString from = addPool(QStringLiteral("Old set"));
        const QString into = addPool(QStringLiteral("New set"));
        const QString bed = addSpace(QStringLiteral("Pool bed"), from);
        addTags({QStringLiteral("MG0001")}, QStringLiteral("plant"), from);
        QString group;
        addPlants(2, QStringLiteral("vegetative"), bed, &group);
        // The merge meets the gate's plant first as it walks the table.
        QStringList plants;
        for (const QJsonValue &row : m_backend.database().query(
                 QStringLiteral("SELECT id::text AS id FROM plants WHERE batch_id = $1 ORDER BY ctid"), {group}))
            plants << row.toObject().value(QStringLiteral("id")).toString();
        Outcome merge;
        Outcome assign;
        bothWait(QStringLiteral("SELECT 1 FROM plants WHERE id = $1 FOR UPDATE"), {plants.at(0)},
                 QStringLiteral("SELECT merge_tag_pool($1::uuid, $2::uuid)"), {from, into},
                 QStringLiteral("SELECT bulk_assign_tags(p_plant_ids => $1::text[], p_start_tag => 'MG0001')"),
                 {QStringList{plants.at(1)}}, merge, assign);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(merge.value, qPrintable(merge.refusal));
        QVERIFY2(assign.value, qPrintable(assign.refusal));
        QCOMPARE(sql1(QStringLiteral("SELECT official_uid FROM plants WHERE id = $1"), {plants.at(1)}),
                 QStringLiteral("MG0001"));
        QCOMPARE(sql1(QStringLiteral("SELECT count(*)::text FROM plants WHERE tag_pool_id = $1"), {into}),
                 QStringLiteral("2"));
    }

    // A range removed from stock (it locked the tags in the order it read them)
    // against new plants given the same tags (by id).
    void removingARangeAndPlantingOnItWait()
    {
        // Ids against tag order: the range reads RD0001 first, the planting locks RD0003 first.
        const QStringList tags{QStringLiteral("RD0001"), QStringLiteral("RD0002"), QStringLiteral("RD0003")};
        addTags(tags, QStringLiteral("plant"), {},
                {QStringLiteral("ffffffff-0000-4000-8000-000000000001"),
                 QStringLiteral("88888888-0000-4000-8000-000000000002"),
                 QStringLiteral("00000000-0000-4000-8000-000000000003")});
        const QString bed = addSpace(QStringLiteral("Range bed"));
        Outcome plant;
        Outcome remove;
        bothWait(QStringLiteral("SELECT 1 FROM tag_inventory WHERE uid = 'RD0002' FOR UPDATE"), {},
                 QStringLiteral("SELECT create_plants($1, 3, 'vegetative', $2, $3, NULL, 'RD0001')"),
                 {m_farm, Database::today(), bed}, QStringLiteral("SELECT delete_tag_range($1, 'RD0001', 'RD0003')"),
                 {m_farm}, plant, remove);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(plant.value, qPrintable(plant.refusal));
        QVERIFY2(remove.value, qPrintable(remove.refusal));
        QCOMPARE(remove.value->toObject().value(QStringLiteral("kept_assigned")).toInt(), 3);
        for (const QString &tag : tags)
            QCOMPARE(tagStatus(tag), QStringLiteral("assigned"));
    }

    // Two packings naming the same package tags in different orders.
    void twoPackingsOfTheSameTagsWait()
    {
        const QString bed = addSpace(QStringLiteral("Pack bed"));
        const QStringList first = addPlants(1, QStringLiteral("flowering"), bed);
        const QStringList second = addPlants(1, QStringLiteral("flowering"), bed);
        call(QStringLiteral("SELECT create_harvest($1, $2, 'Pack one', $3::text[])"), {m_member.orgId, m_farm, first});
        call(QStringLiteral("SELECT create_harvest($1, $2, 'Pack two', $3::text[])"), {m_member.orgId, m_farm, second});
        const QString one = sql1(QStringLiteral("SELECT id::text FROM harvest_batches WHERE batch_name = 'Pack one'"));
        const QString two = sql1(QStringLiteral("SELECT id::text FROM harvest_batches WHERE batch_name = 'Pack two'"));
        addTags({QStringLiteral("PK0001"), QStringLiteral("PK0002"), QStringLiteral("PK0003")},
                QStringLiteral("package"));
        const QString pack = QStringLiteral("SELECT to_jsonb(pack_harvest($1::uuid, $2, $3::text[])::text)");
        Outcome a;
        Outcome b;
        bothWait(QStringLiteral("SELECT 1 FROM tag_inventory WHERE uid = 'PK0003' FOR UPDATE"), {}, pack,
                 {one, 3, QStringList{QStringLiteral("PK0001"), QStringLiteral("PK0003"), QStringLiteral("PK0002")}},
                 pack, {two, 2, QStringList{QStringLiteral("PK0002"), QStringLiteral("PK0001")}}, a, b);
        if (QTest::currentTestFailed())
            return;
        // Whichever takes the tags first packs; the other finds them on its boxes.
        QCOMPARE(int(a.value.has_value()) + int(b.value.has_value()), 1);
        const QString refusal = a.value ? b.refusal : a.refusal;
        QVERIFY2(QRegularExpression(QStringLiteral("^Package tag PK000[12] is already on a box\\.$"))
                     .match(refusal)
                     .hasMatch(),
                 qPrintable(refusal));
    }

    // An undo of a stage change that gave the plants tags of their own, against
    // an undo of that tag assignment (which names the same plants).
    void undoOfAStageChangeAndOfItsTagsWait()
    {
        addTags({QStringLiteral("UL0001"), QStringLiteral("UO0001"), QStringLiteral("UO0002")},
                QStringLiteral("plant"));
        const QString bed = addSpace(QStringLiteral("Undo bed"));
        QString group;
        addPlants(2, QStringLiteral("immature"), bed, &group, QStringLiteral("UL0001"));
        call(QStringLiteral("SELECT change_batch_stage(p_group_id => $1, p_to_stage => 'vegetative', "
                            "p_stage => 'immature', p_from_location => $2, p_plant_start_tag => 'UO0001')"),
             {group, bed});
        const QString stage = lastEntry(QStringLiteral("stage_change"));
        const QString tags = lastEntry(QStringLiteral("tagged"));
        QVERIFY(!stage.isEmpty() && !tags.isEmpty());
        const QString undo = QStringLiteral("SELECT undo_history_entry($1, 'mac')");
        Outcome ofStage;
        Outcome ofTags;
        bothWait(QStringLiteral("SELECT 1 FROM metrc_submission_queue WHERE source_entity_id = $1 FOR UPDATE"), {tags},
                 undo, {stage}, undo, {tags}, ofStage, ofTags);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(ofStage.value, qPrintable(ofStage.refusal));
        QCOMPARE(ofTags.refusal, QStringLiteral("This entry has already been undone."));
        QCOMPARE(tagStatus(QStringLiteral("UO0001")), QStringLiteral("available"));
    }

    // Archiving a space while its plants move out, and while a plant moves in.
    void archiveAndMovesOfItsPlants_data()
    {
        QTest::addColumn<bool>("moveIn");
        QTest::addColumn<bool>("archiveFirst");
        QTest::newRow("destroy while they move out") << false << false;
        QTest::newRow("move while one moves in") << true << false;
        QTest::newRow("a move in after the archive") << true << true;
    }

    void archiveAndMovesOfItsPlants()
    {
        QFETCH(bool, moveIn);
        QFETCH(bool, archiveFirst);
        const QString tag = QString::number(++m_rooms);
        const QString room = addSpace(QStringLiteral("Room ") + tag);
        const QString elsewhere = addSpace(QStringLiteral("Elsewhere ") + tag);
        const QString spare = addSpace(QStringLiteral("Spare ") + tag);
        const QStringList plants = addPlants(2, QStringLiteral("vegetative"), moveIn ? elsewhere : room);
        const QString move = QStringLiteral("SELECT move_plants($1::text[], $2)");
        const QString archive = QStringLiteral("SELECT to_jsonb(archive_location($1::uuid, 'mac', $2, "
                                               "nullif($3, '')::uuid, 'Closing the room')::text)");
        const QVariantList moveArgs{plants, moveIn ? room : elsewhere};
        const QVariantList archiveArgs{room, moveIn ? QStringLiteral("move") : QStringLiteral("destroy"),
                                       moveIn ? spare : QString()};
        Outcome second;
        if (archiveFirst)
            race(archive, archiveArgs, move, moveArgs, second);
        else
            race(move, moveArgs, archive, archiveArgs, second);
        if (QTest::currentTestFailed())
            return;
        const QString living = QStringLiteral("SELECT string_agg(l.name || ':' || p.lifecycle_stage || ':' || "
                                              "l.operational_status, ',' ORDER BY p.id) FROM plants p "
                                              "JOIN locations l ON l.id = p.location_id WHERE p.id = ANY ($1::uuid[])");
        if (archiveFirst) {
            QCOMPARE(second.refusal, QStringLiteral("That space is archived; choose an active growing space."));
            QCOMPARE(sql1(living, {plants}),
                     QStringList(2, QStringLiteral("Elsewhere %1:vegetative:active").arg(tag)).join(u','));
        } else if (moveIn) {
            QVERIFY2(second.value, qPrintable(second.refusal));
            QCOMPARE(sql1(living, {plants}),
                     QStringList(2, QStringLiteral("Spare %1:vegetative:active").arg(tag)).join(u','));
        } else {
            QVERIFY2(second.value, qPrintable(second.refusal));
            QCOMPARE(sql1(living, {plants}),
                     QStringList(2, QStringLiteral("Elsewhere %1:vegetative:active").arg(tag)).join(u','));
            QCOMPARE(sql1(QStringLiteral("SELECT count(*)::text FROM metrc_submission_queue WHERE location_id = $1 "
                                         "AND event_type = 'plant_destroyed'"),
                          {room}),
                     QStringLiteral("0"));
        }
    }

    // Health flags and tag-set moves read the plants they change once they hold them.
    void flagsAndSetMovesReadLockedPlants()
    {
        const QString pool = addPool(QStringLiteral("Reassigned set"));
        const QString bed = addSpace(QStringLiteral("Flag bed"));
        const QString other = addSpace(QStringLiteral("Other bed"));
        const QStringList plants = addPlants(2, QStringLiteral("vegetative"), bed);
        Outcome flag;
        race(QStringLiteral("SELECT update_plant_stage($1::text[], 'destroyed', 'mac', 'Mold')"), {plants},
             QStringLiteral("SELECT flag_plant_health($1::text[], 'pests', 'mac')"), {plants}, flag);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(flag.value, qPrintable(flag.refusal));
        QCOMPARE(flag.value->toInt(), 0);

        const QStringList moving = addPlants(2, QStringLiteral("vegetative"), bed);
        Outcome reassign;
        race(QStringLiteral("SELECT move_plants($1::text[], $2)"), {moving, other},
             QStringLiteral("SELECT reassign_spaces_to_pool($1::uuid, ARRAY[$2::uuid], true)"), {pool, bed}, reassign);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(reassign.value, qPrintable(reassign.refusal));
        QCOMPARE(reassign.value->toObject().value(QStringLiteral("plants")).toInt(), 0);
        QCOMPARE(sql1(QStringLiteral("SELECT count(*)::text FROM plants WHERE id = ANY ($1::uuid[]) "
                                     "AND tag_pool_id IS NOT DISTINCT FROM $2::uuid"),
                      {moving, pool}),
                 QStringLiteral("0"));
    }

    // Two splits giving their new lots the same lot tag: the second waits on the
    // tag, then finds it taken.
    void twoSplitsForOneNewLotTag()
    {
        addTags({QStringLiteral("SA0001"), QStringLiteral("SB0001"), QStringLiteral("SN0001")},
                QStringLiteral("plant"));
        const QString bed = addSpace(QStringLiteral("Split bed"));
        const QString to = addSpace(QStringLiteral("Split to"));
        QString a;
        QString b;
        addPlants(4, QStringLiteral("immature"), bed, &a, QStringLiteral("SA0001"));
        addPlants(4, QStringLiteral("immature"), bed, &b, QStringLiteral("SB0001"));
        const QString split = QStringLiteral("SELECT split_plant_batch(p_group_id => $1, p_from_location => $2, "
                                             "p_stage => 'immature', p_count => 2, p_to_location => $3, "
                                             "p_lot_tag => 'SN0001')");
        Outcome second;
        race(split, {a, bed, to}, split, {b, bed, to}, second);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!second.value, "two lots were given one lot tag");
        QCOMPARE(second.refusal, QStringLiteral("Tag SN0001 is already assigned to a plant lot."));
    }

    // A move that waited on a tag assignment's plants committed after it, though
    // it started first: the history lists it after, and the assignment cannot be
    // undone while the move's entry names the tag.
    void historyIsInCommitOrder()
    {
        addTags({QStringLiteral("HC0001")}, QStringLiteral("plant"));
        const QString bed = addSpace(QStringLiteral("History bed"));
        const QString to = addSpace(QStringLiteral("History to"));
        const QStringList plants = addPlants(1, QStringLiteral("vegetative"), bed);
        std::future<Outcome> moved;
        {
            Caller mover(m_url, m_member.userId);
            mover.call(QStringLiteral("SELECT 1"), {}); // the mover's transaction starts here
            QTest::qWait(20);
            Caller tagger(m_url, m_member.userId);
            tagger.call(QStringLiteral("SELECT bulk_assign_tags(p_plant_ids => $1::text[], p_start_tag => 'HC0001')"),
                        {plants});
            moved = std::async(std::launch::async, [&mover, plants, to] {
                return attempt([&] {
                    const QJsonValue v = mover.call(QStringLiteral("SELECT move_plants($1::text[], $2)"), {plants, to});
                    mover.commit();
                    return v;
                });
            });
            const auto waiting = [&] { return lockWaits() > 0 || ready(moved); };
            QTRY_VERIFY_WITH_TIMEOUT(waiting(), 10000);
            tagger.commit();
            const Outcome out = moved.get();
            QVERIFY2(out.value, qPrintable(out.refusal));
        }
        Caller reader(m_url, m_member.userId);
        const QJsonArray entries =
            reader.call(QStringLiteral("SELECT get_org_history($1::uuid, 200) -> 'entries'"), {m_member.orgId})
                .toArray();
        const QString move = lastEntry(QStringLiteral("moved"));
        const QString tagging = lastEntry(QStringLiteral("tagged"));
        qsizetype movePos = -1;
        qsizetype tagPos = -1;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QString id = entries.at(i).toObject().value(QStringLiteral("id")).toString();
            if (id == move)
                movePos = i;
            if (id == tagging)
                tagPos = i;
        }
        QVERIFY(movePos >= 0 && tagPos >= 0);
        QVERIFY2(movePos < tagPos, "the move that committed last is not listed as the newer");
        try {
            reader.call(QStringLiteral("SELECT undo_history_entry($1, 'mac')"), {tagging});
            QFAIL("the tag assignment was undone under the move that names its tag");
        } catch (const ApiError &e) {
            QCOMPARE(e.body().value(QStringLiteral("message")).toString(),
                     QStringLiteral("Some of these plants were changed since. Undo the later entries first."));
        }
    }
};

TL_TEST_GUILESS_MAIN(TestLockOrder)
#include "tst_lockorder.moc"
