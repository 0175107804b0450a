// Hosting and joining, and the handshake that exchanges names and sides.

#include "window/form.h"

#include <QApplication>

#include "platform/errorreport.h"
#include "platform/netmodule.h"
#include "protocol/chat.h"
#include "protocol/message.h"
#include "window/hostpicker.h"
#include "window/kletka.h"

void TForm1::EnsureSockets()
{
    if (!ServerSocket1)
        CreateSockets();
}

void TForm1::CreateSockets()
{
    const NetworkModule &network = Network();
    Link = network.newConnection(m_port, this);
    Link->setObjectName(QStringLiteral("Link"));
    ClientSocket1 = Link->Dialer();
    ClientSocket1->setObjectName(QStringLiteral("ClientSocket1"));
    ServerSocket1 = Link->Listener();
    ServerSocket1->setObjectName(QStringLiteral("ServerSocket1"));
    // A caller takes the seat only while this program waits as host.
    Link->OnCaller = [this] { return IsHost() == FlagSet; };
    Link->OnAccepted = [this] { ServerSocket1ClientConnect(ServerSocket1, Link->Peer()); };
    Link->OnConnected = [this] { ClientSocket1Connect(ClientSocket1); };
    Link->OnMessage = [this](const QString &message) { HandleMessage(message); };
    Link->OnClosed = [this] {
        if (IsGuest() == FlagSet)
            ClientSocket1Disconnect(ClientSocket1);
        else
            ServerSocket1ClientDisconnect(ServerSocket1, nullptr);
    };
    Link->OnJoinFailed = [this](const QString &) { ClientSocket1ConnectFailed(ClientSocket1); };
    Finder = network.newFinder(this);
    // Left of the join form, in the room the board takes in a game, where
    // it covers neither a field nor a button; under the about picture.
    const QRect room(16, 16, Image1->x() - 8 - 16, fon->height() - 32);
    // After the finder, so that it goes after it; it lets go of the field
    // when the field goes first.
    Picker = new HostPicker(Edit2, Finder, room, picinfo, this);
    Beacon = network.newBeacon(this);
    Beacon->Name = [this] { return Edit1->text(); };
    Beacon->Waiting = [this] { return IsHost() == FlagSet && !Link->Peer(); };
}

void TForm1::SeedRandom()
{
    std::srand(static_cast<unsigned>(Clock()));
}

void TForm1::HostGameClick(QObject *)
{
    if (CheckFields(CheckNameOnly) != 0)
        return;
    EnsureSockets();
    // Listening comes first: where the port cannot be had the player stays
    // on the host form, told why, rather than waiting for nobody.
    try {
        Link->Host();
    } catch (const PelgarError &) {
        Memo1->Add(ListenFailedText(ServerSocket1->PortTaken(), ServerSocket1->ListenErrorText(), m_port));
        Edit1->setFocus(Qt::OtherFocusReason);
        return;
    }
    RememberFields(CheckNameOnly);
    ShowGameScreen();
    Rules.Begin(rules::Role::Host, Edit1->text());
    Beacon->SetActive(true);
    if (const QString home = HomeAddress ? HomeAddress() : QString(); !home.isEmpty())
        Memo1->Add(QStringLiteral("Адрес в домашней сети: ") + home);
    AddWaitingLine();
    AskRouterToForward();
}

QString TForm1::ListenFailedText(bool portTaken, const QString &reason, quint16 port)
{
    if (portTaken)
        return QStringLiteral("Порт %1 уже занят другой программой: может быть, ещё одной копией игры или "
                              "pelgar-bot. Игра не создана.")
            .arg(port);
    return QStringLiteral("Не удалось открыть порт %1 (%2). Игра не создана.").arg(port).arg(reason);
}

void TForm1::AskRouterToForward()
{
    if (!AskRouter)
        return;
    if (!Router) {
        Router = Network().newPortMapper(m_port, this);
        Router->setObjectName(QStringLiteral("Router"));
        Router->OnReport = [this](const portmap::Report &report) { RouterAnswered(report); };
    }
    Router->Open();
}

