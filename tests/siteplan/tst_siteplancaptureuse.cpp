#include "Components/AppearanceSetting.h"
#include "Farms/FarmMapModel.h"
#include "Map/GeoMap.h"
#include "MapTiles.h"
#include "TestMain.h"
#include "UseSession.h"
#include "backend/RuntimeConfig.h"
#include "models/Premises.h"
#include "shell/AppModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

// The tap-scan screen as a person uses it: the farm found on the imagery, the
// view captured, a roof tapped and scanned into the draft, the clear dialog
// opened, the layout at 480 and 1920 px, and the draft handed on.
class TestSitePlanCaptureUse : public QObject
{
    Q_OBJECT
    UseSession use;
    std::unique_ptr<QObject> m_cover;

    QObject *openCover()
    {
        RuntimeConfig config = RuntimeConfig::current();
        config.backendUrl = QUrl(use.backend().url());
        RuntimeConfig::setCurrent(config);
        FarmMapModel::setGeocoderUrl(use.backend().url() + QStringLiteral("/functions/v1/geocode"));
        const Premises farm = use.app()->farms().value(0);
        QQmlComponent component(qmlEngine(use.window()));
        component.setData("import QtQuick\nimport Tilmora\nSitePlanTapScanCover {}\n",
                          QUrl(QStringLiteral("qrc:/tapscan-use.qml")));
        m_cover.reset(component.createWithInitialProperties(
            {{QStringLiteral("premisesId"), farm.id},
             {QStringLiteral("orgId"), use.app()->orgId()},
             {QStringLiteral("farmName"), farm.name},
             {QStringLiteral("address"), farm.fullAddress()},
             {QStringLiteral("parent"), QVariant::fromValue(use.window()->contentItem())}}));
        if (!m_cover) {
            use.fail(component.errorString());
            return nullptr;
        }
        QMetaObject::invokeMethod(m_cover.get(), "open");
        return m_cover.get();
    }

    // A painted greenhouse shown well inside the map, clear of the bars.
    std::optional<QPointF> greenhouseOnScreen(GeoMap *map) const
    {
        for (const MapTiles::ImageryStructure &s :
             MapTiles::imageryStructures(map->latitude(), map->longitude(), 150)) {
            if (s.kind != QLatin1String("greenhouse"))
                continue;
            const QPointF p = map->toScreen(s.latitude, s.longitude);
            if (p.x() > 40 && p.x() < map->width() - 440 && p.y() > 90 && p.y() < map->height() - 60)
                return p;
        }
        return std::nullopt;
    }

private slots:
    void initTestCase() { QVERIFY(use.start(DemoUser::Owner)); }
    void cleanup() { use.cleanup(); }

