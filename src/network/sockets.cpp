#include "sockets.h"

#include "platform/errorreport.h"

#include <QHostInfo>
#include <QTimer>

#include "connect/address.h"
#include "connect/connector.h"

namespace {
void NoDelay(QTcpSocket *socket)
{
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

// What one connection may hold unread. A message is a few dozen bytes; past
// this TCP's flow control holds a flooding peer back, and one read handler
// never has more than this to go through: at 16 kB, a read of nothing but bad
// moves (a report each) is handled in tens of milliseconds, where 64 kB took
// over a hundred.
constexpr qint64 ReadBufferBytes = 16 * 1024;

// Callers turned away that may still be closing at once; past this the
// oldest is cut off.
constexpr qsizetype MaxTurnedAway = 16;
constexpr int TurnAwayGraceMs = 200;

QString SocketError(const QString &reason)
{
    return QStringLiteral("Ошибка сети: %1").arg(reason);
}

void (*g_lateReport)(const QString &) = nullptr;

void LateReport(const QString &message)
{
    if (g_lateReport)
        g_lateReport(message);
    else
        qWarning("%s", qPrintable(message));
}

// Runs a socket's event handler; a failure is reported after it returns.
template <typename F>
void RunSocketEvent(F &&handler)
{
    RunHandler(std::forward<F>(handler), LateReport);
}
} // namespace

void SetLateReport(void (*report)(const QString &message))
{
    g_lateReport = report;
}

void ReportLateFailure(const QString &message)
{
    LateReport(message);
}

void SendBytes(QTcpSocket *socket, const QByteArray &bytes)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || bytes.isEmpty())
        return;
    socket->write(bytes);
    socket->flush();
    // A write the connection refuses (the peer has reset it, say) closes it,
    // and its disconnect handler has run by now: the caller must not go on as
    // if the bytes had gone out.
    if (socket->state() != QAbstractSocket::ConnectedState)
        throw PelgarError(SocketError(socket->errorString()));
}

// --- ServerSocket -------------------------------------------------------------

ServerSocket::ServerSocket(quint16 port, QObject *parent) : net::Server(parent), m_port(port)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] { RunSocketEvent([this] { Accept(&m_server); }); });
    connect(&m_server6, &QTcpServer::newConnection, this, [this] { RunSocketEvent([this] { Accept(&m_server6); }); });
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
        if (!m_server.listen(LoopbackOnly ? QHostAddress::LocalHost : QHostAddress::Any, m_port))
            throw PelgarError(SocketError(m_server.errorString()));
        // The same port on ::1, where there is IPv6; without it 127.0.0.1 serves.
        if (LoopbackOnly)
            m_server6.listen(QHostAddress::LocalHostIPv6, m_server.serverPort());
        return;
    }
    m_server.close();
    m_server6.close();
    const QList<QTcpSocket *> open = std::exchange(m_connections, {});
    for (QTcpSocket *socket : open) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool ServerSocket::Active() const
{
    return m_server.isListening();
}

bool ServerSocket::PortTaken() const
{
    return m_server.serverError() == QAbstractSocket::AddressInUseError;
}

QString ServerSocket::ListenErrorText() const
{
    return m_server.errorString();
}

void ServerSocket::Accept(QTcpServer *server)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        NoDelay(socket);
        socket->setReadBufferSize(ReadBufferBytes);
        socket->setParent(this);
        m_connections.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (OnClientRead)
                RunSocketEvent([&] { OnClientRead(socket); });
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Drop(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
            // A peer closing its end is an ordinary disconnect, not a failure.
            if (error != QAbstractSocket::RemoteHostClosedError && ReportFailures)
                LateReport(SocketError(socket->errorString()));
        });
        if (OnClientConnect)
            RunSocketEvent([&] { OnClientConnect(socket); });
    }
}

bool ServerSocket::SetAside(QTcpSocket *socket)
{
    if (!m_connections.removeOne(socket))
        return false;
    // Nothing it does reaches the game any more, its failures included.
    socket->disconnect(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket] { m_turnedAway.removeOne(socket); });
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->skip(socket->bytesAvailable()); });
    m_turnedAway.append(socket);
    if (m_turnedAway.size() > MaxTurnedAway)
        m_turnedAway.takeFirst()->abort();
    return true;
}

