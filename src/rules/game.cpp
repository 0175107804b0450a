#include "rules/game.h"

namespace rules {

Game::Game(std::function<int()> draw) : m_draw(std::move(draw)) { }

void Game::Reset()
{
    m_inGame = false;
    m_peerConnected = false;
    m_sidesAgreed = false;
    m_roundUnderWay = false;
    m_roundOver = false;
    m_myTurn = false;
    m_peerReady = false;
    m_saidYes = false;
    m_readyCount = 0;
    ClearBoard();
}

void Game::ClearBoard()
{
    m_board.fill(mkEmpty);
    m_moves.clear();
}

void Game::Begin(Role role, QString name)
{
    Reset();
    m_role = role;
    m_name = std::move(name);
    m_inGame = true;
    m_opponentName.clear();
    m_myWins = 0;
    m_opponentWins = 0;
    SetSides(mkCross);
}

void Game::Drop()
{
    Reset();
}

void Game::Send(Effects &out, const QString &text, int pauseMs)
{
    Effect effect;
    effect.kind = Effect::Send;
    effect.text = text;
    effect.pauseMs = pauseMs;
    out << effect;
}

void Game::SetSides(std::uint8_t mine)
{
    m_myMark = mine;
    m_opponentMark = mine == mkCross ? mkNought : mkCross;
}

bool Game::DrawSides()
{
    const bool guestCrosses = m_draw() == 0;
    SetSides(guestCrosses ? mkNought : mkCross);
    return guestCrosses;
}

Effects Game::Accepted()
{
    Effects out;
    if (!m_inGame || m_role != Role::Host || m_peerConnected)
        return out;
    m_peerConnected = true;
    Send(out, HostOptionsText(m_name, DrawSides()));
    return out;
}

Effects Game::Connected()
{
    Effects out;
    if (!m_inGame || m_role != Role::Guest || m_peerConnected)
        return out;
    m_peerConnected = true;
    Send(out, GuestOptionsText(m_name));
    return out;
}

Effects Game::Received(const Message &message)
{
    Effects out;
    if (!m_inGame || !m_peerConnected)
        return out;
    std::visit(Overloaded{
                   [&](const OptionsMessage &options) { ReceiveOptions(out, options); },
                   [&](const FullresMessage &) {
                       if (m_roundOver)
                           EndGame(out, Ending::PeerDeclined);
                       else if (!m_sidesAgreed)
                           EndGame(out, Ending::PeerTurnedAway);
                       else
                           EndGame(out, Ending::PeerLeft);
                   },
                   [&](const DisMessage &) { EndGame(out, Ending::PeerLeft); },
                   [&](const RestartMessage &) { ReceiveRestart(out); },
                   [&](const ChatMessage &chat) {
                       Effect effect;
                       effect.kind = Effect::Chat;
                       effect.text = chat.line;
                       out << effect;
                   },
                   [&](const MoveMessage &move) { ReceiveMove(out, move); },
                   [](const UnknownMessage &) {},
               },
               message);
    return out;
}

void Game::ReceiveOptions(Effects &out, const OptionsMessage &options)
{
    const bool settingUp = !m_sidesAgreed || (m_role == Role::Guest && m_roundOver);
    switch (JudgeOptions(options, settingUp, m_myMark == mkCross)) {
    case OptionsFate::Take:
        break;
    case OptionsFate::Ignore:
        return;
    case OptionsFate::EndGame:
        // A guest learns of it from its closed connection; a host's stays
        // open, so its guest is told.
        if (m_role == Role::Host)
            Send(out, DisText());
        EndGame(out, Ending::SidesDisagree);
        return;
    }
    m_sidesAgreed = true;
    m_opponentName = Shortened(options.name, MaxNameShown);
    Effect named;
    named.kind = Effect::OpponentNamed;
    named.text = m_opponentName;
    out << named;
    if (options.receiverPlaysCrosses)
        SetSides(*options.receiverPlaysCrosses ? mkCross : mkNought);
    StartRound(out);
}

void Game::StartRound(Effects &out)
{
    m_boardBuilt = true;
    m_roundUnderWay = true;
    m_myTurn = m_myMark == mkCross;
    Effect started;
    started.kind = Effect::RoundStarted;
    started.mark = m_myMark;
    started.myTurn = m_myTurn;
    out << started;
}

void Game::ReceiveMove(Effects &out, const MoveMessage &move)
{
    Effect refused;
    refused.kind = Effect::Refused;
    if (!move.cell) {
        refused.refusal = Refusal::NotANumber;
        // The row's fault is the one reported when both are bad.
        refused.text = ParseNumber(move.rowField) ? move.colField : move.rowField;
        out << refused;
        return;
    }
    const int row = move.cell->row;
    const int col = move.cell->col;
    refused.row = row;
    refused.col = col;
    // The peer is not trusted with the board: a move must name a free cell...
    if (row < 0 || row >= BoardSize || col < 0 || col >= BoardSize)
        refused.refusal = Refusal::OffBoard;
    else if (!m_boardBuilt)
        refused.refusal = Refusal::NoBoard;
    else if (At(row, col) != mkEmpty)
        refused.refusal = Refusal::Occupied;
    // ...nor with the turn: a second stone in a row, or a move after the
    // round's result, would overturn what both sides have seen.
    else if (m_myTurn || m_roundOver || !m_roundUnderWay)
        refused.refusal = Refusal::OutOfTurn;
    else {
        Place(out, row, col, m_opponentMark);
        m_myTurn = true;
        EndRoundIfOver(out, m_opponentMark, RoundResult::Lost);
        return;
    }
    out << refused;
}

Effects Game::Play(int row, int col)
{
    Effects out;
    if (!m_inGame || !m_myTurn || m_roundOver || !m_roundUnderWay || row < 0 || row >= BoardSize || col < 0
        || col >= BoardSize || At(row, col) != mkEmpty)
        return out;
    m_myTurn = false;
    Place(out, row, col, m_myMark);
    Send(out, MoveText(row, col));
    EndRoundIfOver(out, m_myMark, RoundResult::Won);
    return out;
}

void Game::Place(Effects &out, int row, int col, std::uint8_t mark)
{
    m_board[std::size_t(row * BoardSize + col)] = mark;
    m_moves.emplace_back(row, col);
    Effect placed;
    placed.kind = Effect::Placed;
    placed.row = row;
    placed.col = col;
    placed.mark = mark;
    placed.mine = mark == m_myMark;
    out << placed;
}

void Game::EndRoundIfOver(Effects &out, std::uint8_t mover, RoundResult five)
{
    const auto markAt = [this](int row, int col) { return At(row, col); };
    Effect ended;
    ended.kind = Effect::RoundEnded;
    switch (Judge(markAt, mover, WinningLength)) {
    case AfterMove::Continues:
        return;
    case AfterMove::Five:
        ended.result = five;
        ++(five == RoundResult::Won ? m_myWins : m_opponentWins);
        ended.cells = FiveCells(markAt, mover, WinningLength);
        break;
    case AfterMove::FullBoard:
        ended.result = RoundResult::Drawn;
        break;
    }
    m_roundUnderWay = false;
    m_roundOver = true;
    m_myTurn = false;
    out << ended;
}

Effects Game::Again()
{
    Effects out;
    if (!m_inGame || !m_roundOver || m_saidYes)
        return out;
    m_saidYes = true;
    if (m_role == Role::Host) {
        Send(out, HostOptionsText(m_name, DrawSides()));
        Send(out, RestartText(), HostRestartPause);
    } else {
        Send(out, RestartText());
    }
    CountReady(out);
    return out;
}

void Game::ReceiveRestart(Effects &out)
{
    // Only an ended round can be played again, and the peer votes once:
    // otherwise two restarts would wipe a round being played, or start one
    // with sides nobody drew before the handshake.
    if (!m_roundOver || m_peerReady)
        return;
    m_peerReady = true;
    Effect ready;
    ready.kind = Effect::PeerReady;
    out << ready;
    CountReady(out);
}

void Game::CountReady(Effects &out)
{
    if (++m_readyCount < 2)
        return;
    m_readyCount = 0;
    m_roundOver = false;
    m_peerReady = false;
    m_saidYes = false;
    ClearBoard();
    Effect fresh;
    fresh.kind = Effect::NewRound;
    out << fresh;
    StartRound(out);
}

Effects Game::Decline()
{
    Effects out;
    if (!m_inGame)
        return out;
    if (m_peerConnected)
        Send(out, FullresText());
    EndGame(out, Ending::YouDeclined);
    return out;
}

Effects Game::Leave()
{
    Effects out;
    if (!m_inGame)
        return out;
    Ending ending = Ending::YouLeft;
    if (!m_peerConnected)
        ending = m_role == Role::Guest ? Ending::YouCancelled : Ending::YouStoppedWaiting;
    // A guest just closes its connection. (A host that has set up no round
    // yet in this program says nothing either.)
    if (m_role == Role::Host && m_peerConnected && m_boardBuilt)
        Send(out, DisText());
    EndGame(out, ending);
    return out;
}

Effects Game::Closed()
{
    Effects out;
    if (m_inGame)
        EndGame(out, Ending::ConnectionClosed);
    return out;
}

void Game::EndGame(Effects &out, Ending ending)
{
    Reset();
    Effect ended;
    ended.kind = Effect::GameEnded;
    ended.ending = ending;
    out << ended;
}

} // namespace rules
