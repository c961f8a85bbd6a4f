#pragma once

#include <QImage>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// A painted plan that keeps the size of its frame and draws its content at
// `scale` times the frame, shifted by the pan, so a large zoom never makes a
// large texture. The pan is kept so the content always covers the frame.
//
// Each still frame is drawn into a kept layer as well. While the view moves
// (a pinch, a wheel or a drag under way), frames show that layer moved and
// scaled instead of drawing the whole plan again: a pan draws only the strips
// it uncovers, and the layer is drawn again once the zoom has moved more than
// half again from it or it no longer covers the frame. When the view has been
// still for a moment the frame is drawn crisp again.
class ZoomPanItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(double scale READ zoomScale WRITE setZoomScale NOTIFY viewChanged)
    Q_PROPERTY(double panX READ panX WRITE setPanX NOTIFY viewChanged)
    Q_PROPERTY(double panY READ panY WRITE setPanY NOTIFY viewChanged)

public:
    explicit ZoomPanItem(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) final;

    double zoomScale() const { return m_scale; }
    void setZoomScale(double scale);
    double panX() const { return m_panX; }
    void setPanX(double x);
    double panY() const { return m_panY; }
    void setPanY(double y);

    // Zooms to `scale` keeping the content point under (x, y) where it is.
    Q_INVOKABLE void zoomAround(double scale, double x, double y);
    // Moves the content by a drag.
    Q_INVOKABLE void panBy(double dx, double dy);

    // The content's size at the current scale.
    QSizeF contentSize() const;

    // True from a change of the view until it has been still for `settleMs`.
    bool isMoving() const { return m_moving; }
    static constexpr int settleMs = 150;
    // How far the zoom may move from the kept layer before it is drawn again.
    static constexpr double layerDrift = 1.5;

signals:
    void viewChanged();

protected:
    // Draws the content at the current zoom and pan. Only `region` (item
    // coordinates) needs drawing: what lies wholly outside it may be skipped.
    virtual void paintContent(QPainter *painter, const QRectF &region);
    // Called after every change of scale, before viewChanged.
    virtual void scaleChanged() {}
    // Drops the kept layer: call on every change of what the content shows.
    void invalidateLayer() { m_layer = QImage(); }

private:
    void clampPan();
    void viewMoved();
    // Draws the whole frame into the layer, for the current view.
    void renderLayer(double pixelRatio);
    // Moves the layer by a pan at its own zoom, drawing only what it uncovers.
    bool shiftLayer(const QPainter &painter, double pixelRatio);

    double m_scale = 1;
    double m_panX = 0;
    double m_panY = 0;

    bool m_moving = false;
    QTimer m_settle;
    // The last frame drawn, with the view it was drawn for.
    QImage m_layer;
    QImage m_spare; // the layer's next frame while a pan moves it
    double m_layerScale = 1;
    QPointF m_layerPan;
};
