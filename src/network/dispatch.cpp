// Sending to the peer, and what each received message does.

#include "window/form.h"

#include "network/message.h"
#include "platform/netmodule.h"
#include "platform/sockets.h"

namespace {
int StrToInt(const QString &text)
{
    const std::optional<int> number = ParseNumber(text);
    if (!number)
        throw PelgarError(QStringLiteral("«%1» — не целое число").arg(text));
    return *number;
}
} // namespace

void TForm1::SendToPeer(const QString &text)
{
    const QByteArray bytes = EncodeText(text);
    if (IsHost == FlagSet)
        Network().sendBytes(GuestConnection, bytes);
    if (IsGuest == FlagSet)
        Network().sendBytes(ClientSocket1->Socket(), bytes);
}

void TForm1::HandleMessage(const QString &text)
{
    const QStringList field = SplitFields(text);
    switch (CommandOf(field)) {
    case Command::Options:
        ReceiveOptions(ParseOptions(field));
        break;
    case Command::Fullres:
        // The answer No on a result panel, or a program that takes no game now.
        if (RoundOver)
            ResetGame(ResetEndOfGame, QStringLiteral("Соперник отказался от следующей партии."));
        else if (!SidesAgreed)
            ResetGame(ResetEndOfGame, QStringLiteral("Соперник сейчас не принимает игру."));
        else
            ResetGame(ResetEndOfGame, QStringLiteral("Соперник вышел из игры."));
        break;
    case Command::Dis:
        ResetGame(ResetEndOfGame, QStringLiteral("Соперник вышел из игры."));
        break;
    case Command::Restart:
        ReceiveRestart();
        break;
    case Command::Mes:
        ReceiveChat(ParseChat(field));
        break;
    case Command::Hod: {
        const int row = StrToInt(field[1]);
        const int col = StrToInt(field[2]);
        ReceiveMove(row, col);
        break;
    }
    case Command::Unknown:
        break;
    }
}

void TForm1::HandleRead(QTcpSocket *socket)
{
    // A connection that is not the game's is emptied unread.
    if (!IsGameConnection(socket)) {
        socket->skip(socket->bytesAvailable());
        return;
    }
    const QStringList messages = SplitMessages(DecodeText(socket->readAll()));
    for (const QString &message : messages) {
        // A message may end the game (fullres, dis) and so hand the connection
        // back; what came glued behind it in the same read belongs to no game
        // and must not reach the next one on this side.
        if (!IsGameConnection(socket))
            return;
        RunSocketHandler([&] { HandleMessage(message); });
    }
}
