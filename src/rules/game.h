#pragma once

// The rules of a game between two programs, without widgets, sockets or
// timers: told what happened (a connection, one message, the local player's
// move or answer, the connection closed), it says what to send and what to
// show, and keeps where the game stands. The window and the computer player
// both drive it, so a rule is written once for both.

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "protocol/message.h"
#include "rules/fiveinarow.h"

namespace rules {

enum class Role { Host, Guest };

// The pause the host keeps between its options and its restart: peers read
// each message on its own, and the wire has no framing.
inline constexpr int HostRestartPause = 200;

// Why a game ended.
enum class Ending {
    PeerLeft,          // dis, or fullres while a game went on
    PeerDeclined,      // fullres after a result: no to another round
    PeerTurnedAway,    // fullres before the peer's options: it takes no game now
    ConnectionClosed,  // the connection closed under the game
    SidesDisagree,     // an options that would give us the other side mid-round
    YouDeclined,       // the local player said no to another round
    YouLeft,           // the local player left a game
    YouStoppedWaiting, // the host left before a guest came
    YouCancelled,      // the guest left before its connection was made
};

// Why a received move was not taken; checked in this order.
enum class Refusal {
    NotANumber, // a field of hod is not a number
    OffBoard,   // the numbers name no cell
    NoBoard,    // no round was ever set up in this program: there is no board yet
    Occupied,   // the cell holds a stone
    OutOfTurn,  // not the peer's move, or no round is being played
};

struct Effect
{
    enum Kind {
        Send,          // text to the peer, after at least pauseMs of quiet
        OpponentNamed, // text: the name the peer's options gave, shortened
        RoundStarted,  // mark: ours; myTurn
        Placed,        // row, col, mark; mine: whether it is ours
        Refused,       // refusal, row, col; text: the field that is not a number
        RoundEnded,    // result; cells: the line that won, empty for a draw
        PeerReady,     // the peer wants another round
        NewRound,      // both want it: the board is empty again; RoundStarted follows
        GameEnded,     // ending; the game is over and the model is idle
        Chat,          // text: the peer's line as sent
    };
    Kind kind = Send;
    QString text;
    int pauseMs = 0;
    int row = 0;
    int col = 0;
    std::uint8_t mark = mkEmpty;
    bool mine = false;
    bool myTurn = false;
    Refusal refusal = Refusal::OutOfTurn;
    RoundResult result = RoundResult::Drawn;
    Ending ending = Ending::PeerLeft;
    std::vector<std::pair<int, int>> cells;
};
using Effects = QList<Effect>;

class Game
{
public:
    using Board = std::array<std::uint8_t, BoardSize * BoardSize>;

    // draw gives 0 (the guest plays crosses) or 1 (the host does); the
    // caller seeds it as it likes.
    explicit Game(std::function<int()> draw);

    // A game begins on this side, hosting or joining, under this name. What
    // an earlier game left is dropped.
    void Begin(Role role, QString name);
    // The game is dropped without a word: the driver ends it for a reason of
    // its own (a connection that could not be made, the window closing).
    void Drop();

    // Host: a guest's connection became the game's.
    Effects Accepted();
    // Guest: the connection to the host is up.
    Effects Connected();
    // One message from the peer.
    Effects Received(const Message &message);
    // The local player's stone; nothing when it may not go there now.
    Effects Play(int row, int col);
    // The local player's yes to another round, once a round has ended.
    Effects Again();
    // The local player's no to another round.
    Effects Decline();
    // The local player leaves the game.
    Effects Leave();
    // The game's connection closed.
    Effects Closed();

    bool InGame() const { return m_inGame; }
    Role GameRole() const { return m_role; }
    bool SidesAgreed() const { return m_sidesAgreed; }
    // From the start of a round until its result or the end of the game (a
    // guest's next round is set up while the last one's result stands).
    bool RoundUnderWay() const { return m_roundUnderWay; }
    // From a round's result until the next round or the end of the game.
    bool RoundOver() const { return m_roundOver; }
    bool RoundInPlay() const { return m_roundUnderWay && !m_roundOver; }
    bool MyTurn() const { return m_myTurn; }
    std::uint8_t MyMark() const { return m_myMark; }
    std::uint8_t OpponentMark() const { return m_opponentMark; }
    const QString &OpponentName() const { return m_opponentName; }
    // Agreements to another round so far, 0 or 1 between rounds.
    int ReadyCount() const { return m_readyCount; }
    bool PeerReady() const { return m_peerReady; }
    bool SaidYes() const { return m_saidYes; }
    // Rounds won by each side since the game began.
    int MyWins() const { return m_myWins; }
    int OpponentWins() const { return m_opponentWins; }
    const QString &MyName() const { return m_name; }
    // Whether a round was ever set up by this model: until then there is no
    // board to move on.
    bool BoardBuilt() const { return m_boardBuilt; }

    // The one store of the marks, row by row.
    const Board &Marks() const { return m_board; }
    Board &Marks() { return m_board; }
    std::uint8_t At(int row, int col) const { return m_board[std::size_t(row * BoardSize + col)]; }
    // The stones of the round on the board as (row, col), in the order they
    // were placed, crosses first: its game record. Emptied with the board,
    // at a new round and at the end of a game.
    const std::vector<std::pair<int, int>> &Moves() const { return m_moves; }

private:
    void Reset();
    void ClearBoard();
    void Send(Effects &out, const QString &text, int pauseMs = 0);
    void SetSides(std::uint8_t mine);
    bool DrawSides();
    void StartRound(Effects &out);
    void CountReady(Effects &out);
    void EndGame(Effects &out, Ending ending);
    void Place(Effects &out, int row, int col, std::uint8_t mark);
    void EndRoundIfOver(Effects &out, std::uint8_t mover, RoundResult five);
    void ReceiveOptions(Effects &out, const OptionsMessage &options);
    void ReceiveMove(Effects &out, const MoveMessage &move);
    void ReceiveRestart(Effects &out);

    std::function<int()> m_draw;
    Role m_role = Role::Host;
    QString m_name;
    bool m_inGame = false;
    bool m_peerConnected = false;
    bool m_sidesAgreed = false;
    bool m_roundUnderWay = false;
    bool m_roundOver = false;
    bool m_myTurn = false;
    bool m_peerReady = false;
    bool m_saidYes = false;
    bool m_boardBuilt = false;
    int m_readyCount = 0;
    int m_myWins = 0;
    int m_opponentWins = 0;
    std::uint8_t m_myMark = mkCross;
    std::uint8_t m_opponentMark = mkNought;
    QString m_opponentName;
    Board m_board{};
    std::vector<std::pair<int, int>> m_moves;
};

} // namespace rules
