#pragma once

#include "SheetPalette.h"
#include "models/LocationLiveStatus.h"
#include "models/Scene3DSpec.h"
#include "models/SitePlan.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStaticText>
#include <QString>

#include <optional>

class QPainter;

// A plan's areas drawn as an oblique sheet: every outline is extruded upward by
// its structure's height (up and to the right, 0.4 across per unit up) over a
// gridded paper, numbered, with a glyph for its type and roof. Everything is in
// sheet units, `unitW` across; a canvas point is (X × s, (Y + padTop) × s) with
// s = canvas width / unitW. Pure: the painted item, its tests and the bench
// share these functions and no state.
namespace PlanSheet {

struct Params
{
    double unitW = 1000;     // sheet width
    double pxPerFt = 2.1;    // sheet units per foot of height
    double minDepth = 5;     // least extrusion
    double maxDepth = 82;    // greatest extrusion
    double maxRoofRise = 44; // greatest roof rise
    double padTop = 150;     // headroom strip above the sheet
};

// Everything one rendering reads.
struct Sheet
{
    QList<PlanArea> areas;                   // plan order
    QHash<QString, LocationLiveStatus> live; // by space id
    QString selectedKey;                     // "" for none
    double aspect = 4.0 / 3.0;               // width / height of the plan image
    Params params;
    QString plantsWord = QStringLiteral("plants"); // already translated
};

// Sheet height: unitW over the aspect kept within 0.4…3.5 (3.5 for NaN).
double sheetHeight(double aspect, double unitW = 1000);
// The outline in unit image coordinates.
QList<QPointF> normPoints(const PlanArea &area);
// The outline in sheet units.
QList<QPointF> baseUnit(const PlanArea &area, double vh, double unitW = 1000);
// Largest unit y of the outline (how near the viewer it reaches); 0 without points.
double frontY(const PlanArea &area);
// Bounding box share of the image.
double areaFrac(const PlanArea &area);
// Plain mean of the points; (0, 0) for none.
QPointF centroid(const QList<QPointF> &points);
// A sheet point raised by z units.
QPointF raise(const QPointF &p, double z);
QPointF toCanvas(const QPointF &sheetPoint, double s, double padTop);
// Closed path through the points in canvas coordinates; empty for none.
QPainterPath path(const QList<QPointF> &points, double s, double padTop);
// Extrusion and roof rise of a resolved look, in sheet units.
double depth(const ResolvedScene3D &look, const Params &params);
double roofRise(const ResolvedScene3D &look, const Params &params);

// Every area once, further back first: roots by front edge, each followed by
// its children (by front edge, depth first); areas with a missing parent or in
// a parent cycle last, in plan order.
QList<PlanArea> drawOrder(const QList<PlanArea> &areas);
// Numbers from 1: each root (plan order) then its direct children, then all the
// rest in plan order. Areas without a usable outline keep their number.
QHash<QString, int> numberMap(const QList<PlanArea> &areas);
// Index of the area under a canvas point: inside its footprint or its raised
// top outline; the smallest bounding box wins, the earlier on a tie.
std::optional<qsizetype> hitTest(const Sheet &sheet, const QPointF &canvasPoint, double s);
// A canvas point the hit test gives to the area with this key, if any.
std::optional<QPointF> pickPoint(const Sheet &sheet, const QString &key, double s);

enum class Glyph { None, Tank, Open, Gable, Arch, Mono, Flat };

// An outline edge from corner i to corner j = i + 1 (cyclic) with its outward normal.
struct Wall
{
    qsizetype i = 0;
    qsizetype j = 0;
    QPointF normal; // outward, as long as the edge
};
// Every edge with its outward normal, in outline order.
QList<Wall> walls(const QList<QPointF> &footprint);
// Faces down or right on the sheet.
bool isVisible(const Wall &wall);

// What the painter draws for one area; sizes at s = 1.
struct StructureLook
{
    Glyph glyph = Glyph::None; // None: fewer than three corners, nothing drawn
    QList<QPointF> footprint;
    QList<QPointF> top;
    ResolvedScene3D look;
    SheetStyle style;
    double depth = 0;
    double roofRise = 0;
    bool selected = false;
    bool large = false;
    bool glazed = false;
    bool paneFrame = false;
    bool slats = false;
    int floorLines = 0;
    qsizetype floorWall = -1; // index into walls(footprint)
    QColor topTint;
    QColor lightTint;
    QColor darkTint;
    double wallBase = -0.2;
    QColor outline;
    double lineWidth = 1.6;
    QPointF badgeCentre;
    QPointF labelCentre; // the name's; the live count goes below it
    QString name;        // shown only on large areas
    QString count;       // "12 plants", or ""
};
StructureLook describe(const Sheet &sheet, const PlanArea &area, double vh);

// What painting reads of a sheet at any size, worked out once per change of
// the sheet: a painted item keeps it between frames, so a zoom or a pan only
// draws. Text laid out for one scale is kept until the scale changes.
struct Prepared
{
    struct Text
    {
        QStaticText text;
        double width = 0;
        double ascent = 0;
        double descent = 0;
    };
    QList<StructureLook> looks; // draw order
    QList<int> numbers;         // each look's number
    QList<QRectF> footBounds;   // each footprint's bounds in sheet units
    // Where each structure may paint, in sheet units: its walls and roof, its
    // badge and labels, with room for its outline's width (its shadow is added
    // at painting, where the blur's size is known).
    QList<QRectF> reach;
    double vh = 0;
    mutable QHash<QString, Text> texts;
    mutable double textScale = 0;
};
Prepared prepare(const Sheet &sheet);

// The whole sheet into a canvas `canvasSize` large (its width sets s), painting
// at the painter's origin. `visible` (canvas coordinates) bounds what is
// drawn; empty means the whole canvas.
void paint(QPainter &painter, const Sheet &sheet, const QSizeF &canvasSize, const QRectF &visible = {});
// The same from a sheet prepared before.
void paint(QPainter &painter, const Sheet &sheet, const Prepared &prepared, const QSizeF &canvasSize,
           const QRectF &visible = {});

} // namespace PlanSheet
