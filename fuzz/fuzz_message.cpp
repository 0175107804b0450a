// Any bytes a peer can send, through the decoder, the splitter and every
// field parser.

#include "network/message.h"

#include <cstdint>
#include <cstdlib>

namespace {
void Require(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = DecodeText(bytes);
    // One character per byte, and back to the same bytes but the unassigned one.
    Require(text.size() == bytes.size());
    QByteArray expected = bytes;
    expected.replace('\x98', '?');
    Require(EncodeText(text) == expected);

    const QStringList messages = SplitMessages(text);
    // Splitting only cuts: nothing is lost, added or reordered.
    Require(messages.join(QString()) == text);
    for (const QString &message : messages) {
        Require(!message.isEmpty());
        const QStringList fields = SplitFields(message);
        Require(fields.size() == 6);
        switch (CommandOf(fields)) {
        case Command::Options:
            ParseOptions(fields);
            break;
        case Command::Hod:
            if (const auto move = ParseMove(fields))
                Require(MoveText(move->row, move->col).size() > 0);
            break;
        case Command::Mes:
            Require(!ParseChat(fields).contains(QLatin1Char('/')));
            break;
        default:
            break;
        }
    }
    return 0;
}
