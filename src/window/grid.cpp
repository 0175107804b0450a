// The 15 x 15 cells over the board picture, and the grid lines between them.

#include "window/form.h"

#include "rules/fiveinarow.h"

void TForm1::BuildBoard()
{
    CellHeight = ImageList1->Height() + 2;
    CellWidth = ImageList1->Width() + 2;

    // Once for all the cells: a cursor of their own would cost a request to
    // the window system per cell whenever the panel changes.
    Panel1->setCursor(Cursor1);
    Cells = QList<QList<kletka *>>(BoardSize, QList<kletka *>(BoardSize, nullptr));
    for (int row = 0; row < BoardSize; ++row)
        for (int col = 0; col < BoardSize; ++col) {
            const int tag = row * BoardSize + col;
            auto *cell = new kletka(Panel1, ImageList1.get(), col * CellWidth, row * CellHeight, tag,
                                    Rules.At(row, col), &Rules.Marks()[std::size_t(tag)]);
            Cells[row][col] = cell;
            cell->OnClick = Bind(&TForm1::CellClick);
            cell->show();
        }

    // Each line runs along the last pixel row or column of the cells before
    // it, which the cells leave to the board as their margin.
    const int length = BoardSize * CellWidth - 1;
    Image4->PaintOnPicture([&](QPainter &canvas) {
        for (int i = 1; i < BoardSize; ++i)
            canvas.fillRect(0, i * CellHeight - 1, length, 1, Qt::black);
        for (int i = 1; i < BoardSize; ++i)
            canvas.fillRect(i * CellWidth - 1, 0, 1, BoardSize * CellHeight - 1, Qt::black);
    });
}

void TForm1::ClearBoard()
{
    for (const QList<kletka *> &row : Cells)
        for (kletka *cell : row)
            cell->SetState(mkEmpty);
}
