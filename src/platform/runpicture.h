#pragma once

#include <QImage>

// A picture kept as runs of one colour along each row: a few tens of
// kilobytes where the decoded picture takes four bytes a pixel, and any part
// of it is made again at about the speed of filling memory.
struct RunPicture
{
    int width; // in pixels
    int height;
    int ratio;                // device pixels per layout pixel
    const QRgb *palette;      // the colours, opaque unless alpha
    const quint32 *rowStart;  // first run of each row; rowStart[height] ends the last
    const quint16 *runLength; // pixels in each run
    const quint16 *runColour; // each run's colour, an index into palette
    bool alpha = false;       // the palette holds unpremultiplied alpha
};

// A picture built into the program, by its path among the resources; a list
// of them ends with a null path.
struct NamedRunPicture
{
    const char *path;
    const RunPicture *picture;
};

// The format its pixels are written in: that of a PNG of it decoded.
inline QImage::Format RunFormat(const RunPicture &picture)
{
    return picture.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

// Writes pixels [x0, x1) of row y to out, which has room for x1 - x0.
void FillRow(const RunPicture &picture, int y, int x0, int x1, QRgb *out);

// The whole picture, with its density, in the format a PNG of it decodes to.
QImage ToImage(const RunPicture &picture);
