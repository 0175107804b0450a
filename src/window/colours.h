#pragma once

#include <QColor>

// The named colours the window is designed in.
inline const QColor clBlack(0, 0, 0);
inline const QColor clMaroon(128, 0, 0);
inline const QColor clRed(255, 0, 0);
inline const QColor clGreen(0, 128, 0);
inline const QColor clOlive(128, 128, 0);
inline const QColor clLime(0, 255, 0);
inline const QColor clSilver(192, 192, 192);
