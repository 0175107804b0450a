// The chat line rule and the blocks the log box shows.

#include "chat.h"

#include <algorithm>

namespace {
const QString Frame(27, QLatin1Char('='));
}

QString TakeChatLine(const QString &text)
{
    // Just after a result the box holds only what was typed, with no break
    // above it: that line counts whole too.
    const qsizetype lineStart = std::max(text.lastIndexOf(u'\r'), text.lastIndexOf(u'\n')) + 1;
    return text.mid(lineStart);
}

QString SentBlock(const QString &message)
{
    return Frame + QStringLiteral("\r\nОтправленно: ") + message + QStringLiteral("\r\n") + Frame;
}

QString ReceivedBlock(const QString &sender, const QString &message)
{
    return Frame + QStringLiteral("\r\n") + sender + QStringLiteral(": ") + message + QStringLiteral("\r\n") + Frame;
}
