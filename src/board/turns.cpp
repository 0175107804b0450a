// A round on one side: who moves, local moves, the opponent's moves, the end.

#include "window/form.h"

#include <QApplication>

#include "board/fiveinarow.h"
#include "network/message.h"

void TForm1::StartRound()
{
    if (BoardBuilt < FlagSet)
        BuildBoard();
    BoardBuilt = FlagSet;
    RoundUnderWay = true;
    Label6->show();
    Panel1->move(30, 23);
    Panel1->show();
    if (MyMark == mkCross) {
        MyTurn = true;
        Label6->SetCaption(QStringLiteral("Вы играете крестиками"));
        Memo1->Add(QStringLiteral("Ваш ход!"));
    } else {
        MyTurn = false;
        Label6->SetCaption(QStringLiteral("Вы играете ноликами"));
        Memo1->Add(QStringLiteral("Сейчас ходит ваш противник!"));
    }
    ShowTurn();
}

void TForm1::CellClick(QObject *Sender)
{
    auto *cell = static_cast<kletka *>(Sender);
    if (!MyTurn || cell->GetState() != mkEmpty || RoundOver)
        return;
    MyTurn = false;
    cell->SetState(MyMark);
    // The opponent's last move loses its highlight.
    if (LastMoveRow != NoLastMove)
        Cells[LastMoveRow][LastMoveCol]->ShowPicture(OpponentMark == mkCross ? picCross : picNought);
    SendToPeer(MoveText(cell->Tag / BoardSize, cell->Tag % BoardSize));
    Memo1->Add(QStringLiteral("Сейчас ходит ваш противник!"));
    ShowTurn();
    EndRoundIfOver(MyMark, RoundResult::Won);
}

void TForm1::ReceiveMove(int row, int col)
{
    // The peer is not trusted with the board: a move must name a free cell.
    if (row < 0 || row >= BoardSize || col < 0 || col >= BoardSize || BoardBuilt < FlagSet)
        throw PelgarError(QStringLiteral("Клетки %1, %2 нет на доске").arg(row).arg(col));
    kletka *cell = Cells[row][col];
    if (cell->GetState() != mkEmpty)
        throw PelgarError(QStringLiteral("Клетка %1, %2 уже занята").arg(row).arg(col));
    // Nor with the turn: a second stone in a row, or a move after the round's
    // result, would overturn what both sides have seen.
    if (MyTurn || RoundOver || !RoundUnderWay)
        throw PelgarError(QStringLiteral("Ход %1, %2 не в свою очередь").arg(row).arg(col));

    cell->SetState(OpponentMark);
    cell->ShowPicture(OpponentMark == mkCross ? picCrossLast : picNoughtLast);
    // The move on the screen first; the log line and the rest follow with
    // the next paint.
    cell->repaint();
    LastMoveRow = row;
    LastMoveCol = col;
    MyTurn = true;
    QApplication::alert(this);
    Memo1->Add(QStringLiteral("Сейчас ваш ход!"));
    ShowTurn();
    EndRoundIfOver(OpponentMark, RoundResult::Lost);
}

void TForm1::EndRoundIfOver(std::uint8_t mover, RoundResult five)
{
    switch (Judge([this](int row, int col) { return Cells[row][col]->GetState(); }, mover, WinLength)) {
    case AfterMove::Continues:
        break;
    case AfterMove::Five:
        EndRound(five, mover);
        break;
    case AfterMove::FullBoard:
        EndRound(RoundResult::Drawn, mover);
        break;
    }
}

void TForm1::EndRound(RoundResult result, std::uint8_t mover)
{
    static const QString question = QStringLiteral("\r\n\r\n\r\nВы хотите продолжить играть со своим соперником?");
    RoundUnderWay = false;
    RoundOver = true;
    ShowTurn();
    if (result != RoundResult::Drawn) {
        const auto markAt = [this](int row, int col) { return Cells[row][col]->GetState(); };
        for (const auto &[row, col] : FiveCells(markAt, mover, WinLength))
            Cells[row][col]->SetWinning(true);
    }
    QString text = QStringLiteral("Ничья!");
    if (result == RoundResult::Won)
        text = QStringLiteral("Вы победили!");
    else if (result == RoundResult::Lost)
        text = QStringLiteral("Вы проиграли!");
    Memo2->SetText(text + question);
    Memo1->Clear();
    // A peer of older make never ends a drawn round, so it never answers.
    if (result == RoundResult::Drawn)
        Memo1->Add(QStringLiteral("Доска заполнена, пятёрки нет ни у кого. Если соперник не ответит, "
                                  "нажмите «отсоединиться», чтобы закончить игру."));
    // The round is over already; only the panel waits, so that both players
    // see the line that ended it. A draw has nothing to show and waits the same,
    // so that the last stone is seen too.
    if (ResultPause > 0)
        m_resultPause.start(ResultPause);
    else
        ShowResult();
}

void TForm1::ShowResult()
{
    m_resultPause.stop();
    Panel1->hide();
    Panel2->move(30, 23);
    Panel2->show();
}

bool TForm1::RoundInPlay() const
{
    return RoundUnderWay && !RoundOver;
}

QString TForm1::TurnLine() const
{
    if (!RoundInPlay())
        return {};
    return MyTurn ? QStringLiteral("Сейчас ваш ход!") : QStringLiteral("Сейчас ходит ваш противник!");
}

void TForm1::ShowTurn()
{
    const bool myMove = RoundInPlay() && MyTurn;
    if (BoardBuilt == FlagSet)
        Panel1->setCursor(myMove ? Cursor1 : QCursor(Qt::ArrowCursor));
    if (!RoundInPlay())
        setWindowTitle(QStringLiteral("Pelgar"));
    else
        setWindowTitle(myMove ? QStringLiteral("Ваш ход — Pelgar") : QStringLiteral("Ход противника — Pelgar"));
}

bool TForm1::HasFive(std::uint8_t mark) const
{
    return ::HasFive([this](int row, int col) { return Cells[row][col]->GetState(); }, mark, WinLength);
}
