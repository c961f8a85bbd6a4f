#include "MockAerialPainting.h"
#include "ScanPreviewCanvas.h"
#include "ScanPreviewPainting.h"
#include "TestMain.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

namespace {

QImage canvas(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// How many distinct colours an image holds (a blank picture has one).
int colourCount(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(line[x]);
    }
    return int(seen.size());
}

ScanPreview::Structure box(const QString &type, double x, double y, double w, double h, double rotation = 0)
{
    return {QStringLiteral("s"), QStringLiteral("S"), std::nullopt, type, x, y, w, h, rotation};
}

} // namespace

Q_DECLARE_METATYPE(ScanPreview::Structure)

// The labs' painters and clocks with the numbers they are built from: where
// structures land, their colours, the lattice's pulses, the highlight's
// limits, the generator, the ground's use of it, and the loop's timing.
class TestScanPreviewPainting : public QObject
{
    Q_OBJECT

private slots:
    void pixelRects_data()
    {
        QTest::addColumn<ScanPreview::Structure>("structure");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QRectF>("expected");
        // A 9 × 9 % tank on a tall canvas comes out square, centred in its box.
        QTest::newRow("tank square") << box("water_tank", 10, 10, 9, 9) << QSizeF(400, 700)
                                     << QRectF(40, 70 + (63 - 36) / 2.0, 36, 36);
        // Kept at the shape it has on a canvas 1.5 times wider than high.
        QTest::newRow("box too wide") << box("shed", 0, 0, 20, 10) << QSizeF(1000, 200) << QRectF(70, 0, 60, 20);
        QTest::newRow("box too tall") << box("shed", 0, 0, 10, 10) << QSizeF(300, 300) << QRectF(0, 5, 30, 20);
        QTest::newRow("exact aspect") << box("greenhouse", 0, 0, 10, 10) << QSizeF(300, 200) << QRectF(0, 0, 30, 20);
    }
    void pixelRects()
    {
        QFETCH(ScanPreview::Structure, structure);
        QFETCH(QSizeF, size);
        QFETCH(QRectF, expected);
        const QList<ScanPreview::PxRect> rects = ScanPreview::pixelRects({structure}, size);
        QCOMPARE(rects.size(), 1);
        QCOMPARE(rects[0].rect, expected);
        QCOMPARE(rects[0].type, structure.type);
        QVERIFY(ScanPreview::pixelRects({}, size).isEmpty());
    }

    void highlightDrawsOnlyWhileShown_data()
    {
        QTest::addColumn<double>("p");
        QTest::addColumn<double>("fade");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("found this instant") << 0.0 << 1.0 << false;
        QTest::newRow("faded out") << 1.0 << 0.0 << false;
        QTest::newRow("easing in") << 0.3 << 1.0 << true;
        QTest::newRow("settled") << 1.0 << 1.0 << true;
    }
    void highlightDrawsOnlyWhileShown()
    {
        QFETCH(double, p);
        QFETCH(double, fade);
        QFETCH(bool, drawn);
        QImage image = canvas({200, 200});
        QPainter painter(&image);
        ScanPreview::drawHighlight(painter, QRectF(60, 60, 80, 50), QStringLiteral("shed"), 0, p, fade, 0.2,
                                   {200, 200});
        painter.end();
        QCOMPARE(colourCount(image) > 1, drawn);
    }

    void smallRotationsAreNotApplied()
    {
        const auto render = [](double rotation) {
            QImage image = canvas({200, 200});
            QPainter painter(&image);
            ScanPreview::drawHighlight(painter, QRectF(40, 60, 120, 50), QStringLiteral("greenhouse"), rotation, 1, 1,
                                       10, {200, 200});
            return image;
        };
        QCOMPARE(render(0.5), render(0));
        QCOMPARE(render(-0.5), render(0));
        QVERIFY(render(0.6) != render(0));
        // A settled highlight (age 10) has no pulse ring; a fresh one has.
        QImage fresh = canvas({200, 200});
        QPainter painter(&fresh);
        ScanPreview::drawHighlight(painter, QRectF(40, 60, 120, 50), QStringLiteral("greenhouse"), 0, 1, 1, 0.3,
                                   {200, 200});
        painter.end();
        QVERIFY(fresh != render(0));
    }

