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
    : QObject(parent), settings_(std::move(settings)),
      player_(settings_.role, settings_.name, settings_.level, [] { return std::rand() % 2; }),
      link_(LinkSettings(settings_), this)
{
    link_.OnCaller = [this] { return !player_.InGame(); };
    link_.OnAccepted = [this] {
        // The game seeds its draw with the clock at every caller it takes.
        std::srand(static_cast<unsigned>(settings_.clock()));
        Carry(player_.Accepted());
    };
    link_.OnConnected = [this] { Carry(player_.Connected()); };
    link_.OnMessage = [this](const QString &message) { Carry(player_.Received(message)); };
    link_.OnClosed = [this] { Carry(player_.Disconnected()); };
    link_.OnJoinFailed = [this](const QString &reason) { JoinFailed(reason); };
    link_.OnIdleWarning = [this] { Carry(player_.IdleWarning(settings_.idleWarning)); };
    link_.OnIdle = [this] { Carry(player_.Idle(settings_.idleWait)); };
    link_.OnNameOverdue = [this] {
        emit Noted(QStringLiteral("Игрок не назвался за %1 с, соединение закрыто")
                       .arg(double(settings_.optionsWait.count()) / 1000));
        Carry(player_.Disconnected());
    };
}

Session::~Session()
{
    link_.OnClosed = nullptr;
}

bool Session::Listen(QString *error)
{
    try {
        link_.Host();
        return true;
    } catch (const PelgarError &) {
        if (error)
            *error = link_.Listener()->ListenErrorText();
        return false;
    }
}

void Session::Join()
{
    if (const PeerAddress address = ParsePeerAddress(settings_.address);
        !address.IsLiteral() && address.hostName.isEmpty()) {
        // Deferred, so that the caller has connected to the signal by then.
        QTimer::singleShot(0, this, [this] { JoinFailed(QStringLiteral("Адрес не указан")); });
        return;
    }
    link_.Join(settings_.address);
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
                link_.Send(action.text, action.pauseMs);
            } catch (const PelgarError &) {
                // The connection closed under the write, and the game with it.
                return;
            }
            break;
        case Action::Think:
            link_.Later([this, action] { Think(action); });
            break;
        case Action::EndGame:
            link_.Later([this] { EndGame(); });
            break;
        case Action::Note:
            link_.Later([this, text = action.text] { emit Noted(text); });
            break;
        }
    }
    link_.AwaitPeer(player_.AwaitedTurn());
}

void Session::Think(const Action &action)
{
    std::chrono::milliseconds budget = engine::MoveDeadline(action.level);
    if (settings_.budgetCap.count() > 0)
        budget = std::min(budget, settings_.budgetCap);
    const int token = action.token;
    // Every question makes the ones before it stale; the player refuses an
    // answer to one by its token, and the engine's thread is free at once.
    thinker_.Cancel();
    thinker_.Think(action.board, action.mark, action.level, budget,
                   [this, token](engine::Move move, std::chrono::milliseconds took) {
                       emit Noted(
                           QStringLiteral("Мой ход (%1, %2), %3 мс").arg(move.row).arg(move.col).arg(took.count()));
                       link_.Later([this, move, token] { Carry(player_.Chosen(move, token)); });
                   });
}

void Session::EndGame()
{
    thinker_.Cancel();
    link_.Release();
    if (settings_.role == Role::Guest)
        emit Finished(true);
}

} // namespace bot
