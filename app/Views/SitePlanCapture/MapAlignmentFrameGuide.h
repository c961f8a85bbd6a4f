#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The fixed frame of the map alignment screen, drawn over the map: the map
// outside the frame dimmed, the frame's white outline, and the plan's areas
// inside it. It takes no mouse input, so every drag and wheel turn reaches the
// map underneath.
class MapAlignmentFrameGuide : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // The frame in the item's coordinates.
    Q_PROPERTY(QRectF frame MEMBER m_frame NOTIFY changed)
    // Each area's outline as normalized points within the frame.
    Q_PROPERTY(QVariantList outlines MEMBER m_outlines NOTIFY changed)
    Q_PROPERTY(QColor areaColor MEMBER m_areaColor NOTIFY changed)

public:
    explicit MapAlignmentFrameGuide(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

signals:
    void changed();

private:
    QRectF m_frame;
    QVariantList m_outlines;
    QColor m_areaColor = QColor(60, 140, 90);
};
