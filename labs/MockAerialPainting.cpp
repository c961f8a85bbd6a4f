#include "MockAerialPainting.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace MockAerial {

namespace {

QColor rgb(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QPen pen(const QColor &colour, double width, Qt::PenCapStyle cap = Qt::FlatCap)
{
    QPen p(colour, width, Qt::SolidLine, cap, Qt::MiterJoin);
    p.setMiterLimit(10);
    return p;
}

void fillCircle(QPainter &painter, QPointF centre, double radius, const QBrush &brush)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    painter.fillPath(path, brush);
}

struct Parcel
{
    double x, y, w, h, angle;
    QColor tone, rowTone;
};

} // namespace

double SeededRandom::next()
{
    ++m_draws;
    m_state += 0x6D2B79F5u;
    std::uint32_t t = m_state;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return double(t ^ (t >> 14)) / 4294967296.0;
}

const QList<ScanPreview::Structure> &mockStructures()
{
    static const QList<ScanPreview::Structure> kStructures = [] {
        const auto s = [](const char *id, const char *label, const char *shortLabel, const char *type, double x,
                          double y, double w, double h, double rotation) {
            return ScanPreview::Structure{QString::fromUtf8(id),
                                          QString::fromUtf8(label),
                                          shortLabel ? std::optional<QString>(QString::fromUtf8(shortLabel))
                                                     : std::nullopt,
                                          QString::fromUtf8(type),
                                          x,
                                          y,
                                          w,
                                          h,
                                          rotation};
        };
        return QList<ScanPreview::Structure>{
            s("gh1", QT_TR_NOOP("Greenhouse 1"), QT_TR_NOOP("GH 1"), "greenhouse", 8, 13, 17, 27, 0),
            s("gh2", QT_TR_NOOP("Greenhouse 2"), QT_TR_NOOP("GH 2"), "greenhouse", 28.5, 13, 17, 27, 0),
            s("gh3", QT_TR_NOOP("Greenhouse 3"), QT_TR_NOOP("GH 3"), "greenhouse", 49, 13, 17, 27, 0),
            s("hh1", QT_TR_NOOP("Hoop House"), QT_TR_NOOP("HH 1"), "hoophouse", 72, 17, 20, 21, -11),
            s("tank1", QT_TR_NOOP("Tank A"), nullptr, "water_tank", 9.5, 51.5, 9, 9, 0),
            s("tank2", QT_TR_NOOP("Tank B"), nullptr, "water_tank", 22, 51.5, 9, 9, 0),
            s("shed", QT_TR_NOOP("Shed"), nullptr, "shed", 38, 50, 15, 13, 13),
            s("store", QT_TR_NOOP("Storage"), nullptr, "storage_area", 59, 48.5, 13, 17, 0),
            s("proc", QT_TR_NOOP("Processing"), QT_TR_NOOP("Proc."), "processing_area", 77, 50, 15, 16, 8),
            s("nursery", QT_TR_NOOP("Nursery"), nullptr, "nursery", 8, 72, 22, 16, 0),
            s("dry", QT_TR_NOOP("Drying"), nullptr, "drying_room", 36, 72, 19, 15, 0),
        };
    }();
    return kStructures;
}

int cropSquareCount(QSizeF size)
{
    return int(std::trunc(size.width() * size.height() / 1400));
}

int seedlingCount(QSizeF box, double unit)
{
    if (!(unit > 0))
        return 0;
    const double s = 1.5 * unit, m = 0.4 * s;
    int count = 0;
    for (int row = 1; - box.height() / 2 + row * s < box.height() / 2 - m; ++row) {
        for (int col = 0; - box.width() / 2 + s + col * 0.9 * s < box.width() / 2 - m; ++col)
            ++count;
    }
    return count;
}

