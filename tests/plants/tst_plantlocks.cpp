#include "ApiError.h"
#include "Database.h"
#include "LocalBackend.h"
#include "MemberSessions.h"
#include "OrgFixture.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <chrono>
#include <future>
#include <optional>

// Two people acting on the same plants at once, each on a database session of
// their own as the gateway runs a call (a transaction as the signed-in member):
// the first holds its transaction open while the second calls. The second waits
// for the first to commit and then acts on the plants as the first left them,
// or is refused with a sentence; it never acts on what it read before.
class TestPlantLocks : public QObject
{
    Q_OBJECT

private:
    LocalBackend m_backend;
    QString m_url;
    OrgFixture::Member m_member;
    QString m_farm;
    QString m_bedA;
    QString m_bedB;
    QString m_bedC;

    using Caller = MemberSessions::Caller;
    using Outcome = MemberSessions::Outcome;

    std::future<Outcome> callAside(const QString &sql, const QVariantList &params) const
    {
        return MemberSessions::callAside(m_url, m_member.userId, sql, params);
    }
    int lockWaits() const { return MemberSessions::lockWaits(m_backend.database()); }

    // Runs `first` in a held transaction, starts `second` on another session, lets
    // the second reach the plants, then commits the first; `out` is the second's outcome.
    void race(const QString &first, const QVariantList &firstParams, const QString &second,
              const QVariantList &secondParams, Outcome &out)
    {
        std::future<Outcome> pending;
        {
            Caller holder(m_url, m_member.userId);
            holder.call(first, firstParams);
            pending = callAside(second, secondParams);
            const auto done = [&] { return MemberSessions::ready(pending); };
            // Either it waits on the held rows, or it has ended without waiting.
            QTRY_VERIFY_WITH_TIMEOUT(lockWaits() > 0 || done(), 10000);
            holder.commit();
        }
        out = pending.get();
    }

    QString addSpace(const QString &name)
    {
        const QString id = Database::newId();
        m_backend.database().exec(
            QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name) VALUES ($1, $2, $3, $4)"),
            {id, m_member.orgId, m_farm, name});
        return id;
    }

    // New untagged plants of one group in a space; gives their ids, lowest first.
    QStringList addPlants(int count, const QString &stage, const QString &space, QString *group = nullptr)
    {
        Caller maker(m_url, m_member.userId);
        const QJsonObject made = maker
                                     .call(QStringLiteral("SELECT create_plants($1, $2, $3, $4, $5)"),
                                           {m_farm, count, stage, Database::today(), space})
                                     .toObject();
        maker.commit();
        const QString groupId = made.value(QStringLiteral("group_id")).toString();
        if (group)
            *group = groupId;
        QStringList ids;
        for (const QJsonValue &row : m_backend.database().query(
                 QStringLiteral("SELECT id::text AS id FROM plants WHERE batch_id = $1 ORDER BY id"), {groupId}))
            ids << row.toObject().value(QStringLiteral("id")).toString();
        return ids;
    }

    // Where each of the plants stands now.
    QStringList spacesOf(const QStringList &ids) const
    {
        QStringList out;
        for (const QString &id : ids)
            out << m_backend.database()
                       .scalar(QStringLiteral("SELECT location_id::text FROM plants WHERE id = $1"), {id})
                       .toString();
        return out;
    }

    // A lot of `clones` clones on lot tag `tag` (from the inventory) in `space`, `immature` of them
    // gone on to immature on the same tag; gives the plants' ids, lowest first, and the lot's group.
    QStringList addTaggedLot(const QString &tag, int clones, int immature, const QString &space, QString *group,
                             QString *lot)
    {
        Database &db = m_backend.database();
        db.exec(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) "
                               "VALUES ($1, $2, $3, 'plant')"),
                {m_member.orgId, m_farm, tag});
        Caller maker(m_url, m_member.userId);
        *group = maker
                     .call(QStringLiteral("SELECT create_plants(p_premises => $1, p_quantity => $2, p_stage => "
                                          "'clone', p_planting_date => $3, p_location => $4, p_start_tag => $5)"),
                           {m_farm, clones, Database::today(), space, tag})
                     .toObject()
                     .value(QStringLiteral("group_id"))
                     .toString();
        if (immature > 0)
            maker.call(QStringLiteral("SELECT change_batch_stage(p_group_id => $1, p_stage => 'clone', p_to_stage => "
                                      "'immature', p_from_location => $2, p_count => $3)"),
                       {*group, space, immature});
        maker.commit();
        *lot = db.scalar(
                     QStringLiteral("SELECT id::text FROM plant_lots WHERE organization_id = $1 AND official_uid = $2"),
                     {m_member.orgId, tag})
                   .toString();
        QStringList ids;
        for (const QJsonValue &row :
             db.query(QStringLiteral("SELECT id::text AS id FROM plants WHERE lot_id = $1 ORDER BY id"), {*lot}))
            ids << row.toObject().value(QStringLiteral("id")).toString();
        return ids;
    }

    // Every breach of the record's invariants in the organization.
    QStringList recordFaults() const
    {
        QStringList out;
        for (const QJsonValue &row : m_backend.database().query(
                 QStringLiteral("SELECT invariant || ': ' || detail AS f FROM tl_record_faults($1)"), {m_member.orgId}))
            out << row.toObject().value(QStringLiteral("f")).toString();
        return out;
    }

    // The spaces the newest Moved entry of the farm says the plants came from.
    QJsonValue lastMovedFrom() const
    {
        return m_backend.database().scalar(
            QStringLiteral("SELECT coalesce(payload -> 'from_locations', payload -> 'locations') FROM "
                           "metrc_submission_queue WHERE premises_id = $1 AND event_type = 'plant_moved' "
                           "ORDER BY created_at DESC, id DESC LIMIT 1"),
            {m_farm});
    }

