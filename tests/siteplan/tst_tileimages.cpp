#include "TestMain.h"
#include "map/TileCache.h"

#include <QTest>

// The tile images kept in memory: within their cost, the least recently used
// dropped first, through thousands of inserts that each drop one (what a few
// large captures do, and what broke the table before).
class TestTileImages : public QObject
{
    Q_OBJECT

private slots:
    void dropsTheLeastRecentlyUsed()
    {
        TileImages images(3);
        const QImage tile(4, 4, QImage::Format_ARGB32_Premultiplied);
        images.insert(QStringLiteral("a"), tile, 1);
        images.insert(QStringLiteral("b"), tile, 1);
        images.insert(QStringLiteral("c"), tile, 1);
        QVERIFY(images.object(QStringLiteral("a")));
        images.insert(QStringLiteral("d"), tile, 1);
        QVERIFY(images.contains(QStringLiteral("a")));
        QVERIFY(!images.contains(QStringLiteral("b")));
        QCOMPARE(images.totalCost(), 3);
        // Inserting a URL again replaces it at its new cost.
        images.insert(QStringLiteral("a"), tile, 2);
        QCOMPARE(images.totalCost(), 3);
        QCOMPARE(images.count(), 2);
        // One image dearer than the whole budget is still kept, alone.
        images.insert(QStringLiteral("big"), tile, 10);
        QCOMPARE(images.count(), 1);
        QVERIFY(images.object(QStringLiteral("big")));
        images.clear();
        QCOMPARE(images.totalCost(), 0);
    }

    void manyInsertsThatEachDropOne()
    {
        TileImages images(200);
        const QImage tile(2, 2, QImage::Format_ARGB32_Premultiplied);
        for (int i = 0; i < 20000; ++i) {
            images.insert(QStringLiteral("tile/%1").arg(i), tile, 1);
            if (i % 7 == 0)
                QVERIFY(images.object(QStringLiteral("tile/%1").arg(i / 2)) || i / 2 < i - 200);
        }
        QCOMPARE(images.count(), 200);
        QCOMPARE(images.totalCost(), 200);
        QVERIFY(images.contains(QStringLiteral("tile/19999")));
    }
};

TL_TEST_GUILESS_MAIN(TestTileImages)
#include "tst_tileimages.moc"
