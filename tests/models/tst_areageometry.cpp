#include "TestMain.h"
#include "models/AreaGeometry.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <numbers>

using namespace AreaGeometry;
using Points = QList<QPointF>;
using Stored = QList<QList<double>>;
Q_DECLARE_METATYPE(std::optional<AreaGeometry::Feet>)

namespace {

// The rectangle (0.1, 0.1) to (0.5, 0.3), corners clockwise on screen from the top left.
const Points kRect{{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.3}, {0.1, 0.3}};

PlanArea areaWith(const Stored &points, std::optional<double> orientation = std::nullopt)
{
    PlanArea a;
    a.key = QStringLiteral("a");
    a.name = QStringLiteral("Bed");
    a.location_type = QStringLiteral("other");
    a.shape.type = QStringLiteral("polygon");
    a.shape.points = points;
    if (orientation) {
        Scene3D s;
        s.orientation_deg = orientation;
        a.scene3d = s;
    }
    return a;
}

Stored stored(const Points &pts)
{
    Stored out;
    for (const QPointF &p : pts)
        out.append({p.x(), p.y()});
    return out;
}

bool near(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

} // namespace

class TestAreaGeometry : public QObject
{
    Q_OBJECT

private slots:
    void measuresTheOutline_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<double>("heading");
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("width");
        QTest::newRow("rectangle") << kRect << 0.0 << 0.4 << 0.2;
        QTest::newRow("listed the other way")
            << Points{{0.5, 0.1}, {0.1, 0.1}, {0.1, 0.3}, {0.5, 0.3}} << 180.0 << 0.4 << 0.2;
        QTest::newRow("longest side runs down")
            << Points{{0.1, 0.1}, {0.1, 0.5}, {0.2, 0.5}, {0.2, 0.1}} << 90.0 << 0.4 << 0.1;
        QTest::newRow("two corners: the same edge twice") << Points{{0.1, 0.1}, {0.4, 0.5}} << 53.1 << 0.5 << 0.5;
        QTest::newRow("triangle: along its longest edge and across it")
            << Points{{0, 0}, {0.3, 0}, {0, 0.4}} << 126.9 << 0.5 << 0.24;
        // Five corners, one cut off: the building's width, not the cut's few feet.
        QTest::newRow("rectangle with a corner cut off")
            << Points{{0.1, 0.1}, {0.45, 0.1}, {0.5, 0.15}, {0.5, 0.3}, {0.1, 0.3}} << 180.0 << 0.4 << 0.2;
        QTest::newRow("a point on a side")
            << Points{{0.1, 0.1}, {0.3, 0.1}, {0.5, 0.1}, {0.5, 0.2}, {0.1, 0.2}} << 180.0 << 0.4 << 0.1;
        QTest::newRow("one corner") << Points{{0.3, 0.3}} << 0.0 << 0.0 << 0.0;
    }
    void measuresTheOutline()
    {
        QFETCH(Points, points);
        QFETCH(double, heading);
        QFETCH(double, length);
        QFETCH(double, width);
        QCOMPARE(derivedHeading(points), heading);
        const Dims d = edgeDims(points);
        QVERIFY2(near(d.length, length) && near(d.width, width),
                 qPrintable(QStringLiteral("%1 x %2").arg(d.length).arg(d.width)));
    }

