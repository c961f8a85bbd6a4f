#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

// A painted plan that keeps the size of its frame and draws its content at
// `scale` times the frame, shifted by the pan, so a large zoom never makes a
// large texture. The pan is kept so the content always covers the frame.
//
// Each still frame is drawn into a kept layer as well. While the view moves
// (a pinch, a wheel or a drag under way), frames show that layer moved and
// scaled instead of drawing the whole plan again: a pan draws only the strips
// it uncovers. After a zoom, the layer for the new view is drawn on a worker
// from a snapshot of the content (contentSnapshot) while the frames go on
// showing the old one scaled and moved, with what it does not cover drawn
// directly; the new layer is swapped in when it is ready. An item without a
// snapshot has the layer drawn again in the frame once the zoom has moved more
// than half again from it. When the view has been still for a moment the
// frame is drawn crisp again.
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
    // True while a layer for a newer view is being drawn on a worker.
    bool isDrawingAhead() const { return m_drawingAhead; }

signals:
    void viewChanged();

protected:
    // Draws the content at the current zoom and pan. Only `region` (item
    // coordinates) needs drawing: what lies wholly outside it may be skipped.
    virtual void paintContent(QPainter *painter, const QRectF &region);
    // Called after every change of scale, before viewChanged.
    virtual void scaleChanged() {}
    // Draws the content as paintContent does at the zoom and pan of the moment
    // the snapshot was taken. It runs on a worker thread: it must own copies of
    // all it reads and touch no QObject. Empty (the default) when the content
    // can only be drawn on the item's own thread.
    using ContentPainter = std::function<void(QPainter &painter, const QRectF &region)>;
    virtual ContentPainter contentSnapshot() { return {}; }
    // Drops the kept layer, and any being drawn: call on every change of what
    // the content shows.
    void invalidateLayer();

private:
    void clampPan();
    void viewMoved();
    // Draws the whole frame into the layer, for the current view.
    void renderLayer(double pixelRatio);
    // Moves the layer by a pan at its own zoom, drawing only what it uncovers.
    bool shiftLayer(const QPainter &painter, double pixelRatio);
    // Where the kept layer shows in the frame at the current view.
    QRectF layerShown() const;
    // Asks for a layer of the current view from a worker; any thread.
    void askAhead();
    // Hands a snapshot of the content to a worker; the item's own thread.
    void drawAhead();

    QSize layerPixels(double pixelRatio) const;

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

    // Counts changes of the content: a layer drawn ahead for an older content
    // is dropped.
    quint64 m_content = 0;
    // Counts layers drawn or asked for: a layer drawn ahead is dropped when a
    // layer asked for later is already kept.
    quint64 m_views = 0;
    quint64 m_layerView = 0;
    bool m_drawingAhead = false;
    bool m_aheadAsked = false;
    // How the last frame was painted, for the layers drawn ahead.
    double m_paintRatio = 0;
    QFont m_paintFont;
    QPainter::RenderHints m_paintHints;
};
