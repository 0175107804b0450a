// Another round, or the end of the game.

#include "window/form.h"

#include "platform/errorreport.h"
#include "protocol/message.h"
#include "window/resultpanel.h"

void TForm1::Label4Click(QObject *)
{
    Hold([this] {
        const rules::Effects effects = Rules.Again();
        if (effects.isEmpty())
            return;
        // Only a program can answer before the panel comes: the board goes
        // away as if it had.
        if (m_resultPause.isActive())
            ShowResult();
        // Nor is the last board shown any longer once the player has answered.
        if (Result->BoardShown())
            Panel1->hide();
        Result->Hide();
        Memo1->Add(QStringLiteral("Ожидаем игрока..."));
        Apply(effects);
    });
}

void TForm1::Label5Click(QObject *)
{
    Hold([this] { Apply(Rules.Decline()); });
}

void TForm1::Image3Click(QObject *)
{
    Hold([this] { Leave(); });
}

void TForm1::Leave()
{
    // A round under way is left only on purpose: the button sits beside the board.
    if (Rules.RoundInPlay()) {
        if (!AskYesNo(QStringLiteral("Партия ещё идёт. Выйти из игры?")))
            return;
        // The box's own event loop may have ended the game meanwhile.
        if (!Rules.InGame())
            return;
    }
    const rules::Effects effects = Rules.Leave();
    // No game came of the button (a port taken, say): only its screen to leave.
    if (effects.isEmpty())
        ResetGame(ResetEndOfGame, EndingText(rules::Ending::YouLeft));
    Apply(effects);
}

void TForm1::ResetGame(int how, const QString &why)
{
    // A result still waiting for its panel belongs to the round left behind.
    m_resultPause.stop();
    if (how == ResetNewRound) {
        // The rules have emptied the board for the next round, which starts
        // right after.
        Label6->show();
        Result->Hide();
        Memo1->Clear();
        Memo1->Add(QStringLiteral("Новая игра началась!"));
        LastMoveRow = NoLastMove;
        LastMoveCol = NoLastMove;
    } else {
        // First, so that a connection closed below finds no game to end again.
        Rules.Drop();
        ShowStartScreen();
        // Nothing to close before the first socket was made. The host's
        // connection, if any, stays open until its peer closes it, but it is
        // no longer the game's.
        if (Link) {
            Link->Release();
            Beacon->SetActive(false);
        }
        if (Router)
            Router->Close();
        LastMoveRow = NoLastMove;
        LastMoveCol = NoLastMove;
        Image1->OnClick = Bind(&TForm1::Image1Click);
        Image2->OnClick = Bind(&TForm1::Image2Click);
        Memo1->Clear();
        if (!why.isEmpty())
            Memo1->Add(why);
        Memo1->Add(QStringLiteral("Связь разорвана!"));
    }
    if (!Cells.isEmpty())
        ClearBoard();
    ShowTurn();
}

void TForm1::Label4MouseEnter(QObject *)
{
    ResultPanel::Hover(Label4, true);
}

void TForm1::Label4MouseLeave(QObject *)
{
    ResultPanel::Hover(Label4, false);
}

void TForm1::Label5MouseEnter(QObject *)
{
    ResultPanel::Hover(Label5, true);
}

void TForm1::Label5MouseLeave(QObject *)
{
    ResultPanel::Hover(Label5, false);
}
