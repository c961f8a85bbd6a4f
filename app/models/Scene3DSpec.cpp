#include "Scene3DSpec.h"

#include <QHash>

#include <algorithm>

namespace Scene3DSpec {

Def def(const QString &locationType)
{
    // Built once, safely, on the first lookup from any thread.
    static const QHash<QString, Def> defaults{
        {QStringLiteral("greenhouse"), {14, QStringLiteral("gable"), 5, QStringLiteral("glazed")}},
        {QStringLiteral("hoophouse"), {10, QStringLiteral("arch"), 7, QStringLiteral("glazed")}},
        {QStringLiteral("indoor_canopy"), {12, QStringLiteral("flat"), 0, QStringLiteral("solid")}},
        {QStringLiteral("outdoor_canopy"), {3, QStringLiteral("none"), 0, QStringLiteral("open")}},
        {QStringLiteral("nursery"), {10, QStringLiteral("gable"), 3, QStringLiteral("glazed")}},
        {QStringLiteral("immature_area"), {9, QStringLiteral("gable"), 3, QStringLiteral("glazed")}},
        {QStringLiteral("mother_room"), {10, QStringLiteral("flat"), 0, QStringLiteral("solid")}},
        {QStringLiteral("research_development"), {12, QStringLiteral("flat"), 0, QStringLiteral("solid")}},
        {QStringLiteral("drying_room"), {10, QStringLiteral("flat"), 0, QStringLiteral("solid")}},
        {QStringLiteral("drying_rack"), {6, QStringLiteral("none"), 0, QStringLiteral("open")}},
        {QStringLiteral("trellis"), {7, QStringLiteral("none"), 0, QStringLiteral("open")}},
        {QStringLiteral("shed"), {9, QStringLiteral("mono"), 2, QStringLiteral("solid")}},
        {QStringLiteral("processing_area"), {12, QStringLiteral("flat"), 0, QStringLiteral("solid")}},
        {QStringLiteral("packaging_area"), {12, QStringLiteral("flat"), 0, QStringLiteral("solid")}},
        {QStringLiteral("storage_area"), {10, QStringLiteral("flat"), 0, QStringLiteral("solid")}},
        {QStringLiteral("waste_area"), {5, QStringLiteral("none"), 0, QStringLiteral("open")}},
        {QStringLiteral("compost_area"), {4, QStringLiteral("none"), 0, QStringLiteral("open")}},
        {QStringLiteral("quarantine_area"), {10, QStringLiteral("flat"), 0, QStringLiteral("solid")}},
        {QStringLiteral("water_tank"), {12, QStringLiteral("none"), 0, QStringLiteral("solid")}},
    };
    return defaults.value(locationType, Def{10, QStringLiteral("flat"), 0, QStringLiteral("solid")});
}

ResolvedScene3D resolve(const QString &locationType, const std::optional<Scene3D> &hints)
{
    static const QStringList roofs{QStringLiteral("flat"), QStringLiteral("gable"), QStringLiteral("arch"),
                                   QStringLiteral("mono"), QStringLiteral("none")};
    const Def d = def(locationType);
    const Scene3D h = hints.value_or(Scene3D{});

    ResolvedScene3D r;
    r.heightFt = h.height_ft.value_or(d.height);
    r.roof = h.roof && roofs.contains(*h.roof) ? *h.roof : d.roof;
    r.roofHeightFt = h.roof_height_ft.value_or(d.roofHeight);
    r.floors = !h.floors || *h.floors < 2 ? 1 : std::min<qint64>(*h.floors, 6);
    r.opacity = h.opacity.value_or(d.opacity);
    r.source = h.source.value_or(QStringLiteral("default"));

    r.heightFt = std::clamp(r.heightFt, 3.0, 60.0);
    r.roofHeightFt = r.roofHeightFt <= 0 ? 0 : std::min(r.roofHeightFt, 60.0);
    return r;
}

} // namespace Scene3DSpec
