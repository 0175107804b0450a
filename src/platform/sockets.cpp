#include "sockets.h"

#include "errorreport.h"

namespace {
void NoDelay(QTcpSocket *socket)
{
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

QString SocketError(const QString &reason)
{
    return QStringLiteral("Socket error: %1").arg(reason);
}
} // namespace

void SendBytes(QTcpSocket *socket, const QByteArray &bytes)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || bytes.isEmpty())
        return;
    socket->write(bytes);
    socket->flush();
}

// --- ServerSocket -------------------------------------------------------------

ServerSocket::ServerSocket(quint16 port, QObject *parent)
    : QObject(parent), m_port(port)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] { RunHandler([this] { Accept(); }); });
}

ServerSocket::~ServerSocket()
{
    SetActive(false);
}

void ServerSocket::SetActive(bool active)
{
    if (active) {
        if (m_server.isListening())
            return;
        if (!m_server.listen(QHostAddress::Any, m_port))
            throw PelgarError(SocketError(m_server.errorString()));
        return;
    }
    m_server.close();
    const QList<QTcpSocket *> open = std::exchange(m_connections, {});
    for (QTcpSocket *socket : open) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void ServerSocket::Accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        NoDelay(socket);
        socket->setParent(this);
        m_connections.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (OnClientRead)
                RunHandler([&] { OnClientRead(socket); });
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [socket](QAbstractSocket::SocketError error) {
            // A peer closing its end is an ordinary disconnect, not a failure.
            if (error != QAbstractSocket::RemoteHostClosedError)
                ShowException(SocketError(socket->errorString()));
        });
        if (OnClientConnect)
            RunHandler([&] { OnClientConnect(socket); });
    }
}

void ServerSocket::Drop(QTcpSocket *socket)
{
    if (!m_connections.contains(socket))
        return;
    if (OnClientDisconnect)
        RunHandler([&] { OnClientDisconnect(socket); });
    m_connections.removeOne(socket);
    socket->disconnect(this);
    socket->deleteLater();
}

// --- ClientSocket -------------------------------------------------------------

ClientSocket::ClientSocket(quint16 port, QObject *parent)
    : QObject(parent), Port(port), m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        NoDelay(m_socket);
        if (OnConnect)
            RunHandler([this] { OnConnect(); });
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (OnRead)
            RunHandler([this] { OnRead(); });
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (OnDisconnect)
            RunHandler([this] { OnDisconnect(); });
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ClientSocket::Failed);
}

void ClientSocket::SetActive(bool active)
{
    if (active) {
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            return;
        m_socket->connectToHost(Host, Port);
        return;
    }
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    // abort() reports the close of a connected socket at once, through the
    // disconnected signal: the disconnect handler runs inside this call.
    // An attempt still under way is cancelled without any event.
    m_socket->abort();
}

void ClientSocket::Failed(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    const QString message = SocketError(m_socket->errorString());
    // A name that cannot be looked up ends the attempt like a closed connection.
    if (error == QAbstractSocket::HostNotFoundError && OnDisconnect)
        RunHandler([this] { OnDisconnect(); });
    ShowException(message);
}
