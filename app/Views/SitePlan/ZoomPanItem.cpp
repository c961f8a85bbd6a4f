#include "ZoomPanItem.h"

#include <algorithm>

ZoomPanItem::ZoomPanItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &ZoomPanItem::viewChanged, this, [this] { update(); });
    connect(this, &QQuickItem::widthChanged, this, [this] {
        clampPan();
        update();
    });
    connect(this, &QQuickItem::heightChanged, this, [this] {
        clampPan();
        update();
    });
}

void ZoomPanItem::setZoomScale(double scale)
{
    scale = std::clamp(scale, 1.0, 5.0);
    if (qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    clampPan();
    scaleChanged();
    emit viewChanged();
}

void ZoomPanItem::setPanX(double x)
{
    m_panX = x;
    clampPan();
    emit viewChanged();
}

void ZoomPanItem::setPanY(double y)
{
    m_panY = y;
    clampPan();
    emit viewChanged();
}

void ZoomPanItem::clampPan()
{
    const QSizeF s = contentSize();
    m_panX = std::clamp(m_panX, std::min(0.0, width() - s.width()), 0.0);
    m_panY = std::clamp(m_panY, std::min(0.0, height() - s.height()), 0.0);
}

void ZoomPanItem::zoomAround(double scale, double x, double y)
{
    scale = std::clamp(scale, 1.0, 5.0);
    const double ratio = scale / m_scale;
    const double px = x - m_panX;
    const double py = y - m_panY;
    m_scale = scale;
    m_panX = x - px * ratio;
    m_panY = y - py * ratio;
    clampPan();
    scaleChanged();
    emit viewChanged();
}

void ZoomPanItem::panBy(double dx, double dy)
{
    m_panX += dx;
    m_panY += dy;
    clampPan();
    emit viewChanged();
}

QSizeF ZoomPanItem::contentSize() const
{
    return QSizeF(width() * m_scale, height() * m_scale);
}
