#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// Rounds the corners of whatever lies beneath it (a photo) by painting the
// four corners outside a rounded rectangle in the colour of the surface the
// photo sits on. Qt Quick of this Qt has no mask effect without an extra
// module; covering the corners needs none.
class RoundedCorners : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY radiusChanged)
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY colorChanged)

public:
    explicit RoundedCorners(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

signals:
    void radiusChanged();
    void colorChanged();

private:
    qreal m_radius = 20;
    QColor m_color;
};
