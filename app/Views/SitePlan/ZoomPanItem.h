#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A painted plan that keeps the size of its frame and draws its content at
// `scale` times the frame, shifted by the pan, so a large zoom never makes a
// large texture. The pan is kept so the content always covers the frame.
class ZoomPanItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(double scale READ zoomScale WRITE setZoomScale NOTIFY viewChanged)
    Q_PROPERTY(double panX READ panX WRITE setPanX NOTIFY viewChanged)
    Q_PROPERTY(double panY READ panY WRITE setPanY NOTIFY viewChanged)

public:
    explicit ZoomPanItem(QQuickItem *parent = nullptr);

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

signals:
    void viewChanged();

protected:
    // Called after every change of scale, before viewChanged.
    virtual void scaleChanged() {}

private:
    void clampPan();

    double m_scale = 1;
    double m_panX = 0;
    double m_panY = 0;
};
