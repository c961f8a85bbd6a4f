#include "MapAlignmentFrameGuide.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr double kCornerRadius = 10;
} // namespace

MapAlignmentFrameGuide::MapAlignmentFrameGuide(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &MapAlignmentFrameGuide::changed, this, [this] { update(); });
}

void MapAlignmentFrameGuide::paint(QPainter *painter)
{
    if (m_frame.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(m_frame, kCornerRadius, kCornerRadius);

    QPainterPath dimmed;
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(boundingRect());
    dimmed.addPath(frame);
    painter->fillPath(dimmed, QColor::fromRgbF(0, 0, 0, 0.28));

    // A soft dark edge keeps the white outline visible over bright imagery.
    painter->strokePath(frame, QPen(QColor::fromRgbF(0, 0, 0, 0.4), 4));
    painter->strokePath(frame, QPen(Qt::white, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));

    QColor fill = m_areaColor;
    fill.setAlphaF(0.28);
    const QPen areaPen(QColor::fromRgbF(1, 1, 1, 0.9), 1.2);
    for (const QVariant &outline : m_outlines) {
        const QVariantList points = outline.toList();
        if (points.size() < 3)
            continue;
        QPolygonF polygon;
        for (const QVariant &p : points) {
            const QPointF n = p.toPointF();
            polygon << QPointF(m_frame.left() + n.x() * m_frame.width(), m_frame.top() + n.y() * m_frame.height());
        }
        QPainterPath path;
        path.addPolygon(polygon);
        path.closeSubpath();
        path.setFillRule(Qt::WindingFill);
        painter->fillPath(path, fill);
        painter->strokePath(path, areaPen);
    }
}
