#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>

// Where one of the program's pictures lies, by name (resources/art/<name>.png).
QString ArtPath(const char *name);
// The picture itself. Throws when it is missing: the window cannot be built without it.
QImage LoadArt(const char *name);

// The pointing hand; the default cursor if its picture is missing.
QCursor LoadHandCursor();

QIcon LoadAppIcon();