    void seededRandom()
    {
        MockAerial::SeededRandom zero(0);
        QCOMPARE(zero.next(), 0.26642920868471265);
        QCOMPARE(zero.next(), 0.0003297457005828619);
        MockAerial::SeededRandom a(MockAerial::kGroundSeed), b(MockAerial::kGroundSeed);
        QCOMPARE(a.next(), 0.4065049833152443);
        QCOMPARE(b.next(), 0.4065049833152443);
        for (int i = 0; i < 100; ++i) {
            const double x = a.next();
            QCOMPARE(x, b.next());
            QVERIFY(x >= 0 && x < 1);
        }
        QCOMPARE(a.draws(), 101);
    }

    void groundDrawsFromItsGenerator()
    {
        QCOMPARE(MockAerial::cropSquareCount({400, 700}), 200);
        QCOMPARE(MockAerial::cropSquareCount({30, 40}), 0);
        // A nursery no larger than one step plus the margin holds no seedling.
        QCOMPARE(MockAerial::seedlingCount({2.1 * 4, 40}, 4), 0);
        QVERIFY(MockAerial::seedlingCount({40, 40}, 4) > 0);

        const QSizeF size(400, 700);
        QImage empty = canvas(size.toSize()), full = canvas(size.toSize());
        QPainter p1(&empty), p2(&full);
        const int bare = MockAerial::drawGround(p1, size, {});
        const int withSite = MockAerial::drawGround(p2, size, MockAerial::mockStructures());
        p1.end();
        p2.end();
        // Blotches, speckles, crop squares, then 1 + 3 per tree of 8 clumps of 2 to 5.
        QVERIFY(bare >= 104 + 1200 + 600 + 8 * 7 && bare <= 104 + 1200 + 600 + 8 * 16);
        // Only the nursery draws: two numbers per seedling.
        const ScanPreview::PxRect nursery = ScanPreview::pixelRects({MockAerial::mockStructures()[9]}, size).first();
        QCOMPARE(withSite - bare, 2 * MockAerial::seedlingCount(nursery.rect.size(), 4));
        QVERIFY(empty != full);
    }

    void groundIsTheSameForTheSameSize()
    {
        const auto render = [](QSize size) {
            QImage image = canvas(size);
            QPainter painter(&image);
            MockAerial::drawGround(painter, QSizeF(size), MockAerial::mockStructures());
            return image;
        };
        const QImage first = render({320, 480});
        QCOMPARE(render({320, 480}), first);
        QVERIFY(colourCount(first) > 100);
        // A canvas without area paints nothing and returns at once.
        QImage none = canvas({10, 10});
        QPainter painter(&none);
        QCOMPARE(MockAerial::drawGround(painter, QSizeF(0, 300), MockAerial::mockStructures()), 0);
        MockAerial::SeededRandom rand(1);
        MockAerial::drawStructure(painter, QRectF(0, 0, 5, 5), QStringLiteral("nursery"), 0, 0, rand);
        QCOMPARE(rand.draws(), 0);
    }

