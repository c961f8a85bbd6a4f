#include "RoundedCorners.h"

#include <QPainter>
#include <QPainterPath>

RoundedCorners::RoundedCorners(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &RoundedCorners::radiusChanged, this, [this] { update(); });
    connect(this, &RoundedCorners::colorChanged, this, [this] { update(); });
}

void RoundedCorners::paint(QPainter *painter)
{
    const QRectF all(0, 0, width(), height());
    if (all.isEmpty() || m_radius <= 0)
        return;
    const qreal r = std::min(m_radius, std::min(all.width(), all.height()) / 2);
    QPainterPath outside;
    outside.addRect(all);
    QPainterPath inside;
    inside.addRoundedRect(all, r, r);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(outside.subtracted(inside), m_color);
}
