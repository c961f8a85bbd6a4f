#include "LocalBackend.h"
#include "OrgFixture.h"
#include "TestMain.h"
#include "backend/ClientError.h"
#include "backend/MemorySecretStore.h"
#include "backend/SupabaseClient.h"
#include "models/LocationLiveStatus.h"
#include "models/SitePlan.h"

#include <QCoroTask>
#include <QtTest>

// The live counts of spaces and the rescan allowance, computed by the local
// backend from its tables and decoded by the app's row types.
class TestLiveStatusBackend : public QObject
{
    Q_OBJECT

    LocalBackend m_backend;
    QString m_farm, m_otherFarm, m_bloom, m_dry, m_empty, m_archived, m_source, m_otherSource;

    static QByteArray rpc(const QString &name, QJsonObject params)
    {
        return QCoro::waitFor(SupabaseClient::shared().rpc(name, std::move(params)));
    }
    // The status of a refused call, 0 when it succeeded. The catch lives inside the
    // coroutine: QCoro::waitFor does not hand an exception back to its caller.
    static QCoro::Task<int> refusedWith(QString name, QJsonObject params)
    {
        try {
            co_await SupabaseClient::shared().rpc(name, std::move(params));
        } catch (const ClientError &e) {
            co_return e.status();
        }
        co_return 0;
    }
    static int refusal(const QString &name, QJsonObject params)
    {
        return QCoro::waitFor(refusedWith(name, std::move(params)));
    }

private slots:
    void initTestCase()
    {
        OrgFixture::Member member;
        {
            Database &db = m_backend.database();
            member = OrgFixture::addOrganization(db, QStringLiteral("Grower"),
                                                 {QStringLiteral("locations.read"), QStringLiteral("siteplans.read")});
            const auto other =
                OrgFixture::addOrganization(db, QStringLiteral("Other"), {QStringLiteral("locations.read")});
            m_farm = OrgFixture::addFarm(db, member.orgId, QStringLiteral("North"));
            m_otherFarm = OrgFixture::addFarm(db, other.orgId, QStringLiteral("Elsewhere"));
            const QString org = member.orgId;
            const auto space = [&](const QString &name, const QString &type, const QVariant &capacity,
                                   const QString &status = QStringLiteral("active")) {
                const QString id = Database::newId();
                db.exec(QStringLiteral("INSERT INTO locations (id, organization_id, premises_id, name, location_type, "
                                       "flowering_capacity, operational_status) VALUES ($1, $2, $3, $4, $5, $6, $7)"),
                        {id, org, m_farm, name, type, capacity, status});
                return id;
            };
            m_bloom = space(QStringLiteral("Bloom"), QStringLiteral("indoor_canopy"), 10);
            m_dry = space(QStringLiteral("Dry"), QStringLiteral("drying_room"), QVariant());
            m_empty = space(QStringLiteral("Empty"), QStringLiteral("greenhouse"), QVariant());
            m_archived =
                space(QStringLiteral("Old"), QStringLiteral("greenhouse"), QVariant(), QStringLiteral("archived"));
            const QString blue = Database::newId();
            const QString haze = Database::newId();
            db.exec(QStringLiteral("INSERT INTO cultivars (id, organization_id, name) VALUES ($1, $2, 'Blue Dream'), "
                                   "($3, $4, 'Haze')"),
                    {blue, org, haze, org});
            int n = 0;
            const auto plants = [&](const QString &location, const QString &stage, const QString &cultivar, int count,
                                    bool deleted = false) {
                for (int i = 0; i < count; ++i)
                    db.exec(QStringLiteral(
                                "INSERT INTO plants (organization_id, premises_id, location_id, cultivar_id, "
                                "internal_code, lifecycle_stage, deleted_at) VALUES ($1, $2, $3, $4, $5, $6, $7)"),
                            {org, m_farm, location, cultivar, QStringLiteral("p%1").arg(++n), stage,
                             deleted ? QVariant(Database::now()) : QVariant()});
            };
            plants(m_bloom, QStringLiteral("flowering"), blue, 3);
            plants(m_bloom, QStringLiteral("mature"), haze, 1);
            plants(m_bloom, QStringLiteral("vegetative"), blue, 2);
            plants(m_bloom, QStringLiteral("destroyed"), haze, 1);
            plants(m_bloom, QStringLiteral("harvested"), haze, 1);
            plants(m_bloom, QStringLiteral("vegetative"), haze, 1, true);
            plants(m_archived, QStringLiteral("vegetative"), blue, 2);

            const QString drying = Database::newId();
            const QString finished = Database::newId();
            db.exec(QStringLiteral("INSERT INTO harvest_batches (id, organization_id, premises_id, batch_name, status, "
                                   "harvest_location_id) VALUES ($1, $2, $3, 'H-1', 'drying', $4), ($5, $6, $7, 'H-0', "
                                   "'finished', $8)"),
                    {drying, org, m_farm, m_dry, finished, org, m_farm, m_dry});
            db.exec(QStringLiteral(
                        "INSERT INTO drying_placements (organization_id, premises_id, harvest_id, location_id, "
                        "plant_count, status) VALUES ($1, $2, $3, $4, 5, 'drying'), ($5, $6, $7, $8, 7, 'removed')"),
                    {org, m_farm, drying, m_dry, org, m_farm, finished, m_dry});
            for (const char *status : {"ready_for_entry", "assigned", "verified"})
                db.exec(QStringLiteral("INSERT INTO metrc_submission_queue (organization_id, premises_id, location_id, "
                                       "event_type, status) VALUES ($1, $2, $3, 'plant_moved', $4)"),
                        {org, m_farm, m_bloom, QString::fromLatin1(status)});
            db.exec(QStringLiteral("INSERT INTO metrc_submission_queue (organization_id, premises_id, location_id, "
                                   "event_type, status) VALUES ($1, $2, $3, 'waste_recorded', 'not_required')"),
                    {org, m_farm, m_dry});

            m_source = Database::newId();
            m_otherSource = Database::newId();
            db.exec(
                QStringLiteral("INSERT INTO site_plan_sources (id, organization_id, premises_id, storage_path) VALUES "
                               "($1, $2, $3, 'a/plan.png'), ($4, $5, $6, 'b/plan.png')"),
                {m_source, org, m_farm, m_otherSource, other.orgId, m_otherFarm});
            for (const char *status : {"completed", "completed", "failed"})
                db.exec(
                    QStringLiteral("INSERT INTO site_plan_processing_jobs (organization_id, premises_id, source_id, "
                                   "stage, status) VALUES ($1, $2, $3, 'extract', $4)"),
                    {org, m_farm, m_source, QString::fromLatin1(status)});
        }
        QVERIFY(m_backend.start({}, false));
        SupabaseClient::configureShared(QUrl(m_backend.url()), m_backend.publishableKey());
        SupabaseClient::shared().setSecretStore(std::make_shared<MemorySecretStore>());
        QCoro::waitFor(SupabaseClient::shared().signIn(member.email, member.password));
    }

