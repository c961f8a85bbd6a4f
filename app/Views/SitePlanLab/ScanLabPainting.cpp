#include "ScanLabPainting.h"

#include "Components/BrandMark.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ScanLab {

namespace {

QColor rgb(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(std::clamp(a, 0.0, 1.0)));
}

double diagonal(QSizeF size)
{
    return std::hypot(size.width(), size.height());
}

QPen pen(const QColor &colour, double width, Qt::PenCapStyle cap)
{
    QPen p(colour, width, Qt::SolidLine, cap, Qt::MiterJoin);
    p.setMiterLimit(10);
    return p;
}

} // namespace

QVariantMap toMap(const Structure &s)
{
    QVariantMap map{{QStringLiteral("id"), s.id},     {QStringLiteral("label"), s.label},
                    {QStringLiteral("type"), s.type}, {QStringLiteral("x"), s.x},
                    {QStringLiteral("y"), s.y},       {QStringLiteral("w"), s.w},
                    {QStringLiteral("h"), s.h},       {QStringLiteral("rotationDeg"), s.rotationDeg}};
    if (s.shortLabel)
        map.insert(QStringLiteral("shortLabel"), *s.shortLabel);
    return map;
}

Structure fromMap(const QVariantMap &map)
{
    Structure s;
    s.id = map.value(QStringLiteral("id")).toString();
    s.label = map.value(QStringLiteral("label")).toString();
    if (map.contains(QStringLiteral("shortLabel")))
        s.shortLabel = map.value(QStringLiteral("shortLabel")).toString();
    s.type = map.value(QStringLiteral("type")).toString();
    s.x = map.value(QStringLiteral("x")).toDouble();
    s.y = map.value(QStringLiteral("y")).toDouble();
    s.w = map.value(QStringLiteral("w")).toDouble();
    s.h = map.value(QStringLiteral("h")).toDouble();
    s.rotationDeg = map.value(QStringLiteral("rotationDeg")).toDouble();
    return s;
}

QList<Structure> fromList(const QVariantList &list)
{
    QList<Structure> out;
    out.reserve(list.size());
    for (const QVariant &v : list)
        out.append(fromMap(v.toMap()));
    return out;
}

QList<PxRect> pixelRects(const QList<Structure> &structures, QSizeF size)
{
    QList<PxRect> out;
    out.reserve(structures.size());
    const double W = size.width(), H = size.height();
    for (const Structure &s : structures) {
        const double pw = s.w / 100 * W, ph = s.h / 100 * H;
        double sw = pw, sh = ph;
        if (s.type == QLatin1String("water_tank")) {
            sw = sh = std::min(pw, ph);
        } else {
            const double r = 1.5 * s.w / s.h;
            if (pw / ph > r) {
                sw = r * ph;
                sh = ph;
            } else {
                sw = pw;
                sh = pw / r;
            }
        }
        const QPointF corner(s.x / 100 * W, s.y / 100 * H);
        out.append({QRectF(corner.x() + (pw - sw) / 2, corner.y() + (ph - sh) / 2, sw, sh), s.type, s.rotationDeg});
    }
    return out;
}

QColor annotationColor(const QString &type)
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
        if (type == QLatin1String(row.type))
            return rgb(row.r, row.g, row.b);
    }
    return rgb(0.81, 0.79, 0.73);
}

double easeOut(double x)
{
    const double k = 1 - std::min(x, 1.0);
    return 1 - k * k * k;
}

double highlightProgress(double age)
{
    return easeOut(age / 0.85);
}

double chipProgress(double age)
{
    return easeOut(age / 0.55);
}

double gridSpacing(QSizeF size)
{
    return std::max(std::min(size.width(), size.height()) / 15, 34.0);
}

double pulseSum(double d, double t, QSizeF size)
{
    const double m = std::min(size.width(), size.height());
    const double D = diagonal(size);
    const double A = 0.05 * m, v = D / 6.2, lambda = 0.16 * D, L = 1.15 * D;
    if (!(lambda > 0))
        return 0;
    double sum = 0;
    for (const auto &[delay, amplitude] : kShakeTrain) {
        const double tau = t - delay;
        if (tau <= 0)
            continue;
        const double u = (d - v * tau) / lambda;
        if (u > 1.6 || u < -2.6)
            continue;
        sum += A * amplitude * std::cos(2 * std::numbers::pi * u) * std::exp(-2.1 * u * u) * std::exp(-d / L);
    }
    return sum;
}

