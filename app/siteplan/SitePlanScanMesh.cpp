#include "SitePlanScanMesh.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace SitePlanScanMesh {

namespace {

QColor rgb(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(std::clamp(a, 0.0, 1.0)));
}

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

double diagonal(QSizeF size)
{
    return std::hypot(size.width(), size.height());
}

double speed(QSizeF size)
{
    return diagonal(size) / kSweepSeconds;
}

} // namespace

QColor annotationColor(const QString &locationType)
{
    struct Row
    {
        const char *type;
        double r, g, b;
    };
    static constexpr Row kRows[] = {
        {"greenhouse", 0.50, 0.79, 0.64},   {"hoophouse", 0.56, 0.81, 0.68},  {"nursery", 0.53, 0.79, 0.73},
        {"drying_room", 0.86, 0.70, 0.42},  {"shed", 0.81, 0.78, 0.68},       {"processing_area", 0.85, 0.72, 0.53},
        {"storage_area", 0.79, 0.76, 0.69}, {"water_tank", 0.56, 0.75, 0.86},
    };
    for (const Row &row : kRows) {
        if (locationType == QLatin1String(row.type))
            return rgb(row.r, row.g, row.b);
    }
    return rgb(0.81, 0.79, 0.73);
}

Sweep sweep(QSizeF size, double t, bool animated)
{
    Sweep s;
    if (animated) {
        s.phase = std::fmod(t, kSweepPeriod);
        s.radius = speed(size) * std::min(s.phase, kSweepSeconds);
        return s;
    }
    if (t >= kStillSweepEnd) {
        // The single sweep is over: only the flat grid stays, as at its end.
        s.visible = false;
        s.phase = kSweepSeconds;
        s.radius = speed(size) * kSweepSeconds;
        return s;
    }
    s.phase = std::min(t, kSweepSeconds);
    s.radius = speed(size) * s.phase;
    return s;
}

double gridCell(QSizeF size)
{
    return std::max(std::min(size.width(), size.height()) / 15, 34.0);
}

double waveHeight(double r, double t, QSizeF size)
{
    const double diag = diagonal(size);
    const double amp = 0.05 * std::min(size.width(), size.height());
    const double band = 0.16 * diag, reach = 1.15 * diag;
    if (!(band > 0))
        return 0;
    double sum = 0;
    for (const auto &[delay, strength] : kShakeTrain) {
        const double tau = t - delay;
        if (tau <= 0)
            continue;
        const double u = (r - speed(size) * tau) / band;
        if (u < -2.6 || u > 1.6)
            continue;
        sum += std::cos(2 * std::numbers::pi * u) * amp * strength * std::exp(-2.1 * u * u) * std::exp(-r / reach);
    }
    return sum;
}

Grid clothGrid(QSizeF size, double t, bool animated)
{
    Grid g;
    const double w = std::max(0.0, size.width()), h = std::max(0.0, size.height());
    g.cell = gridCell(size);
    g.cols = int(std::ceil(w / g.cell)) + 1;
    g.rows = int(std::ceil(h / g.cell)) + 1;
    const double amp = 0.05 * std::min(w, h);
    g.nodes.reserve(qsizetype(g.cols) * g.rows);
    for (int i = 0; i < g.rows; ++i) {
        for (int j = 0; j < g.cols; ++j) {
            const double x = j * g.cell, y = i * g.cell;
            if (!animated) {
                g.nodes.append({x, y, 0});
                continue;
            }
            const double q = std::hypot(x, y);
            const double e = amp * 0.045 * std::sin(0.012 * q - 1.4 * t) + waveHeight(q, t, size);
            const double c = waveHeight(std::max(q - g.cell / 2, 0.0), t, size);
            const double shade = std::max(0.0, 0.02 * e + 0.07 * (c - e));
            g.nodes.append({x + 1.2 * e / std::max(amp, 0.001), y - e, shade});
        }
    }
    return g;
}

int bucket(double shade1, double shade2)
{
    // std::lround rounds halves away from zero.
    const double level = std::min((shade1 + shade2) / 2, 1.0) * 7;
    return int(std::clamp<long>(std::lround(level), 0, 7));
}

std::array<QPainterPath, 8> gridPaths(const Grid &g)
{
    std::array<QPainterPath, 8> paths;
    const auto segment = [&](const GridNode &a, const GridNode &b) {
        QPainterPath &path = paths[size_t(bucket(a.shade, b.shade))];
        path.moveTo(a.x, a.y);
        path.lineTo(b.x, b.y);
    };
    for (int i = 0; i < g.rows; ++i) {
        for (int j = 0; j < g.cols; ++j) {
            const GridNode &node = g.nodes[i * g.cols + j];
            if (j + 1 < g.cols)
                segment(node, g.nodes[i * g.cols + j + 1]);
            if (i + 1 < g.rows)
                segment(node, g.nodes[(i + 1) * g.cols + j]);
        }
    }
    return paths;
}

