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

namespace bot {

struct SessionSettings
{
    Role role = Role::Host;
    QString name;
    engine::Level level = engine::Level::Strongest;
    quint16 port = 1305;
    QString address; // the host to join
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
    quint16 ListeningPort() const { return server_.serverPort(); }
    // Guest: connects in the background.
    void Join();

    const Player &State() const { return player_; }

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

    void Accept();
    void Stranger(QTcpSocket *socket);
    void TakeGame(QTcpSocket *socket);
    void ReadGame();
    void GameClosed();
    void Carry(const Actions &actions);
    void Enqueue(const Action &action);
    void Pump();
    void DropGame();

    SessionSettings settings_;
    Player player_;
    Thinker thinker_;
    QTcpServer server_;
    QPointer<QTcpSocket> game_;
    QList<QPointer<QTcpSocket>> strangers_;
    QList<Outgoing> queue_;
    QTimer pumpTimer_;
    QElapsedTimer sinceLastSend_;
};

} // namespace bot