    void countsComeFromTheTables()
    {
        const auto rows =
            Decode::rows<LocationLiveStatus>(rpc(QStringLiteral("get_location_live_status"), {{"p_premises", m_farm}}));
        QHash<QString, LocationLiveStatus> byId;
        for (const auto &r : rows)
            byId.insert(r.location_id, r);
        QCOMPARE(rows.size(), 3); // the archived space has no row
        QVERIFY(!byId.contains(m_archived));

        const LocationLiveStatus bloom = byId.value(m_bloom);
        QCOMPARE(bloom.location_name, QStringLiteral("Bloom"));
        QCOMPARE(bloom.plant_count, 6);
        QCOMPARE(bloom.flowering_count, 4);
        QCOMPARE(bloom.flowering_capacity, 10);
        QCOMPARE(bloom.open_queue_items, 2);
        QCOMPARE(bloom.drying_count, 0);
        const QMap<QString, qint64> stages{{"flowering", 3}, {"mature", 1}, {"vegetative", 2}};
        QCOMPARE(*bloom.lifecycle_stages, stages);
        QCOMPARE(*bloom.cultivars, QStringList({"Blue Dream", "Haze"}));

        const LocationLiveStatus dry = byId.value(m_dry);
        QCOMPARE(dry.drying_count, 5);
        QCOMPARE(dry.active_harvests, 1);
        QCOMPARE(dry.open_queue_items, 0);
        QCOMPARE(dry.plant_count, 0);
        QVERIFY(dry.lifecycle_stages->isEmpty());
        QVERIFY(!dry.flowering_capacity);

        const LocationLiveStatus empty = byId.value(m_empty);
        QCOMPARE(empty.plant_count, 0);
        QVERIFY(empty.cultivars->isEmpty());
    }

    void rescanAllowance()
    {
        const QByteArray bytes = rpc(QStringLiteral("site_plan_rescan_status"), {{"p_source", m_source}});
        const auto s = SitePlanScanStatus::fromJson(QJsonDocument::fromJson(bytes).object());
        QCOMPARE(s.scan_count, 2); // the failed scan does not count
        QCOMPARE(s.rescans_used, 1);
        QCOMPARE(s.rescans_remaining, s.rescan_limit - 1);
        QVERIFY(s.can_rescan);
    }

    // Another organization's farm or plan source answers exactly like one that does not exist.
    void othersDataIsRefused()
    {
        QCOMPARE(refusal(QStringLiteral("get_location_live_status"), {{"p_premises", m_otherFarm}}), 400);
        QCOMPARE(refusal(QStringLiteral("site_plan_rescan_status"), {{"p_source", m_otherSource}}), 400);
        QCOMPARE(refusal(QStringLiteral("get_location_live_status"), {{"p_premises", Database::newId()}}), 400);
        QCOMPARE(refusal(QStringLiteral("site_plan_rescan_status"), {{"p_source", Database::newId()}}), 400);
        QCOMPARE(refusal(QStringLiteral("get_location_live_status"), {}), 400);
    }
};

TL_TEST_GUILESS_MAIN(TestLiveStatusBackend)
#include "tst_livestatusbackend.moc"
