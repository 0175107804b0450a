// A peer's bytes fed to the computer player, the engine's answers made up on
// the spot: whatever arrives, the board holds only a legal game, and the bot
// never sends a move the peer must refuse.

#include "bot/player.h"
#include "protocol/message.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Crosses move first and the sides take turns, so crosses are never behind
// and never two ahead.
void RequireLegalBoard(const engine::Board &board)
{
    const auto crosses = std::count(board.begin(), board.end(), 1);
    const auto noughts = std::count(board.begin(), board.end(), 2);
    Require(crosses - noughts == 0 || crosses - noughts == 1);
}

void Check(const bot::Player &player, const bot::Actions &actions)
{
    for (const bot::Action &action : actions) {
        if (action.kind != bot::Action::Send)
            continue;
        const Message sent = ReadMessage(action.text);
        Require(CommandOf(sent) != Command::Unknown);
        if (const auto *move = std::get_if<MoveMessage>(&sent)) {
            const std::optional<MoveFields> cell = move->cell;
            Require(cell && cell->row >= 0 && cell->row < engine::Size && cell->col >= 0 && cell->col < engine::Size);
        }
        if (CommandOf(sent) == Command::Mes)
            Require(!action.text.mid(4).contains(QLatin1Char('/')));
    }
    RequireLegalBoard(player.Board());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: the bot's role and its side draw; the rest is the peer's.
    const bool host = data[0] & 1;
    const int draw = (data[0] >> 1) & 1;
    bot::Player player(host ? bot::Role::Host : bot::Role::Guest, QStringLiteral("Фёдор"), engine::Level::Strongest,
                       [draw] { return draw; });
    bot::Actions pending = host ? player.Accepted() : player.Connected();
    Check(player, pending);

    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QStringList messages = SplitMessages(DecodeText(bytes));
    int lastToken = 0;
    for (const QString &message : messages) {
        bot::Actions actions = player.Received(message);
        Check(player, actions);
        // The engine answers each question at once with the first free cell,
        // and a stale question too, which must change nothing.
        for (int round = 0; round < 4 && !actions.isEmpty(); ++round) {
            bot::Actions next;
            for (const bot::Action &action : actions) {
                if (action.kind != bot::Action::Think)
                    continue;
                const auto free = std::find(action.board.begin(), action.board.end(), 0);
                engine::Move move{-1, -1};
                if (free != action.board.end())
                    move = {int(free - action.board.begin()) / engine::Size,
                            int(free - action.board.begin()) % engine::Size};
                const engine::Board before = player.Board();
                Require(action.token > lastToken);
                Require(player.Chosen(move, lastToken).isEmpty());
                Require(player.Board() == before);
                lastToken = action.token;
                next += player.Chosen(move, action.token);
                Check(player, next);
            }
            actions = next;
        }
        if (!player.InGame())
            break;
    }
    Check(player, player.Disconnected());
    return 0;
}
