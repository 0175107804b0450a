#include "bot/player.h"

#include <QRegularExpression>

#include "board/fiveinarow.h"
#include "network/message.h"

namespace bot {

namespace {

constexpr int WinLength = WinningLength;

bool OnBoard(int row, int col)
{
    return row >= 0 && row < engine::Size && col >= 0 && col < engine::Size;
}

QString Cell(int row, int col)
{
    return QStringLiteral("(%1, %2)").arg(row).arg(col);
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
    : role_(role), name_(std::move(name)), level_(level), nextLevel_(level), draw_(std::move(draw))
{
}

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

void Player::SetSides(bool iPlayCrosses)
{
    myMark_ = iPlayCrosses ? mkCross : mkNought;
    opponentMark_ = iPlayCrosses ? mkNought : mkCross;
}

Actions Player::Accepted()
{
    Actions out;
    if (role_ != Role::Host || inGame_)
        return out;
    inGame_ = true;
    level_ = nextLevel_;
    // As the game draws: 0 gives the guest crosses.
    const bool guestCrosses = draw_() == 0;
    SetSides(!guestCrosses);
    Send(out, HostOptionsText(name_, guestCrosses), 0);
    Note(out, QStringLiteral("Игрок подключился"));
    return out;
}

Actions Player::Connected()
{
    Actions out;
    if (role_ != Role::Guest || inGame_)
        return out;
    inGame_ = true;
    level_ = nextLevel_;
    Send(out, GuestOptionsText(name_), 0);
    Note(out, QStringLiteral("Соединение установлено"));
    return out;
}

Actions Player::Received(const QString &message)
{
    Actions out;
    if (!inGame_)
        return out;
    std::visit(Overloaded{
                   [&](const OptionsMessage &options) { ReceiveOptions(out, options); },
                   [&](const FullresMessage &) { EndOfGame(out); },
                   [&](const DisMessage &) { EndOfGame(out); },
                   [&](const RestartMessage &) {
                       // Only an ended round can be played again, and the peer votes once:
                       // otherwise two restarts would wipe a round being played, or start
                       // one with sides nobody drew before the handshake.
                       if (!roundOver_ || peerReady_)
                           return;
                       peerReady_ = true;
                       CountReady(out);
                       // The player asks for another round: the answer is yes.
                       if (readyCount_ == 1 && roundOver_ && !saidYes_)
                           SayYes(out);
                   },
                   [&](const ChatMessage &chat) { ReceiveChat(out, chat.line); },
                   [&](const MoveMessage &move) { ReceiveMove(out, move); },
                   [](const UnknownMessage &) {},
               },
               ReadMessage(message));
    return out;
}

void Player::ReceiveOptions(Actions &out, const OptionsMessage &options)
{
    const bool settingUp = !sidesAgreed_ || (role_ == Role::Guest && roundOver_);
    switch (JudgeOptions(options, settingUp, myMark_ == mkCross)) {
    case OptionsFate::Take:
        break;
    case OptionsFate::Ignore:
        return;
    case OptionsFate::EndGame:
        Note(out, QStringLiteral("Соперник сменил стороны посреди партии: игра прервана"));
        // A guest learns of it from its closed connection; a host's stays open.
        if (role_ == Role::Host)
            Send(out, DisText(), 0);
        EndOfGame(out);
        return;
    }
    sidesAgreed_ = true;
    // Cut as the game cuts it: it goes to the terminal and back in the greeting.
    opponentName_ = Shortened(options.name, MaxNameShown);
    if (options.receiverPlaysCrosses)
        SetSides(*options.receiverPlaysCrosses);
    StartRound(out);
}

void Player::StartRound(Actions &out)
{
    roundUnderWay_ = true;
    myTurn_ = myMark_ == mkCross;
    if (!greeted_) {
        greeted_ = true;
        Note(out, QStringLiteral("Против меня играет %1").arg(opponentName_));
        Say(out, QStringLiteral("Привет, %1! Я играю на уровне %2 (%3). Чтобы сменить уровень, "
                                "напишите «уровень 1», «уровень 2» или «уровень 3».")
                     .arg(opponentName_)
                     .arg(int(level_))
                     .arg(LevelName(level_)));
    }
    ++token_; // whatever the engine was asked before is stale now
    // After a result the old board takes no move until the new round starts.
    if (myTurn_ && !roundOver_)
        AskEngine(out);
}

void Player::AskEngine(Actions &out)
{
    ++token_;
    Action action;
    action.kind = Action::Think;
    action.board = board_;
    action.mark = myMark_;
    action.level = level_;
    action.token = token_;
    out << action;
}

void Player::SayYes(Actions &out)
{
    saidYes_ = true;
    if (role_ == Role::Host) {
        const bool guestCrosses = draw_() == 0;
        SetSides(!guestCrosses);
        Send(out, HostOptionsText(name_, guestCrosses));
        Send(out, RestartText(), HostRestartPause);
    } else {
        Send(out, RestartText());
    }
    CountReady(out);
}

void Player::CountReady(Actions &out)
{
    ++readyCount_;
    if (readyCount_ == 2) {
        NewRound(out);
        readyCount_ = 0;
    }
}

void Player::NewRound(Actions &out)
{
    board_.fill(0);
    roundOver_ = false;
    saidYes_ = false;
    peerReady_ = false;
    if (level_ != nextLevel_)
        Note(out, QStringLiteral("Уровень %1 (%2)").arg(int(nextLevel_)).arg(LevelName(nextLevel_)));
    level_ = nextLevel_;
    Note(out, QStringLiteral("Новая партия"));
    StartRound(out);
}

void Player::EndOfGame(Actions &out)
{
    inGame_ = false;
    greeted_ = false;
    sidesAgreed_ = false;
    roundUnderWay_ = false;
    roundOver_ = false;
    myTurn_ = false;
    saidYes_ = false;
    peerReady_ = false;
    readyCount_ = 0;
    board_.fill(0);
    ++token_;
    Note(out, QStringLiteral("Игра окончена"));
    Action action;
    action.kind = Action::EndGame;
    out << action;
}

Actions Player::Disconnected()
{
    Actions out;
    if (inGame_)
        EndOfGame(out);
    return out;
}

void Player::Place(int row, int col, std::uint8_t mark)
{
    board_[row * engine::Size + col] = mark;
}

bool Player::EndRoundIfOver(Actions &out, std::uint8_t mover, RoundResult five)
{
    switch (Judge([this](int row, int col) { return board_[row * engine::Size + col]; }, mover, WinLength)) {
    case AfterMove::Continues:
        return false;
    case AfterMove::Five:
        EndRound(out, five);
        return true;
    case AfterMove::FullBoard:
        EndRound(out, RoundResult::Drawn);
        return true;
    }
    return false;
}

void Player::EndRound(Actions &out, RoundResult result)
{
    roundUnderWay_ = false;
    roundOver_ = true;
    myTurn_ = false;
    ++token_;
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

void Player::ReceiveMove(Actions &out, const MoveMessage &move)
{
    if (!move.cell) {
        Say(out, QStringLiteral("Не понял этот ход и пропускаю его."));
        return;
    }
    const int row = move.cell->row;
    const int col = move.cell->col;
    if (!OnBoard(row, col)) {
        Say(out, QStringLiteral("Клетки %1 на доске нет, ход не принят.").arg(Cell(row, col)));
        return;
    }
    if (!roundUnderWay_ || roundOver_ || myTurn_) {
        Say(out, QStringLiteral("Сейчас не ваш ход, ход %1 не принят.").arg(Cell(row, col)));
        return;
    }
    if (board_[row * engine::Size + col] != 0) {
        Say(out, QStringLiteral("Клетка %1 уже занята, ход не принят.").arg(Cell(row, col)));
        return;
    }
    Place(row, col, opponentMark_);
    myTurn_ = true;
    if (!EndRoundIfOver(out, opponentMark_, RoundResult::Lost))
        AskEngine(out);
}

Actions Player::Chosen(engine::Move move, int token)
{
    Actions out;
    if (!inGame_ || token != token_ || !myTurn_ || roundOver_)
        return out;
    if (!OnBoard(move.row, move.col) || board_[move.row * engine::Size + move.col] != 0) {
        // Never send a move the peer must refuse: take the first free cell.
        const auto free = std::find(board_.begin(), board_.end(), 0);
        if (free == board_.end())
            return out;
        const int cell = int(free - board_.begin());
        move = {cell / engine::Size, cell % engine::Size};
    }
    Place(move.row, move.col, myMark_);
    myTurn_ = false;
    Send(out, MoveText(move.row, move.col));
    EndRoundIfOver(out, myMark_, RoundResult::Won);
    return out;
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
    nextLevel_ = engine::Level(number.toInt());
    Say(out, QStringLiteral("Хорошо: со следующей партии играю на уровне %1 (%2).")
                 .arg(number)
                 .arg(LevelName(nextLevel_)));
}

} // namespace bot
