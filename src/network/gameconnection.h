#pragma once

// One game's connection, as the window and the computer player both keep it:
// hosting (one seat, every other caller turned away) or joining, reading and
// splitting what the peer sends, and pacing what goes to it. What the peer
// means is its user's to decide: it hands over each message in the order it
// arrived, and each of its own events, as plain callables.
//
// Pacing is one queue of steps. A message to send may ask for a pause before
// it (the host's before restart); until it has gone, nothing behind it runs:
// no later message is sent, no message received is handed over, and no step
// the user put behind it with Later runs. They follow in order once it has
// gone, as they would after the blocking pause of a program that handles one
// event at a time. A gap between messages (the computer player keeps one)
// only spaces them out on the same queue: nothing else waits for it.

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

class GameConnection : public QObject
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
        // otherwise only the events below tell of them.
        bool reportFailures = true;
    };

    GameConnection(const Settings &settings, QObject *parent);
    ~GameConnection() override;

    // The two sockets, for what the window shows and tests look at.
    ServerSocket *Server() const { return m_server; }
    ClientSocket *Client() const { return m_client; }

    // Host: listens; throws PelgarError when the port cannot be had.
    virtual void Host();
    // Guest: looks the address up and connects in the background, to the
    // port it names or else to the settings' port.
    virtual void Join(const QString &address);
    // The game is over: its connection is the game's no more, once what
    // waits to go out has gone. A guest's is closed; a host's stays open
    // until its peer closes it, read and dropped.
    virtual void Release();
    // Stops listening and closes every connection, without events.
    virtual void StopHosting();

    // The game's connection, if one is taken.
    virtual QTcpSocket *Peer() const;
    // Queues a message for the peer, to go after at least pauseMs of quiet
    // (and the settings' gap). Chat lines beyond a few waiting are dropped: a
    // peer that floods us with requests gets no flood back.
    virtual void Send(const QString &text, int pauseMs = 0);
    // Runs the step now, or after what a pause holds.
    virtual void Later(std::function<void()> step);
    // A pause holds what comes behind it.
    virtual bool Held() const;
    // What the peer owes now: nothing, or the turn numbered so (each of its
    // moves or answers numbers the next). A new number starts the idle clock
    // afresh; the same number leaves it running.
    virtual void AwaitPeer(std::optional<quint64> turn);

    // Whether a caller takes the free seat; unset: every one does.
    std::function<bool()> OnCaller;
    // Host: a caller took the seat. Guest: the connection is up.
    std::function<void()> OnAccepted;
    std::function<void()> OnConnected;
    // One message from the game's peer.
    std::function<void(const QString &message)> OnMessage;
    // The game's connection closed under it.
    std::function<void()> OnClosed;
    // Guest: no connection came of Join.
    std::function<void(const QString &reason)> OnJoinFailed;
    // The caller sent no options in time; its connection closes after this.
    std::function<void()> OnNameOverdue;
    // The peer owes its turn for longer than the warning allows, then the
    // idle limit; after OnIdle the connection closes once what it queued
    // has gone.
    std::function<void()> OnIdleWarning;
    std::function<void()> OnIdle;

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
