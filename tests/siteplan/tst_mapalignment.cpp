#include "Farms/FarmMapModel.h"
#include "LocalBackend.h"
#include "Map/GeoMap.h"
#include "Plan3D/SitePlan3DViewModel.h"
#include "SignedInApp.h"
#include "SitePlanCapture/SitePlanMapAlignmentViewModel.h"
#include "TestMain.h"
#include "models/Premises.h"
#include "shell/AppModel.h"
#include "siteplan/SitePlanGeoAnchor.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {
// The smaller way round between two compass bearings.
double angleBetween(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360 - d);
}

QVariantMap areaWith(const QString &key, const QVariantList &points)
{
    return {{QStringLiteral("key"), key},
            {QStringLiteral("name"), key},
            {QStringLiteral("location_type"), QStringLiteral("greenhouse")},
            {QStringLiteral("shape"),
             QVariantMap{{QStringLiteral("type"), QStringLiteral("polygon")}, {QStringLiteral("points"), points}}}};
}
} // namespace

// Placing the plan on the map: the frame over the map, the anchor of the ground
// under it, the centring on a stored anchor or on the farm's address (through
// the farm map's geocoder on the local backend), and the 3D view storing what
// the screen hands back.
class TestMapAlignment : public QObject
{
    Q_OBJECT
    LocalBackend m_backend;
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<AppModel> m_app;

