#pragma once

// The computer player's side of a game, without sockets or threads: given
// what happened (a connection, a message, the engine's answer), what to send
// and what to ask the engine. The rules are the game's own (rules::Game), so
// a peer cannot tell the two apart on the wire; this adds the engine, the
// level and what the computer says.

#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/engine.h"
#include "rules/game.h"

namespace bot {

using Role = rules::Role;

struct Action
{
    enum Kind {
        Send,    // text, after at least pauseMs of quiet
        Think,   // ask the engine for a move for mark on board; answer with token
        EndGame, // the game is over: drop its connection
        Note,    // a line for the terminal
    };
    Kind kind = Send;
    QString text;
    int pauseMs = 0;
    engine::Board board{};
    std::uint8_t mark = 0;
    engine::Level level = engine::Level::Strongest;
    int token = 0;
};
using Actions = QList<Action>;

QString LevelName(engine::Level level);

class Player
{
public:
    // draw gives 0 (the guest plays crosses) or 1 (the host does), as the
    // game's own draw does: the caller seeds it when a connection is taken.
    Player(Role role, QString name, engine::Level level, std::function<int()> draw);

    // Host: a caller became this game's peer.
    Actions Accepted();
    // Guest: the connection to the host is up.
    Actions Connected();
    // One message as the peer sent it.
    Actions Received(const QString &message);
    // The engine's answer to the Think with this token.
    Actions Chosen(engine::Move move, int token);
    // The game's connection closed.
    Actions Disconnected();

    // The peer has owed its move or answer for long: a warning with the time
    // it has left, then the game given up, the peer told why.
    Actions IdleWarning(std::chrono::milliseconds left);
    Actions Idle(std::chrono::milliseconds waited);
    // What the peer owes now, numbered by its moves and answers so far:
    // nothing while the computer thinks or before the sides are agreed.
    std::optional<quint64> AwaitedTurn() const;

    bool InGame() const { return m_game.InGame(); }
    bool RoundUnderWay() const { return m_game.RoundUnderWay(); }
    bool MyTurn() const { return m_game.MyTurn(); }
    engine::Level Level() const { return m_level; }
    engine::Level NextLevel() const { return m_nextLevel; }
    std::uint8_t MyMark() const { return m_game.MyMark(); }
    const engine::Board &Board() const { return m_game.Marks(); }
    const QString &OpponentName() const { return m_game.OpponentName(); }

private:
    // What the rules said, as the computer player carries it out.
    void Carry(Actions &out, const rules::Effects &effects);
    void Send(Actions &out, const QString &text, int pauseMs = 0);
    void Say(Actions &out, const QString &line);
    void Note(Actions &out, const QString &line);
    void Greet(Actions &out);
    void AskEngine(Actions &out);
    void Refuse(Actions &out, const rules::Effect &refused);
    void RoundEnded(Actions &out, RoundResult result);
    void GameEnded(Actions &out, rules::Ending ending);
    void ReceiveChat(Actions &out, const QString &line);

    Role m_role;
    QString m_name;
    engine::Level m_level;
    engine::Level m_nextLevel;
    rules::Game m_game;
    bool m_greeted = false;
    int m_token = 0;
    quint64 m_peerActs = 0;
};

} // namespace bot
