#include "TestMain.h"
#include "siteplan/SitePlanScanMesh.h"
#include "siteplan/SitePlanScanOverlay.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

double meshLength(QPointF v)
{
    return std::hypot(v.x(), v.y());
}

const QList<QPointF> kMeshSquare{{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}, {0.4, 0.6}};

SitePlanScanOverlayFootprint meshFootprint(const QString &id, const QString &type = QStringLiteral("greenhouse"))
{
    return {id, type, kMeshSquare};
}

} // namespace

// The scan's drawing primitives with their numbers: the colours, the sweep's
// front, the grid's packets and buckets, and a footprint's highlight.
class TestScanMesh : public QObject
{
    Q_OBJECT

private slots:
    void annotationColor_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("greenhouse") << "greenhouse" << QColor::fromRgbF(0.50f, 0.79f, 0.64f);
        QTest::newRow("water tank") << "water_tank" << QColor::fromRgbF(0.56f, 0.75f, 0.86f);
        QTest::newRow("drying room") << "drying_room" << QColor::fromRgbF(0.86f, 0.70f, 0.42f);
        QTest::newRow("letter case") << "Water_Tank" << QColor::fromRgbF(0.81f, 0.79f, 0.73f);
        QTest::newRow("trailing space") << "shed " << QColor::fromRgbF(0.81f, 0.79f, 0.73f);
        QTest::newRow("empty") << "" << QColor::fromRgbF(0.81f, 0.79f, 0.73f);
    }
    void annotationColor()
    {
        QFETCH(QString, type);
        QFETCH(QColor, expected);
        QCOMPARE(SitePlanScanMesh::annotationColor(type), expected);
    }

    void gridSpacingAndPulses()
    {
        QCOMPARE(SitePlanScanMesh::gridCell(QSizeF(800, 510)), 34.0);
        QCOMPARE(SitePlanScanMesh::gridCell(QSizeF(600, 900)), 40.0);
        const QSizeF size(600, 900);
        // No pulse has started at t = 0; the second starts only after 0.34 s.
        for (double d : {0.0, 50.0, 300.0})
            QCOMPARE(SitePlanScanMesh::waveHeight(d, 0, size), 0.0);
        const double v = std::hypot(600, 900) / 6.2;
        const double first = SitePlanScanMesh::waveHeight(v * 0.3, 0.3, size);
        QVERIFY(first != 0);
        // A still lattice is flat and the same at every time.
        const SitePlanScanMesh::Grid still = SitePlanScanMesh::clothGrid(size, 3.7, false);
        QCOMPARE(still.cols, int(std::ceil(600 / 40.0)) + 1);
        QCOMPARE(still.rows, int(std::ceil(900 / 40.0)) + 1);
        for (const SitePlanScanMesh::GridNode &node : still.nodes)
            QCOMPARE(node.shade, 0.0);
        QCOMPARE(still.nodes[still.cols + 1].x, 40.0);
        QCOMPARE(still.nodes[still.cols + 1].y, 40.0);
        const SitePlanScanMesh::Grid moving = SitePlanScanMesh::clothGrid(size, 1.0, true);
        QVERIFY(std::any_of(moving.nodes.begin(), moving.nodes.end(),
                            [](const SitePlanScanMesh::GridNode &n) { return n.shade > 0; }));
    }

    void bucket_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("flat") << 0.0 << 0.0 << 0;
        QTest::newRow("half away from zero") << 1 / 14.0 << 1 / 14.0 << 1;
        QTest::newRow("middle") << 0.5 << 0.5 << 4;
        QTest::newRow("capped") << 3.0 << 1.0 << 7;
    }
    void bucket()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(int, expected);
        QCOMPARE(SitePlanScanMesh::bucket(a, b), expected);
    }

    void sweep_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("animated");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<double>("phase");
        QTest::addColumn<double>("radiusOfDiagonal");
        const QSizeF size(600, 800); // diagonal 1000
        QTest::newRow("still, half way") << size << 3.1 << false << true << 3.1 << 0.5;
        QTest::newRow("still, held at the corner") << size << 6.8 << false << true << 6.2 << 1.0;
        QTest::newRow("still, over") << size << 8.0 << false << false << 6.2 << 1.0;
        QTest::newRow("moving, front at the corner") << size << 6.5 << true << true << 6.5 << 1.0;
        QTest::newRow("moving, a new sweep") << size << 6.7 << true << true << 0.1 << 0.1 / 6.2;
        QTest::newRow("moving, first second") << size << 1.0 << true << true << 1.0 << 1 / 6.2;
    }
    void sweep()
    {
        QFETCH(QSizeF, size);
        QFETCH(double, t);
        QFETCH(bool, animated);
        QFETCH(bool, visible);
        QFETCH(double, phase);
        QFETCH(double, radiusOfDiagonal);
        const SitePlanScanMesh::Sweep s = SitePlanScanMesh::sweep(size, t, animated);
        QCOMPARE(s.visible, visible);
        QVERIFY2(std::abs(s.phase - phase) < 1e-9, qPrintable(QString::number(s.phase)));
        QVERIFY2(std::abs(s.radius - radiusOfDiagonal * 1000) < 1e-6, qPrintable(QString::number(s.radius)));
    }

    void zeroSizeAndFlatGrid()
    {
        // Nothing to draw on: one grid point, no segments.
        const SitePlanScanMesh::Grid empty = SitePlanScanMesh::clothGrid(QSizeF(0, 0), 2, true);
        QCOMPARE(empty.nodes.size(), 1);
        for (const QPainterPath &path : SitePlanScanMesh::gridPaths(empty))
            QVERIFY(path.isEmpty());
        QCOMPARE(SitePlanScanMesh::sweep(QSizeF(0, 0), 2, true).radius, 0.0);
        // A flat grid draws every segment in the faintest bucket.
        const auto paths = SitePlanScanMesh::gridPaths(SitePlanScanMesh::clothGrid(QSizeF(300, 200), 3, false));
        QVERIFY(!paths[0].isEmpty());
        for (int k = 1; k < 8; ++k)
            QVERIFY(paths[size_t(k)].isEmpty());
        QVERIFY(std::abs(SitePlanScanMesh::bucketColour(0).alphaF() - 0.04) < 0.002);
        QVERIFY(std::abs(SitePlanScanMesh::bucketColour(3).alphaF() - 0.1343) < 0.002);
        QVERIFY(std::abs(SitePlanScanMesh::bucketColour(7).alphaF() - 0.26) < 0.002);
    }

    void packetsJoinInTurn()
    {
        const QSizeF size(600, 800);
        const double speed = 1000 / 6.2;
        // At 0.3 s only the first packet is under way: its front is at speed × 0.3.
        const double band = 0.16 * 1000, amp = 0.05 * 600, reach = 1.15 * 1000;
        const double r = speed * 0.3;
        QVERIFY(std::abs(SitePlanScanMesh::waveHeight(r, 0.3, size) - amp * std::exp(-r / reach)) < 1e-9);
        // At 0.5 s the second has started (its front 0.16 s out), the third not yet.
        const double r2 = speed * 0.5;
        const double u2 = (r2 - speed * 0.16) / band;
        const double expected = amp * std::exp(-r2 / reach) +
                                std::cos(2 * M_PI * u2) * amp * 0.62 * std::exp(-2.1 * u2 * u2) * std::exp(-r2 / reach);
        QVERIFY(std::abs(SitePlanScanMesh::waveHeight(r2, 0.5, size) - expected) < 1e-9);
        // Far outside every packet nothing moves.
        QCOMPARE(SitePlanScanMesh::waveHeight(5000, 0.5, size), 0.0);
    }

    void highlightOutline_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("cornerDistance"); // from the centre, in points
        const double half = std::hypot(10, 10);
        QTest::newRow("true size") << 1.0 << 0.0 << half;
        QTest::newRow("4.5 % oversize") << 1.045 << 0.0 << half * 1.045;
        QTest::newRow("grown by 5") << 1.0 << 5.0 << half + 5;
        QTest::newRow("inset by 0.5") << 1.0 << -0.5 << half - 0.5;
    }
    void highlightOutline()
    {
        QFETCH(double, scale);
        QFETCH(double, offset);
        QFETCH(double, cornerDistance);
        const QPolygonF outline = SitePlanScanMesh::highlightOutline(kMeshSquare, QSizeF(100, 100), scale, offset);
        QCOMPARE(outline.size(), 4);
        for (const QPointF &p : outline)
            QVERIFY(std::abs(meshLength(p - QPointF(50, 50)) - cornerDistance) < 1e-6);
        // A vertex on the centre is never pushed.
        const QList<QPointF> withCentre{{0.5, 0.5}, {0.3, 0.5}, {0.7, 0.5}};
        QCOMPARE(SitePlanScanMesh::highlightOutline(withCentre, QSizeF(100, 100), 1, 8).first(), QPointF(50, 50));
    }

    void highlightLayers_data()
    {
        QTest::addColumn<double>("p");
        QTest::addColumn<double>("fade");
        QTest::addColumn<double>("age");
        QTest::addColumn<int>("layers");
        QTest::addColumn<double>("fillAlpha");
        QTest::addColumn<double>("ringAlpha"); // -1: no spreading ring
        QTest::newRow("settled") << 1.0 << 1.0 << 10.0 << 5 << 0.18 << -1.0;
        QTest::newRow("just found") << 0.0 << 1.0 << 0.0 << 6 << 0.0 << 0.4;
        QTest::newRow("half way, fading") << 0.5 << 0.5 << 0.45 << 6 << 0.045 << 0.1;
        QTest::newRow("ring gone") << 0.9 << 1.0 << 0.9 << 5 << 0.162 << -1.0;
    }
    void highlightLayers()
    {
        QFETCH(double, p);
        QFETCH(double, fade);
        QFETCH(double, age);
        QFETCH(int, layers);
        QFETCH(double, fillAlpha);
        QFETCH(double, ringAlpha);
        const QSizeF size(200, 100);
        const auto drawn = SitePlanScanMesh::highlightLayers(kMeshSquare, QStringLiteral("shed"), p, fade, age, size);
        QCOMPARE(int(drawn.size()), layers);
        QCOMPARE(drawn[0].width, 0.0);
        QVERIFY(std::abs(drawn[0].colour.alphaF() - fillAlpha) < 0.003);
        const QList<double> widths{0, 7, 3.5, 1.8, 1};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(drawn[i].width, widths[i]);
        QCOMPARE(drawn[4].colour.rgb(), QColor(Qt::white).rgb());
        QCOMPARE(drawn[1].colour.rgb(), SitePlanScanMesh::annotationColor(QStringLiteral("shed")).rgb());
        // The outline starts 4.5 % oversize and settles to its true size.
        const double wide = drawn[0].outline.boundingRect().width();
        QVERIFY(std::abs(wide - 40 * (1 + 0.045 * (1 - p))) < 1e-9);
        if (ringAlpha >= 0) {
            QCOMPARE(drawn[5].width, 1.2);
            QVERIFY(std::abs(drawn[5].colour.alphaF() - ringAlpha) < 0.003);
            // It spreads 5 % of the short side over 0.9 s, outward from the centre.
            const double across = 20 / std::hypot(20.0, 10.0);
            QVERIFY(std::abs(drawn[5].outline.boundingRect().width() - (wide + 2 * 5 * age / 0.9 * across)) < 1e-6);
        }
    }

    void easeOutReveal_data()
    {
        QTest::addColumn<double>("age");
        QTest::addColumn<double>("p");
        QTest::newRow("found") << 0.0 << 0.0;
        QTest::newRow("half way") << 0.425 << 0.875;
        QTest::newRow("settled") << 0.85 << 1.0;
        QTest::newRow("long after") << 4.0 << 1.0;
    }
    void easeOutReveal()
    {
        QFETCH(double, age);
        QFETCH(double, p);
        QVERIFY(std::abs(SitePlanScanMesh::revealProgress(age) - p) < 1e-9);
    }

    void rippleDraws()
    {
        // Mid-sweep the wash tints the corner and the far corner stays clear.
        QImage image(QSize(300, 200), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            SitePlanScanMesh::drawRipple(painter, QSizeF(300, 200), 3.1, false);
        }
        QVERIFY(qAlpha(image.pixel(5, 5)) > 0);
        QCOMPARE(qAlpha(image.pixel(290, 190)), 0);
    }
};

