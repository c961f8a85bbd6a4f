#include "Plan3D/SitePlan3DViewModel.h"
#include "Plan3DFixtures.h"
#include "RecordingServer.h"
#include "SitePlan3D/Scene3DHost.h"
#include "TestMain.h"
#include "backend/RuntimeConfig.h"
#include "scene3d/SheetPalette.h"
#include "siteplan/SitePlanGeoAnchor.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <memory>

using namespace Plan3DFixtures;

namespace {
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
} // namespace

// The 3D view as an item: the scene it builds from a plan, what the mouse does
// to the camera, what a click picks, and (where the machine has OpenGL) the
// picture it draws.
class TestPlan3DView : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQuickView> m_view;
    QQuickItem *m_item = nullptr;
    SitePlan3DViewModel *m_scene = nullptr;

    static QVariantList maps(const QList<PlanArea> &areas)
    {
        QVariantList out;
        for (const PlanArea &a : areas)
            out.append(a.jsonObject().toVariantMap());
        return out;
    }
    static QList<PlanArea> plan()
    {
        return {area("gh", "greenhouse", rect(0.1, 0.15, 0.35, 0.3), {}, "Greenhouse 1"),
                area("shed", "shed", rect(0.55, 0.15, 0.3, 0.25), {}, "Shed"),
                area("tank", "water_tank", rect(0.7, 0.6, 0.15, 0.15), {}, "Tank"),
                area("beds", "outdoor_canopy", rect(0.1, 0.6, 0.4, 0.3), {}, "Beds")};
    }
    QPoint pointOf(const QString &key) const
    {
        return m_scene->screenPoint(m_scene->structureCenter(key), m_item->width(), m_item->height()).toPoint();
    }
    // Whether this display draws the 3D view; a skip (or, where it must, a failure) otherwise.
    bool drawsIn3D() const { return m_view->rendererInterface()->graphicsApi() != QSGRendererInterface::Software; }

