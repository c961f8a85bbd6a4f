#include "AreaGeometry.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace AreaGeometry {

namespace {

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

double edgeLength(const QPointF &a, const QPointF &b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

double degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}

QList<QPointF> fullPoints(const QList<QList<double>> &stored)
{
    QList<QPointF> out;
    for (const auto &p : stored) {
        if (p.size() >= 2)
            out.append(QPointF(p.at(0), p.at(1)));
    }
    return out;
}

QList<QList<double>> asStored(const QList<QPointF> &points)
{
    QList<QList<double>> out;
    out.reserve(points.size());
    for (const QPointF &p : points)
        out.append({p.x(), p.y()});
    return out;
}

// The heading an orientation is measured against: the stored one, else the outline's.
double axisDegrees(const PlanArea &area, const QList<QPointF> &points)
{
    if (area.scene3d && area.scene3d->orientation_deg)
        return *area.scene3d->orientation_deg;
    return derivedHeading(points);
}

} // namespace

double norm360(double v)
{
    const double r = std::fmod(v, 360.0);
    return r < 0 ? r + 360 : r;
}

double roundHalfAway(double v)
{
    return std::round(v);
}

QPointF centroidOf(const QList<QPointF> &points)
{
    if (points.isEmpty())
        return {0.5, 0.5};
    double x = 0;
    double y = 0;
    for (const QPointF &p : points) {
        x += p.x();
        y += p.y();
    }
    return {x / double(points.size()), y / double(points.size())};
}

double derivedHeading(const QList<QPointF> &points)
{
    if (points.size() < 2)
        return 0;
    double best = -1;
    double heading = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF a = points.at(i);
        const QPointF b = points.at((i + 1) % points.size());
        const double len = edgeLength(a, b);
        if (len > best) {
            best = len;
            heading = degrees(std::atan2(b.y() - a.y(), b.x() - a.x()));
        }
    }
    return roundHalfAway(norm360(heading) * 10) / 10;
}

Dims edgeDims(const QList<QPointF> &points)
{
    if (points.size() < 2)
        return {};
    QList<double> e;
    for (qsizetype i = 0; i < points.size(); ++i)
        e.append(edgeLength(points.at(i), points.at((i + 1) % points.size())));
    if (e.size() == 4) {
        const double a = (e[0] + e[2]) / 2;
        const double b = (e[1] + e[3]) / 2;
        return {std::max(a, b), std::min(a, b)};
    }
    if (points.size() < 3)
        return {*std::max_element(e.begin(), e.end()), *std::min_element(e.begin(), e.end())};
    // Any other outline (a corner cut off, a bay, a point added on a side): its
    // extent along its longest edge and across it. The shortest edge of such an
    // outline is a stub of a few feet, not the building's width.
    const auto longest = std::max_element(e.begin(), e.end()) - e.begin();
    const QPointF a = points.at(longest);
    const QPointF b = points.at((longest + 1) % points.size());
    const double len = e.at(longest);
    if (!(len > 0))
        return {};
    const QPointF u((b.x() - a.x()) / len, (b.y() - a.y()) / len);
    double alongMin = 0, alongMax = 0, acrossMin = 0, acrossMax = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF d = points.at(i) - a;
        const double along = d.x() * u.x() + d.y() * u.y();
        const double across = -d.x() * u.y() + d.y() * u.x();
        if (i == 0) {
            alongMin = alongMax = along;
            acrossMin = acrossMax = across;
            continue;
        }
        alongMin = std::min(alongMin, along);
        alongMax = std::max(alongMax, along);
        acrossMin = std::min(acrossMin, across);
        acrossMax = std::max(acrossMax, across);
    }
    const double along = alongMax - alongMin;
    const double across = acrossMax - acrossMin;
    return {std::max(along, across), std::min(along, across)};
}

