// Whatever the log box holds, Enter takes at most its tail.

#include "protocol/chat.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Two bytes per character, so that any UTF-16 the box may hold is reached.
    const QString text(reinterpret_cast<const QChar *>(data), qsizetype(size / 2));
    const QString line = TakeChatLine(text);
    // The box's characters as the rule counts them.
    const QList<uint> ucs4 = text.toUcs4();
    const QString counted = QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs4.constData()), ucs4.size());
    if (!counted.endsWith(line))
        std::abort();
    if (line.contains(QLatin1Char('\r')))
        std::abort();
    return 0;
}
