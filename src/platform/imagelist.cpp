#include "imagelist.h"

ImageList::ImageList(const QImage &strip, int width, int height)
    : m_width(width), m_height(height)
{
    if (width <= 0 || strip.height() < height)
        return;
    for (int x = 0; x + width <= strip.width(); x += width)
        m_pictures.append(strip.copy(x, 0, width, height));
}

QImage ImageList::GetBitmap(int index) const
{
    if (index >= 0 && index < Count())
        return m_pictures.at(index);
    QImage blank(m_width, m_height, QImage::Format_RGB32);
    blank.fill(Qt::black);
    return blank;
}
