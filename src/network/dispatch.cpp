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
    std::visit(Overloaded{
                   [this](const OptionsMessage &options) { ReceiveOptions(options); },
                   [this](const FullresMessage &) {
                       // The answer No on a result panel, or a program that takes no game now.
                       if (RoundOver)
                           ResetGame(ResetEndOfGame, QStringLiteral("Соперник отказался от следующей партии."));
                       else if (!SidesAgreed)
                           ResetGame(ResetEndOfGame, QStringLiteral("Соперник сейчас не принимает игру."));
                       else
                           ResetGame(ResetEndOfGame, QStringLiteral("Соперник вышел из игры."));
                   },
                   [this](const DisMessage &) { ResetGame(ResetEndOfGame, QStringLiteral("Соперник вышел из игры.")); },
                   [this](const RestartMessage &) { ReceiveRestart(); },
                   [this](const ChatMessage &chat) { ReceiveChat(chat.line); },
                   [this](const MoveMessage &move) {
                       // The row's fault is the one reported when both are bad.
                       const int row = StrToInt(move.rowField);
                       const int col = StrToInt(move.colField);
                       ReceiveMove(row, col);
                   },
                   [](const UnknownMessage &) {},
               },
               ReadMessage(text));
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
