#include "bot/player.h"

#include <QRegularExpression>

#include <algorithm>

#include "protocol/message.h"

namespace bot {

namespace {

QString Cell(int row, int col)
{
    return QStringLiteral("(%1, %2)").arg(row).arg(col);
}

QString Span(std::chrono::milliseconds span)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
    if (seconds >= 60 && seconds % 60 == 0)
        return QStringLiteral("%1 мин").arg(seconds / 60);
    return QStringLiteral("%1 с").arg(std::max<qint64>(seconds, 1));
}

} // namespace

QString LevelName(engine::Level level)
{
    switch (level) {
    case engine::Level::Beginner:
        return QStringLiteral("новичок");
    case engine::Level::Middle:
        return QStringLiteral("средний");
    case engine::Level::Strongest:
        break;
    }
    return QStringLiteral("сильнейший");
}

Player::Player(Role role, QString name, engine::Level level, std::function<int()> draw)
    : m_role(role), m_name(std::move(name)), m_level(level), m_nextLevel(level), m_game(std::move(draw))
{ }

void Player::Send(Actions &out, const QString &text, int pauseMs)
{
    Action action;
    action.kind = Action::Send;
    action.text = text;
    action.pauseMs = pauseMs;
    out << action;
}

void Player::Say(Actions &out, const QString &line)
{
    Send(out, ChatText(line));
}

void Player::Note(Actions &out, const QString &line)
{
    Action action;
    action.kind = Action::Note;
    action.text = line;
    out << action;
}

Actions Player::Accepted()
{
    Actions out;
    if (m_role != Role::Host || m_game.InGame())
        return out;
    m_level = m_nextLevel;
    m_game.Begin(m_role, m_name);
    Carry(out, m_game.Accepted());
    Note(out, QStringLiteral("Игрок подключился"));
    return out;
}

Actions Player::Connected()
{
    Actions out;
    if (m_role != Role::Guest || m_game.InGame())
        return out;
    m_level = m_nextLevel;
    m_game.Begin(m_role, m_name);
    Carry(out, m_game.Connected());
    Note(out, QStringLiteral("Соединение установлено"));
    return out;
}

Actions Player::Received(const QString &message)
{
    Actions out;
    Carry(out, m_game.Received(ReadMessage(message)));
    return out;
}

Actions Player::Chosen(engine::Move move, int token)
{
    Actions out;
    if (!m_game.InGame() || token != m_token || !m_game.MyTurn() || m_game.RoundOver())
        return out;
    if (move.row < 0 || move.row >= BoardSize || move.col < 0 || move.col >= BoardSize
        || m_game.At(move.row, move.col) != mkEmpty) {
        // Never send a move the peer must refuse: take the first free cell.
        const auto &board = m_game.Marks();
        const auto free = std::find(board.begin(), board.end(), mkEmpty);
        if (free == board.end())
            return out;
        const int cell = int(free - board.begin());
        move = {cell / BoardSize, cell % BoardSize};
    }
    Carry(out, m_game.Play(move.row, move.col));
    return out;
}

std::optional<quint64> Player::AwaitedTurn() const
{
    if (!m_game.InGame() || !m_game.SidesAgreed())
        return std::nullopt;
    if ((m_game.RoundInPlay() && !m_game.MyTurn()) || (m_game.RoundOver() && !m_game.PeerReady()))
        return m_peerActs;
    return std::nullopt;
}

Actions Player::IdleWarning(std::chrono::milliseconds left)
{
    Actions out;
    if (AwaitedTurn())
        Say(out, QStringLiteral("Жду вашего хода или ответа. Если за %1 его не будет, я закончу игру, "
                                "чтобы место освободилось для других игроков.")
                     .arg(Span(left)));
    return out;
}

Actions Player::Idle(std::chrono::milliseconds waited)
{
    Actions out;
    if (!m_game.InGame())
        return out;
    Say(out, QStringLiteral("За %1 не было ни хода, ни ответа: игра окончена, место свободно для других игроков.")
                 .arg(Span(waited)));
    Note(out, QStringLiteral("Игрок молчал %1, игра окончена").arg(Span(waited)));
    Carry(out, m_game.Leave());
    return out;
}

Actions Player::Disconnected()
{
    Actions out;
    Carry(out, m_game.Closed());
    return out;
}

