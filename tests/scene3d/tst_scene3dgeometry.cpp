#include "Plan3D/Plan3DCamera.h"
#include "Plan3DFixtures.h"
#include "TestMain.h"
#include "scene3d/Scene3DGeometry.h"
#include "scene3d/SheetPalette.h"

#include <QTest>

#include <cmath>

using namespace Plan3DFixtures;

class TestScene3DGeometry : public QObject
{
    Q_OBJECT

    static QVector3D centreOf(const BuiltStructure &s, float eaveY)
    {
        return {s.labelCenter.x(), eaveY / 2, s.labelCenter.y()};
    }

private slots:
    void palette()
    {
        QCOMPARE(SheetPalette::rgb("#1F5C43"), (std::array<double, 3>{31, 92, 67}));
        QCOMPARE(SheetPalette::rgb("1F5C43"), (std::array<double, 3>{31, 92, 67}));
        QCOMPARE(SheetPalette::rgb("#1F5C4"), (std::array<double, 3>{0, 0, 0}));
        QCOMPARE(SheetPalette::rgb("#+1F5C4"), (std::array<double, 3>{0, 0, 0}));
        QCOMPARE(SheetPalette::rgb("#GGGGGG"), (std::array<double, 3>{0, 0, 0}));
        const QColor light = SheetPalette::shade("#1F5C43", 0.5);
        QVERIFY(std::abs(light.redF() * 255 - 143) < 0.01);
        QVERIFY(std::abs(light.greenF() * 255 - 173.5) < 0.01);
        const QColor dark = SheetPalette::shade("#1F5C43", -0.5);
        QVERIFY(std::abs(dark.redF() * 255 - 15.5) < 0.01);
        QVERIFY(std::abs(dark.blueF() * 255 - 33.5) < 0.01);
        QCOMPARE(SheetPalette::style("water_tank").fill, QStringLiteral("#C9E2F2"));
        QCOMPARE(SheetPalette::style("other").fill, QStringLiteral("#E6E3DA"));
        QCOMPARE(SheetPalette::style("nonsense").stroke, QStringLiteral("#75705F"));
    }

    void worldSize_data()
    {
        QTest::addColumn<double>("aspect");
        QTest::addColumn<float>("depth");
        QTest::newRow("4:3") << 4.0 / 3.0 << 7.5f;
        QTest::newRow("clamped low") << 0.2 << 25.0f;
        QTest::newRow("clamped high") << 5.0 << 10.0f / 3.5f;
        QTest::newRow("not a number") << std::nan("") << 25.0f;
    }
    void worldSize()
    {
        QFETCH(double, aspect);
        QFETCH(float, depth);
        const Build b = Scene3DGeometryBuilder::build({}, aspect);
        QVERIFY(std::abs(b.worldDepth - depth) < 1e-4f);
        QCOMPARE(b.worldWidth, 10.0f);
        QVERIFY(std::abs(b.sceneRadius - 0.5f * std::sqrt(depth * depth + 100)) < 1e-4f);
        QVERIFY(std::abs(b.ground.padDepth - 1.5f * depth) < 1e-4f);
        QCOMPARE(b.ground.padWidth, 15.0f);
        QVERIFY(std::abs(b.ground.padUVTilesX - 27.75f) < 1e-4f);
        QVERIFY(b.structures.isEmpty());
    }

