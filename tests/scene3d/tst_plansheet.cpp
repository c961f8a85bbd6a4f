#include "Plan3DFixtures.h"
#include "SitePlan/PlanCanvasItem.h"
#include "SitePlan/PlanSheetItem.h"
#include "TestMain.h"
#include "models/PlanGeometry.h"
#include "scene3d/PlanSheet.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QThreadPool>

#include <cmath>

using namespace Plan3DFixtures;
using PlanSheet::Glyph;

Q_DECLARE_METATYPE(PlanSheet::Glyph)

// The drawn plan sheet: its geometry, the order structures are painted in,
// their numbers, what a click picks and which glyph each structure gets, with
// the site plan screen's constants (a sheet 1000 units wide, 150 of headroom).
class TestPlanSheet : public QObject
{
    Q_OBJECT

    static PlanArea child(PlanArea a, const QString &parent)
    {
        a.parent_key = parent;
        return a;
    }

    static QStringList keys(const QList<PlanArea> &areas)
    {
        QStringList out;
        for (const PlanArea &a : areas)
            out << a.key;
        return out;
    }

    static Scene3D hints(std::optional<double> height, std::optional<QString> roof = {},
                         std::optional<double> roofHeight = {}, std::optional<QString> opacity = {},
                         std::optional<qint64> floors = {})
    {
        Scene3D s;
        s.height_ft = height;
        s.roof = roof;
        s.roof_height_ft = roofHeight;
        s.opacity = opacity;
        s.floors = floors;
        return s;
    }

    static PlanSheet::Sheet sheetOf(const QList<PlanArea> &areas, double aspect = 1)
    {
        PlanSheet::Sheet sheet;
        sheet.areas = areas;
        sheet.aspect = aspect;
        return sheet;
    }

    static bool near(double a, double b, double tolerance = 1e-9) { return std::abs(a - b) <= tolerance; }

    // An area as a plan stores it, for the painted items.
    static QVariantMap stored(const QString &key, const QString &type, const QList<QPointF> &points)
    {
        QVariantList pts;
        for (const QPointF &p : points)
            pts.append(QVariant(QVariantList{p.x(), p.y()}));
        return {{QStringLiteral("key"), key},
                {QStringLiteral("name"), QStringLiteral("Room ") + key},
                {QStringLiteral("location_type"), type},
                {QStringLiteral("location_id"), QStringLiteral("space-") + key},
                {QStringLiteral("shape"),
                 QVariantMap{{QStringLiteral("type"), QStringLiteral("polygon")}, {QStringLiteral("points"), pts}}}};
    }

