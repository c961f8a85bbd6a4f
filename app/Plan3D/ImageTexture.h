#pragma once

#include <QImage>
#include <QtQml/qqmlregistration.h>
#include <QtQuick3D/QQuick3DTextureData>

// An image handed to the 3D renderer as RGBA8 texture data.
class ImageTexture : public QQuick3DTextureData
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the 3D plan's scene")

public:
    explicit ImageTexture(QQuick3DObject *parent = nullptr);
    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }

private:
    QImage m_image;
};
