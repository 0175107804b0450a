#pragma once

// How the window makes its controls: each named as the member that holds it,
// with its place, size, picture or text, font and colours.

#include <QColor>
#include <QFont>
#include <QString>

#include "platform/controls.h"

// Every control answers to its member's name, for tests and debugging tools.
template <typename Control>
Control *Named(Control *control, const char *name)
{
    control->setObjectName(QLatin1String(name));
    return control;
}

// A picture from the art, or none yet when `art` is null.
PictureControl *Picture(QWidget *parent, const char *name, int left, int top, int width, int height, const char *art);

// A picture the start screen does not show: read when first needed.
PictureControl *LaterPicture(QWidget *parent, const char *name, int left, int top, int width, int height,
                             const char *art);

LabelControl *Caption(QWidget *parent, const char *name, int left, int top, int width, int height, const QString &text,
                      const QFont &font, const QColor &color, bool autoSize = true);

// A text box in the log's face: lime on black.
LogBox *Log(QWidget *parent, const char *name, int left, int top, int width, int height);
