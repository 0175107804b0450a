#pragma once

// The text of the wire: fields of a message, the messages of one read, and
// the single-byte encoding both programs speak.

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The game's TCP port, where a host listens; discovery asks on the same
// number over UDP.
inline constexpr quint16 GamePort = 1305;

// --- The words -----------------------------------------------------------------

// Field 0 of each message, as both programs spell it.
namespace Word {
inline constexpr QLatin1StringView Options("options");
inline constexpr QLatin1StringView Fullres("fullres");
inline constexpr QLatin1StringView Restart("restart");
inline constexpr QLatin1StringView Mes("mes");
inline constexpr QLatin1StringView Dis("dis");
inline constexpr QLatin1StringView Hod("hod");
// The side the receiver of the host's options is to play.
inline constexpr QLatin1StringView Krest("krest");
inline constexpr QLatin1StringView Nol("nol");
} // namespace Word

enum class Command { Unknown, Options, Fullres, Restart, Mes, Dis, Hod };

// --- Building --------------------------------------------------------------------

// The host's options: its name and the side the guest is to play.
QString HostOptionsText(const QString &name, bool guestPlaysCrosses);
// The guest's options: its name and an empty side, so the host's draw stands.
QString GuestOptionsText(const QString &name);
QString MoveText(int row, int col); // row first
QString ChatText(const QString &line);
QString RestartText();
QString FullresText();
QString DisText();

// --- Reading -----------------------------------------------------------------------
//
// A message is fields separated by "/", field 0 its command word, matched
// whole and byte for byte; only the first six fields are read:
//   options/<name>/<side>   krest gives the receiver crosses, any other word
//                           noughts; an empty or missing side gives none
//   hod/<row>/<col>         two decimal numbers (ParseNumber), row first
//   mes/<line>              the line up to the sender's first "/"
//   restart, fullres, dis   the word; any further fields are ignored
// Anything else is an unknown message, which changes nothing.

struct OptionsMessage
{
    QString name;
    // Empty when the sender named no side: the receiver keeps its own.
    std::optional<bool> receiverPlaysCrosses;
};

struct MoveFields
{
    int row = 0;
    int col = 0;
};

struct MoveMessage
{
    // As sent, for the report of a number that is not one.
    QString rowField;
    QString colField;
    // Both numbers, or nothing when either is not one. The board, not the
    // wire, says which numbers name a cell.
    std::optional<MoveFields> cell;
};

struct ChatMessage
{
    QString line;
};

struct UnknownMessage
{ };
struct FullresMessage
{ };
struct RestartMessage
{ };
struct DisMessage
{ };

// One value per command, in the order of Command.
using Message = std::variant<UnknownMessage, OptionsMessage, FullresMessage, RestartMessage, ChatMessage, DisMessage,
                             MoveMessage>;

// A received text, parsed once.
Message ReadMessage(const QString &text);
Command CommandOf(const Message &message);

// The handlers of std::visit, one lambda per message.
template <class... Handlers>
struct Overloaded : Handlers...
{
    using Handlers::operator()...;
};
// Clang 14 does not deduce an aggregate's arguments by itself.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// What a received options may do. It sets up a round only where one is being
// set up: in the handshake, or for the guest between a round's result and
// the next round. Anywhere else it would hand the turn back to its sender;
// there it is dropped, unless it gives us the other side, when the two
// programs no longer agree who plays what and the game must end.
enum class OptionsFate { Take, Ignore, EndGame };
OptionsFate JudgeOptions(const OptionsMessage &options, bool settingUpRound, bool iPlayCrosses);

// A number of a move: decimal digits with an optional sign and nothing else.
std::optional<int> ParseNumber(const QString &field);

// The six working fields of a received text: split at every "/", nothing trimmed or converted.
// Characters that would fall past the sixth field are dropped.
QStringList SplitFields(const QString &text); // always returns exactly 6 entries

// The messages of one read, in order. A read is split only where the split is
// certain: after a bare restart, fullres or dis, after hod/<digits>/<digits>,
// and after options/<name>/krest or options/<name>/nol, each time only when
// what follows starts with a command word. A mes, or an options whose side is
// anything else, keeps the rest of the read, since a chat line or a name may
// hold any text. An empty read gives no message.
QStringList SplitMessages(const QString &read);

// What a player is shown of a peer's text: at most `limit` characters, and a
// mark where it was cut. A peer may send anything, and one long line would
// hold up the window for as long as it takes to lay out.
QString Shortened(const QString &text, qsizetype limit);
inline constexpr qsizetype MaxChatShown = 1000;
inline constexpr qsizetype MaxNameShown = 64;

// What could make a line of text say something other than its characters:
// controls (C0, C1, DEL), line breaks and format characters, among them the
// marks, embeddings and isolates that reorder text. A peer's or a stranger's
// text is shown without them, or with them written out.
bool HiddenInText(char32_t c);

// A peer's text as the log, the result and a report show it: each character
// HiddenInText finds becomes a space, so that what a peer sends stays on its
// own line and cannot pass for the program's. The wire keeps it as it came.
QString ShownFromPeer(const QString &text);

// Why a player's own name, given anywhere but the name field, cannot go out
// as it is; empty when it can. The wire separates fields with "/", a peer
// shows MaxNameShown characters of it, and a control character would reach
// the peer's log and terminal.
QString NameFault(const QString &name);

// Windows-1251 bytes of a text; a character that encoding cannot hold becomes "?".
QByteArray EncodeText(const QString &text);
// Every byte gives one character; 0x98, which Windows-1251 leaves unassigned,
// gives U+FFFD.
QString DecodeText(const QByteArray &bytes);
