#pragma once

#include <QAbstractButton>
#include <QPixmap>

#include <cstdint>

#include "platform/controls.h"
#include "platform/imagelist.h"
#include "rules/fiveinarow.h"

// Picture numbers of the cell list: the three marks, then the cross and the
// nought highlighted as the opponent's last move.
enum : int { picEmpty = mkEmpty, picCross = mkCross, picNought = mkNought, picCrossLast = 3, picNoughtLast = 4 };

// One square of the board: a flat button showing one picture of its list,
// with black left out so the board and its lines show through.
class kletka : public QAbstractButton
{
public:
    // A cell of a board keeps its mark in the board's store; one on its own,
    // in State.
    kletka(QWidget *owner, const ImageList *images, int left, int top, int tag, std::uint8_t state,
           std::uint8_t *store = nullptr);

    const ImageList *Images;
    std::uint8_t State = mkEmpty;
    int Tag;
    NotifyHandler OnClick;

    void SetState(std::uint8_t code);
    std::uint8_t GetState() const { return *m_store; }
    // Shows picture `number` without touching the mark.
    void ShowPicture(int number);
    int PictureShown() const { return m_picture; }
    // A frame over the picture for a cell of the winning line; a new mark
    // takes it away.
    void SetWinning(bool winning);
    bool IsWinning() const { return m_winning; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::uint8_t *m_store;
    int m_picture = -1;
    QPixmap m_glyph;
    bool m_winning = false;
};
