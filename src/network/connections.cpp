// Hosting and joining, and the handshake that exchanges names and sides.

#include "window/form.h"

#include <QApplication>

#include <cstdlib>

#include "board/kletka.h"
#include "network/message.h"

void TForm1::SeedRandom()
{
    std::srand(static_cast<unsigned>(Clock()));
}

void TForm1::HostGameClick(QObject *)
{
    if (CheckFields(0) != 0)
        return;
    ShowGameScreen();
    ServerSocket1->SetActive(true);
    IsHost = 1;
    Memo1->Add(QStringLiteral("Ожидаем подключения..."));
}

void TForm1::JoinGameClick(QObject *)
{
    if (CheckFields(1) != 0)
        return;
    ShowGameScreen();
    ServerSocket1->SetActive(false);
    GuestConnection = nullptr;
    ClientSocket1->Host = Edit2->text();
    ClientSocket1->SetActive(true);
    IsGuest = 1;
}

bool TForm1::IsGameConnection(QTcpSocket *socket) const
{
    if (socket == ClientSocket1->Socket())
        return IsGuest == 1;
    return socket == GuestConnection;
}

void TForm1::ServerSocket1ClientConnect(QObject *, QTcpSocket *Socket)
{
    if (IsHost == 1 && !GuestConnection) {
        GuestConnection = Socket;
        SeedRandom();
        SendToPeer(QStringLiteral("options/") + Edit1->text() + QLatin1Char('/') + TakeSides(std::rand() % 2));
        QApplication::alert(this);
        return;
    }
    // Not hosting, or already playing: this caller gets no game, and nothing
    // it does later reaches ours.
    if (ServerSocket1->Active())
        SendBytes(Socket, EncodeText(QStringLiteral("fullres")));
}

void TForm1::ServerSocket1ClientRead(QObject *, QTcpSocket *Socket)
{
    HandleRead(Socket);
}

void TForm1::ServerSocket1ClientDisconnect(QObject *, QTcpSocket *Socket)
{
    if (!IsGameConnection(Socket))
        return;
    GuestConnection = nullptr;
    ResetGame(0);
}

void TForm1::ClientSocket1Connect(QObject *)
{
    SendToPeer(QStringLiteral("options/") + Edit1->text() + QLatin1Char('/'));
    QApplication::alert(this);
}

void TForm1::ClientSocket1Read(QObject *)
{
    HandleRead(ClientSocket1->Socket());
}

void TForm1::ClientSocket1Disconnect(QObject *)
{
    ResetGame(0);
}

void TForm1::SetSides(std::uint8_t mine)
{
    MyMark = mine;
    OpponentMark = mine == mkCross ? mkNought : mkCross;
}

QString TForm1::TakeSides(int draw)
{
    SetSides(draw == 0 ? mkNought : mkCross);
    return draw == 0 ? QStringLiteral("krest") : QStringLiteral("nol");
}

void TForm1::ReceiveOptions(const QString &name, const QString &side)
{
    Memo1->Add(QStringLiteral("Против вас играет ") + name);
    OpponentName = name;
    if (!side.isEmpty())
        SetSides(side == QLatin1String("krest") ? mkCross : mkNought);
    StartRound();
}
