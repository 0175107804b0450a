#pragma once

// The two sockets of the form: a listening server that keeps its connections
// in the order they arrived, and a client that looks its host up and
// connects in the background. Everything runs on the UI thread; events come
// from the event loop one at a time, as plain callables.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

using SocketHandler = std::function<void(QTcpSocket *socket)>;

// Writes the bytes and hands them to the network at once: a message written
// in one handler never waits to be glued to the next one. Sends nothing on a
// socket that is not connected.
void SendBytes(QTcpSocket *socket, const QByteArray &bytes);

class ServerSocket : public QObject
{
public:
    ServerSocket(quint16 port, QObject *parent);
    ~ServerSocket() override;

    // Listening on every local address; throws when the port cannot be had.
    // Switching it off closes the listener and every connection, without events.
    void SetActive(bool active);
    bool Active() const { return m_server.isListening(); }
    // The port actually listened on (tests ask for any free port with 0).
    quint16 ListeningPort() const { return m_server.serverPort(); }

    // Open connections, in order of arrival.
    const QList<QTcpSocket *> &Connections() const { return m_connections; }

    SocketHandler OnClientConnect;
    SocketHandler OnClientRead;
    SocketHandler OnClientDisconnect;

private:
    void Accept();
    void Drop(QTcpSocket *socket);

    quint16 m_port;
    QTcpServer m_server;
    QList<QTcpSocket *> m_connections;
};

class ClientSocket : public QObject
{
public:
    ClientSocket(quint16 port, QObject *parent);

    QString Host;
    quint16 Port;

    // On: looks Host up and connects in the background. Off: cancels an
    // attempt under way, or closes the connection and runs OnDisconnect
    // before returning.
    void SetActive(bool active);
    // True only while connected.
    bool Active() const { return m_socket->state() == QAbstractSocket::ConnectedState; }
    QTcpSocket *Socket() const { return m_socket; }

    std::function<void()> OnConnect;
    std::function<void()> OnRead;
    std::function<void()> OnDisconnect;

private:
    void Failed(QAbstractSocket::SocketError error);

    QTcpSocket *m_socket;
};
