#include "network/gameconnection.h"

#include <algorithm>

#include "platform/errorreport.h"
#include "protocol/message.h"

namespace {
// Chat lines waiting to go out beyond this are dropped.
constexpr int ChatBacklogLimit = 4;

void Unreported(const QString &) { }
} // namespace

GameConnection::GameConnection(const Settings &settings, QObject *parent)
    : net::Connection(parent), m_settings(settings), m_server(new ServerSocket(settings.port, this)),
      m_client(new ClientSocket(settings.port, this))
{
    m_server->LoopbackOnly = settings.loopbackOnly;
    m_server->ReportFailures = settings.reportFailures;
    m_client->ReportFailures = settings.reportFailures;
    m_server->OnClientConnect = [this](QTcpSocket *socket) { Caller(socket); };
    m_server->OnClientRead = [this](QTcpSocket *socket) { Readable(socket); };
    m_server->OnClientDisconnect = [this](QTcpSocket *socket) { PeerClosed(socket); };
    m_client->OnConnect = [this] {
        Take(m_client->Socket());
        if (OnConnected)
            OnConnected();
    };
    m_client->OnRead = [this] { Readable(m_client->Socket()); };
    m_client->OnDisconnect = [this] { PeerClosed(m_client->Socket()); };
    m_client->OnConnectFailed = [this](const QString &reason) {
        if (OnJoinFailed)
            OnJoinFailed(reason);
    };
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, [this] { Pump(); });
    m_nameWait.setSingleShot(true);
    connect(&m_nameWait, &QTimer::timeout, this, [this] { NameOverdue(); });
    m_idleWarning.setSingleShot(true);
    connect(&m_idleWarning, &QTimer::timeout, this, [this] {
        if (m_seated && OnIdleWarning)
            RunQueued(OnIdleWarning);
    });
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { Idle(); });
}

GameConnection::~GameConnection()
{
    // The sockets go with this object: none of their last events may reach a
    // user that is going too.
    m_server->OnClientDisconnect = nullptr;
    m_client->OnDisconnect = nullptr;
}

void GameConnection::Host()
{
    m_server->SetActive(true);
}

void GameConnection::StopHosting()
{
    m_server->SetActive(false);
}

void GameConnection::Join(const QString &address)
{
    m_client->Host = address;
    m_client->SetActive(true);
}

QTcpSocket *GameConnection::Peer() const
{
    return m_peer;
}

void GameConnection::Caller(QTcpSocket *socket)
{
    if (!m_seated && (!OnCaller || OnCaller())) {
        Take(socket);
        if (m_settings.nameWait.count() > 0)
            m_nameWait.start(m_settings.nameWait);
        if (OnAccepted)
            OnAccepted();
        return;
    }
    // This caller gets no game, and nothing it does later reaches ours.
    if (m_server->Active())
        m_server->TurnAway(socket, EncodeText(FullresText()));
}

void GameConnection::Take(QTcpSocket *socket)
{
    m_peer = socket;
    m_seated = true;
    ++m_generation;
    m_sinceSend.invalidate();
}

void GameConnection::Release()
{
    // The game's last words (a farewell, a dis) go before it lets go.
    const bool sending = std::any_of(m_queue.begin(), m_queue.end(), [](const Step &step) { return !step.run; });
    if (!sending) {
        ReleaseNow();
        return;
    }
    Push(Step{{}, 0, false, [this, generation = m_generation] {
                  if (generation == m_generation)
                      ReleaseNow();
              }});
}

void GameConnection::ReleaseNow()
{
    m_nameWait.stop();
    StopIdleClock();
    // Nothing more goes to the peer of a game that is over.
    std::erase_if(m_queue, [](const Step &step) { return !step.run; });
    m_pause.stop();
    m_seated = false;
    QTcpSocket *peer = std::exchange(m_peer, nullptr);
    ++m_generation;
    if (peer && peer != m_client->Socket())
        m_server->Keep(peer);
    // A guest's connection closes, and an attempt under way is called off.
    m_client->SetActive(false);
    Pump();
}

void GameConnection::Readable(QTcpSocket *socket)
{
    // A connection that is not the game's is emptied unread.
    if (!socket || socket != m_peer) {
        if (socket)
            socket->skip(socket->bytesAvailable());
        return;
    }
    if (!Held()) {
        Read();
        return;
    }
    // Read in turn, behind what waited before it arrived.
    if (m_readQueued)
        return;
    m_readQueued = true;
    Push(Step{{}, 0, false, [this] {
                  m_readQueued = false;
                  Read();
              }});
}

void GameConnection::Read()
{
    QTcpSocket *socket = m_peer;
    if (!socket)
        return;
    const QStringList messages = SplitMessages(DecodeText(socket->readAll()));
    const quint64 generation = m_generation;
    for (const QString &message : messages) {
        if (std::holds_alternative<OptionsMessage>(ReadMessage(message)))
            m_nameWait.stop();
        Later([this, generation, message] {
            // A message may end the game (fullres, dis) and so hand the
            // connection back; what came glued behind it in the same read
            // belongs to no game and must not reach the next one.
            if (generation != m_generation || !OnMessage)
                return;
            RunQueued([&] { OnMessage(message); });
        });
    }
}

