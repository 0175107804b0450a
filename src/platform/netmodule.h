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

#include <functional>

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
    // address answered. Runs before the error is reported.
    std::function<void()> OnConnectFailed;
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