namespace {

// A whole number as digits; "—" for a length that has no value (infinite or NaN
// from a degenerate frame), which no integer conversion may see.
QString wholeText(double whole)
{
    if (!std::isfinite(whole))
        return QString(QChar(0x2014));
    // Past 2^53 every double is whole already; fixed notation keeps it in digits
    // where a 64-bit integer would overflow.
    if (std::abs(whole) >= 9007199254740992.0)
        return QString::number(whole, 'f', 0);
    return QString::number(qint64(whole));
}

QString percentText(double fraction)
{
    const double percent = roundHalfAway(fraction * 100);
    if (!std::isfinite(percent))
        return wholeText(percent);
    return wholeText(percent) + QLatin1Char('%');
}

} // namespace

QString feetLabel(double feet)
{
    const double r = roundHalfAway(2 * feet) / 2;
    if (!std::isfinite(r))
        return wholeText(r);
    if (r == std::floor(r))
        return wholeText(r) + QStringLiteral(" ft");
    return QString::asprintf("%.1f ft", r);
}

QString lengthText(const Dims &dims, const std::optional<Feet> &geoFeet)
{
    if (!geoFeet)
        return percentText(dims.length);
    return feetLabel(dims.length * geoFeet->width);
}

QString widthText(const Dims &dims, const std::optional<Feet> &geoFeet)
{
    if (!geoFeet)
        return percentText(dims.width);
    return feetLabel((geoFeet->width + geoFeet->height) * dims.width * 0.5);
}

QString orientationLabel(const PlanArea *area)
{
    if (!area)
        return QStringLiteral("0°");
    const double v = axisDegrees(*area, area->shape.safePoints());
    const double shown = std::isfinite(v) ? roundHalfAway(norm360(v)) : 0;
    return QString::number(qint64(shown)) + QStringLiteral("°");
}

QPointF rotationKnobScreen(const QList<QPointF> &points, const QSizeF &size)
{
    const QPointF c = centroidOf(points);
    QPointF m(c.x(), c.y() - 0.04);
    if (points.size() > 1) {
        bool found = false;
        for (qsizetype i = 0; i < points.size(); ++i) {
            const QPointF mid = (points.at(i) + points.at((i + 1) % points.size())) / 2;
            if (!found || mid.y() < m.y()) {
                m = mid;
                found = true;
            }
        }
    }
    const QPointF dir = m - c;
    const double d = std::max(1e-6, std::hypot(dir.x(), dir.y()));
    const double pad = kPinRadius / std::max(1.0, size.height());
    const QPointF knob = c + dir / d * (d + pad);
    return {knob.x() * size.width(), knob.y() * size.height()};
}

bool pointInPolygon(const QPointF &p, const QList<QPointF> &points)
{
    if (points.size() < 3)
        return false;
    bool inside = false;
    qsizetype j = points.size() - 1;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF a = points.at(i);
        const QPointF b = points.at(j);
        if ((p.y() < a.y()) != (p.y() < b.y()) &&
            p.x() < (p.y() - a.y()) * (b.x() - a.x()) / (b.y() - a.y() + 1e-12) + a.x())
            inside = !inside;
        j = i;
    }
    return inside;
}

std::optional<DragTarget> hitTest(const QPointF &screen, const QList<QPointF> &points, const QSizeF &size)
{
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF at(points.at(i).x() * size.width(), points.at(i).y() * size.height());
        if (QLineF(at, screen).length() <= kPinRadius)
            return DragTarget{DragTarget::Corner, int(i)};
    }
    if (QLineF(rotationKnobScreen(points, size), screen).length() <= kPinRadius)
        return DragTarget{DragTarget::Knob, -1};
    if (size.width() > 0 && size.height() > 0 &&
        pointInPolygon(QPointF(screen.x() / size.width(), screen.y() / size.height()), points))
        return DragTarget{DragTarget::Move, -1};
    return std::nullopt;
}

bool hitShapeContains(const QPointF &screen, const QList<QPointF> &points, const QSizeF &size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    // Laid into the canvas with the radius as a fraction of its width, as the hit test measures it.
    const double r = kPinRadius / std::max(1.0, size.width()) * size.width();
    if (points.size() > 2 && pointInPolygon(QPointF(screen.x() / size.width(), screen.y() / size.height()), points))
        return true;
    for (const QPointF &p : points) {
        if (QLineF(QPointF(p.x() * size.width(), p.y() * size.height()), screen).length() <= r)
            return true;
    }
    return QLineF(rotationKnobScreen(points, size), screen).length() <= r;
}

