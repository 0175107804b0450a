#include "bot/terminal.h"

#include <QList>

#include "protocol/message.h"

namespace bot {

QString ForTerminal(const QString &line)
{
    QString shown;
    shown.reserve(line.size());
    for (const char32_t c : line.toUcs4()) {
        if (!HiddenInText(c))
            shown += QString::fromUcs4(&c, 1);
        else
            shown += (c <= 0xFF ? QStringLiteral("\\x") : QStringLiteral("\\u"))
                     + QString::number(uint(c), 16).toUpper().rightJustified(c <= 0xFF ? 2 : 4, QLatin1Char('0'));
    }
    return shown;
}

} // namespace bot
