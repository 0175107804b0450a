#include "bot/session.h"

#include <QHostInfo>

#include <cstdlib>

#include "bot/terminal.h"
#include "connect/address.h"
#include "protocol/message.h"

namespace bot {

namespace {

// One read never holds more than this; a longer run of bytes is read as
// several messages, as a slow network would deliver it anyway.
constexpr qint64 ReadLimit = 64 * 1024;
// Callers that get no game and keep their connections open.
constexpr int StrangerLimit = 8;
// Chat lines waiting to go out beyond this are dropped: a peer that floods
// the bot with requests does not get a flood back.
constexpr int ChatBacklogLimit = 4;

void Prepare(QTcpSocket *socket)
{
    socket->setReadBufferSize(ReadLimit);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

} // namespace

Session::Session(SessionSettings settings, QObject *parent)
    : QObject(parent), settings_(std::move(settings)),
      player_(settings_.role, settings_.name, settings_.level, [] { return std::rand() % 2; })
{
    pumpTimer_.setSingleShot(true);
    connect(&pumpTimer_, &QTimer::timeout, this, &Session::Pump);
    optionsTimer_.setSingleShot(true);
    connect(&optionsTimer_, &QTimer::timeout, this, &Session::OptionsOverdue);
    connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(&server_); });
    connect(&server6_, &QTcpServer::newConnection, this, [this] { Accept(&server6_); });
    connector_.OnConnected = [this](QTcpSocket *socket) { Connected(socket); };
    connector_.OnFailed = [this](QAbstractSocket::SocketError, const QString &reason) { JoinFailed(reason); };
}

Session::~Session()
{
    if (game_)
        game_->disconnect(this);
}

bool Session::Listen(QString *error)
{
    if (!settings_.loopbackOnly) {
        if (server_.listen(QHostAddress::Any, settings_.port))
            return true;
    } else if (server_.listen(QHostAddress::LocalHost, settings_.port)) {
        // The same port on ::1, where there is IPv6; without it 127.0.0.1 serves.
        server6_.listen(QHostAddress::LocalHostIPv6, server_.serverPort());
        return true;
    }
    if (error)
        *error = server_.errorString();
    return false;
}

void Session::Join()
{
    // As the game reads what its player typed and connects to it.
    const PeerAddress address = ParsePeerAddress(settings_.address);
    const quint16 port = address.port != 0 ? address.port : settings_.port;
    if (address.IsLiteral()) {
        connector_.Start({address.literal}, port);
        return;
    }
    if (address.hostName.isEmpty()) {
        // Deferred, so that the caller has connected to the signal by then.
        QTimer::singleShot(0, this, [this] { JoinFailed(QStringLiteral("Адрес не указан")); });
        return;
    }
    delete std::exchange(lookup_, new QObject(this));
    QHostInfo::lookupHost(address.hostName, lookup_, [this, port](const QHostInfo &info) {
        std::exchange(lookup_, nullptr)->deleteLater();
        if (info.addresses().isEmpty()) {
            JoinFailed(LookUpFailure(info.error(), info.hostName()));
            return;
        }
        connector_.Start(InterleaveFamilies(info.addresses()), port);
    });
}

void Session::Connected(QTcpSocket *socket)
{
    socket->setParent(this);
    Prepare(socket);
    TakeGame(socket);
    Carry(player_.Connected());
}

void Session::JoinFailed(const QString &reason)
{
    emit Noted(QStringLiteral("Не удалось подключиться: %1").arg(reason));
    emit Finished(false);
}

void Session::Accept(QTcpServer *server)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        socket->setParent(this);
        Prepare(socket);
        if (!game_ && !player_.InGame()) {
            TakeGame(socket);
            // The game seeds its draw with the clock at every caller it takes.
            std::srand(static_cast<unsigned>(settings_.clock()));
            Carry(player_.Accepted());
        } else {
            Stranger(socket);
        }
    }
}

void Session::Stranger(QTcpSocket *socket)
{
    // As the game answers a caller it has no game for; what it says is not read.
    socket->write(EncodeText(FullresText()));
    socket->flush();
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    strangers_.removeAll(nullptr);
    strangers_ << socket;
    while (strangers_.size() > StrangerLimit) {
        QTcpSocket *oldest = strangers_.takeFirst();
        oldest->abort();
        oldest->deleteLater();
    }
}

