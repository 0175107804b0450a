#include "artwork.h"

#include "platform/errorreport.h"

QString ArtPath(const char *name)
{
    return QStringLiteral(":/art/%1.png").arg(QLatin1String(name));
}

QImage LoadArt(const char *name)
{
    const QString path = ArtPath(name);
    QImage picture(path);
    if (picture.isNull())
        throw PelgarError(QStringLiteral("Картинка %1 не найдена").arg(path));
    return picture;
}

QCursor LoadHandCursor()
{
    const QPixmap hand(QStringLiteral(":/art/cursor-hand.png"));
    if (hand.isNull())
        return QCursor();
    return QCursor(hand, 2, 1);
}

QIcon LoadAppIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}
