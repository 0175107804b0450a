// Another round, or the end of the game.

#include "window/form.h"

#include <QThread>

#include "network/discovery.h"
#include "network/message.h"
#include "window/colours.h"

void TForm1::Label4Click(QObject *)
{
    // Only a program can answer before the panel comes: the board goes away
    // as if it had.
    if (m_resultPause.isActive())
        ShowResult();
    Panel2->hide();
    Memo1->Add(QStringLiteral("Ожидаем игрока..."));
    if (IsHost == FlagSet) {
        SendToPeer(HostOptionsText(Edit1->text(), TakeSides(RandomInt(2))));
        // Peers read each message on its own: keep the two apart, with
        // nothing else handled in between.
        QThread::msleep(200);
    }
    SendToPeer(RestartText());
    CountReady();
}

void TForm1::ReceiveRestart()
{
    if (!RoundOver || PeerReady)
        return;
    PeerReady = true;
    Memo1->Add(QStringLiteral("Ваш противник\r\nготов к следующей\r\nпартии"));
    CountReady();
}

void TForm1::CountReady()
{
    ReadyCount = ReadyCount + 1;
    if (ReadyCount == 2) {
        ResetGame(ResetNewRound);
        ReadyCount = 0;
    }
}

void TForm1::Label5Click(QObject *)
{
    SendToPeer(FullresText());
    ResetGame(ResetEndOfGame, QStringLiteral("Вы отказались от следующей партии."));
}

void TForm1::Image3Click(QObject *)
{
    QString why = QStringLiteral("Вы вышли из игры.");
    if (IsGuest == FlagSet && !ClientSocket1->Active())
        why = QStringLiteral("Подключение отменено.");
    else if (IsHost == FlagSet && !GuestConnection)
        why = QStringLiteral("Вы больше не ждёте соперника.");
    if (IsHost == FlagSet && BoardBuilt == FlagSet)
        SendToPeer(DisText());
    ResetGame(ResetEndOfGame, why);
}

void TForm1::ResetGame(int how, const QString &why)
{
    // A result still waiting for its panel belongs to the round left behind.
    m_resultPause.stop();
    if (how == ResetNewRound) {
        Label6->show();
        Memo1->Clear();
        Memo1->Add(QStringLiteral("Новая игра началась!"));
        LastMoveRow = NoLastMove;
        LastMoveCol = NoLastMove;
        RoundOver = false;
        PeerReady = false;
        StartRound();
    } else {
        ShowStartScreen();
        // Nothing to close before the first socket was made.
        if (ClientSocket1) {
            ClientSocket1->SetActive(false);
            Beacon->SetActive(false);
        }
        // The game's connection, if any, stays open until its peer closes it,
        // but it is no longer the game's.
        GuestConnection = nullptr;
        IsGuest = FlagClear;
        IsHost = FlagClear;
        ReadyCount = 0;
        PeerReady = false;
        SidesAgreed = false;
        LastMoveRow = NoLastMove;
        LastMoveCol = NoLastMove;
        RoundOver = false;
        Image1->OnClick = Bind(&TForm1::Image1Click);
        Image2->OnClick = Bind(&TForm1::Image2Click);
        Memo1->Clear();
        if (!why.isEmpty())
            Memo1->Add(why);
        Memo1->Add(QStringLiteral("Связь разорвана!"));
    }
    if (BoardBuilt == FlagSet)
        ClearBoard();
    ShowTurn();
}

void TForm1::Label4MouseEnter(QObject *)
{
    Label4->SetFontColor(clRed);
}

void TForm1::Label4MouseLeave(QObject *)
{
    Label4->SetFontColor(clBlack);
}

void TForm1::Label5MouseEnter(QObject *)
{
    Label5->SetFontColor(clRed);
}

void TForm1::Label5MouseLeave(QObject *)
{
    Label5->SetFontColor(clBlack);
}