    // A screen model over a map of the given size, not yet shown.
    struct Screen
    {
        std::unique_ptr<GeoMap> map = std::make_unique<GeoMap>();
        std::unique_ptr<SitePlanMapAlignmentViewModel> model = std::make_unique<SitePlanMapAlignmentViewModel>();
    };
    static std::unique_ptr<Screen> screen(QSizeF size = {1000, 800})
    {
        auto s = std::make_unique<Screen>();
        s->map->setSize(size);
        s->model->setMap(s->map.get());
        return s;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startSignedIn(m_backend, m_secrets, m_app));
        FarmMapModel::setGeocoderUrl(m_backend.url() + QStringLiteral("/functions/v1/geocode"));
    }

    void frameFitsThePlanIntoTheMapArea_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<QRectF>("frame");
        QTest::newRow("wide plan") << QSizeF(1000, 800) << 2.0 << QRectF(80, 190, 840, 420);
        QTest::newRow("square plan") << QSizeF(1000, 800) << 1.0 << QRectF(236, 136, 528, 528);
        QTest::newRow("aspect 10 as 4") << QSizeF(1000, 800) << 10.0
                                        << SitePlanMapAlignmentViewModel::frameRect({1000, 800}, 4.0);
        QTest::newRow("aspect 0.1 as 0.3")
            << QSizeF(1000, 800) << 0.1 << SitePlanMapAlignmentViewModel::frameRect({1000, 800}, 0.3);
        QTest::newRow("tall plan, height bound") << QSizeF(1000, 800) << 0.3 << QRectF(420.8, 136, 158.4, 528);
        QTest::newRow("no width") << QSizeF(0, 800) << 1.0 << QRectF();
        QTest::newRow("negative size") << QSizeF(-10, -10) << 1.0 << QRectF();
    }
    void frameFitsThePlanIntoTheMapArea()
    {
        QFETCH(QSizeF, size);
        QFETCH(double, aspect);
        QFETCH(QRectF, frame);
        const QRectF got = SitePlanMapAlignmentViewModel::frameRect(size, aspect);
        QVERIFY2(
            std::abs(got.x() - frame.x()) < 1e-9 && std::abs(got.y() - frame.y()) < 1e-9 &&
                std::abs(got.width() - frame.width()) < 1e-9 && std::abs(got.height() - frame.height()) < 1e-9,
            qPrintable(QStringLiteral("%1,%2 %3×%4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    // The frame's width axis points where the map's right edge points:
    // east on a north-up map, turned with the map.
    void headingFollowsTheMapBearing_data()
    {
        QTest::addColumn<double>("bearing");
        QTest::addColumn<double>("heading");
        QTest::newRow("north up") << 0.0 << 90.0;
        QTest::newRow("turned 30") << 30.0 << 120.0;
        QTest::newRow("turned 300") << 300.0 << 30.0;
        QTest::newRow("east up") << 90.0 << 180.0;
        QTest::newRow("west up") << 270.0 << 0.0;
    }
    void headingFollowsTheMapBearing()
    {
        QFETCH(double, bearing);
        QFETCH(double, heading);
        MapCamera camera;
        camera.center = {44.0521, -123.0868};
        camera.zoom = 18;
        camera.bearing = bearing;
        camera.viewport = {1000, 800};
        const QRectF frame = SitePlanMapAlignmentViewModel::frameRect(camera.viewport, 2);
        const auto anchor = SitePlanMapAlignmentViewModel::anchorFor(camera, frame);
        QVERIFY(anchor);
        QVERIFY(anchor->headingDegrees >= 0 && anchor->headingDegrees < 360);
        QVERIFY2(angleBetween(anchor->headingDegrees, heading) < 0.01,
                 qPrintable(QString::number(anchor->headingDegrees)));
        QVERIFY(std::abs(anchor->latitude - camera.center.latitude) < 1e-7);
        QVERIFY(std::abs(anchor->longitude - camera.center.longitude) < 1e-7);
        // The sides are the frame's points at the map's scale, whichever way it is turned.
        const double perPixel = MapProjection::metresPerPixel(camera.center.latitude, camera.zoom);
        QVERIFY(std::abs(anchor->widthMeters / (840 * perPixel) - 1) < 0.002);
        QVERIFY(std::abs(anchor->heightMeters / (420 * perPixel) - 1) < 0.002);
        // Reopening on the anchor turns the map back to where it was.
        QVERIFY(angleBetween(SitePlanMapAlignmentViewModel::cameraBearingFor(anchor->headingDegrees), bearing) < 0.01);
    }

    void reopeningTurnsTheMapToTheHeading_data()
    {
        QTest::addColumn<double>("heading");
        QTest::addColumn<double>("bearing");
        QTest::newRow("east") << 90.0 << 0.0;
        QTest::newRow("north") << 0.0 << 270.0;
        QTest::newRow("south") << 180.0 << 90.0;
        QTest::newRow("just under 360") << 359.5 << 269.5;
    }
    void reopeningTurnsTheMapToTheHeading()
    {
        QFETCH(double, heading);
        QFETCH(double, bearing);
        QCOMPARE(SitePlanMapAlignmentViewModel::cameraBearingFor(heading), bearing);
    }

    void bearingReadsFrom0To359_data()
    {
        QTest::addColumn<double>("bearing");
        QTest::addColumn<QString>("text");
        QTest::newRow("north") << 0.0 << "0°";
        QTest::newRow("north a hair to the west") << 359.99999 << "0°";
        QTest::newRow("rounds to 360") << 359.6 << "0°";
        QTest::newRow("just under") << 359.4 << "359°";
        QTest::newRow("a whole turn") << 360.0 << "0°";
        QTest::newRow("negative") << -0.3 << "0°";
        QTest::newRow("half up") << 89.5 << "90°";
        QTest::newRow("south") << 180.2 << "180°";
        QTest::newRow("no value") << std::nan("") << "0°";
    }
    void bearingReadsFrom0To359()
    {
        QFETCH(double, bearing);
        QFETCH(QString, text);
        QCOMPARE(SitePlanMapAlignmentViewModel::bearingLabel(bearing), text);
    }

    // A north-up map saved and reopened reads as it was, whichever way the
    // great circle's heading falls a hair off east.
    void reopenedNorthUpReads0_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::newRow("Oregon") << 44.0521;
        QTest::newRow("equator") << 0.0;
        QTest::newRow("south") << -33.9;
    }
    void reopenedNorthUpReads0()
    {
        QFETCH(double, latitude);
        MapCamera camera;
        camera.center = {latitude, -123.0868};
        camera.zoom = 18;
        camera.viewport = {1000, 800};
        const auto anchor = SitePlanMapAlignmentViewModel::anchorFor(
            camera, SitePlanMapAlignmentViewModel::frameRect(camera.viewport, 2));
        QVERIFY(anchor);
        QCOMPARE(SitePlanMapAlignmentViewModel::bearingLabel(
                     SitePlanMapAlignmentViewModel::cameraBearingFor(anchor->headingDegrees)),
                 QStringLiteral("0°"));
    }

    void tinyFramesGiveNoAnchor()
    {
        MapCamera camera;
        camera.viewport = {1000, 800};
        QVERIFY(!SitePlanMapAlignmentViewModel::anchorFor(camera, QRectF(10, 10, 1, 300)));
        QVERIFY(!SitePlanMapAlignmentViewModel::anchorFor(camera, QRectF(10, 10, 300, 0.5)));
        QVERIFY(!SitePlanMapAlignmentViewModel::anchorFor(camera, QRectF()));
    }

    // Out of 3…20000 m a frame is not taken: the screen stays open.
    void saveTakesOnlyAnchorsThatWouldLoad_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a farm's size") << QSizeF(1000, 800) << 17.0 << true;
        QTest::newRow("half the world") << QSizeF(1000, 800) << 2.0 << false;
        QTest::newRow("a metre or two") << QSizeF(100, 80) << 21.5 << false;
    }
    void saveTakesOnlyAnchorsThatWouldLoad()
    {
        QFETCH(QSizeF, size);
        QFETCH(double, zoom);
        QFETCH(bool, taken);
        auto s = screen(size);
        s->map->setLatitude(44.0521);
        s->map->setLongitude(-123.0868);
        s->map->setZoom(zoom);
        QSignalSpy saved(s->model.get(), &SitePlanMapAlignmentViewModel::saved);
        QCOMPARE(s->model->save(), taken);
        QCOMPARE(saved.size(), taken ? 1 : 0);
        if (taken) {
            const auto anchor = SitePlanGeoAnchor::fromVariantMap(saved.first().first().toMap());
            QVERIFY(anchor && anchor->isUsable());
        }
    }

    // A stored anchor is where the map opens, turned to its heading, even when
    // the farm has an address; saving at once gives the same place back.
    void opensOnTheStoredAnchor()
    {
        auto s = screen();
        const SitePlanGeoAnchor stored{44.0521, -123.0868, 180, 90, 135};
        s->model->setProperty("address", m_app->farms().value(0).fullAddress());
        s->model->setExisting(stored.toVariantMap());
        QVERIFY(s->model->hasExisting());
        s->model->appear();
        QVERIFY(s->model->didInitialCenter());
        QVERIFY(!s->model->locating());
        QVERIFY(!s->model->locateFailed());
        QCOMPARE(s->map->latitude(), stored.latitude);
        QCOMPARE(s->map->longitude(), stored.longitude);
        QCOMPARE(s->map->bearing(), 45.0);

        QSignalSpy saved(s->model.get(), &SitePlanMapAlignmentViewModel::saved);
        QVERIFY(s->model->save());
        const auto again = SitePlanGeoAnchor::fromVariantMap(saved.first().first().toMap());
        QVERIFY(again);
        QVERIFY(std::abs(again->latitude - stored.latitude) < 1e-7);
        QVERIFY(std::abs(again->longitude - stored.longitude) < 1e-7);
        QVERIFY(angleBetween(again->headingDegrees, stored.headingDegrees) < 0.01);
        // The stored ground sits whole under the frame; the frame's own
        // proportions (4:3 here against the anchor's 2:1) give the height.
        QVERIFY2(std::abs(again->widthMeters - stored.widthMeters) < 0.005 * stored.widthMeters,
                 qPrintable(QString::number(again->widthMeters)));

        // Shown again, the screen is not centred again.
        s->map->setLatitude(44.06);
        s->model->appear();
        QCOMPARE(s->map->latitude(), 44.06);
    }

    // "Place on map" and at once "Use this area", again and again, keeps the
    // anchor's size: the stored ground opens under the frame, not a wider
    // region of it.
    void reopeningKeepsTheAnchorsSize_data()
    {
        QTest::addColumn<QSizeF>("mapSize");
        QTest::addColumn<double>("heading");
        QTest::newRow("wide window, north up") << QSizeF(1000, 800) << 90.0;
        QTest::newRow("narrow window, turned") << QSizeF(480, 760) << 123.5;
    }
    void reopeningKeepsTheAnchorsSize()
    {
        QFETCH(QSizeF, mapSize);
        QFETCH(double, heading);
        // As the frame takes it for a plan of 4:3.
        SitePlanGeoAnchor anchor{44.0521, -123.0868, 211, 158.25, heading};
        for (int round = 0; round < 3; ++round) {
            auto s = screen(mapSize);
            s->model->setExisting(anchor.toVariantMap());
            s->model->appear();
            QSignalSpy saved(s->model.get(), &SitePlanMapAlignmentViewModel::saved);
            QVERIFY(s->model->save());
            const auto again = SitePlanGeoAnchor::fromVariantMap(saved.first().first().toMap());
            QVERIFY(again);
            const QString said =
                QStringLiteral("round %1: %2 x %3 m").arg(round).arg(again->widthMeters).arg(again->heightMeters);
            QVERIFY2(std::abs(again->widthMeters - 211) < 1, qPrintable(said));
            QVERIFY2(std::abs(again->heightMeters - 158.25) < 1, qPrintable(said));
            QVERIFY2(std::abs(again->latitude - anchor.latitude) < 1e-7, qPrintable(said));
            QVERIFY2(angleBetween(again->headingDegrees, heading) < 0.01, qPrintable(said));
            anchor = *again;
        }
    }

    // A map without a size yet is centred once it gets one.
    void centresWhenTheMapHasASize()
    {
        auto s = screen(QSizeF());
        s->model->setExisting(SitePlanGeoAnchor{44.0521, -123.0868, 180, 90, 90}.toVariantMap());
        s->model->appear();
        QVERIFY(!s->model->didInitialCenter());
        QCOMPARE(s->model->frame(), QRectF());
        s->map->setSize({1000, 800});
        QVERIFY(s->model->didInitialCenter());
        QCOMPARE(s->map->latitude(), 44.0521);
        QCOMPARE(s->model->frame(), SitePlanMapAlignmentViewModel::frameRect({1000, 800}, 4.0 / 3.0));
    }

    void emptyAddressAsksNoOne()
    {
        auto s = screen();
        s->model->appear();
        QVERIFY(s->model->didInitialCenter());
        QVERIFY(s->model->locateFailed());
        QVERIFY(!s->model->locating());
    }

    // The farm's address through the farm map's geocoder on the local backend.
    void centresOnTheFarmAddress()
    {
        const QString address = m_app->farms().value(0).fullAddress();
        QVERIFY(!address.isEmpty());
        auto s = screen();
        s->model->setProperty("address", address);
        s->model->appear();
        QVERIFY(s->model->locating());
        QTRY_VERIFY_WITH_TIMEOUT(!s->model->locating(), 15000);
        QVERIFY(!s->model->locateFailed());
        FarmMapModel place;
        place.setAddress(address); // answered from the shared cache
        QCOMPARE(place.state(), QStringLiteral("map"));
        QCOMPARE(s->map->latitude(), place.latitude());
        QCOMPARE(s->map->longitude(), place.longitude());
        // 240 m fit the map area across its shorter side.
        const double perPixel = MapProjection::metresPerPixel(place.latitude(), s->map->zoom());
        QVERIFY(std::abs(std::min(1000.0, 800.0) * perPixel - 240) < 1);
    }

    void unknownAddressIsPlacedByHand()
    {
        auto s = screen();
        s->model->setProperty("address", QStringLiteral("1 Nowhere Lane, Atlantis"));
        s->model->appear();
        QTRY_VERIFY_WITH_TIMEOUT(s->model->locateFailed(), 15000);
        QVERIFY(!s->model->locating());
        // The map stays usable by hand.
        s->map->setLatitude(44.0521);
        s->map->setLongitude(-123.0868);
        s->map->setZoom(17);
        QVERIFY(s->model->save());
    }

    void areasWithFewerThanThreePointsAreNotDrawn()
    {
        SitePlanMapAlignmentViewModel model;
        model.setAreas(
            {areaWith(QStringLiteral("a"), {QVariantList{0.1, 0.1}, QVariantList{0.4, 0.1}, QVariantList{0.4, 0.3}}),
             areaWith(QStringLiteral("line"), {QVariantList{0.5, 0.5}, QVariantList{0.6, 0.6}}),
             areaWith(QStringLiteral("bad corner"),
                      {QVariantList{0.5, 0.5}, QVariantList{0.6}, QVariantList{0.7, 0.6}}),
             areaWith(QStringLiteral("b"), {QVariantList{0.5, 0.5}, QVariantList{0.9, 0.5}, QVariantList{0.9, 0.9},
                                            QVariantList{0.5, 0.9}})});
        const QVariantList outlines = model.outlines();
        QCOMPARE(outlines.size(), 2);
        QCOMPARE(outlines.at(0).toList().size(), 3);
        QCOMPARE(outlines.at(1).toList().value(2).toPointF(), QPointF(0.9, 0.9));
    }

    void alignmentAspectIsClamped_data()
    {
        QTest::addColumn<double>("aspect");
        QTest::addColumn<double>("framed");
        QTest::newRow("very tall") << 0.1 << 0.4;
        QTest::newRow("lower end") << 0.4 << 0.4;
        QTest::newRow("usual") << 1.5 << 1.5;
        QTest::newRow("upper end") << 3.5 << 3.5;
        QTest::newRow("very wide") << 9.0 << 3.5;
    }
    void alignmentAspectIsClamped()
    {
        QFETCH(double, aspect);
        QFETCH(double, framed);
        QCOMPARE(SitePlan3DViewModel::alignmentAspectFor(aspect), framed);
    }

    // What the screen hands back: the 3D view stores it for the farm and lays
    // the satellite ground; removal deletes the key and forgets the anchor.
    void theThreeDViewStoresAndRemovesTheAnchor()
    {
        const QString farm = m_app->farms().value(0).id;
        const QString other = m_app->farms().value(1).id;
        SitePlanGeoAnchorStore::remove(farm);
        const SitePlanGeoAnchor otherAnchor{44.1, -123.1, 100, 100, 90};
        SitePlanGeoAnchorStore::save(otherAnchor, other);

        SitePlan3DViewModel scene;
        scene.setPremisesId(farm);
        QVERIFY(!scene.hasGeoAnchor());
        QVERIFY(scene.geoAnchorMap().isEmpty());

        const SitePlanGeoAnchor placed{44.0521, -123.0868, 210.5, 120.25, 123.5};
        scene.saveGeoAnchor(placed.toVariantMap());
        QVERIFY(scene.hasGeoAnchor());
        QCOMPARE(SitePlanGeoAnchorStore::load(farm), placed);
        QCOMPARE(SitePlanGeoAnchor::fromVariantMap(scene.geoAnchorMap()), placed);

        // Out of range (it would not load back): refused, the stored one stays.
        scene.saveGeoAnchor(SitePlanGeoAnchor{44.0521, -123.0868, 2.5, 120, 90}.toVariantMap());
        scene.saveGeoAnchor(QVariantMap{{QStringLiteral("latitude"), 44.0}});
        QCOMPARE(SitePlanGeoAnchorStore::load(farm), placed);

        scene.removeSatelliteGround();
        QVERIFY(!scene.hasGeoAnchor());
        QVERIFY(!SitePlanGeoAnchorStore::load(farm));
        QCOMPARE(SitePlanGeoAnchorStore::load(other), otherAnchor);
        SitePlanGeoAnchorStore::remove(other);
    }
};

TL_TEST_MAIN(TestMapAlignment)
#include "tst_mapalignment.moc"
