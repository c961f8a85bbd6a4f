#pragma once

#include "models/SitePlan.h"

#include <QList>
#include <QString>
#include <QVector2D>
#include <QVector3D>

#include <functional>
#include <optional>

// Which surface look a structure gets in the 3D view and the AR file.
enum class SurfaceKind { Glazed, Building, Tank, Bed };

QString surfaceKindName(SurfaceKind kind);
// Exactly "glazed", "building", "tank" or "bed".
std::optional<SurfaceKind> surfaceKindFromName(const QString &name);

// The turf pad under the plan and the frame the size of the plan itself.
struct BuiltGround
{
    float padWidth = 15;
    float padDepth = 11.25f;
    float frameWidth = 10;
    float frameDepth = 7.5f;
    QString padColorHex = QStringLiteral("#F6F5EF");
    QString frameColorHex = QStringLiteral("#E7E4D8");
    float padUVTilesX = 27.75f;
    float padUVTilesY = 20.8125f;
};

// One area as a flat-shaded triangle soup: every three positions are one
// triangle, with one normal and one texture coordinate per position.
struct BuiltStructure
{
    QString key;
    QString name;
    QList<QVector3D> positions;
    QList<QVector3D> normals;
    QList<QVector2D> uvs;
    QString fillHex;
    bool glazed = false;
    SurfaceKind kind = SurfaceKind::Building;
    QVector2D labelCenter; // (X, Z)
    // Where the name lies, (X, Z): the centre, or along the north edge of an
    // area whose own areas show their names at their centres beneath it.
    QVector2D labelPoint;
    float northZ = 0; // the outline's least Z
    float labelTopY = 0;
    bool showLabel = false;
};

struct Build
{
    BuiltGround ground;
    QList<BuiltStructure> structures;
    float worldWidth = 10;
    float worldDepth = 7.5f;
    float sceneRadius = 6.25f;
};

// A plan's areas as a small 3D model in world units: +Y up, the ground at
// y = 0, the plan centred on the origin, 10 units wide, heights at 0.045
// units a foot. Pure; the 3D view and the AR file build from the same result.
namespace Scene3DGeometryBuilder {

Build build(const QList<PlanArea> &areas, double aspect);

// Parents before their children; areas whose parent is missing (or in a cycle) last.
// With `depth`, the roots and each parent's children go from the smallest depth
// up, keeping plan order among equals.
QList<PlanArea> drawOrder(const QList<PlanArea> &areas, const std::function<double(const PlanArea &)> &depth = {});
std::optional<BuiltStructure> buildStructure(const PlanArea &area, float worldDepth, bool labels);
// The bounding box's share of the plan image.
double footprintFraction(const PlanArea &area);
// The label text: over 22 characters keeps 21 and an ellipsis.
QString labelText(const QString &name);

} // namespace Scene3DGeometryBuilder
