#include "PlanGeometry.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace PlanGeometry {

double polygonArea(const PlanArea &area)
{
    const QList<QPointF> p = area.shape.safePoints();
    if (p.size() < 3)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QPointF &a = p.at(i);
        const QPointF &b = p.at((i + 1) % p.size());
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(sum) / 2;
}

QPointF centroid(const PlanArea &area)
{
    const QList<QPointF> p = area.shape.safePoints();
    if (p.isEmpty())
        return {};
    const QPointF sum = std::accumulate(p.cbegin(), p.cend(), QPointF());
    return sum / double(p.size());
}

QRectF bounds(const PlanArea &area, const QSizeF &size)
{
    const QList<QPointF> p = area.shape.safePoints();
    if (p.isEmpty())
        return {};
    double minX = p.first().x(), maxX = minX, minY = p.first().y(), maxY = minY;
    for (const QPointF &q : p) {
        minX = std::min(minX, q.x());
        maxX = std::max(maxX, q.x());
        minY = std::min(minY, q.y());
        maxY = std::max(maxY, q.y());
    }
    return QRectF(QPointF(minX * size.width(), minY * size.height()),
                  QPointF(maxX * size.width(), maxY * size.height()));
}

bool pointInPolygon(const QPointF &u, const QList<QPointF> &p)
{
    if (p.size() < 3)
        return false;
    bool inside = false;
    for (qsizetype i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const QPointF &a = p.at(i);
        const QPointF &b = p.at(j);
        if ((a.y() > u.y()) != (b.y() > u.y())) {
            const double crossX = (b.x() - a.x()) * (u.y() - a.y()) / (b.y() - a.y()) + a.x();
            if (u.x() < crossX)
                inside = !inside;
        }
    }
    return inside;
}

bool contains(const PlanArea &area, const QPointF &u)
{
    return pointInPolygon(u, area.shape.safePoints());
}

std::optional<qsizetype> hitTest(const QList<PlanArea> &areas, const QPointF &unitPoint)
{
    std::optional<qsizetype> best;
    double bestArea = 0;
    for (qsizetype i = 0; i < areas.size(); ++i) {
        if (!contains(areas.at(i), unitPoint))
            continue;
        const double a = polygonArea(areas.at(i));
        if (!best || a < bestArea) {
            best = i;
            bestArea = a;
        }
    }
    return best;
}

double chipWidth(const QString &name)
{
    return std::min(double(name.size()) * 7.5 + 16, kChipMaxWidth);
}

QList<LabelPlacement> labelPlacements(const QList<PlanArea> &areas, const std::optional<QString> &selectedKey,
                                      const QSizeF &size, const std::function<bool(const PlanArea &)> &twoLines)
{
    QList<qsizetype> order(areas.size());
    std::iota(order.begin(), order.end(), 0);
    QList<double> enclosed(areas.size());
    for (qsizetype i = 0; i < areas.size(); ++i)
        enclosed[i] = polygonArea(areas.at(i));
    auto isSelected = [&](qsizetype i) { return selectedKey && areas.at(i).key == *selectedKey; };
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (isSelected(a) != isSelected(b))
            return isSelected(a);
        return enclosed.at(a) > enclosed.at(b);
    });

    static constexpr double kOffsets[] = {0, -0.28, 0.28, -0.45, 0.45};
    QList<QRectF> placed;
    QList<LabelPlacement> out;
    out.reserve(areas.size());
    for (qsizetype i : order) {
        const PlanArea &area = areas.at(i);
        const QPointF u = centroid(area);
        const QPointF c(u.x() * size.width(), u.y() * size.height());
        const double w = chipWidth(area.name);
        const double h = twoLines && twoLines(area) ? kTwoLineChipHeight : kChipHeight;
        const QRectF box = bounds(area, size);
        const bool selected = isSelected(i);
        if (box.width() < 0.7 * w && !selected && box.height() < 2.6 * h) {
            out.append({i, c, false});
            continue;
        }
        std::optional<QPointF> chosen;
        for (double f : kOffsets) {
            double y = c.y() + box.height() * f;
            if (y <= box.top() + h / 2)
                y = box.top() + h / 2;
            y = std::min(box.bottom() - h / 2, y);
            const QRectF candidate = QRectF(c.x() - w / 2, y - h / 2, w, h).adjusted(-4, -4, 4, 4);
            const bool clash = std::any_of(placed.cbegin(), placed.cend(), [&](const QRectF &r) {
                return QLineF(r.center(), candidate.center()).length() < 14 || r.intersects(candidate);
            });
            if (!clash) {
                placed.append(candidate);
                chosen = QPointF(c.x(), y);
                break;
            }
        }
        out.append(chosen ? LabelPlacement{i, *chosen, true} : LabelPlacement{i, c, false});
    }
    return out;
}

} // namespace PlanGeometry
