#pragma once

#include <QImage>
#include <QList>
#include <QPixmap>

// A list of equally sized pictures, cut from one strip laid out left to right.
class ImageList
{
public:
    // `transparent` is the colour left out when a picture is drawn as a glyph.
    ImageList(const QImage &strip, int width, int height, QRgb transparent);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const { return int(m_pictures.size()); }
    // Picture number `index`; an empty picture of the list's size when there is none.
    QImage GetBitmap(int index) const;
    // The same picture ready to draw, its transparent colour left out; made
    // once for the list rather than each time a picture is shown.
    QPixmap Glyph(int index) const;

private:
    int m_width;
    int m_height;
    QRgb m_transparent;
    QList<QImage> m_pictures;
    QList<QPixmap> m_glyphs;
};