    // Seen from above, a greenhouse's name and its beds' names do not lie on
    // one another: the greenhouse's moves to its north edge; a lone area's stays centred.
    void parentNamesClearTheirAreas()
    {
        PlanArea house = area("gh", "greenhouse", rect(0.08, 0.10, 0.36, 0.30), std::nullopt, "Greenhouse 1");
        PlanArea bedA = area("a", "indoor_canopy", rect(0.10, 0.12, 0.15, 0.26), std::nullopt, "Bed A");
        PlanArea bedB = area("b", "indoor_canopy", rect(0.27, 0.12, 0.15, 0.26), std::nullopt, "Bed B");
        bedA.parent_key = bedB.parent_key = QStringLiteral("gh");
        const PlanArea lone = area("n", "nursery", rect(0.5, 0.5, 0.2, 0.2), std::nullopt, "Nursery");
        const Build b = Scene3DGeometryBuilder::build({house, bedA, bedB, lone}, 4.0 / 3.0);
        QCOMPARE(b.structures.size(), 4);
        const BuiltStructure &gh = b.structures[0];
        QCOMPARE(gh.key, QStringLiteral("gh"));
        QVERIFY(gh.showLabel && b.structures[1].showLabel && b.structures[2].showLabel);
        QCOMPARE(gh.labelPoint.x(), gh.labelCenter.x());
        QVERIFY(gh.labelPoint.y() > gh.northZ);
        for (int i : {1, 2}) {
            QCOMPARE(b.structures[i].labelPoint, b.structures[i].labelCenter);
            // More than a name's height apart.
            QVERIFY(b.structures[i].labelPoint.y() - gh.labelPoint.y() > 0.6f);
        }
        QCOMPARE(b.structures[3].labelPoint, b.structures[3].labelCenter);
    }

    void triangleCounts_data()
    {
        QTest::addColumn<PlanArea>("area");
        QTest::addColumn<int>("triangles");
        QTest::addColumn<QString>("kind");
        const auto square = rect(0.2, 0.2, 0.3, 0.2);
        QTest::newRow("flat quad") << area("a", "indoor_canopy", square) << 12 << "building";
        QTest::newRow("gable quad") << area("a", "shed", square, roof("gable", 6)) << 14 << "building";
        QTest::newRow("mono quad") << area("a", "shed", square, roof("mono", 4)) << 14 << "building";
        QTest::newRow("arch quad") << area("a", "hoophouse", square) << 56 << "glazed";
        QTest::newRow("gable without rise") << area("a", "shed", square, roof("gable", 0)) << 12 << "building";
        QTest::newRow("gable pentagon") << area("a", "shed",
                                                {{0.1, 0.1}, {0.4, 0.1}, {0.5, 0.3}, {0.3, 0.5}, {0.1, 0.3}},
                                                roof("gable", 6))
                                        << 15 << "building";
        QTest::newRow("tank") << area("a", "water_tank", square, roof("gable", 6)) << 60 << "tank";
        QTest::newRow("tank from one point") << area("a", "water_tank", {{0.5, 0.5}}) << 60 << "tank";
        QTest::newRow("roof none keeps a cap") << area("a", "outdoor_canopy", square) << 12 << "bed";
        QTest::newRow("greenhouse") << area("a", "greenhouse", square) << 14 << "glazed";
    }
    void triangleCounts()
    {
        QFETCH(PlanArea, area);
        QFETCH(int, triangles);
        QFETCH(QString, kind);
        const Build b = Scene3DGeometryBuilder::build({area}, 4.0 / 3.0);
        QCOMPARE(b.structures.size(), 1);
        const BuiltStructure &s = b.structures.first();
        QCOMPARE(s.positions.size(), triangles * 3);
        QCOMPARE(s.normals.size(), s.positions.size());
        QCOMPARE(s.uvs.size(), s.positions.size());
        QCOMPARE(surfaceKindName(s.kind), kind);
        QCOMPARE(surfaceKindFromName(kind), std::optional<SurfaceKind>(s.kind));
        // Flat shading: a triangle's three normals are equal and of unit length.
        for (qsizetype i = 0; i < s.normals.size(); i += 3) {
            QCOMPARE(s.normals[i], s.normals[i + 1]);
            QVERIFY(std::abs(s.normals[i].length() - 1) < 1e-4f);
        }
    }