QList<QList<double>> applyTranslation(const QList<QList<double>> &start, const QPointF &translation, const QSizeF &size)
{
    const QList<QPointF> pts = fullPoints(start);
    if (pts.isEmpty() || size.width() <= 0 || size.height() <= 0)
        return start;
    double minX = 1, maxX = 0, minY = 1, maxY = 0;
    minX = maxX = pts.first().x();
    minY = maxY = pts.first().y();
    for (const QPointF &p : pts) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    const double dx = std::min(std::max(translation.x() / size.width(), -minX), 1 - maxX);
    const double dy = std::min(std::max(translation.y() / size.height(), -minY), 1 - maxY);
    QList<QList<double>> out;
    out.reserve(start.size());
    for (const auto &p : start)
        out.append(p.size() < 2 ? p : QList<double>{p.at(0) + dx, p.at(1) + dy});
    return out;
}

std::optional<QList<QList<double>>> applyRotation(const QList<QList<double>> &start, double degreesTurn)
{
    const QList<QPointF> pts = fullPoints(start);
    if (pts.size() < 3)
        return std::nullopt;
    const QPointF c = centroidOf(pts);
    const double t = degreesTurn * std::numbers::pi / 180;
    const double cs = std::cos(t);
    const double sn = std::sin(t);
    QList<QPointF> out;
    for (const QPointF &p : pts) {
        const double dx = p.x() - c.x();
        const double dy = p.y() - c.y();
        out.append(QPointF(clamp01(c.x() + dx * cs - dy * sn), clamp01(c.y() + dx * sn + dy * cs)));
    }
    return asStored(out);
}

std::optional<QList<QList<double>>> resize(const PlanArea &area, double factorLong, double factorShort)
{
    const QList<QPointF> pts = area.shape.safePoints();
    if (pts.size() < 3)
        return std::nullopt;
    const QPointF c = centroidOf(pts);
    const double th = axisDegrees(area, pts) * std::numbers::pi / 180;
    const QPointF u(std::cos(th), std::sin(th));
    const QPointF v(-std::sin(th), std::cos(th));
    QList<QPointF> out;
    for (const QPointF &p : pts) {
        const QPointF d = p - c;
        const double a = (d.x() * u.x() + d.y() * u.y()) * factorLong;
        const double b = (d.x() * v.x() + d.y() * v.y()) * factorShort;
        const QPointF q = c + a * u + b * v;
        out.append(QPointF(clamp01(q.x()), clamp01(q.y())));
    }
    return asStored(out);
}

namespace {

// Makes the mean length of the opposite sides e_i (p_i to p_i+1) and e_i+2 of a
// four-corner outline `factor` times what it is, by moving the two sides between
// them apart (or together) along the direction of that pair. The moved sides keep
// their lengths, so the other dimension stays exactly as it was, whether or not
// the outline is a true rectangle. False when the pair has no direction.
bool stretchPair(QList<QPointF> &p, int i, double factor)
{
    if (factor == 1)
        return true;
    const auto at = [&](int k) -> QPointF & { return p[k % 4]; };
    const QPointF e0 = at(i + 1) - at(i);
    const QPointF e2 = at(i + 3) - at(i + 2);
    const QPointF along = e0 - e2; // e2 runs back against e0 round the outline
    const double norm = std::hypot(along.x(), along.y());
    if (!(norm > 0))
        return false;
    const QPointF d = along / norm;
    const double target = factor * (std::hypot(e0.x(), e0.y()) + std::hypot(e2.x(), e2.y())) / 2;
    // Each moved side goes t along d (one forwards, one back): the pair's mean
    // length then grows by about 2t; Newton's steps make it exact.
    double t = (target - (std::hypot(e0.x(), e0.y()) + std::hypot(e2.x(), e2.y())) / 2) / 2;
    for (int step = 0; step < 8; ++step) {
        const QPointF a = e0 + 2 * t * d;
        const QPointF b = e2 - 2 * t * d;
        const double la = std::hypot(a.x(), a.y());
        const double lb = std::hypot(b.x(), b.y());
        const double slope =
            (la > 0 ? QPointF::dotProduct(a, d) / la : 0) - (lb > 0 ? QPointF::dotProduct(b, d) / lb : 0);
        const double miss = (la + lb) / 2 - target;
        if (std::abs(miss) < 1e-13 || !(slope > 0))
            break;
        t -= miss / slope;
    }
    if (!std::isfinite(t))
        return false;
    at(i + 1) += t * d;
    at(i + 2) += t * d;
    at(i + 3) -= t * d;
    at(i) -= t * d;
    return true;
}

} // namespace

