#include "BenchSupport.h"

#include "Plan3D/SitePlan3DExport.h"
#include "Plan3D/SitePlan3DViewModel.h"
#include "Plan3D/UsdzArchive.h"

// A farm of 200 structures in 3D: the scene's geometry, the view's scene made
// from it (meshes and both looks of every structure) and the AR file. Frame
// times while orbiting need OpenGL, which the offscreen platform lacks.
void benchScene3D(const Options &options)
{
    const int count = options.quick ? 40 : 200;
    static const QString types[] = {QStringLiteral("shed"),          QStringLiteral("greenhouse"),
                                    QStringLiteral("hoophouse"),     QStringLiteral("water_tank"),
                                    QStringLiteral("indoor_canopy"), QStringLiteral("outdoor_canopy")};
    QList<PlanArea> areas;
    const int side = 15;
    for (int i = 0; i < count; ++i) {
        const double x = 0.02 + (i % side) * 0.065, y = 0.02 + (i / side) * 0.07;
        PlanArea a;
        a.key = QStringLiteral("a%1").arg(i);
        a.name = QStringLiteral("Structure %1").arg(i + 1);
        a.location_type = types[i % 6];
        a.shape.type = QStringLiteral("polygon");
        a.shape.points = {{x, y}, {x + 0.05, y}, {x + 0.05, y + 0.04}, {x, y + 0.04}};
        areas.append(a);
    }
    Build build;
    const double geometry = medianMs(options.runs, [&] { build = Scene3DGeometryBuilder::build(areas, 4.0 / 3.0); });
    row(QStringLiteral("3D scene geometry, %1 structures").arg(count), geometry, QStringLiteral("ms"),
        QStringLiteral("one frame"), 16, QStringLiteral("<= 16 ms"));

    int flip = 0;
    SitePlan3DViewModel scene;
    const double made = medianMs(options.runs, [&] {
        // A height step each run, so every run rebuilds.
        QList<PlanArea> changed = areas;
        Scene3D hints;
        hints.height_ft = 10 + (++flip % 2) * 4;
        changed[0].scene3d = hints;
        scene.setPlanAreas(changed);
    });
    row(QStringLiteral("3D view scene build, %1 structures (%2 meshes)").arg(count).arg(scene.structureCount()), made,
        QStringLiteral("ms"), QStringLiteral("one frame"), 16, QStringLiteral("<= 100 ms"));

    qsizetype bytes = 0;
    const double usdz =
        medianMs(options.runs, [&] { bytes = UsdzArchive::pack(SitePlan3DExport::packageEntries(build)).size(); });
    row(QStringLiteral("USDZ package, %1 structures (%2 KB)").arg(count).arg(bytes / 1024), usdz, QStringLiteral("ms"),
        QStringLiteral("target"), 1000, QStringLiteral("< 1000 ms"));
}
