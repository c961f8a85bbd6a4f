#include "Scene3DGeometry.h"

#include "SheetPalette.h"
#include "models/Scene3DSpec.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>

QString surfaceKindName(SurfaceKind kind)
{
    switch (kind) {
    case SurfaceKind::Glazed:
        return QStringLiteral("glazed");
    case SurfaceKind::Building:
        return QStringLiteral("building");
    case SurfaceKind::Tank:
        return QStringLiteral("tank");
    case SurfaceKind::Bed:
        return QStringLiteral("bed");
    }
    return QStringLiteral("building");
}

std::optional<SurfaceKind> surfaceKindFromName(const QString &name)
{
    for (SurfaceKind k : {SurfaceKind::Glazed, SurfaceKind::Building, SurfaceKind::Tank, SurfaceKind::Bed})
        if (surfaceKindName(k) == name)
            return k;
    return std::nullopt;
}

namespace Scene3DGeometryBuilder {

namespace {

constexpr float kFeetToWorld = 0.045f;
// How far inside its north edge a name moved there lies: half a name's height
// (size 8 text at 0.045 a point) and a margin.
constexpr float kNameInset = 0.3f;
constexpr float kPi = 3.1415925f;

struct TriangleAccumulator
{
    QList<QVector3D> positions;
    QList<QVector3D> normals;
    QList<QVector2D> uvs;
    const float uvScale = 1.1f;

