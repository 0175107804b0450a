#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>

#include "platform/runpicture.h"

// Where one of the program's pictures lies, by name (resources/art/<name>.png).
QString ArtPath(const char *name);
// The picture itself. Throws when it is missing: the window cannot be built without it.
QImage LoadArt(const char *name);

// A picture built into the program by its resource path, or null: these
// are not among the resources.
const RunPicture *BuiltInPicture(const QString &path);

// The window's background for this screen's density.
const RunPicture &BackgroundPicture();

// The pointing hand; the default cursor if its picture is missing.
QCursor LoadHandCursor();

QIcon LoadAppIcon();
