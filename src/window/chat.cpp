// One-line chat through the log box.

#include "window/form.h"

#include "protocol/chat.h"
#include "protocol/message.h"

void TForm1::Memo1KeyPress(QObject *, QChar Key)
{
    if (Key != QLatin1Char('\r'))
        return;
    const QString message = TakeChatLine(Memo1->Text());
    if (message.isEmpty())
        return;
    Hold([this, message] {
        SendToPeer(ChatText(message));
        Memo1->Add(SentBlock(message));
        AddTurnLine();
    });
}

void TForm1::ReceiveChat(const QString &message)
{
    Memo1->Add(ReceivedBlock(ShownFromPeer(OpponentName()), ShownFromPeer(Shortened(message, MaxChatShown))));
    AddTurnLine();
}

void TForm1::AddTurnLine()
{
    // A chat block must not push whose move it is out of the last line.
    const QString line = TurnLine();
    if (!line.isEmpty())
        Memo1->Add(line);
}
