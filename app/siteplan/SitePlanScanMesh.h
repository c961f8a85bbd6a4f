#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QSizeF>
#include <QString>

#include <array>
#include <utility>

class QPainter;

// The drawing primitives of a scan over a captured image: the soft ripple
// that sweeps from the top-left corner, the cloth-like grid that shakes behind
// its front, the highlight that reveals a found footprint and the colour of
// each location type. Pure functions of their arguments (sizes in points,
// times in seconds), shared by the capture's scan stage and the design labs.
namespace SitePlanScanMesh {

// The wave packets that shake the grid: (delay in seconds, strength).
inline constexpr std::array<std::pair<double, double>, 3> kShakeTrain = {{{0.0, 1.0}, {0.34, 0.62}, {0.70, 0.38}}};
// A front crosses from corner to corner in this many seconds…
inline constexpr double kSweepSeconds = 6.2;
// …and a new sweep starts every this many.
inline constexpr double kSweepPeriod = 6.6;
// Without animation the single sweep's wash and ring are gone after this.
inline constexpr double kStillSweepEnd = 7.0;

QColor annotationColor(const QString &locationType);

// The sweep's front for a size and time: whether the wash and ring show, the
// phase within the current sweep and the front's radius from the corner.
struct Sweep
{
    bool visible = true;
    double phase = 0;
    double radius = 0;
};
Sweep sweep(QSizeF size, double t, bool animated);

// --- The grid ----------------------------------------------------------------
struct GridNode
{
    double x = 0, y = 0, shade = 0;
};

struct Grid
{
    double cell = 0;
    int cols = 0, rows = 0;
    QList<GridNode> nodes; // row-major
};

double gridCell(QSizeF size);
// The packets' height at `r` points from the top-left corner at time t.
double waveHeight(double r, double t, QSizeF size);
Grid clothGrid(QSizeF size, double t, bool animated);
// The brightness bucket 0…7 of a segment between nodes of these shades.
int bucket(double shade1, double shade2);
// Every segment of the grid collected into its bucket's path.
std::array<QPainterPath, 8> gridPaths(const Grid &grid);
// White at 0.04 + 0.22 × k / 7.
QColor bucketColour(int k);

// Eight strokes, one per bucket, whatever the number of segments.
void drawClothGrid(QPainter &painter, QSizeF size, double t, bool animated);
// The faint wash and the bright ring of a front at `radius` from the corner.
void drawWashAndRing(QPainter &painter, QSizeF size, double radius);
// The wash and ring (while the sweep shows), then the grid.
void drawRipple(QPainter &painter, QSizeF size, double t, bool animated);

// --- Footprint highlight -------------------------------------------------------
// 1 − (1 − min(x, 1))³.
double easeOut(double x);
// A found footprint's reveal `age` seconds after it was found (over 0.85 s).
double revealProgress(double age);

// The outline of normalised `points` on `size`, grown about its centre by
// `scale` and then moved `offset` points outward (inward when negative);
// vertices within 0.5 points of the centre are not moved.
QPolygonF highlightOutline(const QList<QPointF> &points, QSizeF size, double scale, double offset);

// One fill (width 0) or stroke of a highlight.
struct HighlightLayer
{
    QPolygonF outline;
    QColor colour;
    double width = 0;
};
// What one footprint's highlight draws, bottom to top.
QList<HighlightLayer> highlightLayers(const QList<QPointF> &points, const QString &locationType, double p, double fade,
                                      double age, QSizeF size);
// Draws the layers composited as one. Callers pass at least three points.
void drawPolygonHighlight(QPainter &painter, const QList<QPointF> &points, const QString &locationType, double p,
                          double fade, double age, QSizeF size);

} // namespace SitePlanScanMesh
