#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>

// One of the program's pictures, by name (resources/art/<name>.png).
// Throws when it is missing: the window cannot be built without it.
QImage LoadArt(const char *name);

// The pointing hand; the default cursor if its picture is missing.
QCursor LoadHandCursor();

QIcon LoadAppIcon();
