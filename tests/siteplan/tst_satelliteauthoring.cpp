#include "Database.h"
#include "HttpClient.h"
#include "LocalBackend.h"
#include "MapTiles.h"
#include "SignedInApp.h"
#include "SitePlanCapture/SitePlanSatelliteAuthoringModel.h"
#include "TestMain.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "siteplan/SatellitePlanCapture.h"
#include "siteplan/SitePlanGeoAnchor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <qcorotask.h>

#include <cmath>
#include <numbers>

namespace {
// A square outline of `side` metres around a coordinate, clockwise from the north-west.
QList<GeoCoordinate> squareAround(GeoCoordinate c, double side)
{
    const double dLat = side / 2 / SatellitePlanCapture::kMetresPerDegree;
    const double dLon =
        side / 2 / (SatellitePlanCapture::kMetresPerDegree * std::cos(c.latitude * std::numbers::pi / 180));
    return {{c.latitude + dLat, c.longitude - dLon},
            {c.latitude + dLat, c.longitude + dLon},
            {c.latitude - dLat, c.longitude + dLon},
            {c.latitude - dLat, c.longitude - dLon}};
}
} // namespace

// The whole-property scan: the outline's rules, and the capture of the outline
// read into a draft by the backend's own imagery and plan reader.
class TestSatelliteAuthoring : public QObject
{
    Q_OBJECT
    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;

    void setUp(SitePlanSatelliteAuthoringModel &model, const QString &imagery = {})
    {
        model.setProperty("premisesId", m_app->farms().value(0).id);
        model.setProperty("orgId", m_app->orgId());
        model.setProperty("imageryUrlTemplate", imagery.isEmpty()
                                                    ? m_backend.url() + QStringLiteral("/tiles/imagery/{z}/{x}/{y}.png")
                                                    : imagery);
    }

private slots:
    void initTestCase() { QVERIFY(startSignedIn(m_backend, m_secrets, m_app)); }

    void instructionFollowsTheCorners_data()
    {
        QTest::addColumn<int>("corners");
        QTest::addColumn<QString>("instruction");
        const QString first =
            QStringLiteral("Find your farm, then tap the map to drop the first corner of your property line.");
        const QString more = QStringLiteral("Keep tapping to outline the property. Drag any corner to fine-tune.");
        const QString adjust = QStringLiteral("Adjust the corners until the line follows your property, then scan.");
        QTest::newRow("none") << 0 << first;
        QTest::newRow("one") << 1 << more;
        QTest::newRow("two") << 2 << more;
        QTest::newRow("three") << 3 << adjust;
        QTest::newRow("twelve") << 12 << adjust;
    }
    void instructionFollowsTheCorners()
    {
        QFETCH(int, corners);
        QFETCH(QString, instruction);
        QCOMPARE(SitePlanSatelliteAuthoringModel::instructionFor(corners), instruction);
    }

    void acresAreRoundedBySize_data()
    {
        QTest::addColumn<double>("squareMeters");
        QTest::addColumn<QString>("label");
        QTest::newRow("a tenth is not shown") << 400.0 << QString();
        QTest::newRow("nothing") << 0.0 << QString();
        QTest::newRow("one decimal") << 5000.0 << QStringLiteral("≈ 1.2 acres");
        QTest::newRow("just under ten") << 40000.0 << QStringLiteral("≈ 9.9 acres");
        QTest::newRow("whole from ten") << 50000.0 << QStringLiteral("≈ 12 acres");
        QTest::newRow("half rounds up") << 12.5 * 4046.856 << QStringLiteral("≈ 13 acres");
    }
    void acresAreRoundedBySize()
    {
        QFETCH(double, squareMeters);
        QFETCH(QString, label);
        QCOMPARE(SitePlanSatelliteAuthoringModel::acresLabel(squareMeters, QStringLiteral("acres")), label);
    }