QColor bucketColour(int k)
{
    return rgb(1, 1, 1, 0.04 + 0.22 * k / 7.0);
}

void drawClothGrid(QPainter &painter, QSizeF size, double t, bool animated)
{
    const std::array<QPainterPath, 8> paths = gridPaths(clothGrid(size, t, animated));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int k = 0; k < 8; ++k) {
        QPen pen(bucketColour(k), 0.6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawPath(paths[size_t(k)]);
    }
    painter.restore();
}

void drawWashAndRing(QPainter &painter, QSizeF size, double radius)
{
    const QRectF all(QPointF(0, 0), size);
    QRadialGradient wash(QPointF(0, 0), std::max(1.0, radius));
    wash.setColorAt(0, rgb(0.49, 0.74, 0.59, 0.05));
    wash.setColorAt(0.85, rgb(0.49, 0.74, 0.59, 0.07));
    wash.setColorAt(1, Qt::transparent);
    painter.fillRect(all, wash);
    const double band = 0.075 * diagonal(size);
    const double outer = radius + 0.8 * band;
    if (!(outer > 0))
        return;
    // Stop 0 lies on the inner (focal) circle, stop 1 on the outer one.
    QRadialGradient ring(QPointF(0, 0), outer, QPointF(0, 0), std::max(0.0, radius - band));
    ring.setColorAt(0, Qt::transparent);
    ring.setColorAt(0.62, rgb(0.97, 0.96, 0.94, 0.13));
    ring.setColorAt(0.78, rgb(0.84, 0.92, 0.88, 0.10));
    ring.setColorAt(1, Qt::transparent);
    painter.fillRect(all, ring);
}

void drawRipple(QPainter &painter, QSizeF size, double t, bool animated)
{
    const Sweep s = sweep(size, t, animated);
    if (s.visible)
        drawWashAndRing(painter, size, s.radius);
    drawClothGrid(painter, size, s.phase, animated);
}

double easeOut(double x)
{
    const double k = 1 - std::min(x, 1.0);
    return 1 - k * k * k;
}

double revealProgress(double age)
{
    return easeOut(age / 0.85);
}

QPolygonF highlightOutline(const QList<QPointF> &points, QSizeF size, double scale, double offset)
{
    QPolygonF scaled;
    scaled.reserve(points.size());
    QPointF centre;
    for (const QPointF &p : points) {
        scaled.append(QPointF(p.x() * size.width(), p.y() * size.height()));
        centre += scaled.last();
    }
    if (!scaled.isEmpty())
        centre /= double(scaled.size());
    QPolygonF out;
    out.reserve(scaled.size());
    for (const QPointF &p : std::as_const(scaled)) {
        const QPointF v = (p - centre) * scale;
        QPointF moved = centre + v;
        const double length = std::hypot(v.x(), v.y());
        if (offset != 0 && length > 0.5)
            moved += v / length * offset;
        out.append(moved);
    }
    return out;
}

QList<HighlightLayer> highlightLayers(const QList<QPointF> &points, const QString &locationType, double p, double fade,
                                      double age, QSizeF size)
{
    const double scale = 1 + 0.045 * (1 - p);
    const double alpha = p * fade;
    const double unit = std::min(size.width(), size.height()) / 100;
    const QColor colour = annotationColor(locationType);
    const QPolygonF outline = highlightOutline(points, size, scale, 0);
    QList<HighlightLayer> layers{
        {outline, withOpacity(colour, 0.18 * alpha), 0},
        {outline, withOpacity(colour, 0.22 * alpha), 7},
        {outline, withOpacity(colour, 0.4 * alpha), 3.5},
        {outline, withOpacity(colour, 0.95 * alpha), 1.8},
        {highlightOutline(points, size, scale, -0.5 * unit), rgb(1, 1, 1, 0.22 * alpha), 1},
    };
    if (age < 0.9) {
        // The spreading ring follows the fade, not the reveal.
        const double k = age / 0.9;
        layers.append(
            {highlightOutline(points, size, scale, 5 * unit * k), withOpacity(colour, 0.4 * (1 - k) * fade), 1.2});
    }
    return layers;
}

void drawPolygonHighlight(QPainter &painter, const QList<QPointF> &points, const QString &locationType, double p,
                          double fade, double age, QSizeF size)
{
    // The layers are drawn source-over one after another, which composites
    // exactly as a separate group layer at full opacity would.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const HighlightLayer &layer : highlightLayers(points, locationType, p, fade, age, size)) {
        QPainterPath path;
        path.addPolygon(layer.outline);
        path.closeSubpath();
        path.setFillRule(Qt::WindingFill);
        if (layer.width <= 0) {
            painter.fillPath(path, layer.colour);
            continue;
        }
        QPen pen(layer.colour, layer.width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    painter.restore();
}

} // namespace SitePlanScanMesh
