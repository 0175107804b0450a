#pragma once

// The game's network side (the sockets, finding a host, asking the router,
// and Qt Network with the libraries under it) is a module of its own, loaded
// when the form first needs a socket: a start that shows only the start
// screen loads none of it.
//
// This header is the whole of what the program sees of the module: the
// module's classes implement the interfaces below, and the program reaches
// them only through these pure virtual calls (the module is not linked to the
// program, so a call to anything else of the module's would not link). The
// program may use the data members and Qt Core's QObject; it names no class
// of network/.

#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

class QByteArray;
class QTcpSocket;

namespace portmap {
// What asking the router came to (network/portmap.h asks).
enum class Outcome {
    Open,      // forwarded; `address` is the router's public one
    NotPublic, // forwarded, but the router's own address is not reachable from
               // the internet (another router or the provider's NAT beyond it)
    Taken,     // the router forwards the port to another machine already
    Refused,   // a router answered but would not forward the port
    NoRouter,  // none answered in time
    OpenIPv6,  // this machine's IPv6 `address` let through the router's
               // firewall; told after the IPv4 outcome, and only when opened
};

struct Report
{
    Outcome outcome = Outcome::NoRouter;
    // Open and NotPublic: the router's public address, if it said one. Text:
    // the window reaches no type of Qt Network's.
    QString address;
};
} // namespace portmap

namespace net {

using SocketHandler = std::function<void(QTcpSocket *socket)>;

// The host's listener, which keeps its connections in the order they arrived.
class Server : public QObject
{
public:
    using QObject::QObject;

    // Listening on every local address; throws when the port cannot be had.
    // Switching it off closes the listener and every connection, without events.
    virtual void SetActive(bool active) = 0;
    virtual bool Active() const = 0;
    // Why the last attempt to listen failed.
    virtual bool PortTaken() const = 0;
    virtual QString ListenErrorText() const = 0;
    // The port actually listened on (tests ask for any free port with 0).
    virtual quint16 ListeningPort() const = 0;
    // Open connections, in order of arrival.
    virtual const QList<QTcpSocket *> &Connections() const = 0;
    // Sends the bytes and closes the connection, without reading what it
    // sends; it leaves Connections at once and raises no further event.
    virtual void TurnAway(QTcpSocket *socket, const QByteArray &bytes) = 0;

    SocketHandler OnClientConnect;
    SocketHandler OnClientRead;
    SocketHandler OnClientDisconnect;
};

// The guest's connection: looks its host up and connects in the background.
class Client : public QObject
{
public:
    using QObject::QObject;

    // On: looks Host up and connects to the first of its addresses that
    // answers, in the background. Off: cancels an attempt under way, or
    // closes the connection and runs OnDisconnect before returning.
    virtual void SetActive(bool active) = 0;
    // True only while connected.
    virtual bool Active() const = 0;
    // The connection; null before the first one is made.
    virtual QTcpSocket *Socket() const = 0;

    // An address literal in any usual spelling, or a host name; either may
    // end in a port, which then stands in for the game's.
    QString Host;

    std::function<void()> OnConnect;
    std::function<void()> OnRead;
    std::function<void()> OnDisconnect;
    // No connection came of SetActive(true): the name was not found or no
    // address answered; why. Runs before the error is reported.
    std::function<void(const QString &reason)> OnConnectFailed;
};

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
class Connection : public QObject
{
public:
    using QObject::QObject;

    // The two sockets, for what the window shows and tests look at.
    virtual Server *Listener() const = 0;
    virtual Client *Dialer() const = 0;

    // Host: listens; throws PelgarError when the port cannot be had.
    virtual void Host() = 0;
    // Guest: looks the address up and connects in the background, to the
    // port it names or else to the connection's own.
    virtual void Join(const QString &address) = 0;
    // The game is over: its connection is the game's no more, once what
    // waits to go out has gone. A guest's is closed; a host's stays open
    // until its peer closes it, read and dropped.
    virtual void Release() = 0;
    // Stops listening and closes every connection, without events.
    virtual void StopHosting() = 0;

