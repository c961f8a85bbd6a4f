#include "ImageTexture.h"

ImageTexture::ImageTexture(QQuick3DObject *parent) : QQuick3DTextureData(parent) {}

void ImageTexture::setImage(const QImage &image)
{
    m_image = image.convertToFormat(QImage::Format_RGBA8888);
    setSize(m_image.size());
    setFormat(Format::RGBA8);
    setHasTransparency(false);
    setTextureData(QByteArray(reinterpret_cast<const char *>(m_image.constBits()), m_image.sizeInBytes()));
    update();
}
