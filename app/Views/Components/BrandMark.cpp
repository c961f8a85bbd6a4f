#include "BrandMark.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

double easeOut(double x)
{
    const double c = 1.0 - clamp01(x);
    return 1.0 - c * c * c;
}

double smooth(double x)
{
    return 3 * x * x - 2 * x * x * x;
}

QPointF quad(QPointF a, QPointF c, QPointF b, double t)
{
    const double u = 1.0 - t;
    return u * u * a + 2 * u * t * c + t * t * b;
}

struct Flattened
{
    QPolygonF points;
    std::vector<double> length; // cumulative
};

const Flattened &flattened()
{
    static const Flattened f = [] {
        Flattened out;
        constexpr int kSteps = 48;
        const QPointF n0 = BrandMark::kNodes[0], n1 = BrandMark::kNodes[1], n2 = BrandMark::kNodes[2];
        const QPointF c0(208, 268), c1(304, 244);
        out.points.append(n0);
        for (int i = 1; i <= kSteps; ++i)
            out.points.append(quad(n0, c0, n1, double(i) / kSteps));
        for (int i = 1; i <= kSteps; ++i)
            out.points.append(quad(n1, c1, n2, double(i) / kSteps));
        out.length.push_back(0.0);
        for (qsizetype i = 1; i < out.points.size(); ++i)
            out.length.push_back(out.length.back() + QLineF(out.points[i - 1], out.points[i]).length());
        return out;
    }();
    return f;
}

QPointF pointAt(const Flattened &f, double distance)
{
    const auto it = std::lower_bound(f.length.begin(), f.length.end(), distance);
    const qsizetype i = std::clamp<qsizetype>(it - f.length.begin(), 1, f.points.size() - 1);
    const double span = f.length[i] - f.length[i - 1];
    const double k = span > 0 ? (distance - f.length[i - 1]) / span : 0.0;
    return f.points[i - 1] + clamp01(k) * (f.points[i] - f.points[i - 1]);
}

QPen roundPen(const QColor &color, double width)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(clamp01(alpha) * color.alphaF()));
    return color;
}

void strokeCurve(QPainter &p, double from, double to, const QPen &pen)
{
    const QPolygonF line = BrandMark::curve(from, to);
    if (line.size() < 2)
        return;
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
}

} // namespace

QPolygonF BrandMark::curve(double from, double to)
{
    const Flattened &f = flattened();
    const double total = f.length.back();
    const double a = clamp01(from) * total;
    const double b = clamp01(to) * total;
    QPolygonF out;
    if (b <= a)
        return out;
    out.append(pointAt(f, a));
    for (qsizetype i = 0; i < f.points.size(); ++i) {
        if (f.length[i] > a && f.length[i] < b)
            out.append(f.points[i]);
    }
    out.append(pointAt(f, b));
    return out;
}

BrandMark::LoadingFrame BrandMark::loadingFrame(double t, bool reduceMotion)
{
    LoadingFrame frame;
    if (reduceMotion) {
        frame.barLift = {1.0, 1.0, 1.0};
        const double b = 0.5 + 0.5 * std::cos(2 * M_PI * t / 2.4);
        frame.opacity = 0.78 + 0.22 * b;
        return frame;
    }
    const double a = std::fmod(std::fmod(t, 2.6) + 2.6, 2.6) / 1.75;
    const double h = 1.3 * std::min(a, 1.0);
    frame.comet = std::make_pair(std::max(h - 0.3, 0.0), std::min(h, 1.0));
    const double p = 1.3 * a - 0.15;
    for (int i = 0; i < 3; ++i) {
        const double d = std::abs(p - kNodePathFraction[i]);
        frame.nodeGlow[i] = smooth(std::max(0.0, 1.0 - d / 0.2));
        frame.barLift[i] = 0.8 + 0.2 * smooth(std::max(0.0, 1.0 - d / 0.3));
    }
    return frame;
}

