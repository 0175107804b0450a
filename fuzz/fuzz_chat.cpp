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
    // The box's last line, as it stands.
    if (!text.endsWith(line))
        std::abort();
    if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
        std::abort();
    if (line.size() < text.size() && text[text.size() - line.size() - 1] != QLatin1Char('\n')
        && text[text.size() - line.size() - 1] != QLatin1Char('\r'))
        std::abort();
    return 0;
}
