#pragma once

// The computer player's side of a game, without sockets or threads: given
// what happened (a connection, a message, the engine's answer), what to send
// and what to ask the engine. It takes the steps a player's copy of the game
// takes, so a peer cannot tell the two apart on the wire.

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

#include "board/fiveinarow.h"
#include "engine/engine.h"
#include "network/message.h"

namespace bot {

enum class Role { Host, Guest };

// The least time between two messages on one connection: the wire has no
// framing, so two messages too close together may reach the peer as one read.
inline constexpr int MessageGap = 100;
// The pause the host keeps between its options and its restart.
inline constexpr int HostRestartPause = 200;

struct Action
{
    enum Kind {
        Send,    // text, after at least pauseMs since the previous message
        Think,   // ask the engine for a move for mark on board; answer with token
        EndGame, // the game is over: drop its connection
        Note,    // a line for the terminal
    };
    Kind kind = Send;
    QString text;
    int pauseMs = MessageGap;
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

    bool InGame() const { return inGame_; }
    bool RoundUnderWay() const { return roundUnderWay_; }
    bool MyTurn() const { return myTurn_; }
    engine::Level Level() const { return level_; }
    engine::Level NextLevel() const { return nextLevel_; }
    std::uint8_t MyMark() const { return myMark_; }
    const engine::Board &Board() const { return board_; }
    const QString &OpponentName() const { return opponentName_; }

private:
    void Send(Actions &out, const QString &text, int pauseMs = MessageGap);
    void Say(Actions &out, const QString &line);
    void Note(Actions &out, const QString &line);
    void SetSides(bool iPlayCrosses);
    void StartRound(Actions &out);
    void AskEngine(Actions &out);
    void SayYes(Actions &out);
    void CountReady(Actions &out);
    void NewRound(Actions &out);
    void EndOfGame(Actions &out);
    void Place(int row, int col, std::uint8_t mark);
    // After mover's stone: ends the round on a five or a full board.
    bool EndRoundIfOver(Actions &out, std::uint8_t mover, RoundResult five);
    void EndRound(Actions &out, RoundResult result);
    void ReceiveMove(Actions &out, const MoveMessage &move);
    void ReceiveChat(Actions &out, const QString &line);
    void ReceiveOptions(Actions &out, const OptionsMessage &options);

    Role role_;
    QString name_;
    engine::Level level_;
    engine::Level nextLevel_;
    std::function<int()> draw_;

    bool inGame_ = false;
    bool greeted_ = false;
    bool sidesAgreed_ = false; // the peer's options of the handshake is taken
    QString opponentName_;
    std::uint8_t myMark_ = 1;
    std::uint8_t opponentMark_ = 2;
    engine::Board board_{};
    bool roundUnderWay_ = false;
    bool roundOver_ = false;
    bool myTurn_ = false;
    bool saidYes_ = false;
    int readyCount_ = 0;
    // One vote from the peer per ended round, as in the game.
    bool peerReady_ = false;
    int token_ = 0;
};

} // namespace bot
