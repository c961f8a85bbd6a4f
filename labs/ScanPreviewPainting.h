#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtGlobal>

#include <array>
#include <optional>
#include <utility>

class QPainter;

// The stateless painters and timing rules of the two scan design labs: the
// structure boxes placed on a canvas, the colour of a structure type, the
// rippling lattice, a structure's highlight, the sweep, the brand mark and the
// clocks of the drawn lab's loop and of the capture preview's scan. Everything is a
// function of its arguments, so the same size and time give the same picture.
// The colours, the grid's nodes and the sweep's wash are the capture's own
// (SitePlanScanMesh).
namespace ScanPreview {

// One mock structure: its box in percent of the canvas (top-left corner and
// size) and its rotation about the box centre (degrees, clockwise on screen).
struct Structure
{
    QString id;
    QString label;
    std::optional<QString> shortLabel;
    QString type;
    double x = 0, y = 0, w = 0, h = 0;
    double rotationDeg = 0;

    bool operator==(const Structure &other) const = default;
};

// The form QML sees: {id, label, shortLabel (absent when none), type, x, y, w, h, rotationDeg}.
QVariantMap toMap(const Structure &structure);
Structure fromMap(const QVariantMap &map);
QList<Structure> fromList(const QVariantList &list);

// A structure placed on a canvas.
struct PxRect
{
    QRectF rect;
    QString type;
    double rotationDeg = 0;
};

// The canvas rectangles, in input order: tanks square, every other type kept
// at the shape it has on a canvas 1.5 times wider than high, centred in its box.
QList<PxRect> pixelRects(const QList<Structure> &structures, QSizeF size);

// A highlight's progress `age` seconds after its structure was found.
double highlightProgress(double age);
// A chip's progress `age` seconds after its structure was found.
double chipProgress(double age);

// --- The lattice ------------------------------------------------------------
// The capture's cloth grid (Capture) or the drawn preview's brighter, thicker
// lattice with dots on its lifted nodes (Drawn), over the same shaken nodes.
enum class GridStyle { Drawn, Capture };
void drawGrid(QPainter &painter, QSizeF size, double t, bool animated, GridStyle style);

// --- Highlights and sweep --------------------------------------------------
// The highlight outline grown by n points, centred on the origin.
QPainterPath highlightShape(QSizeF shapeSize, const QString &type, double cornerRadius, double n);
// Draws nothing when p ≤ 0 or fade ≤ 0.
void drawHighlight(QPainter &painter, const QRectF &rect, const QString &type, double rotationDeg, double p,
                   double fade, double age, QSizeF size);

// The brand mark filling a square of `side` points from the painter's origin.
void drawBrandMark(QPainter &painter, double side, const QColor &slate);

// --- The drawn lab's loop ---------------------------------------------------
inline constexpr double kLoopSeconds = 10.5;
inline constexpr double kSweepSeconds = 6.2;

// The loop time of a clock `elapsed` seconds after the start (sign of the clock kept).
double loopTime(double elapsed);
// Points per second of the sweep on this canvas.
double sweepSpeed(QSizeF size);
// When the sweep reaches a rectangle's centre.
double hitTime(const QRectF &rect, QSizeF size);
// 1 until 9.6 s, then down to 0 at the end of the loop.
double loopFade(double t);
// How many rectangle centres lie within the sweep at loop time t.
int foundAt(const QList<PxRect> &rects, QSizeF size, double t);
// The index of the phase message at loop time t (0…3).
int statusIndex(double t);
// The status block's loop time: the last 0.2 s tick at or before `elapsed`.
double statusTickTime(double elapsed);

// The four phase messages and the message once every structure is found.
extern const std::array<const char *, 4> kStatusMessages;
inline constexpr const char *kLockedMessage = QT_TR_NOOP("Footprints locked");

// --- The capture preview's scan ---------------------------------------------------
// Seconds after the start at which structure i is found (entry min(i, 6)).
inline constexpr std::array<double, 7> kDiscoverDelays = {0.45, 1.05, 1.55, 2.15, 2.70, 3.30, 3.85};
double discoverDelay(int index);
// How many of `count` structures are found `t` seconds into the scan.
int discoveredCount(double t, int count);
// 1 until 7.6 s, then down to 0 at 8.45 s.
double scanFade(double t);
// The ripple's sweep radius: the far corner at 5.4 s, held there.
double rippleRadius(double t, QSizeF size);
inline constexpr double kScanFadeEnd = 8.45;
inline constexpr double kScanFallbackSeconds = 8.85;
inline constexpr double kRippleSweepEnd = 6.2;

} // namespace ScanPreview