void TForm1::RouterAnswered(const portmap::Report &report)
{
    if (IsHost() == FlagSet) {
        Memo1->Add(RouterText(report, m_port));
        AddWaitingLine();
    }
}

void TForm1::AddWaitingLine()
{
    if (IsHost() == FlagSet && !Link->Peer())
        Memo1->Add(QStringLiteral("Ожидаем подключения..."));
}

QString TForm1::RouterText(const portmap::Report &report, quint16 port)
{
    using portmap::Outcome;
    const QString others = QStringLiteral(" Игроки этой сети могут подключиться.");
    const QString portWord = QString::number(port);
    switch (report.outcome) {
    case Outcome::Open:
        // A friend joins this port whatever it is; the join form types only the address.
        if (port == GamePort)
            return QStringLiteral("Адрес для друга: %1").arg(report.address);
        return QStringLiteral("Адрес для друга: %1 (порт %2)").arg(report.address, portWord);
    case Outcome::NotPublic:
        if (report.address.isEmpty())
            return QStringLiteral("Роутер открыл порт %1, но не сказал своего адреса в интернете.").arg(portWord)
                   + others;
        return QStringLiteral("Роутер открыл порт %1, но его адрес %2 не виден из интернета: за ним ещё один роутер.")
                   .arg(portWord, report.address)
               + others;
    case Outcome::Taken:
        return QStringLiteral("Порт %1 на роутере уже отдан другому компьютеру.").arg(portWord) + others;
    case Outcome::Refused:
        return QStringLiteral("Роутер не открыл порт %1 для интернета.").arg(portWord) + others;
    case Outcome::OpenIPv6:
        return QStringLiteral("Адрес для друга по IPv6: %1").arg(report.address);
    case Outcome::NoRouter:
        break;
    }
    return QStringLiteral("Роутер не ответил, порт %1 для интернета не открыт.").arg(portWord) + others;
}

void TForm1::JoinGameClick(QObject *)
{
    if (CheckFields(CheckNameAndAddress) != 0)
        return;
    EnsureSockets();
    RememberFields(CheckNameAndAddress);
    ShowGameScreen();
    Link->StopHosting();
    Memo1->Add(QStringLiteral("Подключение к %1...").arg(TypedAddress()));
    Link->Join(Edit2->text());
    Rules.Begin(rules::Role::Guest, Edit1->text());
}

QString TForm1::TypedAddress() const
{
    QString shown = Edit2->text().trimmed();
    shown.removeIf([](QChar c) { return HiddenInText(c.unicode()); });
    return shown;
}

void TForm1::ServerSocket1ClientConnect(QObject *, QTcpSocket *)
{
    Beacon->SetActive(false);
    SeedRandom();
    Apply(Rules.Accepted());
    QApplication::alert(this);
}

void TForm1::ServerSocket1ClientDisconnect(QObject *, QTcpSocket *)
{
    // Not the rules' Closed: they may have let the game go already, their
    // last word to the peer being the send that found the connection gone.
    ResetGame(ResetEndOfGame, EndingText(rules::Ending::ConnectionClosed));
}

void TForm1::ClientSocket1Connect(QObject *)
{
    Apply(Rules.Connected());
    QApplication::alert(this);
}

void TForm1::ClientSocket1Disconnect(QObject *)
{
    ResetGame(ResetEndOfGame, EndingText(rules::Ending::ConnectionClosed));
}

void TForm1::ClientSocket1ConnectFailed(QObject *)
{
    if (IsGuest() != FlagSet)
        return;
    ResetGame(ResetEndOfGame, QStringLiteral("Не удалось подключиться к %1.").arg(TypedAddress()));
    Image1Click(this);
    // The address is what most likely needs another look.
    Edit2->setFocus(Qt::OtherFocusReason);
}
