#include "runpicture.h"

#include <algorithm>

void FillRow(const RunPicture &picture, int y, int x0, int x1, QRgb *out)
{
    int x = 0;
    for (quint32 run = picture.rowStart[y]; run < picture.rowStart[y + 1] && x < x1; ++run) {
        const int end = x + picture.runLength[run];
        if (end > x0)
            out = std::fill_n(out, std::min(end, x1) - std::max(x, x0), picture.palette[picture.runColour[run]]);
        x = end;
    }
}

QImage ToImage(const RunPicture &picture)
{
    QImage image(picture.width, picture.height, RunFormat(picture));
    for (int y = 0; y < picture.height; ++y)
        FillRow(picture, y, 0, picture.width, reinterpret_cast<QRgb *>(image.scanLine(y)));
    image.setDevicePixelRatio(picture.ratio);
    return image;
}