    void captureTapScanAndHandOver()
    {
        QObject *cover = openCover();
        QVERIFY(cover);
        QVERIFY(
            use.waitForText(QStringLiteral("Pan and zoom so your buildings fill the view, then capture this area.")));
        QVERIFY(use.find(QStringLiteral("Aerial imagery painted by this app's own map service; outlines are found by "
                                        "image analysis (edges and colour around each pin), not by AI.")));
        auto *map = qobject_cast<GeoMap *>(use.find(QStringLiteral("tapScanMap")));
        QVERIFY(map);
        QVERIFY(use.click(QStringLiteral("Capture this view")));
        QVERIFY(use.waitForText(
            QStringLiteral("Tap each building roof to drop a pin, then Scan all. Long-press for instant single scan."),
            30000));

        const auto roof = greenhouseOnScreen(map);
        QVERIFY(roof);
        QTest::mouseClick(use.window(), Qt::LeftButton, {}, map->mapToScene(*roof).toPoint());
        QVERIFY(use.waitForText(QStringLiteral("1 marked — Scan all when ready, or keep tapping.")));
        QVERIFY(use.click(QStringLiteral("Scan 1 building")));
        QVERIFY(use.waitForText(QStringLiteral("1 building saved"), 30000));
        use.grab(QStringLiteral("light"));
        AppearanceSetting::shared().setRaw(QStringLiteral("dark"));
        use.settle();
        use.grab(QStringLiteral("dark"));
        AppearanceSetting::shared().setRaw(QStringLiteral("light"));

        // The clear dialog offers what there is to clear.
        QVERIFY(use.click(QStringLiteral("Clear draft footprints")));
        QVERIFY(use.waitForText(QStringLiteral("Clear marked work?")));
        QVERIFY(!use.findNow(QStringLiteral("Clear pins only")));
        QVERIFY(use.click(QStringLiteral("Cancel"), use.find(QStringLiteral("clearMarkedWorkSheet"))));
        QVERIFY(use.waitForGone(QStringLiteral("Clear marked work?")));

        for (const QSize size : {QSize(480, 760), QSize(1920, 1080)}) {
            QVERIFY(use.resize(size));
            QVERIFY(use.fits(use.find(QStringLiteral("tapScanScreen"))));
        }
        QVERIFY(use.resize(QSize(1100, 760)));

        QSignalSpy ready(cover, SIGNAL(draftReady(QString, int)));
        QVERIFY(use.click(QStringLiteral("Done — review draft")));
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 15000);
        QCOMPARE(ready.first().at(1).toInt(), 1);
        QVERIFY(use.waitForGone(QStringLiteral("Mark & scan")));
    }

    // The whole property: the advanced button opens the outline screen over the
    // tap-scan screen; corners are clicked onto the map, the last one undone and
    // put back, and the scan hands its draft through both screens.
    void outlineTheWholeProperty()
    {
        QObject *cover = openCover();
        QVERIFY(cover);
        QVERIFY(
            use.waitForText(QStringLiteral("Pan and zoom so your buildings fill the view, then capture this area.")));
        QVERIFY(use.click(QStringLiteral("Advanced: scan whole property")));
        QVERIFY(use.waitForText(QStringLiteral("Plan from map")));
        QVERIFY(use.waitForText(
            QStringLiteral("Find your farm, then tap the map to drop the first corner of your property line.")));
        auto *map = qobject_cast<GeoMap *>(use.find(QStringLiteral("boundaryMap")));
        QVERIFY(map);
        QVERIFY(use.waitFor([&] { return map->zoom() > 15; }, QStringLiteral("the farm on the map")));
        const QList<QPointF> corners{{300, 250}, {420, 250}, {420, 350}, {300, 350}};
        for (const QPointF &corner : corners)
            QTest::mouseClick(use.window(), Qt::LeftButton, {}, map->mapToScene(corner).toPoint());
        QVERIFY(use.waitForText(QStringLiteral("Adjust the corners until the line follows your property, then scan.")));
        QVERIFY(use.find(QRegularExpression(QStringLiteral("^≈ [0-9.]+ acres$"))));
        // Two corners undone leave a line to keep outlining; they are put back.
        QVERIFY(use.click(QStringLiteral("Undo last corner")));
        QVERIFY(use.click(QStringLiteral("Undo last corner")));
        QVERIFY(use.waitForText(QStringLiteral("Keep tapping to outline the property. Drag any corner to fine-tune.")));
        for (const QPointF &corner : corners.mid(2))
            QTest::mouseClick(use.window(), Qt::LeftButton, {}, map->mapToScene(corner).toPoint());
        QVERIFY(use.waitForText(QStringLiteral("Adjust the corners until the line follows your property, then scan.")));
        for (const QSize size : {QSize(480, 760), QSize(1920, 1080)}) {
            QVERIFY(use.resize(size));
            QVERIFY(use.fits(use.find(QStringLiteral("satelliteAuthoringScreen"))));
        }
        QVERIFY(use.resize(QSize(1100, 760)));

        QSignalSpy ready(cover, SIGNAL(draftReady(QString, int)));
        QVERIFY(use.click(QStringLiteral("Scan property")));
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 60000);
        QVERIFY(!ready.first().at(0).toString().isEmpty());
        QVERIFY(use.waitForGone(QStringLiteral("Plan from map")));
        QVERIFY(use.waitForGone(QStringLiteral("Mark & scan")));
    }
};

TL_TEST_MAIN(TestSitePlanCaptureUse)
#include "tst_siteplancaptureuse.moc"