    template <typename Item> static QImage frameOf(Item &item)
    {
        QImage image(item.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        item.paint(&painter);
        return image;
    }

    // Every item starts alike: two rooms, one with a live count.
    template <typename Item> static void setUp(Item &item)
    {
        item.setSize(QSizeF(600, 600));
        item.setAreas({stored("a", "greenhouse", rect(0.1, 0.2, 0.4, 0.4)),
                       stored("b", "drying_room", rect(0.6, 0.3, 0.3, 0.3))});
        item.setLive({{QStringLiteral("space-a"), QVariantMap{{QStringLiteral("plant_count"), 12}}}});
    }

    template <typename Item> static void applyChange(Item &item, const QString &change)
    {
        if (change == QLatin1String("areas"))
            item.setAreas({stored("a", "greenhouse", rect(0.1, 0.2, 0.4, 0.4)),
                           stored("b", "drying_room", rect(0.6, 0.3, 0.3, 0.3)),
                           stored("c", "greenhouse", rect(0.2, 0.7, 0.5, 0.2))});
        else if (change == QLatin1String("selection"))
            item.setSelectedKey(QStringLiteral("a"));
        else if (change == QLatin1String("live counts"))
            item.setLive({{QStringLiteral("space-a"), QVariantMap{{QStringLiteral("plant_count"), 30}}},
                          {QStringLiteral("space-b"), QVariantMap{{QStringLiteral("drying_count"), 3}}}});
        else if (change == QLatin1String("words"))
            item.setProperty("plantsWord", QStringLiteral("Pflanzen"));
        else if (change == QLatin1String("moved structure"))
            item.setAreas({stored("a", "greenhouse", rect(0.15, 0.25, 0.4, 0.4)),
                           stored("b", "drying_room", rect(0.6, 0.3, 0.3, 0.3))});
        else if (change == QLatin1String("zoom and pan")) {
            item.zoomAround(2.5, 200, 300);
            item.panBy(-40, 25);
        }
    }

    static void changes()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"selection", "live counts", "words", "areas", "moved structure", "zoom and pan"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    // A painted item keeps what it drew between frames: after a change, its
    // next still frame is the one an item made with the change from the start
    // draws. (While a zoom is under way the frames show the kept layer scaled:
    // drawsTheNewLayerAhead.)
    template <typename Item> static void redrawsTheChange(const QString &change)
    {
        Item kept;
        setUp(kept);
        const QImage before = frameOf(kept);
        applyChange(kept, change);
        QTRY_VERIFY(!kept.isMoving());
        const QImage after = frameOf(kept);
        Item fresh;
        setUp(fresh);
        applyChange(fresh, change);
        QVERIFY(after != before);
        QCOMPARE(after, frameOf(fresh));
    }

    // An item whose content can also be drawn straight onto a frame, past its kept layer.
    template <typename Item> struct Direct : Item
    {
        QImage directFrame(qreal pixelRatio = 1)
        {
            QImage image((this->size() * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(pixelRatio);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            this->paintContent(&painter, QRectF(QPointF(0, 0), this->size()));
            return image;
        }
        QImage frame(qreal pixelRatio = 1)
        {
            QImage image((this->size() * pixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(pixelRatio);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            this->paint(&painter);
            return image;
        }
    };

    // How far two frames differ: the largest difference of one channel of one
    // pixel, and the mean difference over every channel of every pixel.
    struct Difference
    {
        int largest = 0;
        double mean = 0;
    };
    static Difference difference(const QImage &a, const QImage &b)
    {
        Difference d;
        if (a.size() != b.size())
            return {255, 255};
        const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        double sum = 0;
        for (int row = 0; row < x.height(); ++row) {
            const auto *p = reinterpret_cast<const uchar *>(x.constScanLine(row));
            const auto *q = reinterpret_cast<const uchar *>(y.constScanLine(row));
            for (int i = 0; i < x.width() * 4; ++i) {
                const int delta = std::abs(int(p[i]) - int(q[i]));
                d.largest = std::max(d.largest, delta);
                sum += delta;
            }
        }
        d.mean = sum / (double(x.width()) * x.height() * 4);
        return d;
    }

    // A busy plan: six by six structures of every kind, some with live counts.
    template <typename Item> static void setUpBusy(Item &item)
    {
        static const char *types[] = {"shed", "greenhouse", "hoophouse", "water_tank", "indoor_canopy", "drying_room"};
        item.setSize(QSizeF(640, 560));
        QVariantList areas;
        QVariantMap live;
        for (int i = 0; i < 36; ++i) {
            const QString key = QStringLiteral("k%1").arg(i);
            areas.append(stored(key, QString::fromLatin1(types[i % 6]),
                                rect(0.04 + (i % 6) * 0.16, 0.04 + (i / 6) * 0.16, 0.12, 0.09)));
            if (i % 3 == 0)
                live.insert(QStringLiteral("space-") + key, QVariantMap{{QStringLiteral("plant_count"), i + 1},
                                                                        {QStringLiteral("drying_count"), i + 2}});
        }
        item.setAreas(areas);
        item.setLive(live);
        item.setSelectedKey(QStringLiteral("k7"));
    }

    static void itemKinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("view");
        QTest::addColumn<qreal>("pixelRatio");
        for (const char *kind : {"sheet", "canvas"}) {
            QTest::addRow("%s, whole plan", kind) << QString::fromLatin1(kind) << QStringLiteral("whole") << qreal(1);
            QTest::addRow("%s, zoomed and panned", kind)
                << QString::fromLatin1(kind) << QStringLiteral("zoomed") << qreal(1);
            QTest::addRow("%s, twice the pixels", kind)
                << QString::fromLatin1(kind) << QStringLiteral("zoomed") << qreal(2);
        }
    }

    // When the view is still, the frame kept for gestures is the content drawn
    // directly, to within rounding.
    template <typename Item> static void stillFrameIsTheDirectOne(const QString &view, qreal pixelRatio)
    {
        Direct<Item> item;
        setUpBusy(item);
        if (view == QLatin1String("zoomed")) {
            item.zoomAround(2.5, 200, 300);
            item.panBy(-40, 25);
            QTRY_VERIFY(!item.isMoving());
        }
        QVERIFY(!item.isMoving());
        const Difference d = difference(item.frame(pixelRatio), item.directFrame(pixelRatio));
        QVERIFY2(d.largest <= 2, qPrintable(QStringLiteral("differs by %1").arg(d.largest)));
    }

    // During a gesture the frames move and scale the kept layer (close to the
    // crisp frame, not the same); once the view is still the crisp frame is back.
    template <typename Item> static void gestureFramesComeBackCrisp(qreal pixelRatio)
    {
        Direct<Item> item;
        setUpBusy(item);
        item.zoomAround(2, 320, 280);
        QTRY_VERIFY(!item.isMoving());
        item.frame(pixelRatio); // still: drawn crisp, and kept
        item.zoomAround(2.3, 320, 280);
        QVERIFY(item.isMoving());
        const Difference zoomed = difference(item.frame(pixelRatio), item.directFrame(pixelRatio));
        QVERIFY2(zoomed.largest > 2, "a gesture frame is the kept layer scaled, not drawn again");
        QVERIFY2(zoomed.mean < 4, qPrintable(QStringLiteral("mean difference %1").arg(zoomed.mean)));
        // A pan at the layer's zoom moves the kept pixels and draws only the uncovered strips.
        item.frame(pixelRatio);
        QTRY_VERIFY(!item.isMoving());
        item.frame(pixelRatio);
        for (int step = 0; step < 4; ++step) {
            item.panBy(-23, 17);
            const Difference panned = difference(item.frame(pixelRatio), item.directFrame(pixelRatio));
            QVERIFY2(panned.mean < 1, qPrintable(QStringLiteral("mean difference %1").arg(panned.mean)));
        }
        QTRY_VERIFY(!item.isMoving());
        const Difference still = difference(item.frame(pixelRatio), item.directFrame(pixelRatio));
        QVERIFY2(still.largest <= 2, qPrintable(QStringLiteral("differs by %1").arg(still.largest)));
    }

    // A change of what is drawn in the middle of a gesture is drawn at once,
    // not left under the kept layer until the view settles.
    template <typename Item> static void gestureRedrawsTheChange(const QString &change)
    {
        Direct<Item> kept;
        setUp(kept);
        frameOf(kept);
        kept.zoomAround(1.2, 300, 300);
        frameOf(kept);
        applyChange(kept, change);
        QVERIFY(kept.isMoving());
        const QImage after = kept.frame();
        Direct<Item> fresh;
        setUp(fresh);
        fresh.zoomAround(1.2, 300, 300);
        applyChange(fresh, change);
        const Difference d = difference(after, fresh.directFrame());
        QVERIFY2(d.largest <= 2, qPrintable(QStringLiteral("differs by %1").arg(d.largest)));
    }

    // Runs the event loop until the layer being drawn ahead has come back,
    // keeping the view moving meanwhile (a pan by nothing restarts the wait
    // for it to settle), as a gesture still under way does.
    template <typename Item> static bool drawnAheadWhileMoving(Item &item)
    {
        QElapsedTimer waited;
        waited.start();
        while (item.isDrawingAhead() && waited.elapsed() < 20000) {
            item.panBy(0, 0);
            QTest::qWait(5);
        }
        return !item.isDrawingAhead() && item.isMoving();
    }

    // A zoom past the kept layer's drift shows the old layer scaled at once
    // while a worker draws the new one; once it is back (the gesture still
    // under way) the frame is the worker's layer, the same as the content
    // drawn directly.
    template <typename Item> static void drawsTheNewLayerAhead(qreal pixelRatio)
    {
        Direct<Item> item;
        setUpBusy(item);
        item.frame(pixelRatio); // still: drawn crisp, and kept
        item.zoomAround(2.5, 320, 280);
        const QImage scaled = item.frame(pixelRatio);
        QVERIFY(item.isDrawingAhead());
        const Difference blurred = difference(scaled, item.directFrame(pixelRatio));
        QVERIFY2(blurred.largest > 2, "the gesture frame is the old layer scaled, not drawn in the frame");
        QVERIFY(drawnAheadWhileMoving(item));
        const Difference ahead = difference(item.frame(pixelRatio), item.directFrame(pixelRatio));
        QVERIFY2(ahead.largest <= 2, qPrintable(QStringLiteral("differs by %1").arg(ahead.largest)));
    }

    // What the scaled layer does not cover (a pan at another zoom) is drawn
    // directly, not left empty.
    template <typename Item> static void drawsWhatTheLayerLeavesOpen()
    {
        Direct<Item> item;
        setUpBusy(item);
        item.zoomAround(2, 320, 280);
        QTRY_VERIFY(!item.isMoving());
        item.frame(); // still at 2x: kept
        item.zoomAround(2.3, 320, 280);
        item.panBy(-200, 0);
        const QImage frame = item.frame();
        const QImage direct = item.directFrame();
        // The layer scaled about x = 320 and moved 200 left ends near x = 488.
        const QRect open(500, 0, int(item.width()) - 500, int(item.height()));
        const Difference there = difference(frame.copy(open), direct.copy(open));
        QVERIFY2(there.largest <= 2, qPrintable(QStringLiteral("differs by %1").arg(there.largest)));
        const Difference whole = difference(frame, direct);
        QVERIFY2(whole.mean < 4, qPrintable(QStringLiteral("mean difference %1").arg(whole.mean)));
    }

    // A layer drawn ahead for content that changed before it came back is
    // dropped: the frame shows the change.
    template <typename Item> static void dropsALayerDrawnForOldContent(const QString &change)
    {
        Direct<Item> kept;
        setUp(kept);
        kept.frame();
        kept.zoomAround(2.5, 300, 300);
        kept.frame();
        QVERIFY(kept.isDrawingAhead());
        applyChange(kept, change);
        QVERIFY(drawnAheadWhileMoving(kept));
        Direct<Item> fresh;
        setUp(fresh);
        fresh.zoomAround(2.5, 300, 300);
        applyChange(fresh, change);
        const Difference d = difference(kept.frame(), fresh.directFrame());
        QVERIFY2(d.largest <= 2, qPrintable(QStringLiteral("differs by %1").arg(d.largest)));
    }

    // The worker owns what it draws from and into: the item may go while it draws.
    template <typename Item> static void goesWhileDrawingAhead()
    {
        QPointer<Direct<Item>> item = new Direct<Item>;
        setUpBusy(*item);
        item->frame(2);
        item->zoomAround(2.5, 320, 280);
        item->frame(2);
        QVERIFY(item->isDrawingAhead());
        delete item.data();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        QTest::qWait(20); // the worker's result, handed to an item that is gone
        QVERIFY(item.isNull());
    }

private slots:
    void sheetHeight_data()
    {
        QTest::addColumn<double>("aspect");
        QTest::addColumn<double>("height");
        QTest::newRow("2") << 2.0 << 500.0;
        QTest::newRow("4:3") << 4.0 / 3.0 << 750.0;
        QTest::newRow("0.2 counts as 0.4") << 0.2 << 2500.0;
        QTest::newRow("10 counts as 3.5") << 10.0 << 1000.0 / 3.5;
        QTest::newRow("not a number counts as 3.5") << std::nan("") << 1000.0 / 3.5;
    }
    void sheetHeight()
    {
        QFETCH(double, aspect);
        QFETCH(double, height);
        QVERIFY(near(PlanSheet::sheetHeight(aspect), height));
    }

    void depthAndRise_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<std::optional<Scene3D>>("look");
        QTest::addColumn<double>("depth");
        QTest::addColumn<double>("rise");
        QTest::newRow("greenhouse defaults") << "greenhouse" << std::optional<Scene3D>() << 29.4 << 10.5;
        QTest::newRow("lowest height") << "shed" << std::optional(hints(3, {}, 0.0)) << 6.3 << 0.0;
        QTest::newRow("tall and steep, clamped") << "shed" << std::optional(hints(40, {}, 21.0)) << 82.0 << 44.0;
    }
    void depthAndRise()
    {
        QFETCH(QString, type);
        QFETCH(std::optional<Scene3D>, look);
        QFETCH(double, depth);
        QFETCH(double, rise);
        const ResolvedScene3D r = Scene3DSpec::resolve(type, look);
        const PlanSheet::Params params;
        QVERIFY2(near(PlanSheet::depth(r, params), depth), qPrintable(QString::number(PlanSheet::depth(r, params))));
        QVERIFY(near(PlanSheet::roofRise(r, params), rise));
    }

    void geometryOfOneArea()
    {
        const PlanArea a = area("a", "shed", {{0.1, 0.2}, {0.4, 0.2}, {0.4, 0.6}});
        QCOMPARE(PlanSheet::frontY(a), 0.6);
        QVERIFY(near(PlanSheet::areaFrac(a), 0.3 * 0.4));
        QCOMPARE(PlanSheet::baseUnit(a, 500), (QList<QPointF>{{100, 100}, {400, 100}, {400, 300}}));
        const PlanArea none = area("n", "shed", {});
        QCOMPARE(PlanSheet::frontY(none), 0.0);
        QCOMPARE(PlanSheet::areaFrac(none), 0.0);
        QCOMPARE(PlanSheet::centroid({}), QPointF(0, 0));
        QCOMPARE(PlanSheet::centroid({{0, 0}, {3, 0}, {0, 3}}), QPointF(1, 1));
        QCOMPARE(PlanSheet::raise({10, 100}, 50), QPointF(30, 50));
        QCOMPARE(PlanSheet::toCanvas({10, 100}, 2, 150), QPointF(20, 500));
        QVERIFY(PlanSheet::path({}, 1, 150).isEmpty());
        QCOMPARE(PlanSheet::path({{0, 0}, {10, 0}, {10, 10}}, 2, 150).boundingRect(), QRectF(0, 300, 20, 20));
    }

    void insideTest_data()
    {
        QTest::addColumn<QList<QPointF>>("polygon");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("inside");
        const QList<QPointF> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        const QList<QPointF> ell{{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
        QTest::newRow("centre of a square") << square << QPointF(5, 5) << true;
        QTest::newRow("right of a square") << square << QPointF(11, 5) << false;
        QTest::newRow("in the notch of an L") << ell << QPointF(7, 7) << false;
        QTest::newRow("in the arm of an L") << ell << QPointF(2, 8) << true;
        QTest::newRow("two points hold nothing") << QList<QPointF>{{0, 0}, {10, 10}} << QPointF(5, 5) << false;
    }
    void insideTest()
    {
        QFETCH(QList<QPointF>, polygon);
        QFETCH(QPointF, point);
        QFETCH(bool, inside);
        QCOMPARE(PlanGeometry::pointInPolygon(point, polygon), inside);
    }

    void drawOrder_data()
    {
        QTest::addColumn<QList<PlanArea>>("areas");
        QTest::addColumn<QStringList>("order");
        const PlanArea near8 = area("near", "shed", rect(0.1, 0.6, 0.1, 0.2));
        const PlanArea far3 = area("far", "shed", rect(0.1, 0.1, 0.1, 0.2));
        QTest::newRow("further back first") << QList{near8, far3} << QStringList{"far", "near"};
        QTest::newRow("equal fronts keep plan order")
            << QList{area("b", "shed", rect(0.5, 0.1, 0.1, 0.2)), far3} << QStringList{"b", "far"};
        // A child follows its parent, before the parent's next sibling, whatever its own front edge.
        QTest::newRow("child right after its parent")
            << QList{child(area("kid", "shed", rect(0.1, 0.05, 0.05, 0.05)), "near"), near8, far3,
                     area("mid", "shed", rect(0.5, 0.3, 0.1, 0.4))}
            << QStringList{"far", "mid", "near", "kid"};
        QTest::newRow("missing parent in the tail")
            << QList{child(area("lost", "shed", rect(0.1, 0.0, 0.1, 0.1)), "nobody"), near8}
            << QStringList{"near", "lost"};
        QTest::newRow("parent cycle in the tail, plan order")
            << QList{child(area("x", "shed", rect(0.1, 0.5, 0.1, 0.1)), "y"),
                     child(area("y", "shed", rect(0.1, 0.1, 0.1, 0.1)), "x"), near8}
            << QStringList{"near", "x", "y"};
        // A repeated key that names itself as parent: each area painted once, and the walk ends.
        QTest::newRow("repeated key under itself") << QList{area("a", "shed", rect(0.1, 0.1, 0.1, 0.1)),
                                                            child(area("a", "shed", rect(0.3, 0.1, 0.1, 0.1)), "a")}
                                                   << QStringList{"a", "a"};
    }
    void drawOrder()
    {
        QFETCH(QList<PlanArea>, areas);
        QFETCH(QStringList, order);
        QCOMPARE(keys(PlanSheet::drawOrder(areas)), order);
    }

    void numbering_data()
    {
        QTest::addColumn<QList<PlanArea>>("areas");
        QTest::addColumn<QStringList>("numbered");
        const QList<QPointF> r = rect(0.1, 0.1, 0.1, 0.1);
        QTest::newRow("roots then their children")
            << QList{area("A", "shed", r), child(area("B", "shed", r), "C"), area("C", "shed", r)}
            << QStringList{"A", "C", "B"};
        QTest::newRow("grandchild after every root and child")
            << QList{area("A", "shed", r), child(area("G", "shed", r), "B"), child(area("B", "shed", r), "A"),
                     area("C", "shed", r)}
            << QStringList{"A", "B", "C", "G"};
        QTest::newRow("orphan after the roots, kept in plan order")
            << QList{child(area("O", "shed", r), "gone"), area("A", "shed", r), area("P", "shed", {})}
            << QStringList{"A", "P", "O"};
    }
    void numbering()
    {
        QFETCH(QList<PlanArea>, areas);
        QFETCH(QStringList, numbered);
        const QHash<QString, int> numbers = PlanSheet::numberMap(areas);
        QCOMPARE(numbers.size(), numbered.size());
        for (qsizetype i = 0; i < numbered.size(); ++i)
            QCOMPARE(numbers.value(numbered.at(i)), int(i + 1));
    }

    void hitTest_data()
    {
        QTest::addColumn<QList<PlanArea>>("areas");
        QTest::addColumn<QPointF>("sheetPoint");
        QTest::addColumn<QString>("picked");
        // Aspect 1: the sheet is 1000 × 1000 units, a unit point (x, y) is (1000x, 1000y).
        const PlanArea house = area("house", "greenhouse", rect(0.2, 0.2, 0.5, 0.5));
        const PlanArea shed = area("shed", "shed", rect(0.3, 0.3, 0.05, 0.05));
        QTest::newRow("small shed inside a greenhouse") << QList{shed, house} << QPointF(320, 320) << "shed";
        QTest::newRow("same, other plan order") << QList{house, shed} << QPointF(320, 320) << "shed";
        QTest::newRow("greenhouse around the shed") << QList{house, shed} << QPointF(600, 600) << "house";
        // The greenhouse's top is raised by 29.4: (X + 11.76, Y − 29.4). Its top
        // edge runs at y = 170.6, so y 180 lies above the footprint but on the top.
        QTest::newRow("raised top outside the footprint") << QList{house} << QPointF(500, 180) << "house";
        // The gable ridge rises 10.5 above the top, to y 160.1; y 165 is roof only.
        QTest::newRow("roof rise is no hit") << QList{house} << QPointF(500, 165) << "";
        QTest::newRow("nothing there") << QList{house} << QPointF(950, 950) << "";
        QTest::newRow("two points are never hit")
            << QList{area("line", "shed", {{0.1, 0.1}, {0.9, 0.9}})} << QPointF(500, 500) << "";
        QTest::newRow("empty plan") << QList<PlanArea>{} << QPointF(500, 500) << "";
    }
    void hitTest()
    {
        QFETCH(QList<PlanArea>, areas);
        QFETCH(QPointF, sheetPoint);
        QFETCH(QString, picked);
        const PlanSheet::Sheet sheet = sheetOf(areas);
        for (double s : {0.48, 1.0, 3.0}) {
            const QPointF canvas = PlanSheet::toCanvas(sheetPoint, s, 150);
            const auto hit = PlanSheet::hitTest(sheet, canvas, s);
            QCOMPARE(hit ? areas.at(*hit).key : QString(), picked);
            if (!picked.isEmpty()) {
                // The point offered for clicking an area is one the hit test gives it.
                const auto at = PlanSheet::pickPoint(sheet, picked, s);
                QVERIFY(at);
                const auto again = PlanSheet::hitTest(sheet, *at, s);
                QVERIFY(again);
                QCOMPARE(areas.at(*again).key, picked);
            }
        }
    }

    void visibleWalls_data()
    {
        QTest::addColumn<QList<QPointF>>("footprint");
        QTest::addColumn<QList<qsizetype>>("shown");
        // y grows downward: the right and bottom walls face the viewer, whichever way the outline winds.
        const QList<QPointF> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        const QList<QPointF> wide{{0, 0}, {300, 0}, {300, 100}, {0, 100}};
        QTest::newRow("square") << square << QList<qsizetype>{1, 2};
        // Reversed: (0,10)→(10,10) is the bottom, (10,10)→(10,0) the right.
        QTest::newRow("square, other winding")
            << QList<QPointF>(square.crbegin(), square.crend()) << QList<qsizetype>{0, 1};
        // A wall much longer than the outline is deep keeps its outward normal.
        QTest::newRow("wide") << wide << QList<qsizetype>{1, 2};
        QTest::newRow("wide, other winding") << QList<QPointF>(wide.crbegin(), wide.crend()) << QList<qsizetype>{0, 1};
        QTest::newRow("triangle facing down-right") << QList<QPointF>{{0, 0}, {10, 0}, {0, 10}} << QList<qsizetype>{1};
    }
    void visibleWalls()
    {
        QFETCH(QList<QPointF>, footprint);
        QFETCH(QList<qsizetype>, shown);
        QList<qsizetype> visible;
        for (const PlanSheet::Wall &w : PlanSheet::walls(footprint))
            if (PlanSheet::isVisible(w))
                visible << w.i;
        QCOMPARE(visible, shown);
    }

    void glyphs_data()
    {
        QTest::addColumn<PlanArea>("subject");
        QTest::addColumn<Glyph>("glyph");
        QTest::addColumn<bool>("paneFrame");
        QTest::addColumn<bool>("slats");
        QTest::addColumn<int>("floorLines");
        const QList<QPointF> four = rect(0.1, 0.1, 0.3, 0.2);
        const QList<QPointF> five{{0.1, 0.1}, {0.4, 0.1}, {0.45, 0.2}, {0.4, 0.3}, {0.1, 0.3}};
        QTest::newRow("greenhouse: glazed gable")
            << area("g", "greenhouse", four) << Glyph::Gable << false << false << 0;
        QTest::newRow("nursery: gable") << area("g", "nursery", four) << Glyph::Gable << false << false << 0;
        QTest::newRow("hoophouse: arch") << area("h", "hoophouse", four) << Glyph::Arch << false << false << 0;
        QTest::newRow("shed: mono") << area("s", "shed", four) << Glyph::Mono << false << false << 0;
        QTest::newRow("shed, no rise: flat")
            << area("s", "shed", four, hints({}, {}, 0.0)) << Glyph::Flat << false << false << 0;
        QTest::newRow("shed, rise 0.6: mono")
            << area("s", "shed", four, hints({}, {}, 0.6 / 2.1)) << Glyph::Mono << false << false << 0;
        QTest::newRow("gable, rise 1: flat") << area("s", "shed", four, hints({}, QStringLiteral("gable"), 1 / 2.1))
                                             << Glyph::Flat << false << false << 0;
        QTest::newRow("gable, rise 1.05: gable")
            << area("s", "shed", four, hints({}, QStringLiteral("gable"), 0.5)) << Glyph::Gable << false << false << 0;
        QTest::newRow("greenhouse of five corners: flat, glazed, no frame")
            << area("g", "greenhouse", five) << Glyph::Flat << false << false << 0;
        QTest::newRow("glazed flat top: pane frame")
            << area("g", "greenhouse", four, hints({}, QStringLiteral("flat"))) << Glyph::Flat << true << false << 0;
        QTest::newRow("indoor canopy: flat") << area("i", "indoor_canopy", four) << Glyph::Flat << false << false << 0;
        QTest::newRow("outdoor canopy: open with slats")
            << area("o", "outdoor_canopy", four) << Glyph::Open << false << true << 0;
        QTest::newRow("open of five corners: no slats")
            << area("o", "outdoor_canopy", five) << Glyph::Open << false << false << 0;
        QTest::newRow("roof none: open") << area("o", "shed", four, hints({}, QStringLiteral("none"))) << Glyph::Open
                                         << false << true << 0;
        QTest::newRow("tank, open and roofless: still a tank")
            << area("t", "water_tank", four, hints({}, QStringLiteral("none"), {}, QStringLiteral("open")))
            << Glyph::Tank << false << false << 0;
        QTest::newRow("unknown type: flat") << area("u", "other", four) << Glyph::Flat << false << false << 0;
        QTest::newRow("3 floors, depth 21: two lines")
            << area("f", "storage_area", four, hints(10, QStringLiteral("flat"), {}, {}, 3)) << Glyph::Flat << false
            << false << 2;
        QTest::newRow("3 floors, depth 20: none")
            << area("f", "storage_area", four, hints(20 / 2.1, QStringLiteral("flat"), {}, {}, 3)) << Glyph::Flat
            << false << false << 0;
    }
    void glyphs()
    {
        QFETCH(PlanArea, subject);
        QFETCH(Glyph, glyph);
        QFETCH(bool, paneFrame);
        QFETCH(bool, slats);
        QFETCH(int, floorLines);
        const PlanSheet::StructureLook l = PlanSheet::describe(sheetOf({subject}), subject, 1000);
        QCOMPARE(l.glyph, glyph);
        QCOMPARE(l.paneFrame, paneFrame);
        QCOMPARE(l.slats, slats);
        QCOMPARE(l.floorLines, floorLines);
    }

    void floorLinesGoOnTheLongestFacingWall()
    {
        // 0.3 wide by 0.2 deep: the bottom wall (corner 2 to 3) is longer than the right one.
        const PlanArea a = area("f", "storage_area", rect(0.1, 0.1, 0.3, 0.2), hints(30, {}, {}, {}, 4));
        const PlanSheet::StructureLook l = PlanSheet::describe(sheetOf({a}), a, 1000);
        QCOMPARE(l.floorLines, 3);
        QCOMPARE(PlanSheet::walls(l.footprint).at(l.floorWall).i, 2);
    }

    void selectedLook()
    {
        const PlanArea a = area("g", "greenhouse", rect(0.1, 0.1, 0.3, 0.2));
        PlanSheet::Sheet sheet = sheetOf({a});
        const PlanSheet::StructureLook plain = PlanSheet::describe(sheet, a, 1000);
        QCOMPARE(plain.outline.name(), QStringLiteral("#1f5c43"));
        QCOMPARE(plain.lineWidth, 1.6);
        QCOMPARE(plain.topTint, SheetPalette::shade("#BFE3D0", 0.1));
        sheet.selectedKey = QStringLiteral("g");
        const PlanSheet::StructureLook picked = PlanSheet::describe(sheet, a, 1000);
        QVERIFY(picked.selected);
        QCOMPARE(picked.outline.name(), QStringLiteral("#153f2e"));
        QCOMPARE(picked.lineWidth, 2.6);
        QCOMPARE(picked.topTint, SheetPalette::shade("#BFE3D0", 0.2));
        QCOMPARE(picked.lightTint, SheetPalette::shade("#BFE3D0", 0.3));
        QCOMPARE(picked.darkTint, SheetPalette::shade("#BFE3D0", -0.08));
        QCOMPARE(picked.wallBase, -0.08);
    }

    void labels_data()
    {
        QTest::addColumn<double>("side");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("locationId");
        QTest::addColumn<qint64>("plants");
        QTest::addColumn<bool>("large");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("count");
        const QString n22 = QStringLiteral("Greenhouse number one!");
        const QString n23 = QStringLiteral("Greenhouse number one!!");
        const std::optional<QString> id = QStringLiteral("loc-1");
        QTest::newRow("0.25 % is small") << 0.05 << "Shed" << id << qint64(4) << false << ""
                                         << "";
        QTest::newRow("1 % is large") << 0.1 << "Shed" << id << qint64(4) << true << "Shed"
                                      << "4 plants";
        QTest::newRow("22 characters whole") << 0.1 << n22 << id << qint64(0) << true << n22 << "";
        QTest::newRow("23 characters cut") << 0.1 << n23 << id << qint64(0) << true << n23.left(21) + "…"
                                           << "";
        QTest::newRow("one plant") << 0.1 << "Shed" << id << qint64(1) << true << "Shed"
                                   << "1 plants";
        QTest::newRow("no space id") << 0.1 << "Shed" << std::optional<QString>() << qint64(4) << true << "Shed"
                                     << "";
        QTest::newRow("no live entry") << 0.1 << "Shed" << std::optional<QString>(QStringLiteral("other")) << qint64(4)
                                       << true << "Shed"
                                       << "";
    }
    void labels()
    {
        QFETCH(double, side);
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, locationId);
        QFETCH(qint64, plants);
        QFETCH(bool, large);
        QFETCH(QString, shownName);
        QFETCH(QString, count);
        PlanArea a = area("a", "indoor_canopy", rect(0.2, 0.2, side, side), {}, name);
        a.location_id = locationId;
        PlanSheet::Sheet sheet = sheetOf({a});
        LocationLiveStatus status;
        status.location_id = QStringLiteral("loc-1");
        status.plant_count = plants;
        sheet.live.insert(status.location_id, status);
        const PlanSheet::StructureLook l = PlanSheet::describe(sheet, a, 1000);
        QCOMPARE(l.large, large);
        QCOMPARE(l.name, shownName);
        QCOMPARE(l.count, count);
        const QPointF apex = PlanSheet::raise(PlanSheet::centroid(l.footprint), l.depth + l.roofRise);
        QCOMPARE(l.badgeCentre, large ? apex - QPointF(0, 12) : apex);
    }

    void fewerThanThreeCornersDrawNothing()
    {
        const PlanArea a = area("a", "shed", {{0.1, 0.1}, {0.2, 0.2}});
        QCOMPARE(PlanSheet::describe(sheetOf({a}), a, 1000).glyph, Glyph::None);
    }

    // The picture itself: paper, sheet and grid, and structures over the sheet.
    void paintsTheSheet()
    {
        const QSize size(1000, 1150);
        QImage empty(size, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        {
            QPainter p(&empty);
            PlanSheet::paint(p, sheetOf({}), QSizeF(size));
        }
        QCOMPARE(QColor(empty.pixel(5, 5)).name(), QStringLiteral("#fdfcf9"));
        QCOMPARE(QColor(empty.pixel(525, 175)).name(), QStringLiteral("#f6f5ef"));

        const PlanArea house = area("house", "greenhouse", rect(0.2, 0.2, 0.5, 0.5));
        PlanSheet::Sheet sheet = sheetOf({house});
        QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter p(&drawn);
            PlanSheet::paint(p, sheet, QSizeF(size));
        }
        // Inside the footprint's bottom-left, under the roof planes: no longer bare sheet.
        QVERIFY(QColor(drawn.pixel(260, 150 + 660)).name() != QStringLiteral("#f6f5ef"));
        // Far from the structure the sheet is untouched.
        QCOMPARE(QColor(drawn.pixel(925, 150 + 75)).name(), QStringLiteral("#f6f5ef"));
    }

    // A building's badge shows over the room that fills it, which is painted after it.
    void labelsOverEveryStructure()
    {
        const QSize size(1000, 1150);
        const PlanArea house = area("house", "shed", rect(0.2, 0.2, 0.5, 0.5));
        const PlanArea room = child(area("room", "greenhouse", rect(0.2, 0.2, 0.5, 0.5)), "house");
        const PlanSheet::Sheet sheet = sheetOf({house, room});
        QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter p(&drawn);
            PlanSheet::paint(p, sheet, QSizeF(size));
        }
        const PlanSheet::StructureLook look = PlanSheet::describe(sheet, house, PlanSheet::sheetHeight(1, 1000));
        const QPointF badge = PlanSheet::toCanvas(look.badgeCentre, 1, sheet.params.padTop);
        // Above the number, inside the disc.
        QCOMPARE(QColor(drawn.pixel((badge + QPointF(0, -8)).toPoint())).name(), look.style.stroke.toLower());
    }

    // A sheet painted only within a region is, inside it, the whole sheet
    // painted: nothing that reaches into the region is skipped (the shadows'
    // blurred layer lies on another grid, so they may differ by a little).
    void paintsTheSameInAnyRegion_data()
    {
        QTest::addColumn<QRectF>("region");
        QTest::newRow("left strip") << QRectF(0, 0, 37, 1150);
        QTest::newRow("right strip") << QRectF(970, 0, 30, 1150);
        QTest::newRow("top strip") << QRectF(0, 140, 1000, 23);
        QTest::newRow("bottom strip") << QRectF(0, 1100, 1000, 50);
        QTest::newRow("centre") << QRectF(420, 500, 160, 120);
        QTest::newRow("a corner of a building") << QRectF(300, 300, 60, 60);
        // Between two columns of structures, where only the names reach.
        for (int x = 400; x < 520; x += 16)
            QTest::addRow("between columns at %d", x) << QRectF(x, 0, 10, 1150);
    }
    void paintsTheSameInAnyRegion()
    {
        QFETCH(QRectF, region);
        PlanSheet::Sheet sheet = sheetOf(farm(36));
        // Names as long as a label shows, wider than their structures.
        for (PlanArea &a : sheet.areas) {
            a.location_id = QStringLiteral("space-") + a.key;
            a.name = QStringLiteral("Propagation house ") + a.key.mid(1).rightJustified(3, u'0');
        }
        for (const PlanArea &a : std::as_const(sheet.areas)) {
            LocationLiveStatus status;
            status.location_id = *a.location_id;
            status.plant_count = a.key.size() * 7;
            sheet.live.insert(*a.location_id, status);
        }
        const QSize size(1000, 1150);
        // Enlarged, as a zoomed view paints it, and shifted so the region cuts through structures.
        const QSizeF canvas(2000, 2300);
        const auto painted = [&](const QRectF &visible) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.translate(-500, -600);
            PlanSheet::paint(p, sheet, canvas, visible.isEmpty() ? QRectF() : visible.translated(500, 600));
            return image;
        };
        const QRect inside = region.toAlignedRect();
        const QImage whole = painted({}).copy(inside);
        const QImage part = painted(region).copy(inside);
        const Difference d = difference(whole, part);
        QVERIFY2(d.largest <= 12, qPrintable(QStringLiteral("differs by %1").arg(d.largest)));
        QVERIFY2(d.mean < 1, qPrintable(QStringLiteral("mean difference %1").arg(d.mean)));
    }

    void sheetItemRedrawsTheChange_data() { changes(); }
    void sheetItemRedrawsTheChange()
    {
        QFETCH(QString, change);
        redrawsTheChange<PlanSheetItem>(change);
    }

    void canvasRedrawsTheChange_data() { changes(); }
    void canvasRedrawsTheChange()
    {
        QFETCH(QString, change);
        redrawsTheChange<PlanCanvasItem>(change);
    }

    void stillFrameIsTheDirectOne_data() { itemKinds(); }
    void stillFrameIsTheDirectOne()
    {
        QFETCH(QString, kind);
        QFETCH(QString, view);
        QFETCH(qreal, pixelRatio);
        if (kind == QLatin1String("sheet"))
            stillFrameIsTheDirectOne<PlanSheetItem>(view, pixelRatio);
        else
            stillFrameIsTheDirectOne<PlanCanvasItem>(view, pixelRatio);
    }

    void gestureFramesComeBackCrisp_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qreal>("pixelRatio");
        for (const char *kind : {"sheet", "canvas"})
            for (qreal ratio : {1.0, 2.0})
                QTest::addRow("%s at %g", kind, ratio) << QString::fromLatin1(kind) << ratio;
    }
    void gestureFramesComeBackCrisp()
    {
        QFETCH(QString, kind);
        QFETCH(qreal, pixelRatio);
        if (kind == QLatin1String("sheet"))
            gestureFramesComeBackCrisp<PlanSheetItem>(pixelRatio);
        else
            gestureFramesComeBackCrisp<PlanCanvasItem>(pixelRatio);
    }

    void sheetGestureRedrawsTheChange_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"selection", "live counts", "words", "areas", "moved structure"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    void sheetGestureRedrawsTheChange()
    {
        QFETCH(QString, change);
        gestureRedrawsTheChange<PlanSheetItem>(change);
    }

    void canvasGestureRedrawsTheChange_data() { sheetGestureRedrawsTheChange_data(); }
    void canvasGestureRedrawsTheChange()
    {
        QFETCH(QString, change);
        gestureRedrawsTheChange<PlanCanvasItem>(change);
    }
    void drawsTheNewLayerAhead_data() { gestureFramesComeBackCrisp_data(); }
    void drawsTheNewLayerAhead()
    {
        QFETCH(QString, kind);
        QFETCH(qreal, pixelRatio);
        if (kind == QLatin1String("sheet"))
            drawsTheNewLayerAhead<PlanSheetItem>(pixelRatio);
        else
            drawsTheNewLayerAhead<PlanCanvasItem>(pixelRatio);
    }

    void drawsWhatTheLayerLeavesOpen_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"sheet", "canvas"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void drawsWhatTheLayerLeavesOpen()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("sheet"))
            drawsWhatTheLayerLeavesOpen<PlanSheetItem>();
        else
            drawsWhatTheLayerLeavesOpen<PlanCanvasItem>();
    }

    void dropsALayerDrawnForOldContent_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("change");
        for (const char *kind : {"sheet", "canvas"})
            for (const char *change : {"selection", "live counts", "words", "areas", "moved structure"})
                QTest::addRow("%s, %s", kind, change) << QString::fromLatin1(kind) << QString::fromLatin1(change);
    }
    void dropsALayerDrawnForOldContent()
    {
        QFETCH(QString, kind);
        QFETCH(QString, change);
        if (kind == QLatin1String("sheet"))
            dropsALayerDrawnForOldContent<PlanSheetItem>(change);
        else
            dropsALayerDrawnForOldContent<PlanCanvasItem>(change);
    }

    void goesWhileDrawingAhead_data() { drawsWhatTheLayerLeavesOpen_data(); }
    void goesWhileDrawingAhead()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("sheet"))
            goesWhileDrawingAhead<PlanSheetItem>();
        else
            goesWhileDrawingAhead<PlanCanvasItem>();
    }
};

TL_TEST_MAIN(TestPlanSheet)
#include "tst_plansheet.moc"
