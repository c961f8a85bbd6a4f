#pragma once

#include <QFont>
#include <QList>
#include <QPolygonF>
#include <QString>
#include <QVector3D>

// A line of text as a solid: the glyph outlines filled on the front (facing +Z,
// at z = 0), again on the back (z = -depth) and walled between, for viewers that
// draw meshes but no text. Units are the font's pixels with +Y up and the
// baseline's start at the origin. Every three positions are one triangle, with
// one normal per position; both faces are wound counter-clockwise as seen from
// outside.
namespace ExtrudedText {

struct Mesh
{
    QList<QVector3D> positions;
    QList<QVector3D> normals;
    QVector3D min;
    QVector3D max;
};

// The glyph outlines of a line of text, flattened, in the font's pixels with +Y
// up. Fonts are read here: call it on the thread that may use them (the GUI
// thread where the platform renders text on no other).
QList<QPolygonF> outline(const QString &text, const QFont &font);
// The outlines as a solid; plain geometry, for any thread.
Mesh build(const QList<QPolygonF> &outlines, float depth);

} // namespace ExtrudedText