void ServerSocket::Keep(QTcpSocket *socket)
{
    SetAside(socket);
}

void ServerSocket::TurnAway(QTcpSocket *socket, const QByteArray &bytes)
{
    if (!SetAside(socket))
        return;
    // Dropped unread. Closing with its bytes unread would reset the
    // connection and could cost the caller the answer, so the close waits
    // a moment for the answer to arrive; a caller that obeys it hangs up first.
    socket->write(bytes);
    socket->flush();
    QTimer::singleShot(TurnAwayGraceMs, socket, [socket] {
        socket->skip(socket->bytesAvailable());
        socket->disconnectFromHost();
    });
}

void ServerSocket::Drop(QTcpSocket *socket)
{
    if (!m_connections.contains(socket))
        return;
    if (OnClientDisconnect)
        RunSocketEvent([&] { OnClientDisconnect(socket); });
    m_connections.removeOne(socket);
    socket->disconnect(this);
    socket->deleteLater();
}

// --- ClientSocket -------------------------------------------------------------

ClientSocket::ClientSocket(quint16 port, QObject *parent)
    : net::Client(parent), Port(port), m_connector(new StaggeredConnector(this))
{
    m_connector->OnConnected = [this](QTcpSocket *socket) { Adopt(socket); };
    m_connector->OnFailed
        = [this](QAbstractSocket::SocketError error, const QString &reason) { Failed(error, reason, true); };
}

bool ClientSocket::Connecting() const
{
    return m_lookup || m_connector->Busy();
}

bool ClientSocket::Active() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void ClientSocket::SetActive(bool active)
{
    if (active) {
        if (Connecting() || (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState))
            return;
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->deleteLater();
            m_socket = nullptr;
        }
        const PeerAddress address = ParsePeerAddress(Host);
        // A port typed with the address is the one its player was given.
        m_attemptPort = address.port != 0 ? address.port : Port;
        if (address.IsLiteral())
            m_connector->Start({address.literal}, m_attemptPort);
        else
            LookUp(address.hostName);
        return;
    }
    // An attempt still under way is cancelled without any event.
    delete std::exchange(m_lookup, nullptr);
    m_connector->Abort();
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    // abort() reports the close of a connected socket at once, through the
    // disconnected signal: the disconnect handler runs inside this call.
    m_socket->abort();
}

void ClientSocket::LookUp(const QString &name)
{
    m_lookup = new QObject(this);
    if (KnownHosts.contains(name)) {
        // Answered from the event loop all the same, as the resolver would.
        QTimer::singleShot(0, m_lookup, [this, addresses = KnownHosts.value(name)] { Resolved(addresses, QString()); });
        return;
    }
    QHostInfo::lookupHost(name, m_lookup, [this, name](const QHostInfo &info) {
        Resolved(info.addresses(), LookUpFailure(info.error(), name));
    });
}

void ClientSocket::Resolved(const QList<QHostAddress> &addresses, const QString &error)
{
    // Deleted later: this runs inside the lookup's own callback.
    std::exchange(m_lookup, nullptr)->deleteLater();
    if (addresses.isEmpty()) {
        Failed(QAbstractSocket::HostNotFoundError, error.isEmpty() ? QStringLiteral("Адрес не найден") : error, true);
        return;
    }
    m_connector->Start(InterleaveFamilies(addresses), m_attemptPort);
}

void ClientSocket::Adopt(QTcpSocket *socket)
{
    m_socket = socket;
    socket->setParent(this);
    NoDelay(socket);
    socket->setReadBufferSize(ReadBufferBytes);
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        if (OnRead)
            RunSocketEvent([this] { OnRead(); });
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (OnDisconnect)
            RunSocketEvent([this] { OnDisconnect(); });
    });
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this, socket](QAbstractSocket::SocketError error) { Failed(error, socket->errorString(), false); });
    if (OnConnect)
        RunSocketEvent([this] { OnConnect(); });
}

void ClientSocket::Failed(QAbstractSocket::SocketError error, const QString &reason, bool connecting)
{
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    const QString message = SocketError(reason);
    if (connecting && OnConnectFailed)
        RunSocketEvent([&] { OnConnectFailed(reason); });
    if (ReportFailures)
        LateReport(message);
}
