#include "Components/AppearanceSetting.h"
#include "Farms/FarmMapModel.h"
#include "Map/GeoMap.h"
#include "Plan3D/SitePlan3DViewModel.h"
#include "TestMain.h"
#include "UseSession.h"
#include "backend/RuntimeConfig.h"
#include "siteplan/SitePlanGeoAnchor.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>

namespace {
double turnBetween(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360 - d);
}
} // namespace

// Placing the published plan on the map as a person does it: from the site
// plan's 3D view, the satellite-ground button opens "Place on map"; the map is
// dragged, zoomed with the wheel and the + button, turned with the slider, and
// the area used (the anchor stored, the satellite ground laid); reopened on the
// stored place, and the ground removed again.
class TestMapAlignmentUse : public QObject
{
    Q_OBJECT
    UseSession use;

    SitePlan3DViewModel *open3D()
    {
        if (!use.openTab(QStringLiteral("spaces")) || !use.click(QStringLiteral("North Field Farm")) ||
            !use.click(QStringLiteral("Site plan")) || !use.waitForText(QStringLiteral("Generated plan")) ||
            !use.click(QStringLiteral("3D")))
            return nullptr;
        QQuickItem *view = use.find(QStringLiteral("plan3d"));
        if (!view)
            return nullptr;
        auto *scene = view->property("scene").value<SitePlan3DViewModel *>();
        if (!scene || !use.waitFor([&] { return scene->structureCount() > 0; }, QStringLiteral("the 3D structures")))
            return nullptr;
        return scene;
    }

    // The alignment screen opened from the 3D view, its map placed.
    GeoMap *openAlignment()
    {
        if (!use.click(QStringLiteral("Satellite ground")) || !use.waitForText(QStringLiteral("Place on map")))
            return nullptr;
        auto *map = qobject_cast<GeoMap *>(use.find(QStringLiteral("alignmentMap")));
        if (!map || !use.waitFor([&] { return map->zoom() > 15; }, QStringLiteral("the farm on the map"), 15000))
            return nullptr;
        return map;
    }

    void drag(QPointF from, QPointF to)
    {
        QQuickWindow *window = use.window();
        QTest::mousePress(window, Qt::LeftButton, {}, from.toPoint());
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window, (from + (to - from) * step / 10).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, {}, to.toPoint());
    }

    void wheel(QQuickItem *item, int delta)
    {
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 3));
        QWheelEvent event(at, use.window()->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(use.window(), &event);
    }

