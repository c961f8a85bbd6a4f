#include "CaptureUse.h"
#include "Database.h"
#include "Map/GeoMap.h"
#include "MapTiles.h"
#include "SitePlanCapture/SitePlanSatelliteAuthoringModel.h"
#include "TestMain.h"
#include "UseSession.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// The whole property as a person outlines it from the tap-scan screen: the
// outline screen opened over it, the farm found, corners clicked onto the map,
// undone and put back, the layout narrow and wide, and the property scanned
// into a draft handed through both screens.
class TestSitePlanOutlineUse : public QObject
{
    Q_OBJECT
    UseSession use;
    CaptureUse capture{use};

private slots:
    void initTestCase() { QVERIFY(capture.start()); }
    void cleanup() { use.cleanup(); }

    // The whole property: the advanced button opens the outline screen over the
    // tap-scan screen; corners are clicked onto the map, the last one undone and
    // put back, and the scan hands its draft through both screens.
    void outlineTheWholeProperty()
    {
        QObject *cover = capture.openCover();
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
        // A double click zooms in and drops no corner.
        auto *outline =
            use.find(QStringLiteral("satelliteAuthoringScreen"))->findChild<SitePlanSatelliteAuthoringModel *>();
        QVERIFY(outline);
        const double zoom = map->zoom();
        QTest::mouseDClick(use.window(), Qt::LeftButton, {}, map->mapToScene(QPointF(360, 300)).toPoint());
        capture.waitPastDoubleClick();
        QCOMPARE(map->zoom(), zoom + 1);
        QCOMPARE(outline->cornerCount(), 0);
        QVERIFY(use.findNow(
            QStringLiteral("Find your farm, then tap the map to drop the first corner of your property line.")));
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
        // The property is captured and read while other programs share the cores: give it room.
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 180000);
        QVERIFY(!ready.first().at(0).toString().isEmpty());
        QVERIFY(use.waitForGone(QStringLiteral("Plan from map")));
        QVERIFY(use.waitForGone(QStringLiteral("Mark & scan")));
    }
};

TL_TEST_MAIN(TestSitePlanOutlineUse)
#include "tst_siteplanoutlineuse.moc"