    // Every face points away from the structure's mid-height centre, whichever
    // way the outline was drawn.
    void facesPointOutward_data()
    {
        QTest::addColumn<PlanArea>("area");
        const QList<QPointF> ccw = rect(0.2, 0.2, 0.3, 0.2);
        QList<QPointF> cw = ccw;
        std::reverse(cw.begin(), cw.end());
        QTest::newRow("gable, one winding") << area("a", "shed", ccw, roof("gable", 6));
        QTest::newRow("gable, other winding") << area("a", "shed", cw, roof("gable", 6));
        QTest::newRow("flat, other winding") << area("a", "indoor_canopy", cw);
        QTest::newRow("tank") << area("a", "water_tank", cw);
    }
    void facesPointOutward()
    {
        QFETCH(PlanArea, area);
        const BuiltStructure s = Scene3DGeometryBuilder::build({area}, 4.0 / 3.0).structures.first();
        const QVector3D m(s.labelCenter.x(), (s.labelTopY - 0) / 4, s.labelCenter.y());
        float lowest = 1e9f;
        for (const QVector3D &p : s.positions)
            lowest = std::min(lowest, p.y());
        QCOMPARE(lowest, 0.0f);
        // The walls: every face whose normal is horizontal looks away from the centre line.
        int walls = 0;
        for (qsizetype i = 0; i < s.positions.size(); i += 3) {
            const QVector3D g = (s.positions[i] + s.positions[i + 1] + s.positions[i + 2]) / 3;
            const QVector3D n = s.normals[i];
            if (std::abs(n.y()) < 1e-4f) {
                ++walls;
                QVERIFY2(QVector3D::dotProduct(n, QVector3D(g.x() - m.x(), 0, g.z() - m.z())) > 0,
                         qPrintable(QStringLiteral("wall %1 faces in").arg(i / 3)));
            }
        }
        QVERIFY(walls >= 8);
    }

    void heightsAndLabels()
    {
        // 12 ft walls at 0.045 a foot, a 6 ft gable rise.
        const BuiltStructure s =
            Scene3DGeometryBuilder::build({area("a", "shed", rect(0.2, 0.2, 0.3, 0.2), roof("gable", 6))}, 4.0 / 3.0)
                .structures.first();
        QVERIFY(std::abs(s.labelTopY - (12 * 0.045f + 6 * 0.045f)) < 1e-5f);
        float top = 0;
        for (const QVector3D &p : s.positions)
            top = std::max(top, p.y());
        QVERIFY(std::abs(top - s.labelTopY) < 1e-5f);
        // Plan (0.35, 0.3) is world ((0.35 − 0.5) × 10, (0.3 − 0.5) × 7.5).
        QVERIFY(std::abs(s.labelCenter.x() - -1.5f) < 1e-5f);
        QVERIFY(std::abs(s.labelCenter.y() - -1.5f) < 1e-5f);
        QCOMPARE(s.fillHex, QStringLiteral("#E2DDD2"));
        QVERIFY(s.showLabel);
    }

    void labelRules()
    {
        // 120 areas may show labels; 121 show none.
        auto withLargeFirst = [](QList<PlanArea> areas) {
            areas[0].shape.points = {{0.0, 0.0}, {0.2, 0.0}, {0.2, 0.2}, {0.0, 0.2}};
            return areas;
        };
        QVERIFY(Scene3DGeometryBuilder::build(withLargeFirst(farm(120)), 1).structures.first().showLabel);
        const Build many = Scene3DGeometryBuilder::build(withLargeFirst(farm(121)), 1);
        QVERIFY(std::none_of(many.structures.cbegin(), many.structures.cend(),
                             [](const BuiltStructure &s) { return s.showLabel; }));
        // The bounding box must cover more than 0.4 % of the image; an empty name never shows.
        const auto exact = area("a", "shed", rect(0, 0, 0.25, 0.016));
        QCOMPARE(Scene3DGeometryBuilder::footprintFraction(exact), 0.004);
        QVERIFY(!Scene3DGeometryBuilder::build({exact}, 1).structures.first().showLabel);
        QVERIFY(Scene3DGeometryBuilder::build({area("a", "shed", rect(0.1, 0.1, 0.1, 0.1))}, 1)
                    .structures.first()
                    .showLabel);
        PlanArea unnamed = area("a", "shed", rect(0.1, 0.1, 0.3, 0.3));
        unnamed.name.clear();
        QVERIFY(!Scene3DGeometryBuilder::build({unnamed}, 1).structures.first().showLabel);

        QCOMPARE(Scene3DGeometryBuilder::labelText(QString(22, u'x')), QString(22, u'x'));
        QCOMPARE(Scene3DGeometryBuilder::labelText(QString(23, u'x')), QString(21, u'x') + QStringLiteral("…"));
    }

