#include "PictureItem.h"

#include <QPainter>

PictureItem::PictureItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &PictureItem::cropChanged, this, [this] {
        emit paintedRectChanged();
        update();
    });
}

void PictureItem::setImage(const QImage &image)
{
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    setImplicitSize(image.width(), image.height());
    emit imageChanged();
    emit paintedRectChanged();
    update();
}

QRectF PictureItem::paintedRect() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    const QSizeF size =
        QSizeF(m_image.size())
            .scaled(QSizeF(width(), height()), m_crop ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void PictureItem::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(paintedRect(), m_image);
}

void PictureItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        emit paintedRectChanged();
}