private slots:
    // One window for the whole class, as the app has: each test makes the 3D
    // view in it and takes it out again, the way the plan's mode switch does.
    void initTestCase()
    {
        m_view = std::make_unique<QQuickView>();
        m_view->engine()->addImportPath(QStringLiteral("qrc:/"));
        m_view->resize(640, 440);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void cleanupTestCase() { m_view.reset(); }

    void init()
    {
        const QByteArray qml =
            "import QtQuick\nimport Tilmora\nimport Tilmora.Plan3D\n"
            "SitePlan3DView { width: 640; height: 440; areas: []; aspect: 4 / 3; premisesId: \"farm-3d\" }\n";
        QQmlComponent component(m_view->engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/plan3d-test.qml")));
        m_item = qobject_cast<QQuickItem *>(component.create());
        QVERIFY2(m_item, qPrintable(component.errorString()));
        m_item->setParentItem(m_view->contentItem());
        m_scene = m_item->property("scene").value<SitePlan3DViewModel *>();
        QVERIFY(m_scene);
        m_item->setProperty("areas", maps(plan()));
        QTRY_COMPARE(m_scene->structureCount(), 4);
    }
    void cleanup()
    {
        // Taken away as the app does: a 3D view deleted while the render
        // thread draws it frees the scene under it.
        const QPointer<QQuickItem> view = m_item;
        Scene3DHost::retire(m_item);
        m_item = nullptr;
        QTRY_VERIFY(!view);
        SitePlanGeoAnchorStore::remove(QStringLiteral("farm-3d"));
    }

    // The plan's mode switched to 3D and away, twice, then the page taken off
    // the screen with the view up: each view leaves the scene at once and is
    // deleted once a frame went without it.
    void hostMakesAndRetiresTheView()
    {
        QQmlComponent component(m_view->engine());
        component.setData("import QtQuick\nimport Tilmora\nimport Tilmora.Plan3D\n"
                          "Scene3DHost { width: 320; height: 220\n"
                          "    component: Component { SitePlan3DView { areas: []; aspect: 4 / 3 } } }\n",
                          QUrl(QStringLiteral("qrc:/plan3d-host-test.qml")));
        std::unique_ptr<QQuickItem> host(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(host, qPrintable(component.errorString()));
        host->setParentItem(m_view->contentItem());
        const auto shown = [&] { return host->property("item").value<QQuickItem *>(); };
        QVERIFY(!shown());
        for (int round = 0; round < 2; ++round) {
            host->setProperty("active", true);
            const QPointer<QQuickItem> view = shown();
            QVERIFY(view);
            QCOMPARE(view->size(), QSizeF(320, 220));
            QCOMPARE(view->window(), m_view.get());
            QTRY_VERIFY(view->property("scene").value<SitePlan3DViewModel *>()->buildCount() > 0);
            QTest::qWait(50);
            host->setProperty("active", false);
            QVERIFY(!shown());
            QVERIFY(view && !view->window());
            QTRY_VERIFY(!view);
        }
        host->setProperty("active", true);
        const QPointer<QQuickItem> view = shown();
        QVERIFY(view);
        QTest::qWait(50);
        // A page leaving the stack is taken out of the window, then deleted.
        host->setParentItem(nullptr);
        host.reset();
        QTRY_VERIFY(!view);
    }

    void rebuildsOnlyWhenTheGeometryChanges()
    {
        const int builds = m_scene->buildCount();
        QList<PlanArea> renamed = plan();
        renamed[0].name = QStringLiteral("Greenhouse One");
        m_item->setProperty("areas", maps(renamed));
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(m_scene->buildCount(), builds);

        QList<PlanArea> taller = plan();
        taller[1].scene3d = roof("mono", 4, 20);
        m_item->setProperty("areas", maps(taller));
        QTRY_COMPARE(m_scene->buildCount(), builds + 1);
        // A rebuild returns the camera to its default view for the new scene.
        QCOMPARE(float(m_scene->cameraAzimuth()), -0.7f);
    }

    void selectionSwapsLooksOnly()
    {
        const int builds = m_scene->buildCount();
        auto structureOf = [&](const QString &key) {
            for (const QVariant &v : m_scene->structures())
                if (auto *s = v.value<Plan3DStructure *>(); s && s->property("key").toString() == key)
                    return s;
            return static_cast<Plan3DStructure *>(nullptr);
        };
        m_item->setProperty("selectedKey", "shed");
        QVERIFY(structureOf("shed")->selected());
        m_item->setProperty("selectedKey", "gh");
        QVERIFY(!structureOf("shed")->selected());
        QVERIFY(structureOf("gh")->selected());
        m_item->setProperty("selectedKey", "nothing-here");
        QVERIFY(!structureOf("gh")->selected());
        QCOMPARE(m_scene->buildCount(), builds);
    }

    void clicksPickStructures()
    {
        QSignalSpy tapped(m_item, SIGNAL(tapped(QString)));
        for (const QString key : {"gh", "shed", "tank"}) {
            QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, pointOf(key));
            QTRY_COMPARE(tapped.size(), 1);
            QCOMPARE(tapped.takeFirst().at(0).toString(), key);
        }
        // The sky above the plan and the bare ground report none.
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(320, 12));
        QTRY_COMPARE(tapped.size(), 1);
        QCOMPARE(tapped.takeFirst().at(0).toString(), QString());
        const QPointF ground = m_scene->screenPoint({6.5f, 0, 0}, 640, 440);
        QCOMPARE(m_scene->keyAt(ground.x(), ground.y(), 640, 440), QString());
    }

    void mouseMovesTheCamera()
    {
        const double azimuth = m_scene->cameraAzimuth();
        // Left-drag orbits: 100 points to the right turn the camera by one radian.
        QTest::mousePress(m_view.get(), Qt::LeftButton, {}, QPoint(200, 300));
        for (int x = 210; x <= 330; x += 10)
            QTest::mouseMove(m_view.get(), QPoint(x, 300));
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, QPoint(330, 300));
        QVERIFY(m_scene->cameraAzimuth() < azimuth - 0.5);

        // Right-drag pans: the camera moves, its angles stay.
        const QVector3D before = m_scene->cameraPosition();
        const double turned = m_scene->cameraAzimuth();
        QTest::mousePress(m_view.get(), Qt::RightButton, {}, QPoint(300, 200));
        for (int x = 310; x <= 420; x += 10)
            QTest::mouseMove(m_view.get(), QPoint(x, 220));
        QTest::mouseRelease(m_view.get(), Qt::RightButton, {}, QPoint(420, 220));
        QVERIFY((m_scene->cameraPosition() - before).length() > 0.2f);
        QCOMPARE(m_scene->cameraAzimuth(), turned);

        // The wheel zooms, within the scene's limits.
        const double distance = m_scene->cameraDistance();
        QPoint at(320, 220);
        QWheelEvent wheel(at, m_view->mapToGlobal(at), {}, QPoint(0, 240), Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_view.get(), &wheel);
        QTRY_VERIFY(m_scene->cameraDistance() < distance);
        for (int i = 0; i < 20; ++i)
            m_scene->zoomBy(4);
        QCOMPARE(m_scene->cameraDistance(), double(m_scene->camera().minDistance));

        // The buttons bring the camera back, with a short move.
        QQuickItem *reset = m_item->findChild<QQuickItem *>("resetCameraButton");
        QVERIFY(reset);
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {},
                          reset->mapToScene(QPointF(reset->width() / 2, reset->height() / 2)).toPoint());
        QTRY_COMPARE(float(m_scene->cameraAzimuth()), -0.7f);
        QTRY_VERIFY((m_scene->cameraPosition() - m_scene->camera().position()).length() < 1e-4f);
        m_scene->topDown();
        QCOMPARE(m_scene->cameraElevation(), double(1.49f));
    }

    void satelliteGroundFollowsTheStoredAnchor()
    {
        // The button is there whenever the farm is known (it opens the
        // placement on the map); its globe fills once an anchor is stored.
        QQuickItem *button = m_item->findChild<QQuickItem *>("satelliteButton");
        QVERIFY(button && button->isVisible());
        QVERIFY(!m_scene->hasGeoAnchor());
        QCOMPARE(button->property("symbol").toString(), QStringLiteral("globe.americas"));
        SitePlanGeoAnchorStore::save({39.41, -123.35, 200, 150, 90}, QStringLiteral("farm-3d"));
        m_scene->reloadGeoAnchor();
        QVERIFY(m_scene->hasGeoAnchor());
        QCOMPARE(button->property("symbol").toString(), QStringLiteral("globe.americas.fill"));
        // No imagery source answers here: the turf stays.
        QVERIFY(!m_scene->satelliteGround());
        m_scene->removeSatelliteGround();
        QVERIFY(!m_scene->hasGeoAnchor());
        QVERIFY(!SitePlanGeoAnchorStore::load(QStringLiteral("farm-3d")));
    }

    // Without the grass texture the turf is the pad's colour, a shade darker.
    void turfFallsBackToThePadColour()
    {
        QCOMPARE(m_scene->turfColor(), SheetPalette::shade(QStringLiteral("#F6F5EF"), -0.06));
        QCOMPARE(m_scene->frameColor(), QColor("#E7E4D8"));
    }

    // The satellite ground laid and removed again: the turf is drawn as it was,
    // at once, not a blank pad until the view is made anew.
    void turfComesBackWhenTheSatelliteGroundGoes()
    {
        if (!drawsIn3D()) {
            if (qEnvironmentVariableIsSet("TL_REQUIRE_GL"))
                QFAIL("no OpenGL: the 3D view cannot draw");
            QSKIP("No OpenGL on this display; the picture is checked where the test runs under an X server");
        }
        // Imagery of one colour, from a server of the test's own.
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(QColor(200, 30, 160));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        RecordingServer imagery;
        imagery.setHandler([png](const RecordingServer::Request &) {
            RecordingServer::Response r;
            r.headers = {{"Content-Type", "image/png"}};
            r.body = png;
            return r;
        });
        const RuntimeConfig before = RuntimeConfig::current();
        RuntimeConfig config = before;
        config.backendUrl = imagery.url();
        RuntimeConfig::setCurrent(config);
        const auto restore = qScopeGuard([before] { RuntimeConfig::setCurrent(before); });

        // From straight above, the middle of the plan is bare ground.
        m_scene->topDown();
        QTRY_VERIFY((m_scene->cameraPosition() - m_scene->camera().position()).length() < 1e-4f);
        const QPoint ground = m_scene->screenPoint({0, 0, 0}, 640, 440).toPoint();
        const auto shown = [&] { return m_view->grabWindow().pixelColor(ground); };
        QColor turf;
        QTRY_VERIFY_WITH_TIMEOUT((turf = shown()) != QColor("#E8E4D8"), 10000);
        QTest::qWait(300);
        turf = shown();

        m_scene->saveGeoAnchor(SitePlanGeoAnchor{39.41, -123.35, 200, 150, 90}.toVariantMap());
        QTRY_VERIFY_WITH_TIMEOUT(m_scene->satelliteGround(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!near(shown(), turf, 40), 10000);
        const QColor satellite = shown();
        QVERIFY2(satellite.red() > satellite.green() + 40, qPrintable(satellite.name()));

        m_scene->removeSatelliteGround();
        QVERIFY(!m_scene->satelliteGround());
        QColor now;
        QTRY_VERIFY2_WITH_TIMEOUT(near(now = shown(), turf, 6),
                                  qPrintable(QStringLiteral("%1, turf %2").arg(now.name(), turf.name())), 10000);
    }

    void emptyPlanShowsTheGroundAndDisablesAR()
    {
        m_item->setProperty("areas", QVariantList{});
        QTRY_COMPARE(m_scene->structureCount(), 0);
        QVERIFY(!m_item->findChild<QQuickItem *>("arButton")->isEnabled());
        QCOMPARE(m_scene->keyAt(320, 220, 640, 440), QString());
        QCOMPARE(m_scene->cameraDistance(), double(std::min(std::max(0.35f * 6.25f, 6.25f * 2 * 1.15f), 5 * 6.25f)));
    }

    // The corner buttons sit in 40 × 34 frames on bars whose shadow is
    // softened over three points, a point down.
    void cornerBarsAndTheirButtons()
    {
        for (const char *name : {"topDownButton", "resetCameraButton", "satelliteButton", "arButton"}) {
            auto *button = m_item->findChild<QQuickItem *>(QLatin1String(name));
            QVERIFY2(button, name);
            QCOMPARE(QSizeF(button->width(), button->height()), QSizeF(40, 34));
        }
        auto *bar = m_item->findChild<QQuickItem *>(QStringLiteral("topDownButton"))->parentItem()->parentItem();
        QVERIFY(bar);
        QList<QQuickItem *> rings;
        for (QQuickItem *child : bar->childItems())
            if (child->objectName() == QLatin1String("barShadow"))
                rings.append(child);
        QCOMPARE(rings.size(), 3);
        double alpha = 0;
        for (QQuickItem *ring : std::as_const(rings)) {
            alpha += ring->property("color").value<QColor>().alphaF();
            QCOMPARE(ring->y() + ring->height(), bar->height() + 1 + (ring->width() - bar->width()) / 2);
        }
        QVERIFY(std::abs(alpha - 0.15) < 0.01);
        QCOMPARE(rings.last()->width() - bar->width(), 6.0);
    }

    // The picture: the structures stand out against the ground and the sky.
    void drawsTheStructures()
    {
        if (!drawsIn3D()) {
            if (qEnvironmentVariableIsSet("TL_REQUIRE_GL"))
                QFAIL("no OpenGL: the 3D view cannot draw");
            QSKIP("No OpenGL on this display (the offscreen platform has none); the picture is checked where "
                  "the test runs under an X server");
        }
        QImage image;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                image = m_view->grabWindow();
                return !image.isNull() && image.pixelColor(pointOf("shed")) != QColor("#E8E4D8");
            }(),
            10000);
        image.save(QStringLiteral("plan3d-view.png"));
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 200, qPrintable(QStringLiteral("%1 colours").arg(colours.size())));
        // The top corners look past the pad at the background colour.
        QCOMPARE(image.pixelColor(2, 2), QColor("#E8E4D8"));
        // Each structure's middle is drawn in something other than the background and the turf around it.
        const QColor ground = image.pixelColor(m_scene->screenPoint({6.5f, 0, 0}, 640, 440).toPoint());
        for (const QString key : {"gh", "shed", "tank", "beds"}) {
            const QColor c = image.pixelColor(pointOf(key));
            QVERIFY2(c != QColor("#E8E4D8") && c != ground, qPrintable(key));
        }
    }

    // Lit as a daylit scene: the light blue tank and the pale shed read light,
    // not as the near black of metal that mirrors nothing around it. (Without
    // names, so no label lies over the middles looked at.)
    void metalReadsInItsColour()
    {
        if (!drawsIn3D()) {
            if (qEnvironmentVariableIsSet("TL_REQUIRE_GL"))
                QFAIL("no OpenGL: the 3D view cannot draw");
            QSKIP("No OpenGL on this display (the offscreen platform has none)");
        }
        QList<PlanArea> unnamed = plan();
        for (PlanArea &a : unnamed)
            a.name.clear();
        m_item->setProperty("areas", maps(unnamed));
        QImage image;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                image = m_view->grabWindow();
                return !image.isNull() && image.pixelColor(pointOf("tank")) != QColor("#E8E4D8");
            }(),
            10000);
        image.save(QStringLiteral("plan3d-metal.png"));
        for (const QString key : {"shed", "tank"}) {
            const QPoint p = pointOf(key);
            double lightness = 0;
            int n = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx, ++n)
                    lightness += image.pixelColor(p + QPoint(dx, dy)).lightnessF();
            lightness /= n;
            QVERIFY2(lightness > 0.45, qPrintable(QStringLiteral("%1 at lightness %2").arg(key).arg(lightness)));
        }
    }
};

TL_TEST_MAIN(TestPlan3DView)
#include "tst_plan3dview.moc"
