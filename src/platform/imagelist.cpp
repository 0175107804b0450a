#include "imagelist.h"

#include "controls.h"

ImageList::ImageList(const QImage &strip, int width, int height, QRgb transparent)
    : m_width(width), m_height(height), m_transparent(transparent)
{
    // The strip may hold the pictures at a higher density: cut by device pixels.
    const qreal ratio = strip.devicePixelRatio();
    const int w = qRound(width * ratio), h = qRound(height * ratio);
    if (width <= 0 || strip.height() < h)
        return;
    for (int x = 0; x + w <= strip.width(); x += w) {
        m_pictures.append(strip.copy(x, 0, w, h));
        m_glyphs.append(QPixmap::fromImage(WithoutColour(m_pictures.last(), transparent)));
    }
}

QImage ImageList::GetBitmap(int index) const
{
    if (index >= 0 && index < Count())
        return m_pictures.at(index);
    QImage blank(m_width, m_height, QImage::Format_RGB32);
    blank.fill(Qt::black);
    return blank;
}

QPixmap ImageList::Glyph(int index) const
{
    if (index >= 0 && index < Count())
        return m_glyphs.at(index);
    return QPixmap::fromImage(WithoutColour(GetBitmap(index), m_transparent));
}
