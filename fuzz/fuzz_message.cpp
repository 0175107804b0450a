// Any bytes a peer can send, through the decoder, the splitter and every
// field parser.

#include "protocol/message.h"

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
        Require(SplitFields(message).size() == 6);
        const Message read = ReadMessage(message);
        if (const auto *move = std::get_if<MoveMessage>(&read)) {
            // What the program would send for the same cell reads back as it.
            if (move->cell) {
                const auto again = std::get<MoveMessage>(ReadMessage(MoveText(move->cell->row, move->cell->col)));
                Require(again.cell && again.cell->row == move->cell->row && again.cell->col == move->cell->col);
            }
        } else if (const auto *chat = std::get_if<ChatMessage>(&read)) {
            Require(!chat->line.contains(QLatin1Char('/')));
        }
    }
    return 0;
}
