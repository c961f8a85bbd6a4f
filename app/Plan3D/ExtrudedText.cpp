#include "ExtrudedText.h"

#include <QLineF>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace ExtrudedText {

namespace {

// Outlines are taken at this many times the font's size and scaled back: Qt
// flattens curves to half a path unit, so this keeps them within 0.2 of the
// font's units, fine enough for letters a few centimetres high.
constexpr double kOversample = 2.5;

struct Edge
{
    QPointF a;
    QPointF b;
};

double xAt(const Edge &e, double y)
{
    const double t = (y - e.a.y()) / (e.b.y() - e.a.y());
    return e.a.x() + t * (e.b.x() - e.a.x());
}

// The nonzero winding number of the outlines around a point.
int windingAt(const QList<Edge> &edges, QPointF p)
{
    int winding = 0;
    for (const Edge &e : edges) {
        if (e.a.y() <= p.y()) {
            if (e.b.y() > p.y() &&
                (e.b.x() - e.a.x()) * (p.y() - e.a.y()) - (p.x() - e.a.x()) * (e.b.y() - e.a.y()) > 0)
                ++winding;
        } else if (e.b.y() <= p.y() &&
                   (e.b.x() - e.a.x()) * (p.y() - e.a.y()) - (p.x() - e.a.x()) * (e.b.y() - e.a.y()) < 0) {
            --winding;
        }
    }
    return winding;
}

void addTriangle(Mesh &mesh, QVector3D a, QVector3D b, QVector3D c, QVector3D normal)
{
    if (QVector3D::dotProduct(QVector3D::crossProduct(b - a, c - a), normal) < 0)
        std::swap(b, c);
    mesh.positions << a << b << c;
    mesh.normals << normal << normal << normal;
}

// The filled region cut into horizontal slabs between the outlines' corner
// heights; inside a slab no two edges meet, so each filled span is a trapezoid
// between two edges. A span bounded by the same two edges as in the slab below
// grows instead of starting anew (both are straight), so a letter's stem is
// one trapezoid, not one per corner height elsewhere on the line.
QList<QPolygonF> trapezoids(const QList<Edge> &edges)
{
    QList<double> ys;
    for (const Edge &e : edges)
        ys << e.a.y() << e.b.y();
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    // Edges by their lower end, taken into the active list as the sweep reaches them.
    QList<qsizetype> byLow(edges.size());
    for (qsizetype i = 0; i < edges.size(); ++i)
        byLow[i] = i;
    auto low = [&](qsizetype i) { return std::min(edges[i].a.y(), edges[i].b.y()); };
    auto high = [&](qsizetype i) { return std::max(edges[i].a.y(), edges[i].b.y()); };
    std::sort(byLow.begin(), byLow.end(), [&](qsizetype l, qsizetype r) { return low(l) < low(r); });

    struct Span
    {
        qsizetype left, right;
        double y0;
    };
    QList<QPolygonF> out;
    QList<Span> open;
    auto close = [&](const Span &span, double y) {
        const Edge &l = edges[span.left], &r = edges[span.right];
        out.append(QPolygonF{{xAt(l, span.y0), span.y0}, {xAt(r, span.y0), span.y0}, {xAt(r, y), y}, {xAt(l, y), y}});
    };
    QList<qsizetype> active;
    qsizetype next = 0;
    for (qsizetype i = 0; i + 1 < ys.size(); ++i) {
        const double y0 = ys[i], y1 = ys[i + 1], mid = (y0 + y1) / 2;
        while (next < byLow.size() && low(byLow[next]) <= y0)
            active.append(byLow[next++]);
        active.removeIf([&](qsizetype e) { return high(e) <= y0; });
        QList<std::pair<double, qsizetype>> crossings;
        for (qsizetype e : std::as_const(active))
            if (high(e) >= y1)
                crossings.append({xAt(edges[e], mid), e});
        std::sort(crossings.begin(), crossings.end());
        QList<Span> spans;
        int winding = 0;
        qsizetype start = -1;
        for (const auto &[x, e] : crossings) {
            const int before = winding;
            winding += edges[e].b.y() > edges[e].a.y() ? 1 : -1;
            if (before == 0 && winding != 0) {
                start = e;
            } else if (before != 0 && winding == 0 && start >= 0) {
                spans.append({start, e, y0});
                start = -1;
            }
        }
        QList<Span> continued;
        for (Span &span : spans) {
            const auto was = std::find_if(open.begin(), open.end(),
                                          [&](const Span &o) { return o.left == span.left && o.right == span.right; });
            if (was != open.end()) {
                span.y0 = was->y0;
                open.erase(was);
            }
            continued.append(span);
        }
        for (const Span &ended : std::as_const(open))
            close(ended, y0);
        open = continued;
    }
    for (const Span &ended : std::as_const(open))
        close(ended, ys.last());
    return out;
}

} // namespace