int drawGround(QPainter &painter, QSizeF size, const QList<ScanPreview::Structure> &structures)
{
    const double W = size.width(), H = size.height();
    const double u = std::min(W, H) / 100;
    // A canvas without area has nothing to show, and its rows would never advance.
    if (!(u > 0))
        return 0;
    SeededRandom rand(kGroundSeed);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all(0, 0, W, H);

    QLinearGradient ground(0, 0, W, H);
    ground.setColorAt(0, rgb(0.42, 0.44, 0.31));
    ground.setColorAt(0.45, rgb(0.44, 0.42, 0.30));
    ground.setColorAt(1, rgb(0.37, 0.38, 0.27));
    painter.fillRect(all, ground);

    static const QColor kSoil[5] = {rgb(0.49, 0.45, 0.33), rgb(0.33, 0.40, 0.25), rgb(0.54, 0.49, 0.35),
                                    rgb(0.39, 0.44, 0.29), rgb(0.45, 0.42, 0.29)};
    for (int i = 0; i < 26; ++i) {
        const double cx = rand.next() * W, cy = rand.next() * H;
        const double r = (14 + 30 * rand.next()) * u;
        QColor colour = kSoil[int(std::floor(5 * rand.next())) % 5];
        QRadialGradient blotch(QPointF(cx, cy), r);
        colour.setAlphaF(0.2f);
        blotch.setColorAt(0, colour);
        colour.setAlphaF(0);
        blotch.setColorAt(1, colour);
        fillCircle(painter, {cx, cy}, r, blotch);
    }
    for (int i = 0; i < 300; ++i) {
        const double x = rand.next() * W, y = rand.next() * H;
        const double r = (1.2 + 4.5 * rand.next()) * u;
        QColor ink = rand.next() > 0.5 ? rgb(0.18, 0.21, 0.15, 0.055) : rgb(0.75, 0.71, 0.55, 0.05);
        QRadialGradient speck(QPointF(x, y), r);
        speck.setColorAt(0, ink);
        ink.setAlphaF(0);
        speck.setColorAt(1, ink);
        fillCircle(painter, {x, y}, r, speck);
    }
    {
        QPainterPath dark, light;
        const int n = cropSquareCount(size);
        for (int i = 0; i < n; ++i) {
            const double x = rand.next() * W, y = rand.next() * H;
            (rand.next() > 0.45 ? dark : light).addRect(QRectF(x, y, 0.35 * u, 0.35 * u));
        }
        painter.fillPath(dark, rgb(0.15, 0.18, 0.13, 0.09));
        painter.fillPath(light, rgb(0.80, 0.78, 0.62, 0.07));
    }

    static const Parcel kParcels[5] = {
        {0.02, 0.02, 0.42, 0.09, 0.06, rgb(0.36, 0.44, 0.26), rgb(0.25, 0.35, 0.20)},
        {0.47, 0.015, 0.5, 0.1, -0.05, rgb(0.39, 0.48, 0.27), rgb(0.27, 0.37, 0.21)},
        {0.6, 0.68, 0.38, 0.3, 0.5, rgb(0.34, 0.41, 0.24), rgb(0.24, 0.33, 0.19)},
        {0.02, 0.9, 0.55, 0.09, 0.02, rgb(0.42, 0.49, 0.27), rgb(0.30, 0.38, 0.22)},
        {0.94, 0.14, 0.055, 0.5, 1.62, rgb(0.36, 0.44, 0.26), rgb(0.25, 0.35, 0.18)},
    };
    for (const Parcel &parcel : kParcels) {
        const QRectF box(parcel.x * W, parcel.y * H, parcel.w * W, parcel.h * H);
        QPainterPath field;
        field.addRoundedRect(box, 1.2 * u, 1.2 * u);
        painter.save();
        painter.setClipPath(field);
        QColor tone = parcel.tone;
        tone.setAlphaF(0.85f);
        painter.fillPath(field, tone);
        const double d = std::hypot(box.width(), box.height());
        painter.translate(box.center());
        painter.rotate(parcel.angle * 180 / std::numbers::pi);
        QPainterPath rows;
        const double step = 1.35 * u;
        for (int k = 0; - d + k * step <= d + 1e-9; ++k) {
            const double v = -d + k * step;
            const double e = std::sin(0.05 * v) * 0.35 * u;
            rows.moveTo(-d, v + e);
            rows.cubicTo(-d / 3, v - e, d / 3, v + e, d, v - e);
        }
        QColor rowTone = parcel.rowTone;
        rowTone.setAlphaF(0.5f);
        painter.strokePath(rows, pen(rowTone, 0.55 * u));
        painter.restore();
        painter.strokePath(field, pen(rgb(0.55, 0.50, 0.35, 0.35), 0.9 * u));
    }

    const auto strokeRoad = [&](const QPainterPath &road) {
        painter.strokePath(road, pen(rgb(0.59, 0.54, 0.41, 0.5), 5.2 * u, Qt::RoundCap));
        painter.strokePath(road, pen(rgb(0.71, 0.66, 0.51, 0.9), 3.6 * u, Qt::RoundCap));
        painter.strokePath(road, pen(rgb(0.77, 0.72, 0.58, 0.9), 2.6 * u, Qt::RoundCap));
    };
    const double x0 = 0.455 * W, y0 = 0.455 * H;
    {
        QPainterPath road(QPointF(x0, -4 * u));
        road.cubicTo(x0 + 2 * u, 0.3 * H, x0 - 2 * u, 0.62 * H, x0 + u, H + 4 * u);
        strokeRoad(road);
    }
    {
        QPainterPath road(QPointF(-4 * u, y0));
        road.cubicTo(0.3 * W, y0 - 1.6 * u, 0.66 * W, y0 + 1.8 * u, W + 4 * u, y0);
        strokeRoad(road);
    }
    {
        QPainterPath road(QPointF(x0, 0.62 * H));
        road.cubicTo(0.4 * W, 0.72 * H, 0.34 * W, 0.78 * H, 0.32 * W, 0.9 * H);
        strokeRoad(road);
    }
    for (double k : {-0.8 * u, 0.8 * u}) {
        QPainterPath tracks(QPointF(x0 + k, 0));
        tracks.cubicTo(x0 + 2 * u + k, 0.3 * H, x0 - 2 * u + k, 0.62 * H, x0 + u + k, H);
        tracks.moveTo(0, y0 + k);
        tracks.cubicTo(0.3 * W, y0 - 1.6 * u + k, 0.66 * W, y0 + 1.8 * u + k, W, y0 + k);
        painter.strokePath(tracks, pen(rgb(0.49, 0.45, 0.32, 0.55), 0.4 * u));
    }

    static constexpr QPointF kClumps[8] = {{0.03, 0.47}, {0.985, 0.06}, {0.975, 0.44},  {0.6, 0.985},
                                           {0.31, 0.44}, {0.985, 0.93}, {0.035, 0.985}, {0.56, 0.44}};
    for (const QPointF &clump : kClumps) {
        const double cx = clump.x() * W, cy = clump.y() * H;
        const int count = int(std::floor(4 * rand.next())) + 2;
        for (int i = 0; i < count; ++i) {
            const double x = cx + (rand.next() - 0.5) * 9 * u;
            const double y = cy + (rand.next() - 0.5) * 7 * u;
            const double R = (1.6 + 2.6 * rand.next()) * u;
            QPainterPath shadow;
            shadow.addEllipse(QPointF(x + 0.45 * R, y + 0.55 * R), 1.02 * R, 0.85 * R);
            painter.fillPath(shadow, rgb(0.11, 0.14, 0.09, 0.28));
            const QPointF lit(x - 0.35 * R, y - 0.35 * R);
            QRadialGradient crown(lit, 1.4 * R, lit, 0.1 * R);
            crown.setColorAt(0, rgb(0.30, 0.42, 0.23));
            crown.setColorAt(0.6, rgb(0.24, 0.33, 0.19));
            crown.setColorAt(1, rgb(0.18, 0.25, 0.15));
            fillCircle(painter, {x, y}, R, crown);
            fillCircle(painter, {x - 0.3 * R, y - 0.3 * R}, 0.32 * R, rgb(0.48, 0.62, 0.36, 0.35));
        }
    }

    for (const ScanPreview::PxRect &placed : ScanPreview::pixelRects(structures, size))
        drawStructure(painter, placed.rect, placed.type, placed.rotationDeg, u, rand);

    QLinearGradient wash(0, 0, W, H);
    wash.setColorAt(0, rgb(1.0, 0.98, 0.90, 0.05));
    wash.setColorAt(0.5, Qt::transparent);
    wash.setColorAt(1, rgb(0.09, 0.13, 0.09, 0.16));
    painter.fillRect(all, wash);
    QRadialGradient vignette(QPointF(W / 2, H / 2), 0.8 * std::max(W, H));
    vignette.setColorAt(0, Qt::transparent);
    vignette.setColorAt(0.56, Qt::transparent);
    vignette.setColorAt(1, rgb(0.05, 0.08, 0.05, 0.3));
    painter.fillRect(all, vignette);
    painter.restore();
    return rand.draws();
}

