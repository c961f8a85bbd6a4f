#include "ScanPreviewPainting.h"

#include "Components/BrandMark.h"
#include "siteplan/SitePlanScanMesh.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ScanPreview {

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

double highlightProgress(double age)
{
    return SitePlanScanMesh::revealProgress(age);
}

double chipProgress(double age)
{
    return SitePlanScanMesh::easeOut(age / 0.55);
}

void drawGrid(QPainter &painter, QSizeF size, double t, bool animated, GridStyle style)
{
    if (style == GridStyle::Capture) {
        SitePlanScanMesh::drawClothGrid(painter, size, t, animated);
        return;
    }
    const SitePlanScanMesh::Grid g = SitePlanScanMesh::clothGrid(size, t, animated);
    const std::array<QPainterPath, 8> buckets = SitePlanScanMesh::gridPaths(g);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int k = 0; k < 8; ++k) {
        const double level = k / 7.0;
        painter.setPen(pen(rgb(0.95, 0.96, 0.94, 0.07 + 0.55 * level), 1 + 0.8 * level, Qt::RoundCap));
        painter.drawPath(buckets[size_t(k)]);
    }
    QPainterPath dots;
    for (const SitePlanScanMesh::GridNode &node : g.nodes) {
        if (node.shade > 0.45)
            dots.addEllipse(QRectF(node.x - 1.4, node.y - 1.4, 2.8, 2.8));
    }
    painter.fillPath(dots, rgb(1, 1, 1, 0.55));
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
    const QColor c = SitePlanScanMesh::annotationColor(type);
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

} // namespace ScanPreview
