#pragma once

// The game's connection (net::Connection), for the window and the computer
// player alike.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include "network/sockets.h"
#include "platform/netmodule.h"

class GameConnection : public net::Connection
{
public:
    struct Settings
    {
        quint16 port = 0;
        // Host on this machine's loopback only, IPv4 and IPv6.
        bool loopbackOnly = false;
        // A caller that sends no options within this is let go; 0: never.
        std::chrono::milliseconds nameWait{0};
        // A peer that owes a move or an answer (AwaitPeer) and gives none
        // within this is warned (idleWarning before the end), then let go;
        // 0: it may take as long as it likes.
        std::chrono::milliseconds idleWait{0};
        std::chrono::milliseconds idleWarning{0};
        // The least quiet before each message sent; 0: none.
        int gapMs = 0;
        // Failures of the sockets go to the late report (the window's box);
        // otherwise only the connection's events tell of them.
        bool reportFailures = true;
    };

    GameConnection(const Settings &settings, QObject *parent);
    ~GameConnection() override;

    // What net::Connection says of each.
    ServerSocket *Listener() const override { return m_server; }
    ClientSocket *Dialer() const override { return m_client; }
    void Host() override;
    void Join(const QString &address) override;
    void Release() override;
    void StopHosting() override;
    QTcpSocket *Peer() const override;
    void Send(const QString &text, int pauseMs = 0) override;
    void Later(std::function<void()> step) override;
    bool Held() const override;
    void AwaitPeer(std::optional<quint64> turn) override;

private:
    struct Step
    {
        QByteArray bytes; // sent, after pauseMs of quiet; or else...
        int pauseMs = 0;
        bool chat = false;
        std::function<void()> run; // ...run
    };

    void Caller(QTcpSocket *socket);
    void Take(QTcpSocket *socket);
    void Readable(QTcpSocket *socket);
    void Read();
    void PeerClosed(QTcpSocket *socket);
    void Close();
    // How much longer to wait before a message that asks for this pause.
    qint64 QuietNeeded(int pauseMs) const;
    void Write(const QByteArray &bytes);
    void ReleaseNow();
    void NameOverdue();
    void Idle();
    void StopIdleClock();
    void Push(Step step);
    void Pump();
    // Runs a step from the queue's own timer: nothing may unwind into Qt.
    void RunQueued(const std::function<void()> &step);

    Settings m_settings;
    ServerSocket *m_server;
    ClientSocket *m_client;
    QPointer<QTcpSocket> m_peer;
    // From the seat's taking until the game lets it go or its close is
    // handled, which a pause may hold back after the socket has gone.
    bool m_seated = false;
    QString m_closeReason;
    // Bumped at every new or released connection: what was read from an old
    // one belongs to no game.
    quint64 m_generation = 0;
    std::deque<Step> m_queue;
    bool m_pumping = false;
    bool m_readQueued = false;  // a read waits in the queue
    bool m_closeQueued = false; // so does the peer's close
    QTimer m_pause;
    QElapsedTimer m_sinceSend;
    QTimer m_nameWait;
    std::optional<quint64> m_awaited;
    QTimer m_idleWarning;
    QTimer m_idle;
};