QList<QPolygonF> outline(const QString &text, const QFont &font)
{
    QFont large = font;
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
    large.setPixelSize(std::max(1, int(std::lround(pixels * kOversample))));
    QPainterPath path;
    path.addText(0, 0, large, text);
    // Back to the font's size, with +Y up.
    return path.toSubpathPolygons(QTransform::fromScale(1 / kOversample, -1 / kOversample));
}

Mesh build(const QList<QPolygonF> &outlines, float depth)
{
    Mesh mesh;
    QList<Edge> edges;
    // Each outline's edges, and whether its letter lies to the right of them.
    QList<std::pair<QList<Edge>, bool>> walls;
    for (const QPolygonF &outline : outlines) {
        QList<Edge> contour;
        for (qsizetype i = 0; i < outline.size(); ++i) {
            const QPointF a = outline[i], b = outline[(i + 1) % outline.size()];
            if (a == b)
                continue;
            contour.append({a, b});
            if (a.y() != b.y())
                edges.append({a, b});
        }
        if (!contour.isEmpty())
            walls.append({contour, false});
    }
    if (edges.isEmpty())
        return mesh;

    const QVector3D front(0, 0, 1), back(0, 0, -1);
    for (const QPolygonF &t : trapezoids(edges)) {
        const QVector3D p[4] = {{float(t[0].x()), float(t[0].y()), 0},
                                {float(t[1].x()), float(t[1].y()), 0},
                                {float(t[2].x()), float(t[2].y()), 0},
                                {float(t[3].x()), float(t[3].y()), 0}};
        const QVector3D down(0, 0, -depth);
        if (p[0] != p[1])
            addTriangle(mesh, p[0], p[1], p[2], front);
        if (p[2] != p[3])
            addTriangle(mesh, p[0], p[2], p[3], front);
        if (p[0] != p[1])
            addTriangle(mesh, p[0] + down, p[2] + down, p[1] + down, back);
        if (p[2] != p[3])
            addTriangle(mesh, p[0] + down, p[3] + down, p[2] + down, back);
    }
    // An outline goes round its letter (or hole) one way: which side is filled
    // is asked once, just off its longest edge.
    for (auto &[contour, filledRight] : walls) {
        const Edge &longest = *std::max_element(contour.begin(), contour.end(), [](const Edge &l, const Edge &r) {
            return QLineF(l.a, l.b).length() < QLineF(r.a, r.b).length();
        });
        const QPointF along = longest.b - longest.a;
        const QPointF right = QPointF(along.y(), -along.x()) / QLineF(longest.a, longest.b).length();
        filledRight = windingAt(edges, (longest.a + longest.b) / 2 + right * 1e-3) != 0;
    }
    const QVector3D down(0, 0, -depth);
    for (const auto &[contour, filledRight] : std::as_const(walls)) {
        for (const Edge &w : contour) {
            const QPointF along = w.b - w.a;
            const double length = std::hypot(along.x(), along.y());
            // Facing out of the letter: away from the filled side.
            QVector3D normal(float(along.y() / length), float(-along.x() / length), 0);
            if (filledRight)
                normal = -normal;
            const QVector3D a(float(w.a.x()), float(w.a.y()), 0), b(float(w.b.x()), float(w.b.y()), 0);
            addTriangle(mesh, a, b, b + down, normal);
            addTriangle(mesh, a, b + down, a + down, normal);
        }
    }
    mesh.min = mesh.max = mesh.positions.first();
    for (const QVector3D &p : std::as_const(mesh.positions)) {
        mesh.min =
            QVector3D(std::min(mesh.min.x(), p.x()), std::min(mesh.min.y(), p.y()), std::min(mesh.min.z(), p.z()));
        mesh.max =
            QVector3D(std::max(mesh.max.x(), p.x()), std::max(mesh.max.y(), p.y()), std::max(mesh.max.z(), p.z()));
    }
    return mesh;
}

} // namespace ExtrudedText