    void drawOrderAndDroppedAreas()
    {
        PlanArea child = area("child", "shed", rect(0.3, 0.3, 0.1, 0.1));
        child.parent_key = QStringLiteral("root");
        PlanArea orphan = area("orphan", "shed", rect(0.6, 0.6, 0.1, 0.1));
        orphan.parent_key = QStringLiteral("missing");
        PlanArea loopA = area("loopA", "shed", rect(0.1, 0.7, 0.1, 0.1));
        loopA.parent_key = QStringLiteral("loopB");
        PlanArea loopB = area("loopB", "shed", rect(0.3, 0.7, 0.1, 0.1));
        loopB.parent_key = QStringLiteral("loopA");
        const PlanArea line = area("line", "shed", {{0.1, 0.1}, {0.2, 0.2}});
        const PlanArea root = area("root", "shed", rect(0.2, 0.2, 0.4, 0.4));
        const QList<PlanArea> areas{orphan, child, loopA, line, root, loopB};

        QStringList keys;
        for (const PlanArea &a : Scene3DGeometryBuilder::drawOrder(areas))
            keys << a.key;
        QCOMPARE(keys, (QStringList{"line", "root", "child", "orphan", "loopA", "loopB"}));

        // The two-point outline yields nothing and does not stop the others.
        const Build b = Scene3DGeometryBuilder::build(areas, 1);
        QCOMPARE(b.structures.size(), 5);
        QCOMPARE(b.structures.first().key, QStringLiteral("root"));

        // A repeated key leading back to itself ends.
        PlanArea self = area("same", "shed", rect(0.1, 0.1, 0.1, 0.1));
        PlanArea again = area("same", "shed", rect(0.4, 0.4, 0.1, 0.1));
        again.parent_key = QStringLiteral("same");
        QCOMPARE(Scene3DGeometryBuilder::drawOrder({self, again}).size(), 2);
    }

    void degenerateTriangleFacesUp()
    {
        // A tank of zero size still makes a 20-sided ring; a flat outline of collinear points gives
        // zero-area cap triangles with the upward normal.
        const BuiltStructure s =
            Scene3DGeometryBuilder::build({area("a", "indoor_canopy", {{0.1, 0.5}, {0.3, 0.5}, {0.5, 0.5}})}, 1)
                .structures.first();
        const qsizetype cap = 2 * 3 * 3; // after the six wall triangles
        QCOMPARE(s.normals[cap], QVector3D(0, 1, 0));
        QCOMPARE(s.uvs[cap], QVector2D(s.positions[cap].x(), s.positions[cap].z()) * 1.1f);
    }

