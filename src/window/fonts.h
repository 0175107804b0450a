#pragma once

#include <QFont>

// The window's sans-serif face at a pixel size: Liberation Sans stands in for
// the face the game was drawn for.
inline QFont FaceFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}