    // Stored facing away from `m`, the structure's mid-height centre, so every
    // face is lit from outside whatever the outline's winding.
    void addTri(QVector3D a, QVector3D b, QVector3D c, QVector3D m)
    {
        QVector3D n = QVector3D::crossProduct(b - a, c - a);
        const QVector3D g = (a + b + c) / 3.0f;
        if (QVector3D::dotProduct(n, g - m) < 0) {
            std::swap(b, c);
            n = -n;
        }
        const float len = n.length();
        n = len > 0.000001f ? n / len : QVector3D(0, 1, 0);
        const QVector3D tri[3] = {a, b, c};
        const float ax = std::abs(n.x()), ay = std::abs(n.y()), az = std::abs(n.z());
        for (const QVector3D &p : tri) {
            positions.append(p);
            normals.append(n);
            QVector2D uv;
            if (ay >= ax && ay >= az)
                uv = {p.x(), p.z()};
            else if (ax >= az)
                uv = {p.z(), p.y()};
            else
                uv = {p.x(), p.y()};
            uvs.append(uv * uvScale);
        }
    }
};

QVector2D toWorld(QPointF p, float worldDepth)
{
    return {float(p.x() - 0.5) * 10.0f, float(p.y() - 0.5) * worldDepth};
}

QList<QVector2D> tankRing(const PlanArea &area, float worldDepth)
{
    const QList<QPointF> pts = area.shape.safePoints();
    if (pts.isEmpty())
        return {};
    double minX = pts.first().x(), maxX = minX, minY = pts.first().y(), maxY = minY;
    for (const QPointF &p : pts) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    const double r = std::max(std::min((maxX - minX) / 2, (maxY - minY) / 2), 0.005);
    QList<QVector2D> ring;
    for (int k = 0; k < 20; ++k) {
        const double th = 2 * M_PI * k / 20;
        ring.append(toWorld({cx + r * std::cos(th), cy + r * std::sin(th)}, worldDepth));
    }
    return ring;
}

QList<QVector2D> ringFor(const PlanArea &area, float worldDepth)
{
    if (area.location_type == QLatin1String("water_tank"))
        return tankRing(area, worldDepth);
    QList<QVector2D> ring;
    for (const QPointF &p : area.shape.safePoints())
        ring.append(toWorld(p, worldDepth));
    return ring;
}

void ensureCCW(QList<QVector2D> &ring)
{
    float s = 0;
    for (qsizetype i = 0; i < ring.size(); ++i) {
        const QVector2D &a = ring[i];
        const QVector2D &b = ring[(i + 1) % ring.size()];
        s += a.x() * b.y() - a.y() * b.x();
    }
    if (s < 0)
        std::reverse(ring.begin(), ring.end());
}

void buildRoof(const QString &roof, const QList<QVector2D> &ring, float eaveY, float roofRise, QVector2D c, QVector3D m,
               TriangleAccumulator &acc)
{
    const qsizetype n = ring.size();
    QList<QVector3D> e;
    for (const QVector2D &p : ring)
        e.append({p.x(), eaveY, p.y()});
    const bool pitched =
        n == 4 && roofRise > 0.001f &&
        (roof == QLatin1String("gable") || roof == QLatin1String("arch") || roof == QLatin1String("mono"));
    if (!pitched) {
        const QVector3D apex(c.x(), eaveY, c.y());
        for (qsizetype i = 0; i < n; ++i)
            acc.addTri(apex, e[i], e[(i + 1) % n], m);
        return;
    }
    QVector3D p0 = e[0], p1 = e[1], p2 = e[2], p3 = e[3];
    if ((p1 - p2).length() > (p0 - p1).length()) {
        p0 = e[1];
        p1 = e[2];
        p2 = e[3];
        p3 = e[0];
    }
    const QVector3D up(0, roofRise, 0);
    if (roof == QLatin1String("gable")) {
        const float h = eaveY + roofRise;
        QVector3D ra = (p0 + p3) / 2, rb = (p1 + p2) / 2;
        ra.setY(h);
        rb.setY(h);
        acc.addTri(p0, p1, rb, m);
        acc.addTri(p0, rb, ra, m);
        acc.addTri(p3, ra, rb, m);
        acc.addTri(p3, rb, p2, m);
        acc.addTri(p3, p0, ra, m);
        acc.addTri(p1, p2, rb, m);
    } else if (roof == QLatin1String("mono")) {
        const QVector3D q2 = p2 + up, q3 = p3 + up;
        acc.addTri(p0, p1, q2, m);
        acc.addTri(p0, q2, q3, m);
        acc.addTri(p3, p2, q2, m);
        acc.addTri(p3, q2, q3, m);
        acc.addTri(p0, q3, p3, m);
        acc.addTri(p1, p2, q2, m);
    } else {
        auto lifted = [&](QVector3D p, float s) {
            p.setY(eaveY + roofRise * std::sin(s * kPi));
            return p;
        };
        for (int k = 0; k < 8; ++k) {
            const float s0 = k / 8.0f, s1 = (k + 1) / 8.0f;
            const QVector3D a0 = lifted(p0 + s0 * (p3 - p0), s0), a1 = lifted(p0 + s1 * (p3 - p0), s1);
            const QVector3D b0 = lifted(p1 + s0 * (p2 - p1), s0), b1 = lifted(p1 + s1 * (p2 - p1), s1);
            acc.addTri(a0, b0, b1, m);
            acc.addTri(a0, b1, a1, m);
        }
        for (const auto &[from, to] : {std::pair{p0, p3}, std::pair{p1, p2}}) {
            for (int l = 0; l < 8; ++l) {
                const float u0 = l / 8.0f, u1 = (l + 1) / 8.0f;
                const QVector3D w0 = from + u0 * (to - from), w1 = from + u1 * (to - from);
                acc.addTri(w0, w1, lifted(w1, u1), m);
                acc.addTri(w0, lifted(w1, u1), lifted(w0, u0), m);
            }
        }
    }
}

} // namespace

QString labelText(const QString &name)
{
    return name.size() > 22 ? name.left(21) + QStringLiteral("…") : name;
}

double footprintFraction(const PlanArea &area)
{
    const QList<QPointF> pts = area.shape.safePoints();
    if (pts.isEmpty())
        return 0;
    double minX = pts.first().x(), maxX = minX, minY = pts.first().y(), maxY = minY;
    for (const QPointF &p : pts) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return (maxX - minX) * (maxY - minY);
}

QList<PlanArea> drawOrder(const QList<PlanArea> &areas, const std::function<double(const PlanArea &)> &depth)
{
    QList<const PlanArea *> roots;
    QHash<QString, QList<const PlanArea *>> children;
    for (const PlanArea &a : areas) {
        if (!a.parent_key || a.parent_key->isEmpty())
            roots.append(&a);
        else
            children[*a.parent_key].append(&a);
    }
    if (depth) {
        const auto byDepth = [&](const PlanArea *x, const PlanArea *y) { return depth(*x) < depth(*y); };
        std::stable_sort(roots.begin(), roots.end(), byDepth);
        for (auto &list : children)
            std::stable_sort(list.begin(), list.end(), byDepth);
    }
    QList<PlanArea> out;
    QSet<const PlanArea *> emitted;
    QSet<QString> keys;
    // Repeated keys can lead a parent chain back to an area already emitted: stop there.
    std::function<void(const PlanArea *)> push = [&](const PlanArea *a) {
        if (emitted.contains(a))
            return;
        emitted.insert(a);
        keys.insert(a->key);
        out.append(*a);
        for (const PlanArea *child : children.value(a->key))
            push(child);
    };
    for (const PlanArea *r : roots)
        push(r);
    for (const PlanArea &a : areas)
        if (!keys.contains(a.key))
            out.append(a);
    return out;
}

std::optional<BuiltStructure> buildStructure(const PlanArea &area, float worldDepth, bool labels)
{
    const ResolvedScene3D look = Scene3DSpec::resolve(area.location_type, area.scene3d);
    QList<QVector2D> ring = ringFor(area, worldDepth);
    if (ring.size() < 3)
        return std::nullopt;
    ensureCCW(ring);
    const float eaveY = std::max(float(look.heightFt * kFeetToWorld), 0.02f);
    QVector2D c;
    for (const QVector2D &p : ring)
        c += p;
    c /= float(ring.size());
    const QVector3D m(c.x(), eaveY / 2, c.y());

    TriangleAccumulator acc;
    const qsizetype n = ring.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QVector2D a = ring[i], b = ring[(i + 1) % n];
        acc.addTri({a.x(), 0, a.y()}, {b.x(), 0, b.y()}, {b.x(), eaveY, b.y()}, m);
        acc.addTri({a.x(), 0, a.y()}, {b.x(), eaveY, b.y()}, {a.x(), eaveY, a.y()}, m);
    }
    const float roofRise = std::max(float(look.roofHeightFt * kFeetToWorld), 0.0f);
    buildRoof(look.roof, ring, eaveY, roofRise, c, m, acc);

