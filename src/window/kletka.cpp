#include "kletka.h"

#include <QPainter>

#include "window/colours.h"

kletka::kletka(QWidget *owner, const ImageList *images, int left, int top, int tag, std::uint8_t state,
               std::uint8_t *store)
    : QAbstractButton(owner), Images(images), Tag(tag), m_store(store ? store : &State)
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
    *m_store = code;
    m_winning = false;
    // An occupied cell is no place to click: it drops the hand that the board
    // shows over free cells on the player's turn.
    if (code != mkEmpty)
        setCursor(Qt::ArrowCursor);
    else if (testAttribute(Qt::WA_SetCursor))
        unsetCursor();
    ShowPicture(code);
}

void kletka::SetWinning(bool winning)
{
    if (m_winning == winning)
        return;
    m_winning = winning;
    update();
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
    if (m_winning) {
        // Inside the cell's margin, so the grid line beside it stays whole.
        const int thick = 2;
        const int w = width() - 1;
        const int h = height() - 1;
        painter.fillRect(0, 0, w, thick, clRed);
        painter.fillRect(0, h - thick, w, thick, clRed);
        painter.fillRect(0, 0, thick, h, clRed);
        painter.fillRect(w - thick, 0, thick, h, clRed);
    }
}
