#pragma once

// The computer player on the network: hosts or joins one game at a time,
// hands what arrives to its Player and carries out what the Player asks.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

#include "bot/player.h"
#include "bot/thinker.h"
#include "connect/connector.h"

namespace bot {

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
    // Loopback only: whether ::1 is listened on too (a machine may lack IPv6).
    bool ListeningOnIPv6() const { return server6_.isListening(); }
    quint16 ListeningPort() const { return server_.serverPort(); }
    // Guest: connects in the background.
    void Join();

    const Player &State() const { return player_; }
    const Thinker &Thinking() const { return thinker_; }

signals:
    void Noted(const QString &line);
    // A guest's game is over, or its connection could not be made.
    void Finished(bool ok);

private:
    struct Outgoing
    {
        QByteArray bytes;
        int pauseMs = 0;
        bool chat = false;
    };

    void Accept(QTcpServer *server);
    void Connected(QTcpSocket *socket);
    void JoinFailed(const QString &reason);
    void Stranger(QTcpSocket *socket);
    void TakeGame(QTcpSocket *socket);
    void ReadGame();
    void GameClosed();
    void OptionsOverdue();
    void Carry(const Actions &actions);
    // Stops the engine once what it was asked is no longer the question.
    void DropStaleSearch();
    void Enqueue(const Action &action);
    void Pump();
    void DropGame();

    SessionSettings settings_;
    Player player_;
    Thinker thinker_;
    QTcpServer server_;
    QTcpServer server6_; // ::1, beside 127.0.0.1 on loopback
    StaggeredConnector connector_;
    QObject *lookup_ = nullptr;
    QPointer<QTcpSocket> game_;
    QList<QPointer<QTcpSocket>> strangers_;
    QList<Outgoing> queue_;
    QTimer pumpTimer_;
    QTimer optionsTimer_;
    // What the engine was last asked, while it may still be at it.
    engine::Board asked_{};
    std::uint8_t askedMark_ = 0;
    QElapsedTimer sinceLastSend_;
};

} // namespace bot
