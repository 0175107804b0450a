// A round on one side: who moves, local moves, the opponent's moves, the end.

#include "window/form.h"

#include <QApplication>
#include <QFontMetrics>

#include <algorithm>

#include "rules/fiveinarow.h"
#include "window/colours.h"
#include "window/resultpanel.h"

namespace {
// The log's lines of whose move it is.
QString YourMoveLine()
{
    return QStringLiteral("Сейчас ваш ход!");
}

QString TheirMoveLine()
{
    return QStringLiteral("Сейчас ходит ваш противник!");
}
} // namespace

void TForm1::StartRound()
{
    if (Cells.isEmpty())
        BuildBoard();
    Label6->show();
    Panel1->move(30, 23);
    Panel1->show();
    if (MyMark() == mkCross)
        Label6->SetCaption(QStringLiteral("Вы играете крестиками"));
    else
        Label6->SetCaption(QStringLiteral("Вы играете ноликами"));
    Memo1->Add(MyTurn() ? QStringLiteral("Ваш ход!") : TheirMoveLine());
    ShowTurn();
    ShowScore();
}

void TForm1::CellClick(QObject *Sender)
{
    const int tag = static_cast<kletka *>(Sender)->Tag;
    Hold([this, tag] { Apply(Rules.Play(tag / BoardSize, tag % BoardSize)); });
}

void TForm1::ShowOwnMove(int row, int col)
{
    Cells[row][col]->SetState(MyMark());
    // The opponent's last move loses its highlight.
    if (LastMoveRow != NoLastMove) {
        kletka *last = Cells[LastMoveRow][LastMoveCol];
        last->ShowPicture(last->GetState());
    }
    Memo1->Add(TheirMoveLine());
    ShowTurn();
}

void TForm1::ShowReceivedMove(int row, int col)
{
    kletka *cell = Cells[row][col];
    cell->SetState(OpponentMark());
    cell->ShowPicture(OpponentMark() == mkCross ? picCrossLast : picNoughtLast);
    // The move on the screen first; the log line and the rest follow with
    // the next paint.
    cell->repaint();
    LastMoveRow = row;
    LastMoveCol = col;
    QApplication::alert(this);
    Memo1->Add(YourMoveLine());
    ShowTurn();
}

void TForm1::EndRound(RoundResult result, const std::vector<std::pair<int, int>> &five)
{
    static const QString question = QStringLiteral("\r\n\r\n\r\nВы хотите продолжить играть со своим соперником?");
    ShowTurn();
    for (const auto &[row, col] : five)
        Cells[row][col]->SetWinning(true);
    QString text = QStringLiteral("Ничья!");
    if (result == RoundResult::Won)
        text = QStringLiteral("Вы победили!");
    else if (result == RoundResult::Lost)
        text = QStringLiteral("Вы проиграли!");
    Result->SetResult(text + question, !Rules.Moves().empty());
    ShowScore();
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
    Result->Show();
}

QString TForm1::TurnLine() const
{
    if (!Rules.RoundInPlay())
        return {};
    return MyTurn() ? YourMoveLine() : TheirMoveLine();
}

void TForm1::ShowTurn()
{
    const bool myMove = Rules.RoundInPlay() && MyTurn();
    if (!Cells.isEmpty())
        Panel1->setCursor(myMove ? Cursor1 : QCursor(Qt::ArrowCursor));
    if (!Rules.RoundInPlay()) {
        setWindowTitle(QStringLiteral("Pelgar"));
        TurnCaption->hide();
        return;
    }
    setWindowTitle(myMove ? QStringLiteral("Ваш ход — Pelgar") : QStringLiteral("Ход противника — Pelgar"));
    TurnCaption->SetFontColor(myMove ? clLime : clOlive);
    TurnCaption->SetCaption(myMove ? QStringLiteral("Ваш ход") : QStringLiteral("Ход соперника"));
    TurnCaption->show();
}

void TForm1::ShowScore()
{
    const int my = Rules.MyWins();
    const int theirs = Rules.OpponentWins();
    if (my + theirs == 0) {
        ScoreCaption->hide();
        return;
    }
    // The names give way to the numbers where the line is short of room.
    const QFontMetrics metrics(ScoreCaption->font());
    const QString numbers = QStringLiteral(" %1 : %2 ").arg(my).arg(theirs);
    const int room = std::max(0, (ScoreCaption->width() - metrics.horizontalAdvance(numbers)) / 2);
    ScoreCaption->SetCaption(metrics.elidedText(Rules.MyName(), Qt::ElideRight, room) + numbers
                             + metrics.elidedText(ShownFromPeer(OpponentName()), Qt::ElideRight, room));
    ScoreCaption->show();
}

bool TForm1::HasFive(std::uint8_t mark) const
{
    return ::HasFive([this](int row, int col) { return Cells[row][col]->GetState(); }, mark, WinLength);
}
