#include "TestMain.h"
#include "models/PlanGeometry.h"
#include "models/SitePlanRules.h"

#include <QtTest>

namespace {

PlanArea rectArea(const QString &key, const QString &name, QRectF r, const QString &type = "greenhouse",
                  const QString &parent = {})
{
    PlanArea a;
    a.key = key;
    a.name = name;
    a.location_type = type;
    if (!parent.isNull())
        a.parent_key = parent;
    a.shape.type = QStringLiteral("polygon");
    a.shape.points = {{r.left(), r.top()}, {r.right(), r.top()}, {r.right(), r.bottom()}, {r.left(), r.bottom()}};
    return a;
}

PlanArea sized(const QString &key, const QString &name, std::optional<double> l, std::optional<double> w,
               const QString &type = "greenhouse")
{
    PlanArea a = rectArea(key, name, {0, 0, 0.1, 0.1}, type);
    if (l || w) {
        Scene3D s;
        s.length_ft = l;
        s.width_ft = w;
        a.scene3d = s;
    }
    return a;
}

QStringList names(const QList<PlanArea> &areas)
{
    QStringList out;
    for (const PlanArea &a : areas)
        out.append(a.name);
    return out;
}

} // namespace

class TestSitePlanRules : public QObject
{
    Q_OBJECT
private slots:
    void listOrderNestsOneLevel()
    {
        const QList<PlanArea> areas{rectArea("D", "D", {}, "bed", "C"), rectArea("E", "E", {}, "bed", "X"),
                                    rectArea("C", "C", {}, "bed", "A"), rectArea("B", "B", {}),
                                    rectArea("A", "A", {}, "greenhouse", "")};
        QCOMPARE(names(SitePlanRules::hierarchicalOrder(areas)), (QStringList{"A", "C", "B", "D", "E"}));

        const QList<PlanArea> beds{rectArea("1", "Bed 10", {}), rectArea("2", "Bed 2", {}),
                                   rectArea("3", "Loop", {}, "bed", "4"), rectArea("4", "Loop", {}, "bed", "3")};
        QCOMPARE(names(SitePlanRules::hierarchicalOrder(beds)), (QStringList{"Bed 2", "Bed 10", "Loop", "Loop"}));
    }