std::optional<QList<QList<double>>> resizeBy(const PlanArea &area, const std::optional<Feet> &geoFeet,
                                             double deltaLongFt, double deltaShortFt)
{
    const Dims dims = edgeDims(area.shape.safePoints());
    double factorLong = 1;
    double factorShort = 1;
    if (!geoFeet) {
        if (deltaLongFt != 0 && dims.length > 0)
            factorLong = std::max(0.01, dims.length + (deltaLongFt < 0 ? -0.01 : 0.01)) / dims.length;
        if (deltaShortFt != 0 && dims.width > 0)
            factorShort = std::max(0.01, dims.width + (deltaShortFt < 0 ? -0.01 : 0.01)) / dims.width;
    } else {
        const double longFt = geoFeet->width * dims.length;
        const double shortFt = (geoFeet->width + geoFeet->height) * dims.width * 0.5;
        if (deltaLongFt != 0 && longFt > 0)
            factorLong = std::max(1.0, longFt + deltaLongFt) / longFt;
        if (deltaShortFt != 0 && shortFt > 0)
            factorShort = std::max(1.0, shortFt + deltaShortFt) / shortFt;
    }
    // Four corners, as footprints found on imagery have: the step changes only
    // the dimension it names, measured as edgeDims measures it, in the outline's
    // own frame. (Scaling along a stored or rounded heading would also change the
    // other one wherever the sides are not square to that heading.)
    QList<QPointF> pts = area.shape.safePoints();
    if (pts.size() == 4) {
        const double first = (edgeLength(pts[0], pts[1]) + edgeLength(pts[2], pts[3])) / 2;
        const double second = (edgeLength(pts[1], pts[2]) + edgeLength(pts[3], pts[0])) / 2;
        const int longPair = first >= second ? 0 : 1;
        if (stretchPair(pts, longPair, factorLong) && stretchPair(pts, longPair + 1, factorShort)) {
            for (QPointF &q : pts)
                q = QPointF(clamp01(q.x()), clamp01(q.y()));
            return asStored(pts);
        }
    }
    return resize(area, factorLong, factorShort);
}

QList<QList<double>> moveCorner(const QList<QList<double>> &stored, int safeIndex, const QPointF &unitPoint)
{
    QList<QList<double>> out = stored;
    int seen = -1;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out.at(i).size() < 2)
            continue;
        if (++seen == safeIndex) {
            out[i] = {clamp01(unitPoint.x()), clamp01(unitPoint.y())};
            break;
        }
    }
    return out;
}

std::optional<Scene3D> commitOrientation(const PlanArea &area, double deltaDeg)
{
    if (std::abs(deltaDeg) <= 0.01)
        return std::nullopt;
    Scene3D s = area.scene3d.value_or(Scene3D{});
    const double base = s.orientation_deg ? *s.orientation_deg : derivedHeading(area.shape.safePoints()) - deltaDeg;
    s.orientation_deg = roundHalfAway(norm360(base + deltaDeg) * 10) / 10;
    s.source = QStringLiteral("user");
    return s;
}

Scene3D syncOrientationFromShape(const PlanArea &area)
{
    Scene3D s = area.scene3d.value_or(Scene3D{});
    s.orientation_deg = derivedHeading(area.shape.safePoints());
    s.source = QStringLiteral("user");
    return s;
}

double sweptDegrees(double startRadians, double nowRadians)
{
    double e = degrees(nowRadians - startRadians);
    while (e > 180)
        e -= 360;
    while (e <= -180)
        e += 360;
    return e;
}

} // namespace AreaGeometry