// The overlay's clock: reveals, the fade and its single report, the frame rate.
class TestScanOverlayClock : public QObject
{
    Q_OBJECT

private slots:
    void firstShownStill()
    {
        // A stage first shown after its scan fades at once.
        SitePlanScanOverlayClock clock;
        QVERIFY(!clock.advance(5, {meshFootprint("a")}, false));
        QCOMPARE(clock.fadeFactor(5), 1.0);
        QVERIFY(std::abs(clock.fadeFactor(5.45) - 0.5) < 1e-9);
        QCOMPARE(clock.fadeFactor(6), 0.0);
    }

    void revealsAFootprintThatArrives()
    {
        SitePlanScanOverlayClock clock;
        QList<SitePlanScanOverlayFootprint> fps{meshFootprint("old")};
        const QSet<QString> settled{QStringLiteral("old")};
        clock.advance(0, fps, true);
        // Pre-settled: drawn in full from the first frame, without a ring.
        auto drawn = clock.reveals(0, fps, settled);
        QCOMPARE(drawn.size(), 1);
        QCOMPARE(drawn[0].p, 1.0);
        QCOMPARE(drawn[0].age, 10.0);
        // A new one is invisible in the frame it arrives in…
        fps.append(meshFootprint("new"));
        clock.advance(2, fps, true);
        QCOMPARE(clock.reveals(2, fps, settled).size(), 1);
        // …and settles over 0.85 s.
        drawn = clock.reveals(2.425, fps, settled);
        QCOMPARE(drawn.size(), 2);
        QCOMPARE(drawn[1].index, 1);
        QVERIFY(std::abs(drawn[1].p - 0.875) < 1e-9);
        // Points changing under the same ids restart nothing.
        fps[1].points = {{0.1, 0.1}, {0.2, 0.1}, {0.2, 0.2}};
        clock.advance(2.5, fps, true);
        QCOMPARE(*clock.foundAt(QStringLiteral("new")), 2.0);
        // Gone and back: revealed from the start again.
        clock.advance(3, {fps[0]}, true);
        QVERIFY(!clock.foundAt(QStringLiteral("new")));
        clock.advance(4, fps, true);
        QCOMPARE(*clock.foundAt(QStringLiteral("new")), 4.0);
        // Fewer than three points are never drawn.
        fps[1].points.removeLast();
        QCOMPARE(clock.reveals(6, fps, settled).size(), 1);
    }

