#pragma once

#include <QImage>
#include <QList>

// A list of equally sized pictures, cut from one strip laid out left to right.
class ImageList
{
public:
    ImageList(const QImage &strip, int width, int height);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Count() const { return int(m_pictures.size()); }
    // Picture number `index`; an empty picture of the list's size when there is none.
    QImage GetBitmap(int index) const;

private:
    int m_width;
    int m_height;
    QList<QImage> m_pictures;
};