    void nearestCornerWithinReach_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<double>("reach");
        QTest::addColumn<int>("index");
        const QList<QPointF> corners{{100, 100}, {130, 100}, {400, 400}};
        QTest::newRow("on a corner") << corners << QPointF(100, 100) << 28.0 << 0;
        QTest::newRow("the nearer of two") << corners << QPointF(120, 100) << 36.0 << 1;
        QTest::newRow("a tie keeps the first") << corners << QPointF(115, 100) << 36.0 << 0;
        QTest::newRow("at the edge of reach") << corners << QPointF(400, 428) << 28.0 << 2;
        QTest::newRow("out of reach") << corners << QPointF(400, 429) << 28.0 << -1;
        QTest::newRow("no corners") << QList<QPointF>() << QPointF(0, 0) << 36.0 << -1;
    }
    void nearestCornerWithinReach()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(QPointF, at);
        QFETCH(double, reach);
        QFETCH(int, index);
        QCOMPARE(SitePlanSatelliteAuthoringModel::nearestWithin(points, at, reach), index);
    }

    // Taps add corners at the end unless they land by one; undo, clear and moves keep to the list.
    void outlineEdits()
    {
        SitePlanSatelliteAuthoringModel model;
        QSignalSpy changed(&model, &SitePlanSatelliteAuthoringModel::changed);
        model.tapAt(39.41, -123.35, QPointF(100, 100), {});
        model.tapAt(39.42, -123.35, QPointF(120, 100), {QPointF(100, 100)}); // 20 px from the first: a slip
        QCOMPARE(model.cornerCount(), 1);
        model.tapAt(39.42, -123.35, QPointF(200, 100), {QPointF(100, 100)});
        QCOMPARE(model.cornerCount(), 2);
        QVERIFY(!model.canScan());
        QVERIFY(model.acresText().isEmpty());
        model.tapAt(39.42, -123.34, QPointF(200, 200), {QPointF(100, 100), QPointF(200, 100)});
        QCOMPARE(model.cornerCount(), 3);
        QVERIFY(model.canScan());
        QVERIFY(model.acresText().startsWith(QStringLiteral("≈ ")));

        model.moveCorner(3, 0, 0);
        model.moveCorner(-1, 0, 0);
        QCOMPARE(model.corners().at(0).toList().at(0).toDouble(), 39.41);
        model.moveCorner(0, 39.415, -123.351);
        QCOMPARE(model.corners().at(0).toList().at(0).toDouble(), 39.415);

        model.undo();
        QCOMPARE(model.cornerCount(), 2);
        QVERIFY(!model.canScan());
        model.clear();
        QCOMPARE(model.cornerCount(), 0);
        const auto before = changed.size();
        model.undo();
        model.clear();
        QCOMPARE(changed.size(), before);
    }

    // The outlined property is captured, registered and read into a draft; the
    // farm's anchor is kept before the draft is handed on.
    void scanReadsTheOutlinedProperty()
    {
        SitePlanSatelliteAuthoringModel model;
        setUp(model);
        const QString farmId = m_app->farms().value(0).id;
        SitePlanGeoAnchorStore::remove(farmId);
        for (const GeoCoordinate &c : squareAround({39.4096, -123.3556}, 60))
            model.addCorner(c);
        QSignalSpy ready(&model, &SitePlanSatelliteAuthoringModel::draftReady);
        QCoro::waitFor(model.scanAsync());
        QCOMPARE(model.errorText(), QString());
        QCOMPARE(ready.size(), 1);
        const QString draftId = ready.first().at(0).toString();
        QVERIFY(!draftId.isEmpty());
        QCOMPARE(model.phase(), QStringLiteral("analyzing"));
        QVERIFY(SitePlanGeoAnchorStore::load(farmId));

        HttpClient owner(m_backend.url(), m_backend.publishableKey());
        const auto credential = m_backend.credentials().value(0);
        owner.signIn(credential.email, credential.password);
        const QJsonObject draft =
            owner.get(QStringLiteral("/rest/v1/site_plan_drafts?id=eq.%1&select=draft_data,source_id").arg(draftId))
                .json()
                .toArray()
                .first()
                .toObject();
        QCOMPARE(draft["draft_data"]["areas"].toArray().size(), ready.first().at(1).toInt());
        const QJsonObject source =
            owner
                .get(QStringLiteral("/rest/v1/site_plan_sources?id=eq.%1&select=kind,file_name,storage_path,geo")
                         .arg(draft["source_id"].toString()))
                .json()
                .toArray()
                .first()
                .toObject();
        QCOMPARE(source["kind"].toString(), QStringLiteral("satellite"));
        QCOMPARE(source["file_name"].toString(), QStringLiteral("Satellite site plan.jpg"));
        QVERIFY(source["storage_path"].toString().contains(QStringLiteral("/siteplan-satellite-")));
        QCOMPARE(source["geo"]["boundary_geo"].toArray().size(), 4);
    }

    // No imagery: the reason shows, and the outline stays to try again.
    void failedCaptureKeepsTheOutline()
    {
        SitePlanSatelliteAuthoringModel model;
        setUp(model, QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        for (const GeoCoordinate &c : squareAround({39.41, -123.35}, 120))
            model.addCorner(c);
        QSignalSpy ready(&model, &SitePlanSatelliteAuthoringModel::draftReady);
        QCoro::waitFor(model.scanAsync());
        QVERIFY(model.errorText().startsWith(QStringLiteral("Couldn't capture satellite imagery")));
        QCOMPARE(model.phase(), QStringLiteral("drawing"));
        QCOMPARE(model.cornerCount(), 4);
        QCOMPARE(ready.size(), 0);
    }

    // Cancel while the scan runs: the outline is editable again at once, with no
    // message; the run's later replies are dropped.
    void cancelledScanSaysNothing()
    {
        SitePlanSatelliteAuthoringModel model;
        setUp(model);
        for (const GeoCoordinate &c : squareAround({39.4096, -123.3556}, 60))
            model.addCorner(c);
        QSignalSpy ready(&model, &SitePlanSatelliteAuthoringModel::draftReady);
        model.scan();
        QVERIFY(model.phase() != QLatin1String("drawing"));
        model.cancel();
        QCOMPARE(model.phase(), QStringLiteral("drawing"));
        QCOMPARE(model.errorText(), QString());
        QCOMPARE(ready.size(), 0);
        QCOMPARE(model.cornerCount(), 4);
    }

    // Cancel once the server is reading the capture: the draft it then makes was not
    // asked for, so none is left waiting for review, and the model says nothing.
    void scanCancelledWhileTheServerReadsLeavesNoDraft()
    {
        SitePlanSatelliteAuthoringModel model;
        setUp(model);
        const QString farmId = m_app->farms().value(0).id;
        for (const GeoCoordinate &c : squareAround({39.4096, -123.3556}, 60))
            model.addCorner(c);
        QSignalSpy ready(&model, &SitePlanSatelliteAuthoringModel::draftReady);

        // The reading waits on the drafts until the test lets go of them.
        Database db(m_backend.databaseUrl());
        auto hold = std::make_unique<Database::Transaction>(db);
        db.exec(QStringLiteral("LOCK TABLE site_plan_drafts IN EXCLUSIVE MODE"));
        model.scan();
        // The server has the request once its reading waits (seen from a second connection:
        // a transaction sees one snapshot of the activity).
        Database watcher(m_backend.databaseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(
            watcher
                .scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                       "AND query ILIKE '%site_plan_reading%'"))
                .toInteger(),
            qint64(1), 60000);
        model.cancel();
        QCOMPARE(model.phase(), QStringLiteral("drawing"));
        hold->commit();
        hold.reset();

        const QString source =
            watcher
                .scalar(QStringLiteral("SELECT id::text FROM site_plan_sources WHERE premises_id = $1 "
                                       "ORDER BY created_at DESC LIMIT 1"),
                        {farmId})
                .toString();
        const auto draftStatus = [&] {
            return watcher
                .scalar(QStringLiteral("SELECT coalesce(string_agg(status, ' '), '') FROM site_plan_drafts "
                                       "WHERE source_id = $1"),
                        {source})
                .toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(draftStatus(), QStringLiteral("discarded"), 20000);
        QCOMPARE(ready.size(), 0);
        QCOMPARE(model.errorText(), QString());
        QCOMPARE(model.phase(), QStringLiteral("drawing"));
    }
};

TL_TEST_MAIN(TestSatelliteAuthoring)
#include "tst_satelliteauthoring.moc"