private slots:
    void initTestCase()
    {
        m_url = m_backend.databaseUrl();
        Database &db = m_backend.database();
        m_member = OrgFixture::addOrganization(db, QStringLiteral("Lockgrower"),
                                               {QStringLiteral("plants.read"), QStringLiteral("plants.create"),
                                                QStringLiteral("plants.update"), QStringLiteral("harvests.create")});
        m_farm = OrgFixture::addFarm(db, m_member.orgId, QStringLiteral("North Farm"));
        m_bedA = addSpace(QStringLiteral("Bed A"));
        m_bedB = addSpace(QStringLiteral("Bed B"));
        m_bedC = addSpace(QStringLiteral("Bed C"));
    }

    // Two harvests of the same plants: the second is refused, the plants stay
    // with the first, and only the first queues its Harvest Created entry.
    void secondHarvestOfTheSamePlantsIsRefused()
    {
        const QStringList plants = addPlants(2, QStringLiteral("flowering"), m_bedB);
        const QString sql = QStringLiteral("SELECT create_harvest($1, $2, $3, $4::text[])");
        Outcome second;
        race(sql, {m_member.orgId, m_farm, QStringLiteral("First cut"), plants}, sql,
             {m_member.orgId, m_farm, QStringLiteral("Second cut"), plants}, second);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!second.value, "the second harvest of the same plants was made");
        QCOMPARE(
            second.refusal,
            QStringLiteral("Only flowering or mature plants can be harvested; some selected plants are harvested."));
        Database &db = m_backend.database();
        QCOMPARE(
            db.scalar(QStringLiteral("SELECT count(DISTINCT harvest_id)::int FROM plants WHERE id = ANY ($1::uuid[])"),
                      {plants})
                .toInt(),
            1);
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*)::int FROM harvest_batches WHERE premises_id = $1 "
                                          "AND batch_name = 'Second cut'"),
                           {m_farm})
                     .toInt(),
                 0);
    }

    // Two moves of the same plants to two spaces: the second moves them from
    // where the first put them, and its entry says so.
    void secondMoveStartsWhereTheFirstEnded()
    {
        const QStringList plants = addPlants(3, QStringLiteral("vegetative"), m_bedB);
        const QString sql = QStringLiteral("SELECT move_plants($1::text[], $2)");
        Outcome second;
        race(sql, {plants, m_bedA}, sql, {plants, m_bedC}, second);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(second.value, qPrintable(second.refusal));
        QCOMPARE(second.value->toInt(), 3);
        QCOMPARE(spacesOf(plants), QStringList(3, m_bedC));
        QCOMPARE(lastMovedFrom(), QJsonValue(QJsonArray{QStringLiteral("Bed A")}));
        QCOMPARE(m_backend.database()
                     .scalar(QStringLiteral("SELECT count(*)::int FROM plant_events WHERE plant_id = ANY ($1::uuid[]) "
                                            "AND event_type = 'moved' AND to_location_id = $2 "
                                            "AND from_location_id = $3"),
                             {plants, m_bedC, m_bedA})
                     .toInt(),
                 3);
    }

    // Two moves of the two parts of one lot into the same space: the second waits
    // on the lot, then finds the first part already there, so the lot stands there
    // too (each reading the other's plants unmoved, neither moved the lot).
    void movesOfTheTwoPartsOfALotMoveTheLot()
    {
        const QStringList plants = addPlants(3, QStringLiteral("immature"), m_bedB);
        const QString lot = Database::newId();
        Database &db = m_backend.database();
        db.exec(QStringLiteral("INSERT INTO plant_lots (id, organization_id, premises_id, location_id, "
                               "lifecycle_stage) VALUES ($1, $2, $3, $4, 'immature')"),
                {lot, m_member.orgId, m_farm, m_bedB});
        db.exec(QStringLiteral("UPDATE plants SET lot_id = $1 WHERE id = ANY ($2::uuid[])"), {lot, plants});
        const QString sql = QStringLiteral("SELECT move_plants($1::text[], $2)");
        Outcome second;
        race(sql, {plants.mid(0, 1), m_bedA}, sql, {plants.mid(1), m_bedA}, second);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(second.value, qPrintable(second.refusal));
        QCOMPARE(spacesOf(plants), QStringList(3, m_bedA));
        QCOMPARE(m_backend.database()
                     .scalar(QStringLiteral("SELECT location_id::text FROM plant_lots WHERE id = $1"), {lot})
                     .toString(),
                 m_bedA);
    }

    // Two splits of the same lot: the second takes the plants still in the lot,
    // not the ones the first already moved away.
    void secondSplitTakesWhatIsLeftOfTheLot()
    {
        QString group;
        const QStringList plants = addPlants(4, QStringLiteral("vegetative"), m_bedB, &group);
        const QString sql = QStringLiteral("SELECT split_plant_batch(p_group_id => $1, p_from_location => $2, "
                                           "p_stage => 'vegetative', p_count => $3, p_to_location => $4)");
        Outcome second;
        race(sql, {group, m_bedB, 2, m_bedA}, sql, {group, m_bedB, 2, m_bedC}, second);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(second.value, qPrintable(second.refusal));
        const QStringList spaces = spacesOf(plants);
        QCOMPARE(spaces.count(m_bedA), 2);
        QCOMPARE(spaces.count(m_bedC), 2);
        QCOMPARE(lastMovedFrom(), QJsonValue(QJsonArray{QStringLiteral("Bed B")}));
    }

    // Two stage changes of the same lot: once the first has taken the lot on, it
    // is no longer there for the second, which is refused.
    void secondStageChangeOfALotIsRefused()
    {
        QString group;
        const QStringList plants = addPlants(3, QStringLiteral("vegetative"), m_bedB, &group);
        const QString sql = QStringLiteral("SELECT change_batch_stage(p_group_id => $1, p_to_stage => 'flowering', "
                                           "p_stage => 'vegetative', p_from_location => $2)");
        Outcome second;
        race(sql, {group, m_bedB}, sql, {group, m_bedB}, second);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!second.value, "the lot changed stage twice");
        QCOMPARE(second.refusal,
                 QStringLiteral("This lot could not be found. It may have changed; reload and try again."));
        QCOMPARE(m_backend.database()
                     .scalar(QStringLiteral("SELECT count(*)::int FROM plant_events WHERE plant_id = ANY ($1::uuid[]) "
                                            "AND event_type = 'stage_change'"),
                             {plants})
                     .toInt(),
                 3);
    }
    // Two splits of a lot's two stage groups into one space at once: the second waits for the lot
    // the first changes, then finds the rest of the lot the whole of it, and the lot stands where its
    // plants are (each reading the other's plants unmoved, neither moved the lot).
    void splitsOfALotsTwoStageGroupsMoveTheLot()
    {
        QString group;
        QString lot;
        const QStringList plants = addTaggedLot(QStringLiteral("SPL0100"), 4, 2, m_bedB, &group, &lot);
        Database &db = m_backend.database();
        db.exec(QStringLiteral("INSERT INTO tag_inventory (organization_id, premises_id, uid, tag_type) "
                               "VALUES ($1, $2, 'SPL0200', 'plant'), ($1, $2, 'SPL0300', 'plant')"),
                {m_member.orgId, m_farm});
        const QString sql = QStringLiteral("SELECT split_plant_batch(p_group_id => $1, p_from_location => $2, "
                                           "p_stage => $3, p_count => 2, p_to_location => $4, p_lot_tag => $5)");
        Outcome second;
        race(sql, {group, m_bedB, QStringLiteral("clone"), m_bedA, QStringLiteral("SPL0200")}, sql,
             {group, m_bedB, QStringLiteral("immature"), m_bedA, QStringLiteral("SPL0300")}, second);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(second.value, qPrintable(second.refusal));
        QCOMPARE(spacesOf(plants), QStringList(4, m_bedA));
        QCOMPARE(db.scalar(QStringLiteral("SELECT location_id::text FROM plant_lots WHERE id = $1"), {lot}).toString(),
                 m_bedA);
        QCOMPARE(recordFaults(), QStringList());
    }

    // Two people destroying the last two plants of a lot at once: the second counts the lot's
    // plants once the first committed, so the lot ends destroyed, not in the stage it had.
    void destroysOfALotsLastPlantsLeaveItDestroyed()
    {
        QString group;
        QString lot;
        const QStringList plants = addTaggedLot(QStringLiteral("DST0100"), 2, 0, m_bedB, &group, &lot);
        const QString sql = QStringLiteral("SELECT update_plant_stage(ARRAY[$1], 'destroyed', NULL, 'Root rot')");
        Outcome second;
        race(sql, {plants.at(0)}, sql, {plants.at(1)}, second);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(second.value, qPrintable(second.refusal));
        QCOMPARE(m_backend.database()
                     .scalar(QStringLiteral("SELECT lifecycle_stage FROM plant_lots WHERE id = $1"), {lot})
                     .toString(),
                 QStringLiteral("destroyed"));
        QCOMPARE(recordFaults(), QStringList());
    }
};

TL_TEST_GUILESS_MAIN(TestPlantLocks)
#include "tst_plantlocks.moc"
