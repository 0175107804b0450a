// The chat line rule and the blocks the log box shows.

#include "chat.h"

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