    void loopTiming_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("loop");
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("fade");
        QTest::newRow("start") << 0.0 << 0.0 << 0 << 1.0;
        QTest::newRow("just before phase 1") << 1.54 << 1.54 << 0 << 1.0;
        QTest::newRow("phase 1") << 1.55 << 1.55 << 1 << 1.0;
        QTest::newRow("phase 2") << 3.1 << 3.1 << 2 << 1.0;
        QTest::newRow("phase 3") << 4.65 << 4.65 << 3 << 1.0;
        QTest::newRow("past the sweep") << 8.0 << 8.0 << 3 << 1.0;
        QTest::newRow("fade begins") << 9.6 << 9.6 << 3 << 1.0;
        QTest::newRow("half faded") << 10.05 << 10.05 << 3 << 0.5;
        QTest::newRow("wrapped") << 10.5 << 0.0 << 0 << 1.0;
        QTest::newRow("second loop") << 12.05 << 1.55 << 1 << 1.0;
        QTest::newRow("clock set back") << -1.0 << -1.0 << 0 << 1.0;
    }
    void loopTiming()
    {
        QFETCH(double, elapsed);
        QFETCH(double, loop);
        QFETCH(int, status);
        QFETCH(double, fade);
        const double t = ScanPreview::loopTime(elapsed);
        QVERIFY(std::abs(t - loop) < 1e-9);
        QCOMPARE(ScanPreview::statusIndex(t), status);
        QVERIFY(std::abs(ScanPreview::loopFade(t) - fade) < 1e-9);
    }

    void everyMockStructureIsFoundBeforeTheFade_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("phone") << QSizeF(390, 844);
        QTest::newRow("desktop") << QSizeF(1920, 1080);
        QTest::newRow("narrow window") << QSizeF(480, 900);
    }
    void everyMockStructureIsFoundBeforeTheFade()
    {
        QFETCH(QSizeF, size);
        const QList<ScanPreview::PxRect> rects = ScanPreview::pixelRects(MockAerial::mockStructures(), size);
        double last = 0;
        for (const ScanPreview::PxRect &r : rects)
            last = std::max(last, ScanPreview::hitTime(r.rect, size));
        QVERIFY(last <= 6.2 * 0.845 + 1e-9);
        QCOMPARE(ScanPreview::foundAt(rects, size, 0), 0);
        QCOMPARE(ScanPreview::foundAt(rects, size, last), 11);
        QCOMPARE(ScanPreview::foundAt(rects, size, -1), 0);
    }

    void captureScanTiming_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("found");
        QTest::addColumn<double>("fade");
        QTest::newRow("before the first") << 0.44 << 7 << 0 << 1.0;
        QTest::newRow("first") << 0.45 << 7 << 1 << 1.0;
        QTest::newRow("sixth") << 3.3 << 7 << 6 << 1.0;
        QTest::newRow("the rest at once") << 3.85 << 10 << 10 << 1.0;
        QTest::newRow("none to find") << 5.0 << 0 << 0 << 1.0;
        QTest::newRow("clock set back") << -2.0 << 7 << 0 << 1.0;
        QTest::newRow("fade begins") << 7.6 << 7 << 7 << 1.0;
        QTest::newRow("half faded") << 8.025 << 7 << 7 << 0.5;
        QTest::newRow("faded") << 8.45 << 7 << 7 << 0.0;
    }
    void captureScanTiming()
    {
        QFETCH(double, t);
        QFETCH(int, count);
        QFETCH(int, found);
        QFETCH(double, fade);
        QCOMPARE(ScanPreview::discoveredCount(t, count), found);
        QVERIFY(std::abs(ScanPreview::scanFade(t) - fade) < 1e-9);
        const QSizeF size(300, 400);
        QCOMPARE(ScanPreview::rippleRadius(5.4, size), 500.0);
        QCOMPARE(ScanPreview::rippleRadius(6.0, size), 500.0);
        QCOMPARE(ScanPreview::rippleRadius(2.7, size), 250.0);
    }

    // Both canvases, rendered at a few clock values: a picture, and the same one twice.
    void canvasesRenderStably_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("time");
        QTest::addColumn<bool>("still");
        QTest::newRow("drawn sweeping") << "drawn" << 2.0 << false;
        QTest::newRow("drawn locked") << "drawn" << 8.0 << false;
        QTest::newRow("drawn still") << "drawn" << 0.0 << true;
        QTest::newRow("captured rippling") << "captured" << 1.2 << false;
        QTest::newRow("captured settled") << "captured" << 0.0 << true;
    }
    void canvasesRenderStably()
    {
        QFETCH(QString, kind);
        QFETCH(double, time);
        QFETCH(bool, still);
        const QSizeF size(480, 640);
        const auto render = [&] {
            QImage image = canvas(size.toSize());
            QPainter painter(&image);
            if (kind == QLatin1String("drawn"))
                ScanPreviewCanvas::paintDrawn(painter, size, time, still);
            else
                ScanPreviewCanvas::paintCaptured(painter, size, MockAerial::mockStructures(), time, still);
            return image;
        };
        const QImage first = render();
        QVERIFY(colourCount(first) > 3);
        QCOMPARE(render(), first);
    }
};

TL_TEST_MAIN(TestScanPreviewPainting)
#include "tst_scanpreviewpainting.moc"