    // The game's connection, if one is taken.
    virtual QTcpSocket *Peer() const = 0;
    // Queues a message for the peer, to go after at least pauseMs of quiet
    // (and the gap). Chat lines beyond a few waiting are dropped: a peer that
    // floods us with requests gets no flood back. A message that goes at
    // once and finds the connection gone throws, its close handled by then.
    virtual void Send(const QString &text, int pauseMs = 0) = 0;
    // Runs the step now, or after what a pause holds.
    virtual void Later(std::function<void()> step) = 0;
    // A pause holds what comes behind it.
    virtual bool Held() const = 0;
    // What the peer owes now: nothing, or the turn numbered so (each of its
    // moves or answers numbers the next). A new number starts the idle clock
    // afresh; the same number leaves it running.
    virtual void AwaitPeer(std::optional<quint64> turn) = 0;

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
};

// A waiting host found on the local network, as the join form lists it.
struct FoundHost
{
    QString name;
    // What choosing it fills in: its first address.
    QString address;
    // "192.168.1.7, fe80::7%eth0 — Анна": its addresses first, so that a
    // name cannot push them out of sight or pass for one.
    QString label;
    friend bool operator==(const FoundHost &, const FoundHost &) = default;
};

// The asker: while asking, it asks the local network for waiting hosts once a
// second and keeps the list of those that answer. It shows nothing: the
// window shows the list.
class Finder : public QObject
{
public:
    using QObject::QObject;

    // Asking holds two UDP sockets and a timer; not asking, none, and the
    // list is empty.
    virtual void SetAsking(bool asking) = 0;
    virtual bool Asking() const = 0;
    // The hosts heard, in the order they were first heard.
    virtual QList<FoundHost> Listed() const = 0;

    // Runs after each change of Listed.
    std::function<void()> OnChange;
};

// The answerer: a socket on the discovery port only while the host waits.
class Beacon : public QObject
{
public:
    using QObject::QObject;

    // A port that cannot be had leaves discovery off: the game goes on.
    virtual void SetActive(bool active) = 0;
    virtual bool Active() const = 0;

    // The name to answer with; asked at each answer.
    std::function<QString()> Name;
    // Whether the program is still waiting for its guest; asked at each
    // question, so that a state the beacon was not told of never answers.
    std::function<bool()> Waiting;
};

// Asks the home router to forward the game's port to this machine.
class Forwarder : public QObject
{
public:
    using QObject::QObject;

    // Asks for the mapping (again). Returns at once; OnReport hears the
    // outcome, and then the IPv6 one if there is one, unless Close() comes
    // first.
    virtual void Open() = 0;
    // Removes the mapping the game made, if any, without waiting for it.
    virtual void Close() = 0;

    std::function<void(const portmap::Report &)> OnReport;
};

} // namespace net

// The module's factories and the two calls that need no object.
class NetworkModule
{
public:
    virtual net::Server *newServer(quint16 port, QObject *parent) const = 0;
    virtual net::Client *newClient(quint16 port, QObject *parent) const = 0;
    // The game's connection on this port, as the window keeps it.
    virtual net::Connection *newConnection(quint16 port, QObject *parent) const = 0;
    virtual net::Finder *newFinder(QObject *parent) const = 0;
    virtual net::Beacon *newBeacon(QObject *parent) const = 0;
    virtual net::Forwarder *newPortMapper(quint16 port, QObject *parent) const = 0;
    // Writes the bytes and hands them to the network at once. Throws when the
    // connection fails under the write, after closing it.
    virtual void sendBytes(QTcpSocket *socket, const QByteArray &bytes) const = 0;
    // This machine's address on its home network; empty when it has none.
    virtual QString homeAddress() const = 0;

protected:
    ~NetworkModule() = default;
};

// The module's one entry point, by this name. It takes where the sockets'
// late failures are to be reported.
using NetworkModuleEntry = const NetworkModule *(*)(void (*reportLater)(const QString &message));
inline constexpr char NetworkModuleEntryName[] = "PelgarNetworkModule";

// The module, loaded on the first call: the one a program links, or the file
// beside the program or in its installed place. Throws PelgarError when there
// is none.
const NetworkModule &Network();