    void fadeReportedOnce()
    {
        SitePlanScanOverlayClock clock;
        const QList<SitePlanScanOverlayFootprint> fps{meshFootprint("a")};
        clock.advance(0, fps, true);
        clock.advance(3.02, fps, false);
        int reports = 0;
        for (double t = 3.05; t < 6; t += 1.0 / 30)
            reports += clock.advance(t, fps, false) ? 1 : 0;
        QCOMPARE(reports, 1);
        QCOMPARE(clock.fadeFactor(6), 0.0);
        QCOMPARE(clock.reveals(6, fps, {QStringLiteral("a")}).size(), 0);
        // A new scan restores full opacity and restarts the sweep; its stop is reported again.
        clock.advance(7, fps, true);
        QCOMPARE(clock.fadeFactor(7), 1.0);
        QCOMPARE(clock.elapsed(7.5), 0.5);
        clock.advance(8, fps, false);
        for (double t = 8.03; t < 10; t += 1.0 / 30)
            reports += clock.advance(t, fps, false) ? 1 : 0;
        QCOMPARE(reports, 2);
    }

    void interruptedFadeNotReported()
    {
        SitePlanScanOverlayClock clock;
        const QList<SitePlanScanOverlayFootprint> fps;
        clock.advance(0, fps, true);
        clock.advance(1, fps, false);
        bool reported = false;
        for (double t = 1.03; t < 1.5; t += 1.0 / 30)
            reported = clock.advance(t, fps, false) || reported;
        for (double t = 1.5; t < 4; t += 1.0 / 30)
            reported = clock.advance(t, fps, true) || reported;
        QVERIFY(!reported);
        QCOMPARE(clock.fadeFactor(4), 1.0);
    }

    void reducedMotionHalvesTheRate()
    {
        QCOMPARE(SitePlanScanOverlayClock::framesPerSecond(false), 30);
        QCOMPARE(SitePlanScanOverlayClock::framesPerSecond(true), 15);
    }

    void footprintEquality()
    {
        SitePlanScanOverlayFootprint a = meshFootprint("a"), b = meshFootprint("a");
        b.points[0] += QPointF(0.0000005, 0);
        QVERIFY(a == b);
        b.points[0] += QPointF(0.000002, 0);
        QVERIFY(!(a == b));
        QVERIFY(!(a == meshFootprint("a", QStringLiteral("shed"))));
    }
};

TL_TEST_MAIN(TestScanMesh)
TL_TEST_GUILESS_MAIN(TestScanOverlayClock)
#include "tst_scanmesh.moc"