void Session::TakeGame(QTcpSocket *socket)
{
    game_ = socket;
    queue_.clear();
    sinceLastSend_.invalidate();
    connect(socket, &QTcpSocket::readyRead, this, &Session::ReadGame);
    connect(socket, &QTcpSocket::disconnected, this, &Session::GameClosed);
    // A caller that says nothing holds the only seat.
    if (settings_.role == Role::Host)
        optionsTimer_.start(settings_.optionsWait);
}

void Session::ReadGame()
{
    QTcpSocket *socket = game_;
    if (!socket)
        return;
    const QStringList messages = SplitMessages(DecodeText(socket->readAll()));
    for (const QString &message : messages) {
        // A message may end the game; what came behind it belongs to none.
        if (game_ != socket)
            return;
        if (std::holds_alternative<OptionsMessage>(ReadMessage(message)))
            optionsTimer_.stop();
        Carry(player_.Received(message));
    }
}

void Session::GameClosed()
{
    Carry(player_.Disconnected());
    DropGame();
}

void Session::OptionsOverdue()
{
    const QPointer<QTcpSocket> socket = game_;
    if (!socket)
        return;
    emit Noted(QStringLiteral("Игрок не назвался за %1 с, соединение закрыто")
                   .arg(double(settings_.optionsWait.count()) / 1000));
    Carry(player_.Disconnected());
    DropGame();
    if (socket)
        socket->abort();
}

void Session::Carry(const Actions &actions)
{
    for (const Action &action : actions) {
        switch (action.kind) {
        case Action::Send:
            Enqueue(action);
            break;
        case Action::Think: {
            std::chrono::milliseconds budget = engine::MoveDeadline(action.level);
            if (settings_.budgetCap.count() > 0)
                budget = std::min(budget, settings_.budgetCap);
            const int token = action.token;
            // Every question makes the ones before it stale.
            thinker_.Cancel();
            asked_ = action.board;
            askedMark_ = action.mark;
            thinker_.Think(
                action.board, action.mark, action.level, budget,
                [this, token](engine::Move move, std::chrono::milliseconds took) {
                    emit Noted(QStringLiteral("Мой ход (%1, %2), %3 мс").arg(move.row).arg(move.col).arg(took.count()));
                    Carry(player_.Chosen(move, token));
                });
            break;
        }
        case Action::EndGame:
            DropGame();
            break;
        case Action::Note:
            emit Noted(action.text);
            break;
        }
    }
    DropStaleSearch();
}

void Session::DropStaleSearch()
{
    if (!thinker_.Busy())
        return;
    if (!game_ || !player_.InGame() || !player_.RoundUnderWay() || !player_.MyTurn() || player_.MyMark() != askedMark_
        || player_.Board() != asked_)
        thinker_.Cancel();
}

void Session::Enqueue(const Action &action)
{
    const bool chat = action.text.startsWith(Word::Mes);
    if (chat) {
        const auto waiting = std::count_if(queue_.begin(), queue_.end(), [](const Outgoing &o) { return o.chat; });
        if (waiting >= ChatBacklogLimit)
            return;
    }
    queue_ << Outgoing{EncodeText(action.text), action.pauseMs, chat};
    Pump();
}

void Session::Pump()
{
    while (!queue_.isEmpty() && game_) {
        const Outgoing &next = queue_.first();
        if (sinceLastSend_.isValid()) {
            const qint64 wait = next.pauseMs - sinceLastSend_.elapsed();
            if (wait > 0) {
                if (!pumpTimer_.isActive())
                    pumpTimer_.start(int(wait));
                return;
            }
        }
        // Each message is one write handed to the network at once.
        game_->write(next.bytes);
        game_->flush();
        sinceLastSend_.start();
        queue_.removeFirst();
    }
}

void Session::DropGame()
{
    queue_.clear();
    pumpTimer_.stop();
    optionsTimer_.stop();
    thinker_.Cancel();
    QTcpSocket *socket = game_;
    game_ = nullptr;
    if (!socket)
        return;
    socket->disconnect(this);
    if (settings_.role == Role::Guest) {
        socket->abort();
        socket->deleteLater();
        emit Finished(true);
        return;
    }
    // The host leaves the connection open, as the game does, until its peer
    // closes it; it is a stranger's from now on.
    if (socket->state() == QAbstractSocket::ConnectedState) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        strangers_ << socket;
    } else {
        socket->deleteLater();
    }
}

} // namespace bot
