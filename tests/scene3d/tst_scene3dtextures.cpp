#include "Plan3D/Scene3DTextures.h"
#include "TestMain.h"

#include <QTest>

#include <functional>

class TestScene3DTextures : public QObject
{
    Q_OBJECT

    static QList<int> bytesAt(const QImage &image, int x, int y)
    {
        const uchar *p = image.constScanLine(y) + 4 * x;
        return {p[0], p[1], p[2], p[3]};
    }

private slots:
    void everyTextureIsOpaqueRgba_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::newRow("grass") << Scene3DTextures::grass();
        QTest::newRow("building") << Scene3DTextures::building();
        QTest::newRow("building normal") << Scene3DTextures::buildingNormal();
        QTest::newRow("glass") << Scene3DTextures::glass();
        QTest::newRow("tank") << Scene3DTextures::tank();
        QTest::newRow("bed") << Scene3DTextures::bed();
    }
    void everyTextureIsOpaqueRgba()
    {
        QFETCH(QImage, image);
        QCOMPARE(image.size(), QSize(512, 512));
        QCOMPARE(image.format(), QImage::Format_RGBA8888);
        QCOMPARE(image.bytesPerLine(), 2048);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                if (image.constScanLine(y)[4 * x + 3] != 255)
                    QFAIL(qPrintable(QStringLiteral("alpha below 255 at %1,%2").arg(x).arg(y)));
    }

    void pixels_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QList<int>>("rgba");
        // The ribs' normals: column 0 leans one way, column 3 faces out, column 6 leans the other.
        QTest::newRow("normal col 0") << Scene3DTextures::buildingNormal() << 0 << 100
                                      << QList<int>{215, 128, 220, 255};
        QTest::newRow("normal col 3") << Scene3DTextures::buildingNormal() << 3 << 7 << QList<int>{128, 128, 255, 255};
        QTest::newRow("normal col 6") << Scene3DTextures::buildingNormal() << 6 << 300 << QList<int>{40, 128, 220, 255};
        // A frame pixel with a glint.
        QTest::newRow("glass frame glint") << Scene3DTextures::glass() << 0 << 0 << QList<int>{105, 107, 82, 255};
        // A frame pixel without a glint keeps its blue.
        QTest::newRow("glass frame") << Scene3DTextures::glass() << 50 << 1 << QList<int>{82, 82, 82, 255};
    }
    void pixels()
    {
        QFETCH(QImage, image);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QList<int>, rgba);
        QCOMPARE(bytesAt(image, x, y), rgba);
    }

    // The corrugated seams and the soil's furrows fall on the rows they should.
    void rowsOfSeamsAndFurrows()
    {
        const QImage &b = Scene3DTextures::building();
        auto rowMean = [](const QImage &image, int y) {
            double sum = 0;
            for (int x = 0; x < 512; ++x)
                sum += image.constScanLine(y)[4 * x];
            return sum / 512;
        };
        // Seams darken by 0.2 (about 51 levels) on rows 0, 1, 88, 89; by 0.06 on 2 and 90.
        QVERIFY(rowMean(b, 3) - rowMean(b, 0) > 45);
        QVERIFY(rowMean(b, 91) - rowMean(b, 89) > 45);
        const double light = rowMean(b, 91) - rowMean(b, 90);
        QVERIFY(light > 10 && light < 20);
        const QImage &soil = Scene3DTextures::bed();
        // Furrow rows (base 0.36) against open rows (0.52): 0.44 × 0.16 × 255 ≈ 18 levels of red.
        QVERIFY(rowMean(soil, 5) - rowMean(soil, 17) > 14);
        QVERIFY(rowMean(soil, 19) - rowMean(soil, 18) > 8);
    }

    void paintedOnceAndTheSameEachTime()
    {
        QCOMPARE(&Scene3DTextures::grass(), &Scene3DTextures::grass());
        QCOMPARE(Scene3DTextures::cellHash(3, 4, 0x1234), Scene3DTextures::cellHash(3, 4, 0x1234));
        QVERIFY(Scene3DTextures::cellHash(3, 4, 0x1234) != Scene3DTextures::cellHash(4, 3, 0x1234));
        const float h = Scene3DTextures::cellHash(-7, 1 << 20, 0xffffffffffffffffULL);
        QVERIFY(h >= 0 && h <= 1);
    }
};

TL_TEST_GUILESS_MAIN(TestScene3DTextures)
#include "tst_scene3dtextures.moc"