void Player::Carry(Actions &out, const rules::Effects &effects)
{
    for (const rules::Effect &effect : effects) {
        switch (effect.kind) {
        case rules::Effect::Send:
            Send(out, effect.text, effect.pauseMs);
            break;
        case rules::Effect::RoundStarted:
            Greet(out);
            ++m_token; // whatever the engine was asked before is stale now
            // After a result the old board takes no move until the new round starts.
            if (m_game.RoundInPlay() && m_game.MyTurn())
                AskEngine(out);
            break;
        case rules::Effect::Placed:
            if (!effect.mine)
                ++m_peerActs;
            // The peer's stone leaves the move to us.
            if (!effect.mine && m_game.RoundInPlay())
                AskEngine(out);
            break;
        case rules::Effect::Refused:
            Refuse(out, effect);
            break;
        case rules::Effect::RoundEnded:
            RoundEnded(out, effect.result);
            break;
        case rules::Effect::PeerReady:
            ++m_peerActs;
            // The player asks for another round: the answer is yes.
            if (!m_game.SaidYes())
                Carry(out, m_game.Again());
            break;
        case rules::Effect::NewRound:
            if (m_level != m_nextLevel)
                Note(out, QStringLiteral("Уровень %1 (%2)").arg(int(m_nextLevel)).arg(LevelName(m_nextLevel)));
            m_level = m_nextLevel;
            Note(out, QStringLiteral("Новая партия"));
            break;
        case rules::Effect::GameEnded:
            GameEnded(out, effect.ending);
            break;
        case rules::Effect::Chat:
            ReceiveChat(out, effect.text);
            break;
        case rules::Effect::OpponentNamed:
            break;
        }
    }
}

void Player::Greet(Actions &out)
{
    if (m_greeted)
        return;
    m_greeted = true;
    Note(out, QStringLiteral("Против меня играет %1").arg(m_game.OpponentName()));
    Say(out, QStringLiteral("Привет, %1! Я играю на уровне %2 (%3). Чтобы сменить уровень, "
                            "напишите «уровень 1», «уровень 2» или «уровень 3».")
                 .arg(m_game.OpponentName())
                 .arg(int(m_level))
                 .arg(LevelName(m_level)));
}

void Player::AskEngine(Actions &out)
{
    ++m_token;
    Action action;
    action.kind = Action::Think;
    action.board = m_game.Marks();
    action.mark = m_game.MyMark();
    action.level = m_level;
    action.token = m_token;
    out << action;
}

void Player::Refuse(Actions &out, const rules::Effect &refused)
{
    const QString cell = Cell(refused.row, refused.col);
    switch (refused.refusal) {
    case rules::Refusal::NotANumber:
        Say(out, QStringLiteral("Не понял этот ход и пропускаю его."));
        break;
    case rules::Refusal::OffBoard:
        Say(out, QStringLiteral("Клетки %1 на доске нет, ход не принят.").arg(cell));
        break;
    case rules::Refusal::Occupied:
        Say(out, QStringLiteral("Клетка %1 уже занята, ход не принят.").arg(cell));
        break;
    case rules::Refusal::NoBoard:
    case rules::Refusal::OutOfTurn:
        Say(out, QStringLiteral("Сейчас не ваш ход, ход %1 не принят.").arg(cell));
        break;
    }
}

void Player::RoundEnded(Actions &out, RoundResult result)
{
    ++m_token;
    switch (result) {
    case RoundResult::Won:
        Note(out, QStringLiteral("Партия выиграна"));
        Say(out, QStringLiteral("Спасибо за партию! Ещё одну?"));
        break;
    case RoundResult::Lost:
        Note(out, QStringLiteral("Партия проиграна"));
        Say(out, QStringLiteral("Поздравляю, вы победили! Ещё одну?"));
        break;
    case RoundResult::Drawn:
        Note(out, QStringLiteral("Ничья"));
        Say(out, QStringLiteral("Ничья! Ещё одну?"));
        break;
    }
}

void Player::GameEnded(Actions &out, rules::Ending ending)
{
    m_greeted = false;
    ++m_token;
    if (ending == rules::Ending::SidesDisagree)
        Note(out, QStringLiteral("Соперник сменил стороны посреди партии: игра прервана"));
    Note(out, QStringLiteral("Игра окончена"));
    Action action;
    action.kind = Action::EndGame;
    out << action;
}

void Player::ReceiveChat(Actions &out, const QString &line)
{
    static const QRegularExpression levelAsked(QStringLiteral("^\\s*уровень\\b\\s*(\\S*)\\s*$"),
                                               QRegularExpression::CaseInsensitiveOption
                                                   | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = levelAsked.match(line);
    if (!match.hasMatch())
        return;
    const QString number = match.captured(1);
    if (number != QLatin1String("1") && number != QLatin1String("2") && number != QLatin1String("3")) {
        Say(out, QStringLiteral("Уровни: 1 (%1), 2 (%2), 3 (%3).")
                     .arg(LevelName(engine::Level::Beginner), LevelName(engine::Level::Middle),
                          LevelName(engine::Level::Strongest)));
        return;
    }
    m_nextLevel = engine::Level(number.toInt());
    Say(out,
        QStringLiteral("Хорошо: со следующей партии играю на уровне %1 (%2).").arg(number).arg(LevelName(m_nextLevel)));
}

} // namespace bot