Grid grid(QSizeF size, double t, bool animated)
{
    Grid g;
    const double s = gridSpacing(size);
    g.spacing = s;
    if (!(size.width() > 0) || !(size.height() > 0))
        return g;
    g.cols = int(std::ceil(size.width() / s)) + 1;
    g.rows = int(std::ceil(size.height() / s)) + 1;
    const double A = 0.05 * std::min(size.width(), size.height());
    g.nodes.reserve(qsizetype(g.cols) * g.rows);
    for (int r = 0; r < g.rows; ++r) {
        for (int c = 0; c < g.cols; ++c) {
            double e = 0, lift = 0;
            if (animated) {
                const double d = std::hypot(c * s, r * s);
                e = pulseSum(d, t, size) + 0.045 * A * std::sin(0.012 * d - 1.4 * t);
                const double nearer = pulseSum(std::max(0.0, d - s / 2), t, size);
                lift = std::max(0.0, 0.02 * e + 0.07 * (nearer - e));
            }
            g.nodes.append({c * s + 1.2 * e / std::max(A, 0.001), r * s - e, lift});
        }
    }
    return g;
}

int bucket(double lift1, double lift2)
{
    const double level = std::min((lift1 + lift2) / 2, 1.0) * 7;
    return int(std::clamp<long>(std::lround(level), 0, 7));
}

void drawGrid(QPainter &painter, QSizeF size, double t, bool animated, GridStyle style)
{
    const Grid g = grid(size, t, animated);
    std::array<QPainterPath, 8> buckets;
    const auto segment = [&](const GridNode &a, const GridNode &b) {
        QPainterPath &path = buckets[size_t(bucket(a.lift, b.lift))];
        path.moveTo(a.x, a.y);
        path.lineTo(b.x, b.y);
    };
    for (int r = 0; r < g.rows; ++r) {
        for (int c = 0; c < g.cols; ++c) {
            const GridNode &node = g.nodes[r * g.cols + c];
            if (c + 1 < g.cols)
                segment(node, g.nodes[r * g.cols + c + 1]);
            if (r + 1 < g.rows)
                segment(node, g.nodes[(r + 1) * g.cols + c]);
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int k = 0; k < 8; ++k) {
        const double level = k / 7.0;
        if (style == GridStyle::Mock)
            painter.setPen(pen(rgb(0.95, 0.96, 0.94, 0.07 + 0.55 * level), 1 + 0.8 * level, Qt::RoundCap));
        else
            painter.setPen(pen(rgb(1, 1, 1, 0.04 + 0.22 * level), 0.6, Qt::FlatCap));
        painter.drawPath(buckets[size_t(k)]);
    }
    if (style == GridStyle::Mock) {
        QPainterPath dots;
        for (const GridNode &node : g.nodes) {
            if (node.lift > 0.45)
                dots.addEllipse(QRectF(node.x - 1.4, node.y - 1.4, 2.8, 2.8));
        }
        painter.fillPath(dots, rgb(1, 1, 1, 0.55));
    }
    painter.restore();
}

QPainterPath highlightShape(QSizeF shapeSize, const QString &type, double cornerRadius, double n)
{
    QPainterPath path;
    const double w = shapeSize.width(), h = shapeSize.height();
    if (type == QLatin1String("water_tank")) {
        const double r = std::max(0.0, w / 2 + n);
        path.addEllipse(QPointF(0, 0), r, r);
        return path;
    }
    const QRectF box(-w / 2 - n, -h / 2 - n, std::max(0.0, w + 2 * n), std::max(0.0, h + 2 * n));
    const double radius = std::clamp(cornerRadius + n, 0.0, std::min(box.width(), box.height()) / 2);
    path.addRoundedRect(box, radius, radius);
    return path;
}

void drawHighlight(QPainter &painter, const QRectF &rect, const QString &type, double rotationDeg, double p,
                   double fade, double age, QSizeF size)
{
    if (!(p > 0) || !(fade > 0))
        return;
    const double unit = std::min(size.width(), size.height()) / 100;
    const double g = 1 + 0.045 * (1 - p);
    const QSizeF shapeSize(rect.width() * g, rect.height() * g);
    const double cr =
        type == QLatin1String("hoophouse") ? 0.28 * std::min(shapeSize.width(), shapeSize.height()) : 1.1 * unit;
    const QColor c = annotationColor(type);
    const double a = p * fade;
    const auto tint = [&](double opacity) {
        QColor out = c;
        out.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
        return out;
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center());
    if (std::abs(rotationDeg) > 0.5)
        painter.rotate(rotationDeg);
    const QPainterPath outline = highlightShape(shapeSize, type, cr, 0);
    painter.fillPath(outline, tint(0.14 * a));
    painter.strokePath(outline, pen(tint(0.22 * a), 7, Qt::FlatCap));
    painter.strokePath(outline, pen(tint(0.40 * a), 3.5, Qt::FlatCap));
    painter.strokePath(outline, pen(tint(0.95 * a), 1.8, Qt::FlatCap));
    painter.strokePath(highlightShape(shapeSize, type, cr, -0.7 * unit), pen(rgb(1, 1, 1, 0.22 * a), 1, Qt::FlatCap));
    if (age < 0.9) {
        const double k = age / 0.9;
        painter.strokePath(highlightShape(shapeSize, type, cr, 5 * unit * k),
                           pen(tint(fade * (1 - k) * 0.4), 1.2, Qt::FlatCap));
    }
    painter.restore();
}

void drawSweep(QPainter &painter, QSizeF size, double radius)
{
    const QRectF all(QPointF(0, 0), size);
    const double D = diagonal(size);
    const QColor green = rgb(0.49, 0.74, 0.59, 0.05);
    QRadialGradient wash(QPointF(0, 0), std::max(1.0, radius));
    wash.setColorAt(0, green);
    wash.setColorAt(0.85, rgb(0.49, 0.74, 0.59, 0.07));
    wash.setColorAt(1, Qt::transparent);
    painter.fillRect(all, wash);
    const double b = 0.075 * D;
    const double outer = radius + 0.8 * b;
    if (!(outer > 0))
        return;
    QRadialGradient band(QPointF(0, 0), outer, QPointF(0, 0), std::max(0.0, radius - b));
    band.setColorAt(0, Qt::transparent);
    band.setColorAt(0.62, rgb(0.97, 0.96, 0.94, 0.13));
    band.setColorAt(0.78, rgb(0.84, 0.92, 0.88, 0.10));
    band.setColorAt(1, Qt::transparent);
    painter.fillRect(all, band);
}

void drawBrandMark(QPainter &painter, double side, const QColor &slate)
{
    const double s = side / BrandMark::kSide;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(rgb(0.36, 0.65, 0.50), 72 * s, Qt::RoundCap));
    for (const QLineF &bar : BrandMark::kBars)
        painter.drawLine(QLineF(bar.p1() * s, bar.p2() * s));
    QPainterPath curve(QPointF(118, 330) * s);
    curve.quadTo(QPointF(208, 268) * s, QPointF(256, 256) * s);
    curve.quadTo(QPointF(304, 244) * s, QPointF(394, 182) * s);
    painter.setPen(pen(Qt::white, 42 * s, Qt::RoundCap));
    painter.drawPath(curve);
    painter.setPen(pen(slate, 24 * s, Qt::RoundCap));
    painter.drawPath(curve);
    for (const QPointF &node : BrandMark::kNodes) {
        const QRectF box(node * s - QPointF(52 * s, 52 * s), QSizeF(104 * s, 104 * s));
        painter.setPen(Qt::NoPen);
        painter.setBrush(slate);
        painter.drawEllipse(box);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(pen(Qt::white, 12 * s, Qt::FlatCap));
        painter.drawEllipse(box);
    }
    painter.restore();
}

