#pragma once

#include "models/SitePlan.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

// Areas of a plan for the 3D tests, in unit-square image coordinates.
namespace Plan3DFixtures {

inline PlanArea area(const QString &key, const QString &type, const QList<QPointF> &points,
                     std::optional<Scene3D> hints = std::nullopt, const QString &name = {})
{
    PlanArea a;
    a.key = key;
    a.name = name.isEmpty() ? key : name;
    a.location_type = type;
    a.shape.type = QStringLiteral("polygon");
    for (const QPointF &p : points)
        a.shape.points.append({p.x(), p.y()});
    a.scene3d = hints;
    return a;
}

inline QList<QPointF> rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

inline Scene3D roof(const QString &roof, double roofHeightFt, double heightFt = 12)
{
    Scene3D s;
    s.roof = roof;
    s.roof_height_ft = roofHeightFt;
    s.height_ft = heightFt;
    return s;
}

// A farm of `count` sheds, greenhouses, hoophouses and tanks on a grid.
inline QList<PlanArea> farm(int count)
{
    static const QString types[] = {QStringLiteral("shed"),          QStringLiteral("greenhouse"),
                                    QStringLiteral("hoophouse"),     QStringLiteral("water_tank"),
                                    QStringLiteral("indoor_canopy"), QStringLiteral("outdoor_canopy")};
    QList<PlanArea> areas;
    const int side = std::max(1, int(std::ceil(std::sqrt(double(count)))));
    const double cell = 0.9 / side;
    for (int i = 0; i < count; ++i) {
        const double x = 0.05 + (i % side) * cell, y = 0.05 + (i / side) * cell;
        areas.append(area(QStringLiteral("a%1").arg(i), types[i % 6], rect(x, y, cell * 0.7, cell * 0.45), {},
                          QStringLiteral("Structure %1").arg(i + 1)));
    }
    return areas;
}

} // namespace Plan3DFixtures
