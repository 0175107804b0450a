// One-line chat through the log box.

#include "chat.h"

#include "network/message.h"
#include "window/form.h"

namespace {
const QString Frame(27, QLatin1Char('='));
}

QString TakeChatLine(const QString &text)
{
    // Positions count characters as the box holds them, one per character.
    const QList<uint> t = text.toUcs4();
    qsizetype p = t.size(); // 1-based position of the character looked at
    while (p > 8 && t[p - 1] != uint(13))
        --p;
    const QList<uint> taken = t.mid(p);
    if (taken.size() <= 1)
        return {};
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(taken.constData()) + 1, taken.size() - 1);
}

QString SentBlock(const QString &message)
{
    return Frame + QStringLiteral("\r\nОтправленно: ") + message + QStringLiteral("\r\n") + Frame;
}

QString ReceivedBlock(const QString &sender, const QString &message)
{
    return Frame + QStringLiteral("\r\n") + sender + QStringLiteral(": ") + message + QStringLiteral("\r\n") + Frame;
}

void TForm1::Memo1KeyPress(QObject *, QChar Key)
{
    if (Key != QLatin1Char('\r'))
        return;
    const QString message = TakeChatLine(Memo1->Text());
    if (message.isEmpty())
        return;
    SendToPeer(ChatText(message));
    Memo1->Add(SentBlock(message));
    AddTurnLine();
}

void TForm1::ReceiveChat(const QString &message)
{
    Memo1->Add(ReceivedBlock(OpponentName(), Shortened(message, MaxChatShown)));
    AddTurnLine();
}

void TForm1::AddTurnLine()
{
    // A chat block must not push whose move it is out of the last line.
    const QString line = TurnLine();
    if (!line.isEmpty())
        Memo1->Add(line);
}