    void groupNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        const QString dash = QString(QChar(0x2013));
        QTest::newRow("range") << QStringList{"Bed 2", "Bed 10"} << "Bed 2" + dash + "10";
        QTest::newRow("gap") << QStringList{"Bed 1", "Bed 3"} << "Bed 1" + dash + "3";
        QTest::newRow("repeat") << QStringList{"Bed 2", "Bed 2"} << "Bed 2" + dash + "2";
        QTest::newRow("leading zero") << QStringList{"Bed 01", "Bed 2"} << "Bed 1" + dash + "2";
        QTest::newRow("negative") << QStringList{"Bed -1", "Bed 2"} << "Bed -1" + dash + "2";
        QTest::newRow("double space") << QStringList{"Greenhouse  3", "Greenhouse 4"} << "Greenhouse 3" + dash + "4";
        QTest::newRow("letter") << QStringList{"Bed 10", "Bed A"} << "Bed 10 (+1)";
        QTest::newRow("prefixes differ") << QStringList{"Row 1", "Shed 2"} << "Row 1 (+1)";
        QTest::newRow("one word") << QStringList{"12", "13"} << "12 (+1)";
        QTest::newRow("no numbers") << QStringList{"Shed", "Barn"} << "Barn (+1)";
        QTest::newRow("single") << QStringList{"Shed 7"} << "Shed 7";
        QTest::newRow("none") << QStringList{} << "greenhouse";
    }
    void groupNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        QCOMPARE(SitePlanRules::groupName(names, "greenhouse"), expected);
    }

    void keyGroupsByTypeAndRoundedSize()
    {
        const QList<PlanArea> areas{sized("g1", "Greenhouse 1", 96.4, 30.2), sized("g2", "Greenhouse 2", 96, 30),
                                    sized("g3", "Greenhouse 3", 30, 95.6),   sized("g4", "Greenhouse 9", 96.5, 30),
                                    sized("u1", "Greenhouse 5", {}, {}),     sized("u2", "Greenhouse 6", 40, {}),
                                    sized("b", "Barn", 20, 10, "shed")};
        const QList<PlanKeyEntry> key = SitePlanRules::derivePlanKey(areas);
        QCOMPARE(key.size(), 4);
        QCOMPARE(key.at(0).name, QStringLiteral("Barn"));
        const QString dash = QString(QChar(0x2013));
        QCOMPARE(key.at(1).name, "Greenhouse 1" + dash + "3");
        QCOMPARE(key.at(1).count, 3);
        QCOMPARE(key.at(1).length_ft, 96.4);
        QCOMPARE(key.at(1).width_ft, 30.2);
        QCOMPARE(key.at(1).area_keys, (QStringList{"g1", "g2", "g3"}));
        QCOMPARE(key.at(2).name, "Greenhouse 5" + dash + "6");
        QVERIFY(!key.at(2).dimensionLabel());
        QCOMPARE(key.at(3).name, QStringLiteral("Greenhouse 9"));
        QVERIFY(SitePlanRules::derivePlanKey({}).isEmpty());
    }

    void frameAndZoom()
    {
        QCOMPARE(SitePlanRules::drawingFrameRatio(SitePlanRules::imageAspect({})), 1000.0 / 900.0);
        QCOMPARE(SitePlanRules::drawingFrameRatio(SitePlanRules::imageAspect({4000, 1000})), 2.2950819672131146);
        QCOMPARE(SitePlanRules::drawingFrameRatio(SitePlanRules::imageAspect({1000, 4000})), 0.37735849056603776);
        QCOMPARE(SitePlanRules::effectiveScale(4, 2), 5.0);
        QCOMPARE(SitePlanRules::effectiveScale(1, 0.5), 1.0);
        QCOMPARE(SitePlanRules::effectiveScale(4, 1.5), 5.0);
    }

    void hitTestPrefersTheSmallerOutline_data()
    {
        QTest::addColumn<QPointF>("tap");
        QTest::addColumn<QString>("expected");
        QTest::newRow("inside both") << QPointF(0.3, 0.3) << "bed";
        QTest::newRow("inside the big one") << QPointF(0.7, 0.7) << "house";
        QTest::newRow("outside") << QPointF(0.95, 0.95) << "";
        QTest::newRow("equal twins, first wins") << QPointF(0.05, 0.85) << "twinA";
        QTest::newRow("a line is never hit") << QPointF(0.5, 0.95) << "";
    }
    void hitTestPrefersTheSmallerOutline()
    {
        QFETCH(QPointF, tap);
        QFETCH(QString, expected);
        PlanArea line = rectArea("line", "Line", {});
        line.shape.points = {{0.4, 0.95}, {0.6, 0.95}};
        const QList<PlanArea> areas{
            rectArea("house", "House", {0.1, 0.1, 0.8, 0.7}), rectArea("bed", "Bed", {0.2, 0.2, 0.2, 0.2}),
            rectArea("twinA", "A", {0.0, 0.82, 0.1, 0.06}), rectArea("twinB", "B", {0.0, 0.82, 0.1, 0.06}), line};
        const auto hit = PlanGeometry::hitTest(areas, tap);
        QCOMPARE(hit ? areas.at(*hit).key : QString(), expected);
    }

    void labelsKeepClearOfEachOther()
    {
        const QSizeF size(800, 600);
        // Two wide areas stacked closely: the second chip moves off the first.
        const QList<PlanArea> areas{rectArea("a", "Greenhouse A", {0.1, 0.1, 0.5, 0.4}),
                                    rectArea("b", "Greenhouse B", {0.1, 0.1, 0.5, 0.38}),
                                    rectArea("tiny", "A very long bed name", {0.9, 0.9, 0.01, 0.01}, "bed")};
        const auto placed = PlanGeometry::labelPlacements(areas, std::nullopt, size);
        QCOMPARE(placed.size(), 3);
        QCOMPARE(placed.at(0).index, 0); // larger first
        QVERIFY(placed.at(0).showLabel);
        QVERIFY(placed.at(1).showLabel);
        QVERIFY(placed.at(0).point != placed.at(1).point);
        QVERIFY(!placed.at(2).showLabel); // too small for its chip: a dot at its centroid
        QCOMPARE(placed.at(2).point, QPointF(0.905 * 800, 0.905 * 600));

        // Selected comes first and gets a chip however small.
        const auto selected = PlanGeometry::labelPlacements(areas, QStringLiteral("tiny"), size);
        QCOMPARE(selected.first().index, 2);
        QVERIFY(selected.first().showLabel);

        // Two-line chips are taller: a shorter outline no longer fits one.
        const QList<PlanArea> shortOne{rectArea("s", "Shed", {0.0, 0.0, 0.02, 0.12}, "shed")};
        QVERIFY(PlanGeometry::labelPlacements(shortOne, std::nullopt, size).first().showLabel);
        QVERIFY(!PlanGeometry::labelPlacements(shortOne, std::nullopt, size, [](const PlanArea &) { return true; })
                     .first()
                     .showLabel);
    }
};

TL_TEST_GUILESS_MAIN(TestSitePlanRules)
#include "tst_siteplanrules.moc"