    void signature()
    {
        const QList<PlanArea> base{area("a", "shed", rect(0.2, 0.2, 0.3, 0.2), roof("flat", 0, 10.2))};
        const quint64 s0 = Plan3DScene::signature(base, 4.0 / 3.0);
        QList<PlanArea> renamed = base;
        renamed[0].name = QStringLiteral("Other name");
        renamed[0].location_id = QStringLiteral("loc-1");
        QCOMPARE(Plan3DScene::signature(renamed, 4.0 / 3.0), s0);
        QList<PlanArea> sameFoot = base;
        sameFoot[0].scene3d->height_ft = 10.8;
        QCOMPARE(Plan3DScene::signature(sameFoot, 4.0 / 3.0), s0);
        QList<PlanArea> taller = base;
        taller[0].scene3d->height_ft = 11.1;
        QVERIFY(Plan3DScene::signature(taller, 4.0 / 3.0) != s0);
        QList<PlanArea> moved = base;
        moved[0].shape.points[0][0] += 1.0 / 2048;
        QVERIFY(Plan3DScene::signature(moved, 4.0 / 3.0) != s0);
        QCOMPARE(Plan3DScene::signature(base, 1.33334), Plan3DScene::signature(base, 1.3333));
        QVERIFY(Plan3DScene::signature(base, 1.5) != s0);
        // Values the quantising cannot hold do not fail.
        Plan3DScene::signature(base, std::nan(""));
        Plan3DScene::signature(base, 1e300);
    }

    void cameraMaths()
    {
        Plan3DCamera c;
        c.fitScene(6.25f);
        QVERIFY(std::abs(c.minDistance - 2.1875f) < 1e-5f);
        QVERIFY(std::abs(c.maxDistance - 31.25f) < 1e-5f);
        QVERIFY(std::abs(c.distance - 14.375f) < 1e-4f);
        c.topDown();
        QVERIFY(std::abs(c.distance - 13.125f) < 1e-4f);
        QCOMPARE(c.elevation, 1.49f);
        c.reset();
        // A 100-point drag to the right lowers the azimuth by 1 radian; elevation stays within bounds.
        c.orbit(100, 0);
        QVERIFY(std::abs(c.azimuth - (-1.7f)) < 1e-5f);
        c.orbit(0, 10000);
        QCOMPARE(c.elevation, 1.5f);
        c.orbit(0, -10000);
        QCOMPARE(c.elevation, 0.08f);
        // Spreading the fingers to twice their distance halves the camera distance.
        c.reset();
        c.zoom(2);
        QVERIFY(std::abs(c.distance - 14.375f / 2) < 1e-4f);
        c.zoom(100);
        QCOMPARE(c.distance, c.minDistance);
        c.zoom(0);
        QCOMPARE(c.distance, c.minDistance);
        // An azimuth of 0 puts the camera on the +Z side; it looks at the target.
        c.reset();
        c.azimuth = 0;
        QVERIFY(c.position().z() > 0);
        const QVector3D forward = c.rotation() * QVector3D(0, 0, -1);
        QVERIFY((forward - (c.target - c.position()).normalized()).length() < 1e-4f);
        // Panning moves the target across the view, not along it.
        const QVector3D before = c.target;
        c.pan(50, 0);
        const QVector3D moved = c.target - before;
        QVERIFY(moved.length() > 0);
        QVERIFY(std::abs(QVector3D::dotProduct(moved, (c.position() - c.target).normalized())) < 1e-4f);
    }

    void lightDirections()
    {
        const QVector3D key = Plan3DScene::keyLightRotation() * QVector3D(0, 0, -1);
        QVERIFY((key - QVector3D(-0.680f, -0.654f, -0.331f)).length() < 0.002f);
        const QVector3D fill = Plan3DScene::fillLightRotation() * QVector3D(0, 0, -1);
        QVERIFY((fill - QVector3D(0.637f, 0.590f, 0.495f)).length() < 0.002f);
        const QVector3D bounce = Plan3DScene::bounceLightRotation() * QVector3D(0, 0, -1);
        QVERIFY((bounce - QVector3D(0, 0.994f, -0.109f)).length() < 0.002f);
    }
};

TL_TEST_GUILESS_MAIN(TestScene3DGeometry)
#include "tst_scene3dgeometry.moc"