    void writesSizesAndTurns_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("feet");
        QTest::addColumn<QString>("degrees");
        QTest::newRow("12.2") << 12.2 << "12 ft"
                              << "12°";
        QTest::newRow("12.26") << 12.26 << "12.5 ft"
                               << "12°";
        QTest::newRow("12.75") << 12.75 << "13 ft"
                               << "13°";
        QTest::newRow("0.2") << 0.2 << "0 ft"
                             << "0°";
        QTest::newRow("359.6") << 359.6 << "359.5 ft"
                               << "360°";
        QTest::newRow("-10") << -10.0 << "-10 ft"
                             << "350°";
    }
    void writesSizesAndTurns()
    {
        QFETCH(double, value);
        QFETCH(QString, feet);
        QFETCH(QString, degrees);
        QCOMPARE(feetLabel(value), feet);
        const PlanArea a = areaWith(stored(kRect), value);
        QCOMPARE(orientationLabel(&a), degrees);
    }

    void lengthsWithoutAValueShowADash_data()
    {
        QTest::addColumn<double>("side");
        QTest::addColumn<std::optional<Feet>>("geo");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("width");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const std::optional<Feet> frame(Feet{200, 100});
        const std::optional<Feet> none;
        QTest::newRow("infinite feet") << inf << frame << "—"
                                       << "—";
        QTest::newRow("minus infinite feet") << -inf << frame << "—"
                                             << "—";
        QTest::newRow("NaN feet") << nan << frame << "—"
                                  << "—";
        QTest::newRow("infinite frame") << 0.5 << std::optional<Feet>(Feet{inf, 100}) << "—"
                                        << "—";
        QTest::newRow("infinite percent") << inf << none << "—"
                                          << "—";
        QTest::newRow("NaN percent") << nan << none << "—"
                                     << "—";
        // Finite but past a 64-bit integer: still its digits, not an overflowed number.
        QTest::newRow("vast feet") << 1e17 << frame << "20000000000000000000 ft"
                                   << "15000000000000000000 ft";
        QTest::newRow("vast percent") << 1e17 << none << "10000000000000000000%"
                                      << "10000000000000000000%";
    }
    void lengthsWithoutAValueShowADash()
    {
        QFETCH(double, side);
        QFETCH(std::optional<Feet>, geo);
        QFETCH(QString, length);
        QFETCH(QString, width);
        QCOMPARE(lengthText(Dims{side, side}, geo), length);
        QCOMPARE(widthText(Dims{side, side}, geo), width);
        if (geo && std::isfinite(geo->width))
            QCOMPARE(feetLabel(side * geo->width), length);
    }

    void dimensionTextsFollowTheFrame_data()
    {
        QTest::addColumn<std::optional<Feet>>("geo");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("longer");
        QTest::addColumn<QString>("shorter");
        QTest::newRow("feet") << std::optional<Feet>(Feet{200, 100}) << "80 ft"
                              << "30 ft"
                              << "80.5 ft"
                              << "79.5 ft";
        QTest::newRow("percent") << std::optional<Feet>() << "40%"
                                 << "20%"
                                 << "41%"
                                 << "39%";
    }
    void dimensionTextsFollowTheFrame()
    {
        QFETCH(std::optional<Feet>, geo);
        QFETCH(QString, length);
        QFETCH(QString, width);
        QFETCH(QString, longer);
        QFETCH(QString, shorter);
        const PlanArea a = areaWith(stored(kRect));
        QCOMPARE(lengthText(edgeDims(kRect), geo), length);
        QCOMPARE(widthText(edgeDims(kRect), geo), width);

        PlanArea grown = a;
        grown.shape.points = *resizeBy(a, geo, 0.5, 0);
        QCOMPARE(lengthText(edgeDims(grown.shape.safePoints()), geo), longer);
        // The long side spreads about the centre; the short side and the y coordinates stay.
        const Points pts = grown.shape.safePoints();
        QVERIFY(near(pts[0].x() + pts[1].x(), 0.6));
        QVERIFY(near(pts[0].y(), 0.1) && near(pts[2].y(), 0.3));
        QCOMPARE(widthText(edgeDims(pts), geo), width);

        PlanArea shrunk = a;
        shrunk.shape.points = *resizeBy(a, geo, -0.5, 0);
        QCOMPARE(lengthText(edgeDims(shrunk.shape.safePoints()), geo), shorter);
    }

    // Three presses of a side's "+" change that side by a foot and a half and
    // leave the other exactly as it was: for a rectangle turned far round, for a
    // footprint whose corners sit on the pixels it was found on (its sides not
    // quite square), and for a stored heading that is not the outline's.
    void aStepChangesOnlyTheSideItNames_data()
    {
        QTest::addColumn<Points>("points");
        // No stored heading: NaN.
        QTest::addColumn<double>("orientation");
        QTest::addColumn<bool>("longSide");
        Points turned;
        const auto rotated = applyRotation(stored({{0.35, 0.45}, {0.65, 0.45}, {0.65, 0.55}, {0.35, 0.55}}), 271);
        for (const QList<double> &p : *rotated)
            turned.append(QPointF(p.at(0), p.at(1)));
        const Points pixels{QPointF(100.5, 200.5) / 640, QPointF(160.5, 141.5) / 640, QPointF(179.5, 161.5) / 640,
                            QPointF(119.5, 220.5) / 640};
        for (const bool longSide : {true, false}) {
            const char *side = longSide ? "length" : "width";
            QTest::addRow("turned 271°, %s", side) << turned << 271.0 << longSide;
            QTest::addRow("pixel corners, %s", side) << pixels << std::nan("") << longSide;
            QTest::addRow("stored heading not the outline's, %s", side) << kRect << 20.0 << longSide;
        }
    }
    void aStepChangesOnlyTheSideItNames()
    {
        QFETCH(Points, points);
        QFETCH(double, orientation);
        QFETCH(bool, longSide);
        const Feet geo{200, 200};
        PlanArea a = areaWith(stored(points), std::isnan(orientation) ? std::nullopt : std::optional(orientation));
        const Dims before = edgeDims(a.shape.safePoints());
        for (int press = 0; press < 3; ++press) {
            const auto pts = resizeBy(a, geo, longSide ? 0.5 : 0, longSide ? 0 : 0.5);
            QVERIFY(pts);
            a.shape.points = *pts;
        }
        const Dims after = edgeDims(a.shape.safePoints());
        const double grown = longSide ? (after.length - before.length) * geo.width : (after.width - before.width) * 200;
        QVERIFY2(std::abs(grown - 1.5) < 1e-9, qPrintable(QString::number(grown)));
        const double other = longSide ? after.width - before.width : after.length - before.length;
        QVERIFY2(std::abs(other) < 1e-12, qPrintable(QString::number(other * 200) + QStringLiteral(" ft")));
    }

    void aStepNeverLeavesASideBelowTheMinimum()
    {
        // 0.2 ft long in a 2 ft frame: a decrease still grows it to 1 ft (half the image).
        const PlanArea a = areaWith(stored({{0.45, 0.45}, {0.55, 0.45}, {0.55, 0.5}, {0.45, 0.5}}));
        const auto pts = resizeBy(a, Feet{2, 2}, -0.5, 0);
        QVERIFY(pts);
        QVERIFY(near(edgeDims(areaWith(*pts).shape.safePoints()).length, 0.5));
    }

    void theKnobSitsAboveTheTopEdge()
    {
        // Rectangle on a 1000 x 500 canvas: centroid (0.3, 0.2), top edge middle (0.3, 0.1), pad 28/500.
        const QPointF knob = rotationKnobScreen(kRect, QSizeF(1000, 500));
        QVERIFY(near(knob.x(), 300));
        QVERIFY(near(knob.y(), (0.1 - 28.0 / 500) * 500));
        // One corner: straight above it.
        const QPointF single = rotationKnobScreen({{0.5, 0.5}}, QSizeF(100, 100));
        QVERIFY(near(single.x(), 50));
        QVERIFY(near(single.y(), (0.5 - 0.04 - 0.28) * 100));
    }

    void aTouchTakesCornerThenKnobThenInside_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("kind"); // -1 none
        QTest::addColumn<int>("corner");
        // Canvas 1000 x 1000; corners at (100,100), (500,100), (500,300), (100,300); knob at (300, 72).
        QTest::newRow("on a corner") << QPointF(110, 110) << int(DragTarget::Corner) << 0;
        QTest::newRow("inside but near a corner") << QPointF(485, 285) << int(DragTarget::Corner) << 2;
        QTest::newRow("on the knob") << QPointF(300, 60) << int(DragTarget::Knob) << -1;
        QTest::newRow("inside") << QPointF(300, 200) << int(DragTarget::Move) << -1;
        QTest::newRow("outside") << QPointF(800, 800) << -1 << -1;
    }
    void aTouchTakesCornerThenKnobThenInside()
    {
        QFETCH(QPointF, at);
        QFETCH(int, kind);
        QFETCH(int, corner);
        const QSizeF size(1000, 1000);
        const auto hit = hitTest(at, kRect, size);
        QCOMPARE(hit.has_value(), kind >= 0);
        if (hit) {
            QCOMPARE(int(hit->kind), kind);
            QCOMPARE(hit->corner, corner);
        }
        // The touch layer takes exactly what the hit test takes, so the rest pans the canvas.
        QCOMPARE(hitShapeContains(at, kRect, size), kind >= 0);
    }

    void aMoveKeepsTheOutlineInTheImage_data()
    {
        QTest::addColumn<QPointF>("translation");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::newRow("free") << QPointF(100, 50) << 0.1 << 0.05;
        QTest::newRow("stopped at the left edge") << QPointF(-500, 0) << -0.1 << 0.0;
        QTest::newRow("stopped at the bottom") << QPointF(0, 5000) << 0.0 << 0.7;
    }
    void aMoveKeepsTheOutlineInTheImage()
    {
        QFETCH(QPointF, translation);
        QFETCH(double, dx);
        QFETCH(double, dy);
        Stored start = stored(kRect);
        start.insert(1, {0.9}); // a malformed entry stays where it is
        const Stored moved = applyTranslation(start, translation, QSizeF(1000, 1000));
        QCOMPARE(moved.at(1), QList<double>{0.9});
        QVERIFY(near(moved.at(0).at(0), 0.1 + dx));
        QVERIFY(near(moved.at(0).at(1), 0.1 + dy));
        QVERIFY(near(moved.at(3).at(1), 0.3 + dy));
    }

    void aRotationTurnsAboutTheCentroidAndFlattensAtTheEdge()
    {
        const auto turned = applyRotation(stored(kRect), 90);
        QVERIFY(turned);
        // (0.1, 0.1) is 0.2 left and 0.1 above the centre (0.3, 0.2): a quarter turn clockwise puts it
        // 0.1 right and 0.2 above.
        QVERIFY(near(turned->at(0).at(0), 0.4));
        QVERIFY(near(turned->at(0).at(1), 0.0));
        // Past the top edge the corner is flattened onto it and turning back does not restore it.
        const auto back =
            applyRotation(*applyRotation(stored({{0.1, 0.02}, {0.5, 0.02}, {0.5, 0.3}, {0.1, 0.3}}), 90), -90);
        QVERIFY(!near(back->at(0).at(1), 0.02));
        QVERIFY(!applyRotation(stored({{0.1, 0.1}, {0.2, 0.2}}), 10));
    }

    void theKnobSweepsTheShortWay_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("swept");
        QTest::newRow("a little") << 0.0 << 0.5 << 0.5 * 180 / std::numbers::pi;
        QTest::newRow("past half a turn") << 3.0 << -3.0 << (2 * std::numbers::pi - 6.0) * 180 / std::numbers::pi;
        QTest::newRow("exactly half") << 0.0 << std::numbers::pi << 180.0;
        QTest::newRow("minus half") << std::numbers::pi << 0.0 << 180.0;
    }
    void theKnobSweepsTheShortWay()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(double, swept);
        QVERIFY(near(sweptDegrees(from, to), swept));
    }

    void orientationIsCommittedAfterARotation_data()
    {
        // NaN stands for no stored orientation, or for nothing committed.
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("delta");
        QTest::addColumn<double>("result");
        const double none = qQNaN();
        QTest::newRow("five presses add 25") << 10.0 << 25.0 << 35.0;
        QTest::newRow("wraps") << 350.0 << 15.0 << 5.0;
        QTest::newRow("a drift is no turn") << 10.0 << 0.005 << none;
        QTest::newRow("0.02 is") << 10.0 << 0.02 << 10.0;
        QTest::newRow("no stored heading: the turned shape's") << none << 5.0 << 5.0;
    }
    void orientationIsCommittedAfterARotation()
    {
        QFETCH(double, stored);
        QFETCH(double, delta);
        QFETCH(double, result);
        // The top edge is the clear longest, so the turned shape's heading is the turn itself.
        PlanArea a = areaWith(::stored({{0.1, 0.1}, {0.5, 0.1}, {0.4, 0.3}, {0.2, 0.3}}),
                              qIsNaN(stored) ? std::nullopt : std::optional<double>(stored));
        if (qIsNaN(stored)) // the points already carry the turn
            a.shape.points = *applyRotation(a.shape.points, delta);
        const auto s = commitOrientation(a, delta);
        QCOMPARE(s.has_value(), !qIsNaN(result));
        if (s) {
            QCOMPARE(*s->orientation_deg, result);
            QCOMPARE(*s->source, QStringLiteral("user"));
        }
        QCOMPARE(*syncOrientationFromShape(areaWith(::stored(kRect), 77)).orientation_deg, 0.0);
    }

    void aCornerDragMovesTheStoredCornerItCameFrom()
    {
        const Stored start{{0.1, 0.1}, {0.3}, {0.5, 0.1}, {0.5, 0.3}};
        const Stored moved = moveCorner(start, 1, QPointF(0.6, -0.2));
        QCOMPARE(moved.at(1), QList<double>{0.3});
        QCOMPARE(moved.at(2), (QList<double>{0.6, 0.0}));
        QCOMPARE(moved.at(0), start.at(0));
    }

    void anUnknownAreaReadsZero()
    {
        QCOMPARE(orientationLabel(nullptr), QStringLiteral("0°"));
        QCOMPARE(lengthText(edgeDims({}), std::nullopt), QStringLiteral("0%"));
        QCOMPARE(widthText(edgeDims({}), Feet{10, 10}), QStringLiteral("0 ft"));
    }
};

TL_TEST_GUILESS_MAIN(TestAreaGeometry)
#include "tst_areageometry.moc"