void GameConnection::PeerClosed(QTcpSocket *socket)
{
    if (!socket || socket != m_peer)
        return;
    m_closeReason = socket->errorString();
    if (!Held() && !m_pumping) {
        Close();
        return;
    }
    // Noticed in turn, as everything else that comes while the queue is held:
    // a message queued before it still goes out, and fails as a write to a
    // closed connection does.
    if (m_closeQueued)
        return;
    m_closeQueued = true;
    Push(Step{{}, 0, false, [this, generation = m_generation] {
                  m_closeQueued = false;
                  if (generation == m_generation)
                      Close();
              }});
}

void GameConnection::Close()
{
    if (!m_seated)
        return;
    m_seated = false;
    m_peer = nullptr;
    ++m_generation;
    m_nameWait.stop();
    StopIdleClock();
    if (OnClosed)
        OnClosed();
}

void GameConnection::NameOverdue()
{
    const QPointer<QTcpSocket> socket = m_peer;
    if (!socket)
        return;
    if (OnNameOverdue)
        OnNameOverdue();
    if (socket)
        socket->abort();
}

void GameConnection::AwaitPeer(std::optional<quint64> turn)
{
    if (turn == m_awaited && (!turn || m_idle.isActive()))
        return;
    m_awaited = turn;
    m_idleWarning.stop();
    m_idle.stop();
    if (!turn || !m_seated || m_settings.idleWait.count() <= 0)
        return;
    m_idle.start(m_settings.idleWait);
    if (m_settings.idleWarning.count() > 0 && m_settings.idleWarning < m_settings.idleWait)
        m_idleWarning.start(m_settings.idleWait - m_settings.idleWarning);
}

void GameConnection::StopIdleClock()
{
    m_awaited.reset();
    m_idleWarning.stop();
    m_idle.stop();
}

void GameConnection::Idle()
{
    const QPointer<QTcpSocket> socket = m_peer;
    if (!m_seated || !socket)
        return;
    if (OnIdle)
        RunQueued(OnIdle);
    // Closed, not only let go: the seat is free for the next caller.
    Later([socket] {
        if (socket)
            socket->disconnectFromHost();
    });
}

void GameConnection::Send(const QString &text, int pauseMs)
{
    const bool chat = text.startsWith(Word::Mes);
    if (chat && std::count_if(m_queue.begin(), m_queue.end(), [](const Step &s) { return s.chat; }) >= ChatBacklogLimit)
        return;
    if (Held() || m_pumping || !m_queue.empty() || QuietNeeded(pauseMs) > 0) {
        Push(Step{EncodeText(text), pauseMs, chat, {}});
        return;
    }
    // Nothing waits: it goes now, and a failure is the caller's, as a write's
    // would be. The connection's close has been handled by then.
    if (m_seated)
        Write(EncodeText(text));
}

qint64 GameConnection::QuietNeeded(int pauseMs) const
{
    const int quiet = std::max(pauseMs, m_settings.gapMs);
    if (quiet <= 0 || !m_sinceSend.isValid())
        return 0;
    return quiet - m_sinceSend.elapsed();
}

void GameConnection::Write(const QByteArray &bytes)
{
    m_sinceSend.start();
    if (!m_peer || m_peer->state() != QAbstractSocket::ConnectedState) {
        // Closed under a pause and not yet handled: the write fails as it
        // would have on the wire.
        const QString reason = m_peer ? m_peer->errorString() : m_closeReason;
        Close();
        throw PelgarError(QStringLiteral("Ошибка сети: %1").arg(reason));
    }
    SendBytes(m_peer, bytes);
}

void GameConnection::Later(std::function<void()> step)
{
    if (!Held() && !m_pumping) {
        step();
        return;
    }
    Push(Step{{}, 0, false, std::move(step)});
}

bool GameConnection::Held() const
{
    // A gap only spaces the messages out; a pause holds everything behind it.
    return std::any_of(m_queue.begin(), m_queue.end(), [](const Step &step) { return step.run || step.pauseMs > 0; });
}

void GameConnection::Push(Step step)
{
    m_queue.push_back(std::move(step));
    Pump();
}

void GameConnection::Pump()
{
    // A pause's own timer goes on.
    if (m_pumping || m_pause.isActive())
        return;
    m_pumping = true;
    while (!m_queue.empty()) {
        Step &next = m_queue.front();
        if (next.run) {
            std::function<void()> run = std::move(next.run);
            m_queue.pop_front();
            // What the step asks for comes before what waited behind it.
            std::deque<Step> behind = std::exchange(m_queue, {});
            RunQueued(run);
            std::move(behind.begin(), behind.end(), std::back_inserter(m_queue));
            continue;
        }
        if (!m_seated) {
            m_queue.pop_front();
            continue;
        }
        if (const qint64 wait = QuietNeeded(next.pauseMs); wait > 0) {
            m_pause.start(int(wait));
            break;
        }
        const QByteArray bytes = std::move(next.bytes);
        m_queue.pop_front();
        try {
            Write(bytes);
        } catch (const std::exception &e) {
            // The game is over with its connection: what waited belongs to it.
            m_queue.clear();
            m_readQueued = false;
            m_closeQueued = false;
            Close();
            if (m_settings.reportFailures)
                ReportLateFailure(QString::fromUtf8(e.what()));
        }
    }
    m_pumping = false;
}

void GameConnection::RunQueued(const std::function<void()> &step)
{
    RunHandler(step, m_settings.reportFailures ? ReportLateFailure : Unreported);
}