const std::array<const char *, 4> kStatusMessages = {
    QT_TR_NOOP("Reading the site…"),
    QT_TR_NOOP("Tracing greenhouse footprints…"),
    QT_TR_NOOP("Locking water & storage…"),
    QT_TR_NOOP("Confirming site geometry…"),
};

double loopTime(double elapsed)
{
    return std::fmod(elapsed, kLoopSeconds);
}

double sweepSpeed(QSizeF size)
{
    return diagonal(size) / kSweepSeconds;
}

double hitTime(const QRectF &rect, QSizeF size)
{
    const double speed = sweepSpeed(size);
    if (!(speed > 0))
        return std::numeric_limits<double>::infinity();
    return std::hypot(rect.center().x(), rect.center().y()) / speed;
}

double loopFade(double t)
{
    if (t <= 9.6)
        return 1;
    return std::max(0.0, 1 - (t - 9.6) / 0.9);
}

int foundAt(const QList<PxRect> &rects, QSizeF size, double t)
{
    const double r = t * sweepSpeed(size);
    return int(std::count_if(rects.begin(), rects.end(), [r](const PxRect &p) {
        return std::hypot(p.rect.center().x(), p.rect.center().y()) <= r;
    }));
}

int statusIndex(double t)
{
    return std::clamp(int(std::trunc(t / kSweepSeconds * 4)), 0, 3);
}

double statusTickTime(double elapsed)
{
    return loopTime(std::floor(elapsed * 5 + 1e-9) / 5);
}

double discoverDelay(int index)
{
    return kDiscoverDelays[size_t(std::clamp(index, 0, 6))];
}

int discoveredCount(double t, int count)
{
    int found = 0;
    for (int i = 0; i < count; ++i) {
        if (t >= discoverDelay(i))
            ++found;
    }
    return found;
}

double scanFade(double t)
{
    if (t <= 7.6)
        return 1;
    return std::max(0.0, 1 - (t - 7.6) / 0.85);
}

double rippleRadius(double t, QSizeF size)
{
    return std::min(t, 5.4) * diagonal(size) / 5.4;
}

} // namespace ScanLab
