#pragma once

#include "models/SitePlan.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

// Arithmetic of plan outlines in unit-square image coordinates (x right, y down,
// 0 to 1 across the image): enclosed areas, hit testing and where each area's
// label goes. Pure; the canvas and its tests share it.
namespace PlanGeometry {

// Shoelace area of the outline; 0 with fewer than three corners.
double polygonArea(const PlanArea &area);
// Mean of the corners; (0, 0) without any.
QPointF centroid(const PlanArea &area);
// Bounding box of the corners scaled to `size`; an empty rectangle at the origin without any.
QRectF bounds(const PlanArea &area, const QSizeF &size);
// Even-odd ray crossing over any point list; fewer than three corners contain nothing.
bool pointInPolygon(const QPointF &point, const QList<QPointF> &polygon);
// The same for an area's outline in unit coordinates.
bool contains(const PlanArea &area, const QPointF &unitPoint);
// Index of the area under the point (unit coordinates): the smallest enclosing
// outline, the earlier one on a tie; nothing outside every outline.
std::optional<qsizetype> hitTest(const QList<PlanArea> &areas, const QPointF &unitPoint);

struct LabelPlacement
{
    qsizetype index = -1; // into the areas given
    QPointF point;        // centre of the chip or dot, canvas coordinates
    bool showLabel = false;
    bool operator==(const LabelPlacement &) const = default;
};

constexpr double kChipMaxWidth = 150;
constexpr double kChipHeight = 25;
constexpr double kTwoLineChipHeight = 38;

// Estimated width of a chip naming `name`.
double chipWidth(const QString &name);

// One placement per area: the selected area first, then by decreasing enclosed
// area (stable). Each gets a chip at the first of five heights that keeps clear
// of the chips placed before it, or a dot at its centroid when none fits or the
// outline is too small for its chip. `twoLines` tells which chips carry a count line.
QList<LabelPlacement> labelPlacements(const QList<PlanArea> &areas, const std::optional<QString> &selectedKey,
                                      const QSizeF &canvasSize,
                                      const std::function<bool(const PlanArea &)> &twoLines = {});

} // namespace PlanGeometry