private slots:
    void initTestCase()
    {
        // The offscreen platform has no OpenGL: Qt Quick draws with its software
        // renderer there, which says once that it cannot draw a 3D view.
        use.allowWarning(QRegularExpression(QStringLiteral("View3D|QQuick3D|software|Software|RHI|rhi")),
                         "the offscreen platform draws without OpenGL");
        QVERIFY(use.start(DemoUser::Owner, QSize(1100, 900)));
        RuntimeConfig config = RuntimeConfig::current();
        config.backendUrl = QUrl(use.backend().url());
        RuntimeConfig::setCurrent(config);
        FarmMapModel::setGeocoderUrl(use.backend().url() + QStringLiteral("/functions/v1/geocode"));
    }
    void init() { QVERIFY(use.reset()); }
    void cleanup() { use.cleanup(); }

    void placeReopenAndRemove()
    {
        SitePlan3DViewModel *scene = open3D();
        QVERIFY(scene);
        const QString farm = scene->premisesId();
        QVERIFY(!farm.isEmpty());
        SitePlanGeoAnchorStore::remove(farm);
        scene->reloadGeoAnchor();
        QVERIFY(!scene->hasGeoAnchor());

        // Cancel leaves everything as it was.
        QVERIFY(openAlignment());
        QVERIFY(!use.findNow(QStringLiteral("Remove satellite ground")));
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Place on map")));
        QVERIFY(!SitePlanGeoAnchorStore::load(farm));

        GeoMap *map = openAlignment();
        QVERIFY(map);
        QVERIFY(use.find(QStringLiteral("alignmentFrame")));
        const QPointF middle = map->mapToScene(QPointF(map->width() / 2, map->height() / 2));

        // Drag: the ground under the pointer follows it.
        const double latitude = map->latitude();
        const double longitude = map->longitude();
        drag(middle, middle + QPointF(-120, 80));
        QVERIFY(map->latitude() > latitude);
        QVERIFY(map->longitude() > longitude);

        // Zoom with the wheel and the + button.
        const double zoom = map->zoom();
        wheel(map, -120);
        QVERIFY(use.waitFor([&] { return map->zoom() < zoom; }, QStringLiteral("the map zoomed out")));
        const double wheeled = map->zoom();
        QVERIFY(use.click(QStringLiteral("Zoom in")));
        QVERIFY(std::abs(map->zoom() - (wheeled + 0.5)) < 1e-9);

        // Turn with the slider: from north up in its middle towards its right end.
        QQuickItem *slider = use.find(QStringLiteral("rotateSlider"));
        QVERIFY(slider);
        QCOMPARE(map->bearing(), 0.0);
        const QPointF sliderMiddle = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
        drag(sliderMiddle, sliderMiddle + QPointF(slider->width() / 5, 0));
        QVERIFY(use.waitFor([&] { return map->bearing() > 10 && map->bearing() < 180; },
                            QStringLiteral("the map turned clockwise")));
        const double bearing = map->bearing();
        QVERIFY(use.waitForText(QStringLiteral("%1°").arg(std::lround(bearing))));

        use.grab(QStringLiteral("light"));
        AppearanceSetting::shared().setRaw(QStringLiteral("dark"));
        use.settle();
        use.grab(QStringLiteral("dark"));
        AppearanceSetting::shared().setRaw(QStringLiteral("light"));
        use.settle();

        // Use this area: the anchor is stored and the 3D view lays the satellite ground.
        const double centreLatitude = map->latitude();
        const double centreLongitude = map->longitude();
        QVERIFY(use.click(QStringLiteral("Use this area")));
        QVERIFY(use.waitForGone(QStringLiteral("Place on map")));
        const auto stored = SitePlanGeoAnchorStore::load(farm);
        QVERIFY(stored);
        QVERIFY(std::abs(stored->latitude - centreLatitude) < 1e-6);
        QVERIFY(std::abs(stored->longitude - centreLongitude) < 1e-6);
        QVERIFY2(turnBetween(stored->headingDegrees, bearing + 90) < 0.05,
                 qPrintable(QString::number(stored->headingDegrees)));
        QVERIFY(scene->hasGeoAnchor());
        QVERIFY(use.waitFor([&] { return scene->satelliteGround(); }, QStringLiteral("the satellite ground"), 30000));

        // Reopened: on the stored place, turned as it was, with the removal offered.
        map = openAlignment();
        QVERIFY(map);
        QVERIFY(std::abs(map->latitude() - stored->latitude) < 1e-9);
        QVERIFY(turnBetween(map->bearing(), bearing) < 0.05);
        QVERIFY(use.click(QStringLiteral("Remove satellite ground")));
        QVERIFY(use.waitForGone(QStringLiteral("Place on map")));
        QVERIFY(!SitePlanGeoAnchorStore::load(farm));
        QVERIFY(!scene->hasGeoAnchor());
        QVERIFY(use.waitFor([&] { return !scene->satelliteGround(); }, QStringLiteral("the turf back")));
    }

    // A north-up map used and reopened reads 0°, not 360°, each time.
    void northUpReopensAt0()
    {
        SitePlan3DViewModel *scene = open3D();
        QVERIFY(scene);
        const QString farm = scene->premisesId();
        SitePlanGeoAnchorStore::remove(farm);
        scene->reloadGeoAnchor();
        QVERIFY(openAlignment());
        QQuickItem *label = use.find(QStringLiteral("bearingLabel"));
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), QStringLiteral("0°"));
        QVERIFY(use.click(QStringLiteral("Use this area")));
        QVERIFY(use.waitForGone(QStringLiteral("Place on map")));
        QVERIFY(SitePlanGeoAnchorStore::load(farm));
        for (int round = 1; round <= 2; ++round) {
            GeoMap *map = openAlignment();
            QVERIFY(map);
            QVERIFY(turnBetween(map->bearing(), 0) < 0.05);
            label = use.find(QStringLiteral("bearingLabel"));
            QVERIFY(label);
            QCOMPARE(label->property("text").toString(), QStringLiteral("0°"));
            QVERIFY(!use.findNow(QStringLiteral("360°")));
            QVERIFY(use.click(QStringLiteral("Cancel")));
            QVERIFY(use.waitForGone(QStringLiteral("Place on map")));
        }
        QVERIFY(openAlignment());
        QVERIFY(use.click(QStringLiteral("Remove satellite ground")));
        QVERIFY(use.waitForGone(QStringLiteral("Place on map")));
        QVERIFY(!SitePlanGeoAnchorStore::load(farm));
    }

    void fitsNarrowAndWide_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480") << QSize(480, 760);
        QTest::newRow("1920") << QSize(1920, 1080);
    }
    void fitsNarrowAndWide()
    {
        QFETCH(QSize, size);
        QVERIFY(open3D());
        QVERIFY(openAlignment());
        QVERIFY(use.resize(size));
        QQuickItem *screen = use.find(QStringLiteral("mapAlignmentScreen"));
        QVERIFY(screen);
        QVERIFY(use.fits(screen));
        use.grab();
        QVERIFY(use.click(QStringLiteral("Cancel")));
        QVERIFY(use.waitForGone(QStringLiteral("Place on map")));
        QVERIFY(use.resize(QSize(1100, 900)));
    }
};

TL_TEST_MAIN(TestMapAlignmentUse)
#include "tst_mapalignmentuse.moc"
