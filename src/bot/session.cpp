#include "bot/session.h"

#include <QTimer>

#include <cstdlib>

#include "bot/terminal.h"
#include "connect/address.h"
#include "platform/errorreport.h"
#include "protocol/message.h"

namespace bot {

namespace {

GameConnection::Settings LinkSettings(const SessionSettings &settings)
{
    GameConnection::Settings link;
    link.port = settings.port;
    link.loopbackOnly = settings.loopbackOnly;
    // A caller that says nothing holds the only seat.
    if (settings.role == Role::Host)
        link.nameWait = settings.optionsWait;
    link.idleWait = settings.idleWait;
    link.idleWarning = settings.idleWarning;
    link.gapMs = MessageGap;
    link.reportFailures = false;
    return link;
}

} // namespace

Session::Session(SessionSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)),
      m_player(m_settings.role, m_settings.name, m_settings.level, [] { return std::rand() % 2; }),
      m_link(LinkSettings(m_settings), this)
{
    m_link.OnCaller = [this] { return !m_player.InGame(); };
    m_link.OnAccepted = [this] {
        // The game seeds its draw with the clock at every caller it takes.
        std::srand(static_cast<unsigned>(m_settings.clock()));
        Carry(m_player.Accepted());
    };
    m_link.OnConnected = [this] { Carry(m_player.Connected()); };
    m_link.OnMessage = [this](const QString &message) { Carry(m_player.Received(message)); };
    m_link.OnClosed = [this] { Carry(m_player.Disconnected()); };
    m_link.OnJoinFailed = [this](const QString &reason) { JoinFailed(reason); };
    m_link.OnIdleWarning = [this] { Carry(m_player.IdleWarning(m_settings.idleWarning)); };
    m_link.OnIdle = [this] { Carry(m_player.Idle(m_settings.idleWait)); };
    m_link.OnNameOverdue = [this] {
        emit Noted(QStringLiteral("Игрок не назвался за %1 с, соединение закрыто")
                       .arg(double(m_settings.optionsWait.count()) / 1000));
        Carry(m_player.Disconnected());
    };
}

Session::~Session()
{
    m_link.OnClosed = nullptr;
}

bool Session::Listen(QString *error)
{
    try {
        m_link.Host();
        return true;
    } catch (const PelgarError &) {
        if (error)
            *error = m_link.Listener()->ListenErrorText();
        return false;
    }
}

void Session::Join()
{
    if (const PeerAddress address = ParsePeerAddress(m_settings.address);
        !address.IsLiteral() && address.hostName.isEmpty()) {
        // Deferred, so that the caller has connected to the signal by then.
        QTimer::singleShot(0, this, [this] { JoinFailed(QStringLiteral("Адрес не указан")); });
        return;
    }
    m_link.Join(m_settings.address);
}

void Session::JoinFailed(const QString &reason)
{
    emit Noted(QStringLiteral("Не удалось подключиться: %1").arg(reason));
    emit Finished(false);
}

void Session::Carry(const Actions &actions)
{
    for (const Action &action : actions) {
        switch (action.kind) {
        case Action::Send:
            try {
                m_link.Send(action.text, action.pauseMs);
            } catch (const PelgarError &) {
                // The connection closed under the write, and the game with it.
                return;
            }
            break;
        case Action::Think:
            m_link.Later([this, action] { Think(action); });
            break;
        case Action::EndGame:
            m_link.Later([this] { EndGame(); });
            break;
        case Action::Note:
            m_link.Later([this, text = action.text] { emit Noted(text); });
            break;
        }
    }
    m_link.AwaitPeer(m_player.AwaitedTurn());
}

void Session::Think(const Action &action)
{
    std::chrono::milliseconds budget = engine::MoveDeadline(action.level);
    if (m_settings.budgetCap.count() > 0)
        budget = std::min(budget, m_settings.budgetCap);
    const int token = action.token;
    // Every question makes the ones before it stale; the player refuses an
    // answer to one by its token, and the engine's thread is free at once.
    m_thinker.Cancel();
    m_thinker.Think(action.board, action.mark, action.level, budget,
                    [this, token](engine::Move move, std::chrono::milliseconds took) {
                        emit Noted(
                            QStringLiteral("Мой ход (%1, %2), %3 мс").arg(move.row).arg(move.col).arg(took.count()));
                        m_link.Later([this, move, token] { Carry(m_player.Chosen(move, token)); });
                    });
}

void Session::EndGame()
{
    m_thinker.Cancel();
    m_link.Release();
    if (m_settings.role == Role::Guest)
        emit Finished(true);
}

} // namespace bot