void BrandMark::renderLoading(QPainter &p, double side, const LoadingFrame &frame, const Palette &palette)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(frame.opacity);
    p.scale(side / kSide, side / kSide);
    for (int i = 0; i < 3; ++i) {
        p.setPen(roundPen(withAlpha(palette.mora, frame.barLift[i]), 72));
        p.drawLine(kBars[i]);
    }
    strokeCurve(p, 0, 1, roundPen(palette.canvas, 42));
    strokeCurve(p, 0, 1, roundPen(palette.slate, 24));
    if (frame.comet) {
        const auto [from, to] = *frame.comet;
        strokeCurve(p, from, to, roundPen(withAlpha(palette.mora, 0.9), 42));
        strokeCurve(p, from, to, roundPen(palette.moraLight, 24));
    }
    for (int i = 0; i < 3; ++i) {
        const double g = frame.nodeGlow[i];
        const double d = 104 * (1 + 0.13 * g);
        const QRectF disc(kNodes[i].x() - d / 2, kNodes[i].y() - d / 2, d, d);
        if (g > 0) {
            // The glow: a soft halo where the original casts a shadow.
            QRadialGradient halo(kNodes[i], d);
            halo.setColorAt(0.0, withAlpha(palette.mora, 0.45 * g));
            halo.setColorAt(1.0, withAlpha(palette.mora, 0.0));
            p.setPen(Qt::NoPen);
            p.setBrush(halo);
            p.drawEllipse(kNodes[i], d, d);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(palette.slate);
        p.drawEllipse(disc);
        p.setBrush(withAlpha(palette.mora, 0.9 * g));
        p.drawEllipse(disc);
        p.setBrush(Qt::NoBrush);
        p.setPen(roundPen(palette.canvas, 12 * (1 + 0.13 * g)));
        p.drawEllipse(disc);
    }
    p.restore();
}

double BrandMark::splashScale(double t)
{
    return 0.94 + 0.06 * easeOut(t / 1.6);
}

double BrandMark::wordmarkOpacity(double t)
{
    const double w = std::pow(1.0 - clamp01((t - 1.0) / 0.55), 3);
    return 1.0 - w;
}

double BrandMark::wordmarkOffset(double t)
{
    return 10.0 * std::pow(1.0 - clamp01((t - 1.0) / 0.55), 3);
}

void BrandMark::renderSplash(QPainter &p, double side, double t, const Palette &palette)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double unit = side / kSide;
    p.scale(unit, unit);
    for (int i = 0; i < 3; ++i) {
        const double k = easeOut(2 * (t - 0.09 * i));
        if (k <= 0)
            continue;
        const QPointF b = kBars[i].p1();
        const QPointF top = kBars[i].p2();
        p.setPen(roundPen(palette.mora, 72));
        p.drawLine(QLineF(b, b + k * (top - b)));
    }
    const double x = clamp01((t - 0.5) / 0.6);
    const double c = x < 0.5 ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3) / 2;
    if (c > 0) {
        strokeCurve(p, 0, c, roundPen(palette.canvas, 42));
        strokeCurve(p, 0, c, roundPen(palette.slate, 24));
    }
    const double f = (t - 1.2) / 0.7;
    if (f > 0 && f < 1) {
        const double e = 1 - std::pow(1 - f, 3);
        const double d = (1 + 1.1 * e) * 116;
        QPen ring(withAlpha(palette.mora, 0.35 * (1 - e)), 2.5 / unit);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(kNodes[2], d / 2, d / 2);
    }
    for (int i = 0; i < 3; ++i) {
        const double s = 0.5 + 0.6 * kNodePathFraction[i];
        const double g = (t - s) / 0.42;
        if (g <= 0)
            continue;
        const double h = std::min(g, 1.0);
        const double l = h - 1;
        const double scale = 0.4 + 0.6 * (1 + 1.4 * l * l + 2.4 * l * l * l);
        p.setOpacity(std::min(h / 0.35, 1.0));
        const double d = 104 * scale;
        p.setPen(Qt::NoPen);
        p.setBrush(palette.slate);
        p.drawEllipse(kNodes[i], d / 2, d / 2);
        p.setBrush(Qt::NoBrush);
        p.setPen(roundPen(palette.canvas, 12 * scale));
        p.drawEllipse(kNodes[i], d / 2, d / 2);
        p.setOpacity(1.0);
    }
    p.restore();
}
