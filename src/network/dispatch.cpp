// Sending to the peer, and what each received message does.

#include "window/form.h"

#include <QRegularExpression>

#include "network/message.h"
#include "platform/sockets.h"

namespace {
// Decimal digits with an optional sign, nothing else: what a peer writes for a cell.
int StrToInt(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    if (!integer.match(text).hasMatch())
        throw PelgarError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return text.toInt();
}
} // namespace

void TForm1::SendToPeer(const QString &text)
{
    const QByteArray bytes = EncodeText(text);
    if (IsHost == FlagSet)
        SendBytes(GuestConnection, bytes);
    if (IsGuest == FlagSet)
        SendBytes(ClientSocket1->Socket(), bytes);
}

void TForm1::HandleMessage(const QString &text)
{
    const QStringList field = SplitFields(text);
    if (field[0] == QLatin1String("options"))
        ReceiveOptions(field[1], field[2]);
    if (field[0] == QLatin1String("fullres"))
        ResetGame(ResetEndOfGame);
    if (field[0] == QLatin1String("restart"))
        ReceiveRestart();
    if (field[0] == QLatin1String("mes"))
        ReceiveChat(field[1]);
    if (field[0] == QLatin1String("dis"))
        ResetGame(ResetEndOfGame);
    if (field[0] == QLatin1String("hod")) {
        const int row = StrToInt(field[1]);
        const int col = StrToInt(field[2]);
        ReceiveMove(row, col);
    }
}

void TForm1::HandleRead(QTcpSocket *socket)
{
    // Read everything, also from a connection that is not the game's.
    const QStringList messages = SplitMessages(DecodeText(socket->readAll()));
    for (const QString &message : messages) {
        // A message may end the game (fullres, dis) and so hand the connection
        // back; what came glued behind it in the same read belongs to no game
        // and must not reach the next one on this side.
        if (!IsGameConnection(socket))
            return;
        RunHandler([&] { HandleMessage(message); });
    }
}
