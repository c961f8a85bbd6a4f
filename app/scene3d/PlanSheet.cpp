#include "PlanSheet.h"

#include "Scene3DGeometry.h"
#include "ShadowBlur.h"
#include "models/PlanGeometry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace PlanSheet {

namespace {

const QString kPaper = QStringLiteral("#FDFCF9");
const QString kSheet = QStringLiteral("#F6F5EF");
const QString kInk = QStringLiteral("#26332E");
const QString kSelectedOutline = QStringLiteral("#153F2E");
const QString kLiveCount = QStringLiteral("#1F5C43");

QColor colour(const QString &hex, double opacity = 1)
{
    QColor c = SheetPalette::shade(hex, 0);
    c.setAlphaF(float(opacity));
    return c;
}

double squared(const QPointF &p)
{
    return p.x() * p.x() + p.y() * p.y();
}

double length(const QPointF &p)
{
    return std::sqrt(squared(p));
}

// A font whose glyphs are `size` × s canvas pixels high on this painter's device.
QFont sheetFont(const QPainter &painter, double size, QFont::Weight weight)
{
    QFont f = painter.font();
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    f.setPointSizeF(std::max(0.5, size * 72.0 / std::max(1, dpi)));
    f.setWeight(weight);
    return f;
}

// `text` in the painter's font, laid out once per scale of the sheet.
const Prepared::Text &laidOut(const Prepared &prepared, const QPainter &painter, const QString &text)
{
    const QFont &font = painter.font();
    const QString key = font.key() + u'\n' + text;
    auto found = prepared.texts.constFind(key);
    if (found != prepared.texts.cend())
        return *found;
    const QFontMetricsF m(font);
    Prepared::Text t;
    t.text = QStaticText(text);
    t.text.setTextFormat(Qt::PlainText);
    t.text.setPerformanceHint(QStaticText::AggressiveCaching);
    t.text.prepare(QTransform(), font);
    t.width = m.horizontalAdvance(text);
    t.ascent = m.ascent();
    t.descent = m.descent();
    return *prepared.texts.insert(key, t);
}

void centredText(QPainter &painter, const Prepared &prepared, const QPointF &at, const QString &text)
{
    const Prepared::Text &t = laidOut(prepared, painter, text);
    // The text's baseline lies where a centred line of it puts it.
    const double baseline = at.y() + (t.ascent - t.descent) / 2;
    painter.drawStaticText(QPointF(at.x() - t.width / 2, baseline - t.ascent), t.text);
}

// Drawn eight times in the paper colour around the point, then once in `ink`.
void haloText(QPainter &painter, const Prepared &prepared, const QPointF &at, const QString &text, const QColor &ink,
              double s)
{
    const double h = 1.4 * s;
    static const QPointF offsets[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    painter.setPen(colour(kPaper));
    for (const QPointF &o : offsets)
        centredText(painter, prepared, at + o * h, text);
    painter.setPen(ink);
    centredText(painter, prepared, at, text);
}

void fillAndStroke(QPainter &painter, const QPainterPath &shape, const QColor &fill, const QColor &stroke, double width)
{
    painter.fillPath(shape, fill);
    QPen pen(stroke, width);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(shape, pen);
}

void strokeLine(QPainter &painter, const QPointF &a, const QPointF &b, const QColor &c, double width,
                Qt::PenCapStyle cap = Qt::FlatCap)
{
    QPen pen(c, width, Qt::SolidLine, cap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawLine(a, b);
}

void paintTank(QPainter &painter, const StructureLook &l, double s, double padTop)
{
    double minX = l.footprint.first().x(), maxX = minX, minY = l.footprint.first().y(), maxY = minY;
    for (const QPointF &p : l.footprint) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    const double D = l.depth;
    const double cx = (minX + maxX) / 2, rx = (maxX - minX) / 2, cy = (minY + maxY) / 2;
    const double ry = 0.42 * std::max((maxY - minY) / 2, 4.0);
    const auto c = [&](double x, double y) { return toCanvas({x, y}, s, padTop); };
    QPainterPath body;
    body.moveTo(c(cx + 0.4 * D - rx, cy - D));
    body.lineTo(c(cx - rx, cy));
    body.quadTo(c(cx, cy + 2 * ry), c(cx + rx, cy));
    body.lineTo(c(cx + 0.4 * D + rx, cy - D));
    painter.fillPath(body, l.darkTint);
    painter.strokePath(body, QPen(l.outline, l.lineWidth * s));
    QPainterPath lid;
    const QPointF centre = c(cx + 0.4 * D, cy - D);
    lid.addEllipse(centre, rx * s, ry * s);
    fillAndStroke(painter, lid, l.lightTint, l.outline, l.lineWidth * s);
}

void paintRoof(QPainter &painter, const StructureLook &l, double s, double padTop)
{
    const QList<QPointF> &t = l.top;
    const double R = l.roofRise;
    const QString &fill = l.style.fill;
    const double lw = l.lineWidth * s;
    const auto poly = [&](std::initializer_list<QPointF> pts) { return path(QList<QPointF>(pts), s, padTop); };
    const auto mid = [](QPointF a, QPointF b) { return (a + b) / 2; };
    const bool alongFirst = length(t[1] - t[0]) >= length(t[2] - t[1]);
    QPointF A, B;
    QPainterPath plane1, plane2;
    std::array<QPointF, 3> end1, end2;
    if (alongFirst) {
        A = raise(mid(t[0], t[3]), R);
        B = raise(mid(t[1], t[2]), R);
        plane1 = poly({t[0], t[1], B, A});
        plane2 = poly({A, B, t[2], t[3]});
        end1 = {t[0], t[3], A};
        end2 = {t[1], t[2], B};
    } else {
        A = raise(mid(t[0], t[1]), R);
        B = raise(mid(t[3], t[2]), R);
        plane1 = poly({t[0], A, B, t[3]});
        plane2 = poly({A, t[1], t[2], B});
        end1 = {t[0], t[1], A};
        end2 = {t[3], t[2], B};
    }
    const bool arch = l.glyph == Glyph::Arch;
    int endIndex = 0;
    for (const auto &e : {end1, end2}) {
        if (!arch) {
            fillAndStroke(painter, poly({e[0], e[1], e[2]}), l.darkTint, l.outline, 0.6 * lw);
        } else {
            QPainterPath curve;
            const QPointF control = 2 * e[2] - (e[0] + e[1]) / 2;
            curve.moveTo(toCanvas(e[0], s, padTop));
            curve.quadTo(toCanvas(control, s, padTop), toCanvas(e[1], s, padTop));
            curve.closeSubpath();
            const double amount = endIndex == 0 ? (l.glazed ? 0.24 : 0.06) : (l.glazed ? 0.16 : 0);
            fillAndStroke(painter, curve, SheetPalette::shade(fill, amount), l.outline, 0.8 * lw);
        }
        ++endIndex;
    }
    fillAndStroke(painter, plane1, SheetPalette::shade(fill, l.glazed ? 0.32 : 0.16), l.outline, lw);
    fillAndStroke(painter, plane2, SheetPalette::shade(fill, l.glazed ? 0.12 : -0.02), l.outline, lw);
    strokeLine(painter, toCanvas(A, s, padTop), toCanvas(B, s, padTop), l.outline, lw, Qt::RoundCap);
    if (arch) {
        QColor rib = colour(l.style.stroke, 0.4);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(rib, 0.9 * s));
        for (double f : {0.25, 0.5, 0.75}) {
            const QPointF from = alongFirst ? t[3] + (t[2] - t[3]) * f : t[0] + (t[3] - t[0]) * f;
            const QPointF to = alongFirst ? t[0] + (t[1] - t[0]) * f : t[1] + (t[2] - t[1]) * f;
            const QPointF control = A + (B - A) * f - QPointF(0, 0.5 * R);
            QPainterPath ribPath;
            ribPath.moveTo(toCanvas(from, s, padTop));
            ribPath.quadTo(toCanvas(control, s, padTop), toCanvas(to, s, padTop));
            painter.drawPath(ribPath);
        }
    }
}

} // namespace

double sheetHeight(double aspect, double unitW)
{
    const double a = std::isnan(aspect) ? 3.5 : std::clamp(aspect, 0.4, 3.5);
    return unitW / a;
}

QList<QPointF> normPoints(const PlanArea &area)
{
    return area.shape.safePoints();
}

QList<QPointF> baseUnit(const PlanArea &area, double vh, double unitW)
{
    QList<QPointF> out = normPoints(area);
    for (QPointF &p : out)
        p = QPointF(p.x() * unitW, p.y() * vh);
    return out;
}

double frontY(const PlanArea &area)
{
    const QList<QPointF> pts = normPoints(area);
    if (pts.isEmpty())
        return 0;
    double y = pts.first().y();
    for (const QPointF &p : pts)
        y = std::max(y, p.y());
    return y;
}

double areaFrac(const PlanArea &area)
{
    return Scene3DGeometryBuilder::footprintFraction(area);
}

QPointF centroid(const QList<QPointF> &points)
{
    if (points.isEmpty())
        return {};
    QPointF sum;
    for (const QPointF &p : points)
        sum += p;
    return sum / double(points.size());
}

QPointF raise(const QPointF &p, double z)
{
    return {p.x() + 0.4 * z, p.y() - z};
}

QPointF toCanvas(const QPointF &p, double s, double padTop)
{
    return {p.x() * s, (p.y() + padTop) * s};
}

QPainterPath path(const QList<QPointF> &points, double s, double padTop)
{
    QPainterPath out;
    if (points.isEmpty())
        return out;
    out.moveTo(toCanvas(points.first(), s, padTop));
    for (qsizetype i = 1; i < points.size(); ++i)
        out.lineTo(toCanvas(points.at(i), s, padTop));
    out.closeSubpath();
    return out;
}

double depth(const ResolvedScene3D &look, const Params &params)
{
    return std::max(params.minDepth, std::min(look.heightFt * params.pxPerFt, params.maxDepth));
}

double roofRise(const ResolvedScene3D &look, const Params &params)
{
    return std::max(0.0, std::min(look.roofHeightFt * params.pxPerFt, params.maxRoofRise));
}

QList<PlanArea> drawOrder(const QList<PlanArea> &areas)
{
    return Scene3DGeometryBuilder::drawOrder(areas, frontY);
}

QHash<QString, int> numberMap(const QList<PlanArea> &areas)
{
    QList<qsizetype> listed;
    QSet<qsizetype> seen;
    const auto list = [&](qsizetype i) {
        if (!seen.contains(i)) {
            seen.insert(i);
            listed.append(i);
        }
    };
    for (qsizetype r = 0; r < areas.size(); ++r) {
        const PlanArea &root = areas.at(r);
        if (root.parent_key && !root.parent_key->isEmpty())
            continue;
        list(r);
        for (qsizetype c = 0; c < areas.size(); ++c)
            if (areas.at(c).parent_key && !areas.at(c).parent_key->isEmpty() && *areas.at(c).parent_key == root.key)
                list(c);
    }
    for (qsizetype i = 0; i < areas.size(); ++i)
        list(i);
    QHash<QString, int> numbers;
    for (qsizetype n = 0; n < listed.size(); ++n)
        if (!numbers.contains(areas.at(listed.at(n)).key))
            numbers.insert(areas.at(listed.at(n)).key, int(n + 1));
    return numbers;
}

std::optional<qsizetype> hitTest(const Sheet &sheet, const QPointF &canvasPoint, double s)
{
    if (s <= 0)
        return std::nullopt;
    const Params &p = sheet.params;
    const double vh = sheetHeight(sheet.aspect, p.unitW);
    const QPointF at(canvasPoint.x() / s, canvasPoint.y() / s - p.padTop);
    std::optional<qsizetype> best;
    double bestFrac = 0;
    for (qsizetype i = 0; i < sheet.areas.size(); ++i) {
        const PlanArea &area = sheet.areas.at(i);
        const QList<QPointF> foot = baseUnit(area, vh, p.unitW);
        if (foot.size() < 3)
            continue;
        bool hit = PlanGeometry::pointInPolygon(at, foot);
        if (!hit) {
            const double D = depth(Scene3DSpec::resolve(area.location_type, area.scene3d), p);
            QList<QPointF> top = foot;
            for (QPointF &q : top)
                q = raise(q, D);
            hit = PlanGeometry::pointInPolygon(at, top);
        }
        if (!hit)
            continue;
        const double frac = areaFrac(area);
        if (!best || frac < bestFrac) {
            best = i;
            bestFrac = frac;
        }
    }
    return best;
}

std::optional<QPointF> pickPoint(const Sheet &sheet, const QString &key, double s)
{
    const Params &p = sheet.params;
    const double vh = sheetHeight(sheet.aspect, p.unitW);
    for (qsizetype i = 0; i < sheet.areas.size(); ++i) {
        if (sheet.areas.at(i).key != key)
            continue;
        const QList<QPointF> foot = baseUnit(sheet.areas.at(i), vh, p.unitW);
        if (foot.size() < 3)
            return std::nullopt;
        // The centre first, then a grid over the footprint's box: an area under a
        // smaller one is still picked where it shows.
        QList<QPointF> tries{centroid(foot)};
        const QRectF box = QPolygonF(foot).boundingRect();
        for (int gy = 1; gy < 12; ++gy)
            for (int gx = 1; gx < 12; ++gx)
                tries.append({box.left() + box.width() * gx / 12, box.top() + box.height() * gy / 12});
        for (const QPointF &t : tries) {
            const QPointF canvas = toCanvas(t, s, p.padTop);
            if (hitTest(sheet, canvas, s) == i)
                return canvas;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

QList<Wall> walls(const QList<QPointF> &footprint)
{
    QList<Wall> out;
    const qsizetype n = footprint.size();
    const QPointF c = centroid(footprint);
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype j = (i + 1) % n;
        const QPointF d = footprint.at(j) - footprint.at(i);
        const QPointF mid = (footprint.at(i) + footprint.at(j)) / 2;
        // Which side the centre lies on, not where a step as long as the edge
        // lands: on a long edge such a step overshoots the centre and would turn
        // a front wall inward (and hide it) for one of the two windings.
        const QPointF candidate(d.y(), -d.x());
        const QPointF toCentre = c - mid;
        const bool inward = candidate.x() * toCentre.x() + candidate.y() * toCentre.y() > 0;
        out.append({i, j, inward ? QPointF(-d.y(), d.x()) : candidate});
    }
    return out;
}

bool isVisible(const Wall &wall)
{
    return wall.normal.x() + wall.normal.y() > 0.0001;
}

StructureLook describe(const Sheet &sheet, const PlanArea &area, double vh)
{
    const Params &p = sheet.params;
    StructureLook l;
    l.footprint = baseUnit(area, vh, p.unitW);
    if (l.footprint.size() < 3)
        return l;
    l.style = SheetPalette::style(area.location_type);
    l.look = Scene3DSpec::resolve(area.location_type, area.scene3d);
    l.selected = !sheet.selectedKey.isEmpty() && sheet.selectedKey == area.key;
    l.depth = depth(l.look, p);
    l.roofRise = roofRise(l.look, p);
    l.large = areaFrac(area) > 0.004;
    l.glazed = l.look.opacity == QLatin1String("glazed");
    const bool openTop = l.look.opacity == QLatin1String("open") || l.look.roof == QLatin1String("none");
    for (const QPointF &q : std::as_const(l.footprint))
        l.top.append(raise(q, l.depth));

    const QString &fill = l.style.fill;
    l.topTint = SheetPalette::shade(fill, l.selected ? 0.2 : 0.1);
    l.lightTint = SheetPalette::shade(fill, l.selected ? 0.3 : 0.22);
    l.darkTint = SheetPalette::shade(fill, l.selected ? -0.08 : -0.2);
    l.wallBase = l.selected ? -0.08 : -0.2;
    l.outline = colour(l.selected ? kSelectedOutline : l.style.stroke);
    l.lineWidth = l.selected ? 2.6 : 1.6;

    const bool four = l.footprint.size() == 4;
    if (area.location_type == QLatin1String("water_tank")) {
        l.glyph = Glyph::Tank;
    } else {
        if (l.look.floors >= 2 && l.depth > 20) {
            const QList<Wall> all = walls(l.footprint);
            double longest = -1;
            for (qsizetype w = 0; w < all.size(); ++w) {
                const Wall &wall = all.at(w);
                if (wall.normal.x() + wall.normal.y() <= 0)
                    continue;
                const double len = length(l.footprint.at(wall.j) - l.footprint.at(wall.i));
                if (len > longest) {
                    longest = len;
                    l.floorWall = w;
                }
            }
            if (l.floorWall >= 0)
                l.floorLines = int(l.look.floors - 1);
        }
        if (openTop) {
            l.glyph = Glyph::Open;
            l.slats = four;
        } else if ((l.look.roof == QLatin1String("gable") || l.look.roof == QLatin1String("arch")) && four &&
                   l.roofRise > 1) {
            l.glyph = l.look.roof == QLatin1String("gable") ? Glyph::Gable : Glyph::Arch;
        } else if (l.look.roof == QLatin1String("mono") && four && l.roofRise > 0.5) {
            l.glyph = Glyph::Mono;
        } else {
            l.glyph = Glyph::Flat;
            l.paneFrame = l.glazed && four;
        }
    }

    const QPointF c = centroid(l.footprint);
    const QPointF apex = raise(c, l.depth + l.roofRise);
    l.badgeCentre = l.large ? apex - QPointF(0, 12) : apex;
    // A building with rooms drawn inside it shows its badge and name just inside
    // its far edge, clear of the rooms' own labels at their centres.
    const bool hasRooms = std::any_of(sheet.areas.begin(), sheet.areas.end(), [&](const PlanArea &other) {
        return other.parent_key && *other.parent_key == area.key && other.key != area.key;
    });
    if (hasRooms) {
        double top = l.top.constFirst().y();
        for (const QPointF &q : std::as_const(l.top))
            top = std::min(top, q.y());
        l.badgeCentre = QPointF(centroid(l.top).x(), top + 14);
    }
    l.labelCentre = l.badgeCentre + QPointF(0, l.large ? 22 : 0);
    if (l.large) {
        l.name = Scene3DGeometryBuilder::labelText(area.name);
        if (area.location_id && sheet.live.contains(*area.location_id)) {
            const qint64 plants = sheet.live.value(*area.location_id).plant_count;
            if (plants > 0)
                l.count = QString::number(plants) + u' ' + sheet.plantsWord;
        }
    }
    return l;
}

namespace {

void drawBody(QPainter &painter, const Sheet &sheet, const StructureLook &l, double s)
{
    if (l.glyph == Glyph::None)
        return;
    const double padTop = sheet.params.padTop;
    const double lw = l.lineWidth * s;
    const QString &fill = l.style.fill;
    const auto poly = [&](const QList<QPointF> &pts) { return path(pts, s, padTop); };
    const auto at = [&](const QPointF &q) { return toCanvas(q, s, padTop); };
    const QList<QPointF> &f = l.footprint;
    const QList<QPointF> &t = l.top;
    const double D = l.depth;

    if (l.glyph == Glyph::Tank) {
        paintTank(painter, l, s, padTop);
    } else {
        const QList<Wall> all = walls(f);
        for (const Wall &w : all) {
            if (!isVisible(w))
                continue;
            const double amount = l.wallBase - 0.1 * w.normal.x() / length(w.normal);
            fillAndStroke(painter, poly({f[w.i], f[w.j], raise(f[w.j], D), raise(f[w.i], D)}),
                          SheetPalette::shade(fill, amount), l.outline, 0.6 * lw);
        }
        if (l.floorLines > 0) {
            const Wall &w = all.at(l.floorWall);
            const QColor line = [&] {
                QColor c = l.outline;
                c.setAlphaF(0.26f);
                return c;
            }();
            const double floors = double(l.look.floors);
            for (int k = 1; k <= l.floorLines; ++k)
                strokeLine(painter, at(raise(f[w.i], D * k / floors)), at(raise(f[w.j], D * k / floors)), line,
                           0.8 * s);
        }
        const QColor mark = colour(l.style.stroke, 0.35);
        switch (l.glyph) {
        case Glyph::Open:
            fillAndStroke(painter, poly(t), l.topTint, l.outline, lw);
            if (l.slats)
                for (double k : {0.25, 0.5, 0.75})
                    strokeLine(painter, at(t[0] + (t[3] - t[0]) * k), at(t[1] + (t[2] - t[1]) * k), mark, 0.9 * s);
            break;
        case Glyph::Gable:
        case Glyph::Arch:
            paintRoof(painter, l, s, padTop);
            break;
        case Glyph::Mono: {
            const double R = l.roofRise;
            fillAndStroke(painter, poly({t[0], t[1], raise(t[1], R), raise(t[0], R)}), l.darkTint, l.outline, 0.6 * lw);
            fillAndStroke(painter, poly({raise(t[0], R), raise(t[1], R), t[2], t[3]}), l.lightTint, l.outline, lw);
            break;
        }
        default: {
            fillAndStroke(painter, poly(t), l.glazed ? l.lightTint : l.topTint, l.outline, lw);
            if (l.paneFrame) {
                const QPointF mean = centroid(t);
                QList<QPointF> inner;
                for (const QPointF &q : t)
                    inner.append(q + (mean - q) * 0.14);
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(mark, 0.9 * s));
                painter.drawPath(poly(inner));
            }
            break;
        }
        }
    }
}

// Badge with its number, then the name and the live count of large areas.
void drawLabels(QPainter &painter, const Sheet &sheet, const Prepared &prepared, const StructureLook &l, double s,
                int number)
{
    if (l.glyph == Glyph::None)
        return;
    const auto at = [&](const QPointF &q) { return toCanvas(q, s, sheet.params.padTop); };
    const QPointF badge = at(l.badgeCentre);
    painter.setBrush(colour(l.style.stroke));
    painter.setPen(QPen(colour(kPaper), 2 * s));
    painter.drawEllipse(badge, 11 * s, 11 * s);
    painter.setFont(sheetFont(painter, 12.5 * s, QFont::Bold));
    painter.setPen(Qt::white);
    centredText(painter, prepared, badge, QString::number(number));
    if (!l.large)
        return;
    if (!l.name.isEmpty())
        haloText(painter, prepared, at(l.labelCentre), l.name, colour(kInk), s);
    if (!l.count.isEmpty()) {
        painter.setFont(sheetFont(painter, 11 * s, QFont::DemiBold));
        haloText(painter, prepared, at(l.labelCentre + QPointF(0, 15)), l.count, colour(kLiveCount), s);
    }
}

} // namespace

namespace {

// Where a structure may paint at any scale, in sheet units. Text is as wide in
// sheet units at every scale give or take hinting, so its width at one scale,
// with a fifth more and a margin, bounds it at all.
QRectF reachOf(const StructureLook &l)
{
    QRectF r = QPolygonF(l.footprint).boundingRect();
    // Walls and roofs rise up and to the right; an arch's curve stays within twice its rise.
    for (const QPointF &q : l.footprint)
        r |= QRectF(raise(q, l.depth + 2 * l.roofRise), QSizeF(0, 0));
    r.adjust(-4, -4, 4, 4);
    // The badge (11 across, a 2-unit rim), and the name and live count of a large area.
    r |= QRectF(l.badgeCentre - QPointF(14, 14), QSizeF(28, 28));
    if (l.large) {
        QFont nameFont;
        nameFont.setPixelSize(25);
        nameFont.setWeight(QFont::Bold);
        QFont countFont = nameFont;
        countFont.setPixelSize(22);
        countFont.setWeight(QFont::DemiBold);
        // At twice the size and halved, so small sizes' rounding does not narrow it.
        const auto halfWidth = [](const QFont &font, const QString &text) {
            return QFontMetricsF(font).horizontalAdvance(text) / 2 * 1.2 / 2 + 6;
        };
        if (!l.name.isEmpty()) {
            const double w = halfWidth(nameFont, l.name);
            r |= QRectF(l.labelCentre.x() - w, l.labelCentre.y() - 14, 2 * w, 28);
        }
        if (!l.count.isEmpty()) {
            const double w = halfWidth(countFont, l.count);
            r |= QRectF(l.labelCentre.x() - w, l.labelCentre.y() + 15 - 13, 2 * w, 26);
        }
    }
    return r;
}

} // namespace

Prepared prepare(const Sheet &sheet)
{
    Prepared prepared;
    prepared.vh = sheetHeight(sheet.aspect, sheet.params.unitW);
    const QHash<QString, int> numbers = numberMap(sheet.areas);
    for (const PlanArea &area : drawOrder(sheet.areas)) {
        StructureLook look = describe(sheet, area, prepared.vh);
        if (look.footprint.size() < 3)
            continue;
        prepared.footBounds.append(QPolygonF(look.footprint).boundingRect());
        prepared.reach.append(reachOf(look));
        prepared.numbers.append(numbers.value(area.key, 0));
        prepared.looks.append(std::move(look));
    }
    return prepared;
}

void paint(QPainter &painter, const Sheet &sheet, const QSizeF &canvasSize, const QRectF &visible)
{
    paint(painter, sheet, prepare(sheet), canvasSize, visible);
}

void paint(QPainter &painter, const Sheet &sheet, const Prepared &prepared, const QSizeF &canvasSize,
           const QRectF &visible)
{
    const Params &p = sheet.params;
    const double s = canvasSize.width() / p.unitW;
    if (s <= 0)
        return;
    if (prepared.textScale != s) {
        prepared.texts.clear();
        prepared.textScale = s;
    }
    const double vh = prepared.vh;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), canvasSize), colour(kPaper));
    const QRectF sheetRect(0, p.padTop * s, p.unitW * s, vh * s);
    painter.fillRect(sheetRect, colour(kSheet));

    QPainterPath grid;
    for (double x = 0; x <= p.unitW; x += 50) {
        grid.moveTo(toCanvas({x, 0}, s, p.padTop));
        grid.lineTo(toCanvas({x, vh}, s, p.padTop));
    }
    for (double y = 0; y <= vh; y += 50) {
        grid.moveTo(toCanvas({0, y}, s, p.padTop));
        grid.lineTo(toCanvas({p.unitW, y}, s, p.padTop));
    }
    painter.strokePath(grid, QPen(colour(kInk, 0.06), 1));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour(kInk, 0.25), 2));
    painter.drawRect(sheetRect);

    const QRectF region = (visible.isEmpty() ? QRectF(QPointF(0, 0), canvasSize) : visible)
                              .intersected(QRectF(QPointF(0, 0), canvasSize));
    // The shadows share one blurred layer, drawn small and smoothed up: its
    // pixels are 2s canvas points, so a 4s blur is two of them.
    const double cell = std::max(1.0, 2 * s);
    // Where a structure may paint, in canvas points: what it draws (prepared),
    // and its shadow, offset down and right and blurred over a few cells.
    const auto reach = [&](qsizetype i) {
        const QRectF &b = prepared.reach.at(i);
        const double o = std::max(0.16 * prepared.looks.at(i).depth, 3.0);
        return QRectF(b.left() * s, (b.top() + p.padTop) * s, b.width() * s, b.height() * s)
            .adjusted(0, 0, o * s, 0.7 * o * s)
            .adjusted(-3 * cell, -3 * cell, 3 * cell, 3 * cell);
    };
    const QSize layerSize(int(std::ceil(region.width() / cell)) + 4, int(std::ceil(region.height() / cell)) + 4);
    if (!region.isEmpty() && layerSize.width() > 0 && layerSize.height() > 0) {
        QImage layer(layerSize, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            QPainter lp(&layer);
            lp.setRenderHint(QPainter::Antialiasing);
            lp.scale(1 / cell, 1 / cell);
            lp.translate(-region.left() + 2 * cell, -region.top() + 2 * cell);
            const QColor shadow = colour(kInk, 0.16);
            for (qsizetype i = 0; i < prepared.looks.size(); ++i) {
                if (!reach(i).intersects(region))
                    continue;
                const StructureLook &look = prepared.looks.at(i);
                const double o = std::max(0.16 * look.depth, 3.0);
                lp.fillPath(path(look.footprint, s, p.padTop).translated(o * s, 0.7 * o * s), shadow);
            }
        }
        boxBlur(layer, 1);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(region.left() - 2 * cell, region.top() - 2 * cell, layerSize.width() * cell,
                                 layerSize.height() * cell),
                          layer);
        painter.restore();
    }

    // Labels after every structure: a building's name is not hidden under the
    // beds and rooms drawn inside it. Structures wholly outside the painted
    // region are skipped: a zoomed sheet paints only what shows.
    QList<qsizetype> shown;
    for (qsizetype i = 0; i < prepared.looks.size(); ++i) {
        if (!reach(i).intersects(region))
            continue;
        shown.append(i);
        drawBody(painter, sheet, prepared.looks.at(i), s);
    }
    for (qsizetype i : std::as_const(shown))
        drawLabels(painter, sheet, prepared, prepared.looks.at(i), s, prepared.numbers.at(i));
    painter.restore();
}

} // namespace PlanSheet
