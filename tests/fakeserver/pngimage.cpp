/*
 * Encodes images as PNG bytes in memory, including square single-colour test pictures.
 */
#include "pngimage.h"

#include <QBuffer>

QByteArray pngBytes(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray squarePng(int size, const QColor &colour)
{
    // RGB32 has no alpha channel, so the colour is drawn fully opaque.
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    return pngBytes(image);
}
