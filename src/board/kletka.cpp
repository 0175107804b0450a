#include "kletka.h"

#include <QPainter>

kletka::kletka(QWidget *owner, const ImageList *images, int left, int top, int tag, std::uint8_t state)
    : QAbstractButton(owner), Images(images), Tag(tag)
{
    setGeometry(left, top, images->Width() + 2, images->Height() + 2);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (OnClick)
            RunHandler([this] { OnClick(this); });
    });
    SetState(state);
}

void kletka::SetState(std::uint8_t code)
{
    State = code;
    ShowPicture(code);
}

void kletka::ShowPicture(int number)
{
    m_glyph = Images->Glyph(number);
    m_picture = number;
    update();
}

void kletka::paintEvent(QPaintEvent *)
{
    // The same picture whether or not the board is locked: a locked board
    // must not look greyed.
    QPainter painter(this);
    const QSize glyph = m_glyph.deviceIndependentSize().toSize();
    painter.drawPixmap((width() - glyph.width()) / 2, (height() - glyph.height()) / 2, m_glyph);
}
