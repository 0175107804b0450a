#include "connector.h"

#include <QPointer>
#include <QTcpSocket>

#include <limits>

namespace {
const QString LimitName = QStringLiteral("attemptLimit");
}

StaggeredConnector::StaggeredConnector(QObject *parent) : QObject(parent)
{
    m_stagger.setInterval(Stagger);
    connect(&m_stagger, &QTimer::timeout, this, &StaggeredConnector::StartNext);
}

StaggeredConnector::~StaggeredConnector()
{
    Abort();
}

void StaggeredConnector::Start(const QList<QHostAddress> &addresses, quint16 port)
{
    Abort();
    m_port = port;
    m_waiting = addresses;
    m_started = 0;
    m_firstFailed = std::numeric_limits<int>::max();
    m_firstError = QAbstractSocket::UnknownSocketError;
    m_firstMessage.clear();
    StartNext();
}

void StaggeredConnector::Abort()
{
    m_stagger.stop();
    m_waiting.clear();
    for (QTcpSocket *socket : std::exchange(m_attempts, {}))
        Drop(socket);
}

void StaggeredConnector::StartNext()
{
    if (m_waiting.isEmpty()) {
        m_stagger.stop();
        return;
    }
    auto *socket = new QTcpSocket(this);
    const int order = m_started++;
    m_attempts.append(socket);
    connect(socket, &QTcpSocket::connected, this, [this, socket] { Won(socket); });
    // Queued, so that a failure the connect call reports at once does not
    // start the next attempt from inside this one; the guard, because the
    // socket may be gone by the time it arrives.
    connect(
        socket, &QTcpSocket::errorOccurred, this,
        [this, guard = QPointer<QTcpSocket>(socket), order] {
            if (guard)
                Lost(guard, order, guard->error(), guard->errorString());
        },
        Qt::QueuedConnection);
    // Owned by the socket, so that it goes with the attempt however that ends.
    auto *limit = new QTimer(socket);
    limit->setObjectName(LimitName);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this, [this, socket, order] {
        Lost(socket, order, QAbstractSocket::SocketTimeoutError,
             QStringLiteral("адрес не ответил за %1 с").arg(attemptLimit.count() / 1000.0));
    });
    limit->start(attemptLimit);
    m_stagger.start();
    socket->connectToHost(m_waiting.takeFirst(), m_port);
}

void StaggeredConnector::Won(QTcpSocket *socket)
{
    m_attempts.removeOne(socket);
    socket->disconnect(this);
    // The socket's own timers stay; only the attempt's goes.
    delete socket->findChild<QTimer *>(LimitName, Qt::FindDirectChildrenOnly);
    socket->setParent(nullptr);
    Abort();
    if (OnConnected)
        OnConnected(socket);
    else
        socket->deleteLater();
}

void StaggeredConnector::Lost(QTcpSocket *socket, int order, QAbstractSocket::SocketError error, const QString &message)
{
    if (!m_attempts.removeOne(socket))
        return; // dropped already
    if (order < m_firstFailed) {
        m_firstFailed = order;
        m_firstError = error;
        m_firstMessage = message;
    }
    Drop(socket);
    if (!m_waiting.isEmpty()) {
        StartNext();
        return;
    }
    if (!m_attempts.isEmpty())
        return;
    m_stagger.stop();
    if (OnFailed)
        OnFailed(m_firstError, m_firstMessage);
}

void StaggeredConnector::Drop(QTcpSocket *socket)
{
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
