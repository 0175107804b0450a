#include "window/widgets.h"

#include <QPalette>

#include "window/artwork.h"
#include "window/colours.h"
#include "window/fonts.h"

PictureControl *Picture(QWidget *parent, const char *name, int left, int top, int width, int height, const char *art)
{
    auto *picture = Named(new PictureControl(parent), name);
    picture->setGeometry(left, top, width, height);
    if (art)
        picture->SetPicture(LoadArt(art));
    return picture;
}

PictureControl *LaterPicture(QWidget *parent, const char *name, int left, int top, int width, int height,
                             const char *art)
{
    auto *picture = Picture(parent, name, left, top, width, height, nullptr);
    picture->SetPictureFile(ArtPath(art));
    return picture;
}

LabelControl *Caption(QWidget *parent, const char *name, int left, int top, int width, int height, const QString &text,
                      const QFont &font, const QColor &color, bool autoSize)
{
    auto *label = Named(new LabelControl(parent), name);
    label->setGeometry(left, top, width, height);
    // Sizing to the text measures it, which loads the face; a caption of a
    // fixed size leaves that to its first showing.
    if (!autoSize)
        label->SetAutoSize(false);
    label->setFont(font);
    label->SetFontColor(color);
    label->SetCaption(text);
    return label;
}

LogBox *Log(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *memo = Named(new LogBox(parent), name);
    memo->setGeometry(left, top, width, height);
    // A touch tighter than the captions, so that a chat frame of 27 "=" fits
    // on one line of the log, as it did in the face the game was drawn for.
    QFont font = FaceFont(11);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    memo->setFont(font);
    QPalette p = memo->palette();
    p.setColor(QPalette::Base, clBlack);
    p.setColor(QPalette::Text, clLime);
    p.setColor(QPalette::WindowText, clBlack); // the flat border
    memo->setPalette(p);
    return memo;
}
