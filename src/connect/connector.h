#pragma once

// Connects to the first of several addresses of one host that answers, the
// way browsers do: a new attempt starts every quarter of a second, or at once
// when the latest one fails, and the first connection made wins. A dead
// address so costs a stagger step, and a silent one is given up after
// AttemptLimit rather than the system's minutes.

#include <QAbstractSocket>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QTcpSocket;

class StaggeredConnector : public QObject
{
public:
    static constexpr std::chrono::milliseconds Stagger{250};
    static constexpr std::chrono::milliseconds DefaultAttemptLimit{10000};

    explicit StaggeredConnector(QObject *parent = nullptr);
    ~StaggeredConnector() override;

    // Starts over with these addresses, in this order.
    void Start(const QList<QHostAddress> &addresses, quint16 port);
    // Drops every attempt; no callback follows.
    void Abort();
    // True from Start until a callback or Abort.
    bool Busy() const { return !m_attempts.isEmpty() || !m_waiting.isEmpty(); }
    // Sockets connecting at this moment.
    qsizetype Attempts() const { return m_attempts.size(); }

    // How long one address may stay silent; read when an attempt starts.
    std::chrono::milliseconds attemptLimit = DefaultAttemptLimit;

    // The winner, connected, with no parent and nothing of ours connected to
    // it: the callee owns it. The losers are gone by then.
    std::function<void(QTcpSocket *socket)> OnConnected;
    // Every address failed; the error of the address tried first.
    std::function<void(QAbstractSocket::SocketError error, const QString &message)> OnFailed;

private:
    void StartNext();
    void Won(QTcpSocket *socket);
    void Lost(QTcpSocket *socket, int order, QAbstractSocket::SocketError error, const QString &message);
    void Drop(QTcpSocket *socket);

    quint16 m_port = 0;
    QList<QHostAddress> m_waiting;
    QList<QTcpSocket *> m_attempts;
    QTimer m_stagger;
    int m_started = 0;     // attempts started since Start
    int m_firstFailed = 0; // the earliest started of those that failed
    QAbstractSocket::SocketError m_firstError = QAbstractSocket::UnknownSocketError;
    QString m_firstMessage;
};
