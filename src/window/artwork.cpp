#include "artwork.h"

#include <QFile>
#include <QGuiApplication>

#include "platform/controls.h"
#include "platform/errorreport.h"

// Made at build time from the start screen's pictures.
extern const NamedRunPicture BuiltInArt[];

namespace {
// A screen of more than one device pixel per layout pixel gets the pictures
// drawn at twice the size; Qt scales them down smoothly where it has less.
bool DenseScreen()
{
    return qGuiApp && qGuiApp->devicePixelRatio() > 1.0;
}

// The first PNG read costs a scan of Qt's image plugins and a decode; the
// start screen pays neither.
QImage ReadArt(const QString &path)
{
    if (const RunPicture *runs = BuiltInPicture(path))
        return ToImage(*runs);
    return ReadPng(path);
}
} // namespace

const RunPicture *BuiltInPicture(const QString &path)
{
    for (const NamedRunPicture *entry = BuiltInArt; entry->path; ++entry)
        if (path == QLatin1String(entry->path))
            return entry->picture;
    return nullptr;
}

QString ArtPath(const char *name)
{
    if (DenseScreen()) {
        const QString dense = QStringLiteral(":/art/%1@2x.png").arg(QLatin1String(name));
        if (BuiltInPicture(dense) || QFile::exists(dense))
            return dense;
    }
    return QStringLiteral(":/art/%1.png").arg(QLatin1String(name));
}

QImage LoadArt(const char *name)
{
    const QString path = ArtPath(name);
    QImage picture = ReadArt(path);
    if (picture.isNull())
        throw PelgarError(QStringLiteral("Картинка %1 не найдена").arg(path));
    return picture;
}

const RunPicture &BackgroundPicture()
{
    return *BuiltInPicture(DenseScreen() ? QStringLiteral(":/art/background@2x.png")
                                         : QStringLiteral(":/art/background.png"));
}

QCursor LoadHandCursor()
{
    const QString path = ArtPath("cursor-hand");
    const QPixmap hand = QPixmap::fromImage(ReadArt(path));
    if (hand.isNull())
        return QCursor();
    // The hot spot is in layout pixels, whatever the picture's density.
    return QCursor(hand, 2, 1);
}

QIcon LoadAppIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addPixmap(QPixmap::fromImage(ReadArt(QStringLiteral(":/icons/%1.png").arg(size))));
    return icon;
}
