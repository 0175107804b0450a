// Sending to the peer, what each received message does, and what the rules'
// answers look like on this side.

#include "window/form.h"

#include "platform/netmodule.h"
#include "protocol/message.h"

namespace {
QString RefusalText(const rules::Effect &refused)
{
    switch (refused.refusal) {
    case rules::Refusal::NotANumber:
        return QStringLiteral("«%1» — не целое число").arg(ShownFromPeer(refused.text));
    case rules::Refusal::OffBoard:
    case rules::Refusal::NoBoard:
        return QStringLiteral("Клетки %1, %2 нет на доске").arg(refused.row).arg(refused.col);
    case rules::Refusal::Occupied:
        return QStringLiteral("Клетка %1, %2 уже занята").arg(refused.row).arg(refused.col);
    case rules::Refusal::OutOfTurn:
        break;
    }
    return QStringLiteral("Ход %1, %2 не в свою очередь").arg(refused.row).arg(refused.col);
}
} // namespace

QString TForm1::EndingText(rules::Ending ending)
{
    switch (ending) {
    case rules::Ending::PeerLeft:
        return QStringLiteral("Соперник вышел из игры.");
    case rules::Ending::PeerDeclined:
        return QStringLiteral("Соперник отказался от следующей партии.");
    case rules::Ending::PeerTurnedAway:
        return QStringLiteral("Соперник сейчас не принимает игру.");
    case rules::Ending::ConnectionClosed:
        return QStringLiteral("Соединение с соперником закрыто.");
    case rules::Ending::SidesDisagree:
        return QStringLiteral("Соперник сменил стороны посреди партии: игра прервана.");
    case rules::Ending::YouDeclined:
        return QStringLiteral("Вы отказались от следующей партии.");
    case rules::Ending::YouStoppedWaiting:
        return QStringLiteral("Вы больше не ждёте соперника.");
    case rules::Ending::YouCancelled:
        return QStringLiteral("Подключение отменено.");
    case rules::Ending::YouLeft:
        break;
    }
    return QStringLiteral("Вы вышли из игры.");
}

void TForm1::SendToPeer(const QString &text)
{
    if (Link)
        Link->Send(text);
}

void TForm1::HandleMessage(const QString &text)
{
    Apply(Rules.Received(ReadMessage(text)));
}

void TForm1::Hold(std::function<void()> act)
{
    if (Link)
        Link->Later(std::move(act));
    else
        act();
}

void TForm1::Apply(const rules::Effects &effects)
{
    for (const rules::Effect &effect : effects) {
        // Peers read each message on its own: the host's options and restart
        // are kept apart, with nothing else handled in between.
        if (effect.kind == rules::Effect::Send) {
            if (Link)
                Link->Send(effect.text, effect.pauseMs);
        } else {
            Hold([this, effect] { Show(effect); });
        }
    }
}

void TForm1::Show(const rules::Effect &effect)
{
    switch (effect.kind) {
    case rules::Effect::Send:
        break;
    case rules::Effect::OpponentNamed:
        Memo1->Add(QStringLiteral("Против вас играет ") + ShownFromPeer(effect.text));
        break;
    case rules::Effect::RoundStarted:
        StartRound();
        break;
    case rules::Effect::Placed:
        if (effect.mine)
            ShowOwnMove(effect.row, effect.col);
        else
            ShowReceivedMove(effect.row, effect.col);
        break;
    case rules::Effect::Refused:
        throw PelgarError(RefusalText(effect));
    case rules::Effect::RoundEnded:
        EndRound(effect.result, effect.cells);
        break;
    case rules::Effect::PeerReady:
        Memo1->Add(QStringLiteral("Ваш противник\r\nготов к следующей\r\nпартии"));
        break;
    case rules::Effect::NewRound:
        ResetGame(ResetNewRound);
        break;
    case rules::Effect::GameEnded:
        ResetGame(ResetEndOfGame, EndingText(effect.ending));
        break;
    case rules::Effect::Chat:
        ReceiveChat(effect.text);
        break;
    }
}