    BuiltStructure s;
    s.key = area.key;
    s.name = area.name;
    s.positions = std::move(acc.positions);
    s.normals = std::move(acc.normals);
    s.uvs = std::move(acc.uvs);
    s.fillHex = SheetPalette::style(area.location_type).fill;
    s.glazed = look.opacity == QLatin1String("glazed");
    if (area.location_type == QLatin1String("water_tank"))
        s.kind = SurfaceKind::Tank;
    else if (s.glazed)
        s.kind = SurfaceKind::Glazed;
    else if (look.opacity == QLatin1String("open"))
        s.kind = SurfaceKind::Bed;
    else
        s.kind = SurfaceKind::Building;
    s.showLabel = labels && !area.name.isEmpty() && footprintFraction(area) > 0.004;
    s.labelCenter = c;
    s.labelPoint = c;
    s.northZ = std::min_element(ring.cbegin(), ring.cend(), [](const QVector2D &a, const QVector2D &b) {
                   return a.y() < b.y();
               })->y();
    s.labelTopY = eaveY + roofRise;
    return s;
}

Build build(const QList<PlanArea> &areas, double aspect)
{
    const double a = std::isnan(aspect) ? 0.4 : std::clamp(aspect, 0.4, 3.5);
    Build b;
    b.worldWidth = 10;
    b.worldDepth = 10.0f / float(a);
    const bool labels = areas.size() < 121;
    QSet<QString> namedParents;
    for (const PlanArea &area : drawOrder(areas))
        if (auto s = buildStructure(area, b.worldDepth, labels)) {
            if (s->showLabel && area.parent_key && !area.parent_key->isEmpty())
                namedParents.insert(*area.parent_key);
            b.structures.append(std::move(*s));
        }
    // A building's name over its own areas' names reads as neither from above:
    // it moves to the building's north edge, clear of theirs at their centres.
    for (BuiltStructure &s : b.structures)
        if (namedParents.contains(s.key))
            s.labelPoint.setY(std::min(s.labelCenter.y(), s.northZ + kNameInset));
    b.ground.padWidth = 15;
    b.ground.padDepth = 1.5f * b.worldDepth;
    b.ground.frameWidth = 10;
    b.ground.frameDepth = b.worldDepth;
    b.ground.padUVTilesX = 1.85f * 15;
    b.ground.padUVTilesY = 1.85f * b.ground.padDepth;
    b.sceneRadius = 0.5f * std::sqrt(b.worldDepth * b.worldDepth + 100);
    return b;
}

} // namespace Scene3DGeometryBuilder
