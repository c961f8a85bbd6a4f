#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// A picture the models hold as a QImage (a capture, a decoded photo), painted
// on the main thread's terms: no URL, no encoding and no loader thread between
// the model and the screen. Its implicit size is the image's.
class PictureItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // A QImage passes between the model and the item as a value.
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    // Whether it fills the item and is cut at its edges (crop) or fits inside it (fit).
    Q_PROPERTY(bool crop MEMBER m_crop NOTIFY cropChanged)
    // The rectangle the image is drawn in, in item coordinates.
    Q_PROPERTY(QRectF paintedRect READ paintedRect NOTIFY paintedRectChanged)

public:
    explicit PictureItem(QQuickItem *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    QRectF paintedRect() const;

    void paint(QPainter *painter) override;

signals:
    void imageChanged();
    void cropChanged();
    void paintedRectChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QImage m_image;
    bool m_crop = false;
};
