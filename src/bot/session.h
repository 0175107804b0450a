#pragma once

// The computer player on the network: hosts or joins one game at a time,
// hands what arrives to its Player and carries out what the Player asks.

#include <QObject>
#include <QString>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

#include "bot/player.h"
#include "bot/thinker.h"
#include "network/gameconnection.h"

namespace bot {

// The least time between two messages on one connection: the wire has no
// framing, so two messages too close together may reach the peer as one read.
inline constexpr int MessageGap = 100;

struct SessionSettings
{
    Role role = Role::Host;
    QString name;
    engine::Level level = engine::Level::Strongest;
    quint16 port = GamePort;
    QString address; // the host to join, in any form the game takes
    // Listen on this machine's loopback only, for a player on it.
    bool loopbackOnly = false;
    // A caller that has not sent its options within this is let go.
    std::chrono::milliseconds optionsWait{10000};
    // A caller that owes its move or answer for this long is let go, warned
    // idleWarning before; 0: never.
    std::chrono::milliseconds idleWait{std::chrono::minutes(5)};
    std::chrono::milliseconds idleWarning{std::chrono::minutes(1)};
    // When set, no move takes longer than this, whatever the level allows.
    std::chrono::milliseconds budgetCap{0};
    // The calendar time the side draw is seeded with, as the game seeds it.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };
};

class Session : public QObject
{
    Q_OBJECT

public:
    explicit Session(SessionSettings settings, QObject *parent = nullptr);
    ~Session() override;

    // Host: starts listening; false, with the reason, when the port cannot be had.
    bool Listen(QString *error);
    quint16 ListeningPort() const { return m_link.Listener()->ListeningPort(); }
    // Guest: connects in the background.
    void Join();

    const Player &State() const { return m_player; }
    const Thinker &Thinking() const { return m_thinker; }

signals:
    void Noted(const QString &line);
    // A guest's game is over, or its connection could not be made.
    void Finished(bool ok);

private:
    void JoinFailed(const QString &reason);
    void Carry(const Actions &actions);
    void Think(const Action &action);
    void EndGame();

    SessionSettings m_settings;
    Player m_player;
    Thinker m_thinker;
    GameConnection m_link;
};

} // namespace bot