void drawStructure(QPainter &painter, const QRectF &rect, const QString &type, double rotationDeg, double unit,
                   SeededRandom &rand)
{
    const double u = unit, w = rect.width(), h = rect.height();
    if (!(u > 0) || !(w > 0) || !(h > 0))
        return;
    const QRectF L(-w / 2, -h / 2, w, h);
    const bool tank = type == QLatin1String("water_tank");
    const double corner = type == QLatin1String("hoophouse") ? std::min(w, h) * 0.28 : 0.9 * u;
    const bool tall = h >= w;
    const double longSide = tall ? h : w;
    const auto footprint = [&](const QRectF &r) {
        QPainterPath path;
        if (tank)
            path.addEllipse(r);
        else
            path.addRoundedRect(r, corner, corner);
        return path;
    };
    // Lines across the long axis every `step`, from the low end.
    const auto acrossLines = [&](double step) {
        QPainterPath lines;
        for (int k = 1; k * step < longSide; ++k) {
            const double t = k * step;
            if (tall) {
                lines.moveTo(L.left(), L.top() + t);
                lines.lineTo(L.right(), L.top() + t);
            } else {
                lines.moveTo(L.left() + t, L.top());
                lines.lineTo(L.left() + t, L.bottom());
            }
        }
        return lines;
    };
    const auto acrossShortSide = [&] {
        return tall ? QLinearGradient(L.topLeft(), L.topRight()) : QLinearGradient(L.topLeft(), L.bottomLeft());
    };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center());
    if (std::abs(rotationDeg) > 0.5)
        painter.rotate(rotationDeg);
    painter.fillPath(footprint(L.translated(1.4 * u, 1.7 * u)), rgb(0.10, 0.13, 0.09, 0.10));
    painter.fillPath(footprint(L.translated(0.9 * u, 1.1 * u)), rgb(0.10, 0.13, 0.09, 0.14));
    painter.fillPath(footprint(L.translated(0.45 * u, 0.55 * u)), rgb(0.10, 0.13, 0.09, 0.16));
    const QPainterPath F = footprint(L);

    if (tank) {
        const double r = w / 2;
        fillCircle(painter, {0, 0}, 1.14 * r, rgb(0.20, 0.23, 0.17, 0.5));
        QRadialGradient body(QPointF(-0.4 * r, -0.4 * r), 1.4 * r, QPointF(-0.4 * r, -0.4 * r), 0.1 * r);
        body.setColorAt(0, rgb(0.78, 0.83, 0.85));
        body.setColorAt(0.55, rgb(0.64, 0.71, 0.74));
        body.setColorAt(1, rgb(0.49, 0.57, 0.61));
        painter.fillPath(F, body);
        painter.strokePath(F, pen(rgb(0.29, 0.35, 0.38, 0.9), 0.35 * u));
        QPainterPath seams;
        for (int k = 0; k < 6; ++k) {
            const double a = 0.3 + k * std::numbers::pi / 3;
            seams.moveTo(0, 0);
            seams.lineTo(0.96 * r * std::cos(a), 0.96 * r * std::sin(a));
        }
        painter.strokePath(seams, pen(rgb(0.35, 0.41, 0.44, 0.5), 0.18 * u));
        fillCircle(painter, {0, 0}, 0.12 * r, rgb(0.36, 0.44, 0.47));
    } else if (type == QLatin1String("greenhouse") || type == QLatin1String("hoophouse")) {
        QLinearGradient body = acrossShortSide();
        if (type == QLatin1String("greenhouse")) {
            body.setColorAt(0, rgb(0.76, 0.80, 0.78));
            body.setColorAt(0.32, rgb(0.93, 0.95, 0.93));
            body.setColorAt(0.52, rgb(0.83, 0.85, 0.84));
            body.setColorAt(0.72, rgb(0.91, 0.92, 0.91));
            body.setColorAt(1, rgb(0.71, 0.75, 0.72));
        } else {
            body.setColorAt(0, rgb(0.80, 0.82, 0.78));
            body.setColorAt(0.45, rgb(0.93, 0.93, 0.90));
            body.setColorAt(1, rgb(0.74, 0.76, 0.70));
        }
        painter.fillPath(F, body);
        painter.save();
        painter.setClipPath(F);
        QPainterPath ridge;
        if (tall) {
            ridge.moveTo(0, L.top() + 0.6 * u);
            ridge.lineTo(0, L.bottom() - 0.6 * u);
        } else {
            ridge.moveTo(L.left() + 0.6 * u, 0);
            ridge.lineTo(L.right() - 0.6 * u, 0);
        }
        painter.strokePath(ridge, pen(rgb(0.59, 0.63, 0.60, 0.95), 0.4 * u));
        painter.strokePath(acrossLines(1.6 * u), pen(rgb(0.49, 0.54, 0.51, 0.4), 0.18 * u));
        QPainterPath crop;
        crop.addRoundedRect(L.adjusted(0.8 * u, 0.8 * u, -0.8 * u, -0.8 * u), 0.8 * corner, 0.8 * corner);
        painter.fillPath(crop, rgb(0.41, 0.57, 0.43, 0.14));
        painter.restore();
        painter.strokePath(F, pen(rgb(0.48, 0.52, 0.49, 0.85), 0.22 * u));
    } else if (type == QLatin1String("nursery")) {
        painter.fillPath(F, rgb(0.49, 0.45, 0.33));
        painter.save();
        painter.setClipPath(F);
        const double s = 1.5 * u, m = 0.4 * s;
        QPainterPath shadows, dark, light;
        for (int row = 1; L.top() + row * s < L.bottom() - m; ++row) {
            const double y = L.top() + row * s;
            for (int col = 0; L.left() + s + col * 0.9 * s < L.right() - m; ++col) {
                const double x = L.left() + s + col * 0.9 * s;
                const double rho = u * (0.28 + 0.22 * rand.next());
                shadows.addEllipse(QPointF(x + 0.3 * rho, y + 0.35 * rho), rho, rho);
                (rand.next() > 0.3 ? dark : light).addEllipse(QPointF(x, y), rho, rho);
            }
        }
        painter.fillPath(shadows, rgb(0.12, 0.16, 0.09, 0.35));
        painter.fillPath(dark, rgb(0.31, 0.42, 0.24));
        painter.fillPath(light, rgb(0.36, 0.48, 0.27));
        painter.restore();
        painter.strokePath(F, pen(rgb(0.38, 0.34, 0.24, 0.8), 0.25 * u));
    } else {
        QColor lit = rgb(0.66, 0.62, 0.55), shade = rgb(0.55, 0.51, 0.44);
        if (type == QLatin1String("storage_area")) {
            lit = rgb(0.69, 0.66, 0.58);
            shade = rgb(0.58, 0.55, 0.46);
        } else if (type == QLatin1String("processing_area")) {
            lit = rgb(0.70, 0.67, 0.59);
            shade = rgb(0.60, 0.56, 0.48);
        } else if (type == QLatin1String("drying_room")) {
            lit = rgb(0.67, 0.60, 0.46);
            shade = rgb(0.55, 0.49, 0.37);
        }
        QLinearGradient roof = acrossShortSide();
        roof.setColorAt(0, lit);
        roof.setColorAt(0.5, shade);
        roof.setColorAt(0.52, lit);
        roof.setColorAt(1, shade);
        painter.fillPath(F, roof);
        painter.save();
        painter.setClipPath(F);
        QPainterPath ridge;
        if (tall) {
            ridge.moveTo(0, L.top());
            ridge.lineTo(0, L.bottom());
        } else {
            ridge.moveTo(L.left(), 0);
            ridge.lineTo(L.right(), 0);
        }
        painter.strokePath(ridge, pen(rgb(0.27, 0.25, 0.20, 0.55), 0.28 * u));
        painter.strokePath(acrossLines(1.3 * u), pen(rgb(0.27, 0.25, 0.20, 0.22), 0.14 * u));
        if (type == QLatin1String("processing_area")) {
            const double q = 1.6 * u;
            for (const QPointF &f : {QPointF(0.28, 0.30), QPointF(0.62, 0.62), QPointF(0.70, 0.24)}) {
                const QRectF unitBox(L.left() + f.x() * w, L.top() + f.y() * h, q, q);
                painter.fillRect(unitBox.translated(0.18 * q, 0.22 * q), rgb(0.16, 0.16, 0.13, 0.4));
                painter.fillRect(unitBox, rgb(0.81, 0.78, 0.71));
                QPainterPath outline;
                outline.addRect(unitBox);
                painter.strokePath(outline, pen(rgb(0.35, 0.33, 0.26, 0.8), 0.12 * u));
            }
        }
        painter.restore();
        painter.strokePath(F, pen(rgb(0.31, 0.28, 0.22, 0.85), 0.22 * u));
    }
    painter.restore();
}

} // namespace MockAerial
