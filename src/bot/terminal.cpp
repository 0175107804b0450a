#include "bot/terminal.h"

#include <QList>

namespace bot {

namespace {

bool ActedOn(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) // C0, DEL, C1
        || c == 0x2028 || c == 0x2029            // line and paragraph separators
        || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069); // bidirectional marks, embeddings and isolates
}

} // namespace

QString ForTerminal(const QString &line)
{
    QString shown;
    shown.reserve(line.size());
    for (const char32_t c : line.toUcs4()) {
        if (!ActedOn(c))
            shown += QString::fromUcs4(&c, 1);
        else
            shown += (c <= 0xFF ? QStringLiteral("\\x") : QStringLiteral("\\u"))
                + QString::number(uint(c), 16).toUpper().rightJustified(c <= 0xFF ? 2 : 4, QLatin1Char('0'));
    }
    return shown;
}

} // namespace bot
