#pragma once

// The two sockets of the form: a listening server that keeps its connections
// in the order they arrived, and a client that looks its host up and
// connects in the background. Everything runs on the UI thread; events come
// from the event loop one at a time, as plain callables.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

#include "platform/netmodule.h"

class StaggeredConnector;

// These classes live in the network module: the program reaches them only
// through the module's factories and the interfaces they implement
// (platform/netmodule.h), so that it need not load Qt Network until a socket
// is made.

using SocketHandler = std::function<void(QTcpSocket *socket)>;

// Writes the bytes and hands them to the network at once: a message written
// in one handler never waits to be glued to the next one. Sends nothing on a
// socket that is not connected. Throws when the connection fails under the
// write, after closing it.
void SendBytes(QTcpSocket *socket, const QByteArray &bytes);

// Where a failure goes that a socket notices outside the program's handlers
// or that a handler lets escape: reported once that handler has returned.
// Until set, such failures are only logged.
void SetLateReport(void (*report)(const QString &message));
void ReportLateFailure(const QString &message);

class ServerSocket : public net::Server
{
public:
    ServerSocket(quint16 port, QObject *parent);
    ~ServerSocket() override;

    // Listening on every local address; throws when the port cannot be had.
    // Switching it off closes the listener and every connection, without events.
    void SetActive(bool active) override;
    bool Active() const override;
    // Why the last attempt to listen failed.
    bool PortTaken() const override;
    QString ListenErrorText() const override;
    // Listen on this machine's loopback only (IPv4, and IPv6 where it has it).
    bool LoopbackOnly = false;
    // Failures of the connections go to the late report.
    bool ReportFailures = true;
    // The port actually listened on (tests ask for any free port with 0).
    quint16 ListeningPort() const override { return m_server.serverPort(); }

    // Open connections, in order of arrival.
    const QList<QTcpSocket *> &Connections() const override { return m_connections; }

    // Sends the bytes and closes the connection, without reading what it
    // sends; it leaves Connections at once and raises no further event.
    void TurnAway(QTcpSocket *socket, const QByteArray &bytes) override;
    // The connection is no game's any more: it leaves Connections and raises
    // no further event, and stays open, read and dropped, until its peer
    // closes it; among the callers turned away, so that only so many stay.
    void Keep(QTcpSocket *socket);

private:
    void Accept(QTcpServer *server);
    void Drop(QTcpSocket *socket);
    bool SetAside(QTcpSocket *socket);

    quint16 m_port;
    QTcpServer m_server;
    QTcpServer m_server6; // ::1, beside 127.0.0.1 when on loopback only
    QList<QTcpSocket *> m_connections;
    QList<QTcpSocket *> m_turnedAway; // still closing
};

class ClientSocket : public net::Client
{
public:
    ClientSocket(quint16 port, QObject *parent);

    // Host (net::Client) is an address literal in any usual spelling, or a
    // host name; either may end in a port, which then stands in for Port.
    quint16 Port;
    // Names answered here instead of by the system's resolver, in this order.
    QHash<QString, QList<QHostAddress>> KnownHosts;

    // On: looks Host up and connects to the first of its addresses that
    // answers, in the background. Off: cancels an attempt under way, or
    // closes the connection and runs OnDisconnect before returning.
    void SetActive(bool active) override;
    // True only while connected.
    bool Active() const override;
    // The connection; null before the first one is made.
    QTcpSocket *Socket() const override { return m_socket; }
    // Failures go to the late report.
    bool ReportFailures = true;

private:
    bool Connecting() const;
    void LookUp(const QString &name);
    void Resolved(const QList<QHostAddress> &addresses, const QString &error);
    void Adopt(QTcpSocket *socket);
    void Failed(QAbstractSocket::SocketError error, const QString &reason, bool connecting);

    QTcpSocket *m_socket = nullptr;
    StaggeredConnector *m_connector;
    quint16 m_attemptPort = 0;
    // Owns the name lookup under way, if any: deleting it cancels the answer.
    QObject *m_lookup = nullptr;
};
