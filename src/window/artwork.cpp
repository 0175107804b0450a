#include "artwork.h"

#include <QFile>
#include <QGuiApplication>

#include "platform/controls.h"
#include "platform/errorreport.h"

namespace {
// A screen of more than one device pixel per layout pixel gets the pictures
// drawn at twice the size; Qt scales them down smoothly where it has less.
bool DenseScreen()
{
    return qGuiApp && qGuiApp->devicePixelRatio() > 1.0;
}
} // namespace

QString ArtPath(const char *name)
{
    if (DenseScreen()) {
        const QString dense = QStringLiteral(":/art/%1@2x.png").arg(QLatin1String(name));
        if (QFile::exists(dense))
            return dense;
    }
    return QStringLiteral(":/art/%1.png").arg(QLatin1String(name));
}

QImage LoadArt(const char *name)
{
    const QString path = ArtPath(name);
    QImage picture = ReadPng(path);
    if (picture.isNull())
        throw PelgarError(QStringLiteral("Картинка %1 не найдена").arg(path));
    return picture;
}

// Made at build time from art/background.png and its dense twin.
extern const RunPicture BackgroundRuns;
extern const RunPicture DenseBackgroundRuns;

const RunPicture &BackgroundPicture()
{
    return DenseScreen() ? DenseBackgroundRuns : BackgroundRuns;
}

QCursor LoadHandCursor()
{
    const QString path = ArtPath("cursor-hand");
    const QPixmap hand = QPixmap::fromImage(ReadPng(path));
    if (hand.isNull())
        return QCursor();
    // The hot spot is in layout pixels, whatever the picture's density.
    return QCursor(hand, 2, 1);
}

QIcon LoadAppIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addPixmap(QPixmap::fromImage(ReadPng(QStringLiteral(":/icons/%1.png").arg(size))));
    return icon;
}
