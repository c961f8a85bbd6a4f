#pragma once

#include "models/SitePlan.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

// The arithmetic of editing one area's outline: unit-square image coordinates
// (x right, y down, 0 to 1 across the image), screen points where a canvas size
// (w, h) is given. No aspect correction: headings and sides are measured in the
// unit square, as the plan stores them. Pure.
namespace AreaGeometry {

// The size of the whole plan image in feet, when the plan has a ground frame.
struct Feet
{
    double width = 0;
    double height = 0;
    bool operator==(const Feet &) const = default;
};

// The long and the short side of an outline in unit-square lengths.
struct Dims
{
    double length = 0;
    double width = 0;
    bool operator==(const Dims &) const = default;
};

// What a touch on the canvas takes hold of.
struct DragTarget
{
    enum Kind { Corner, Knob, Move };
    Kind kind = Move;
    int corner = -1; // position among the safe points, for a corner
    bool operator==(const DragTarget &) const = default;
};

// Touch radius of corners and the knob, in screen points.
constexpr double kPinRadius = 28;

// v modulo 360 into [0, 360) (a truncated remainder plus 360 when negative).
double norm360(double v);
// Nearest whole number, halves away from zero.
double roundHalfAway(double v);

// Mean of the corners, (0.5, 0.5) without any.
QPointF centroidOf(const QList<QPointF> &points);
// Direction of travel along the first longest edge of the closed outline, degrees
// in [0, 360] to one decimal; 0 with fewer than two corners.
double derivedHeading(const QList<QPointF> &points);
// Four corners: opposite sides averaged; two: the one edge; any other outline: its
// extent along its longest edge and across that edge (longer one first).
Dims edgeDims(const QList<QPointF> &points);

// Nearest half foot: "12 ft", "12.5 ft"; "—" for a length that is not finite.
QString feetLabel(double feet);
QString lengthText(const Dims &dims, const std::optional<Feet> &geoFeet);
QString widthText(const Dims &dims, const std::optional<Feet> &geoFeet);
// The stored orientation, else the outline's heading, as whole degrees ("0°" without an area).
QString orientationLabel(const PlanArea *area);

// Where the rotation knob sits on screen: beyond the middle of the topmost edge.
QPointF rotationKnobScreen(const QList<QPointF> &points, const QSizeF &size);
// Even-odd rule; false with fewer than three corners.
bool pointInPolygon(const QPointF &p, const QList<QPointF> &points);
// A corner within reach (the first), else the knob, else the inside.
std::optional<DragTarget> hitTest(const QPointF &screen, const QList<QPointF> &points, const QSizeF &size);
// Whether a canvas point lies on what the editor takes touches on: the outline (with
// three corners or more), a disc round each corner and round the knob.
bool hitShapeContains(const QPointF &screen, const QList<QPointF> &points, const QSizeF &size);

// Each edit gives the new stored point list.
// The gesture's points moved by a screen translation, kept inside the image as a whole;
// entries with fewer than two numbers stay where they are.
QList<QList<double>> applyTranslation(const QList<QList<double>> &start, const QPointF &translation,
                                      const QSizeF &size);
// The gesture's points turned about their centroid (clockwise on screen for positive
// degrees), each clamped to the image; nothing with fewer than three corners.
std::optional<QList<QList<double>>> applyRotation(const QList<QList<double>> &start, double degrees);
// Scaled along the area's own long and short axes; nothing with fewer than three corners.
std::optional<QList<QList<double>>> resize(const PlanArea &area, double factorLong, double factorShort);
// A step of the long or short side: feet with a frame, else only its sign as 1 % of the image.
std::optional<QList<QList<double>>> resizeBy(const PlanArea &area, const std::optional<Feet> &geoFeet,
                                             double deltaLongFt, double deltaShortFt);
// One corner (by its position among the safe points) put at a unit point clamped to the
// image; the stored entry it came from is the one replaced.
QList<QList<double>> moveCorner(const QList<QList<double>> &stored, int safeIndex, const QPointF &unitPoint);

// 3D hints after a rotation by `deltaDeg` (the points already turned); nothing for a drift
// of 0.01° or less.
std::optional<Scene3D> commitOrientation(const PlanArea &area, double deltaDeg);
// 3D hints taking the heading of the outline as it now is.
Scene3D syncOrientationFromShape(const PlanArea &area);

// The knob angle swept since the drag began, in (-180, 180].
double sweptDegrees(double startRadians, double nowRadians);

} // namespace AreaGeometry
