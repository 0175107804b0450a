#include "engine/search.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace engine {

namespace {

constexpr int Win = 30000;
constexpr int WinBound = Win - 1000; // scores beyond this are wins found at a known ply
constexpr int Infinity = 32000;
constexpr int MaxPly = 120;
constexpr int Centre = (Size / 2) * Size + Size / 2;
constexpr std::size_t TableSize = std::size_t(1) << 20;
constexpr double UnsettledShare = 0.3;
constexpr int Unsettled = 60;       // a fall in score that counts as a change of mind
constexpr std::size_t LateMove = 3; // moves searched in full before the rest may be reduced
constexpr int MaxVerified = 4;      // chosen defences looked at deeper, at most

enum Bound : std::uint8_t { Exact, Lower, Upper };

int ToTable(int score, int ply)
{
    if (score > WinBound)
        return score + ply;
    if (score < -WinBound)
        return score - ply;
    return score;
}

int FromTable(int score, int ply)
{
    if (score > WinBound)
        return score - ply;
    if (score < -WinBound)
        return score + ply;
    return score;
}

} // namespace

Searcher::Searcher()
    : m_table(TableSize), m_vcfFailed(VcfTableSize), m_vctFailed(VcfTableSize), m_moveStack(MaxPly + 2),
      m_killers(MaxPly + 2, {-1, -1})
{ }

void Searcher::Clear()
{
    std::fill(m_table.begin(), m_table.end(), Entry{});
    std::fill(m_vcfFailed.begin(), m_vcfFailed.end(), 0);
    std::fill(m_vctFailed.begin(), m_vctFailed.end(), VctFailure{});
}

template <typename Fn>
bool Searcher::LeavesWin(int side, Fn otherWins)
{
    const int fives = m_pos.Count(side, MakesFive);
    if (fives >= 2)
        return false;
    if (fives == 0)
        return otherWins();
    // A four of ours only holds if the other side's block of it breaks
    // their win as well; otherwise it merely spends the four.
    m_pos.Play(m_pos.FivePoint(side), 1 - side);
    const bool wins = m_pos.Count(side, MakesFive) == 0 && otherWins();
    m_pos.Undo();
    return wins;
}

template <typename Fn>
std::vector<int> Searcher::Holding(int side, const std::vector<int> &cells, Fn otherWins)
{
    std::vector<int> holding;
    for (int cell : cells) {
        m_pos.Play(cell, side);
        const bool stillLost = LeavesWin(side, otherWins);
        m_pos.Undo();
        if (m_aborted)
            break;
        if (!stillLost)
            holding.push_back(cell);
    }
    return holding;
}

Clock Clock::Timed(std::chrono::milliseconds budget, const std::atomic<bool> *stop)
{
    Clock clock;
    clock.m_budget = std::chrono::duration_cast<std::chrono::nanoseconds>(budget).count();
    clock.m_start = std::chrono::steady_clock::now();
    clock.m_stop = stop;
    return clock;
}

Clock Clock::Counted(std::int64_t nodes, const std::atomic<bool> *stop)
{
    Clock clock;
    clock.m_counted = true;
    clock.m_budget = nodes;
    clock.m_stop = stop;
    return clock;
}

std::int64_t Clock::Spent() const
{
    if (m_counted)
        return m_nodes;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_start).count();
}

bool Clock::Tick(std::int64_t limit)
{
    if ((++m_nodes & 255) != 0)
        return false;
    return Spent() >= limit || (m_stop && m_stop->load(std::memory_order_relaxed));
}

template <typename Fn>
auto Searcher::WithStop(std::int64_t stop, Fn fn)
{
    const auto saved = m_hardStop;
    m_hardStop = std::min(m_hardStop, stop);
    const auto result = fn();
    m_hardStop = saved;
    return result;
}

void Searcher::Allow(const Clock &clock)
{
    m_clock = clock;
    m_hardStop = m_clock.Share(1.0);
    m_aborted = false;
}

bool Searcher::TimeUp()
{
    if (!m_aborted && m_clock.Tick(m_hardStop))
        m_aborted = true;
    return m_aborted;
}

int Searcher::Evaluate(int side) const
{
    // The side to move gets to use its chances first, so they weigh more.
    return int((m_pos.Potential(side) * 6 - m_pos.Potential(1 - side) * 5) / 5);
}

void Searcher::Candidates(int side, int width, std::vector<int> &moves, int ttMove) const
{
    const int other = 1 - side;
    moves.clear();
    // The other side makes an open four next move: only a four of our own or
    // a cell on the lines of its threats can answer.
    const bool mustDefend = m_pos.Count(other, MakesOpenFour) > 0;
    std::vector<std::pair<int, int>> scored;
    scored.reserve(Cells);
    for (int cell = 0; cell < Cells; ++cell) {
        if (m_pos.At(cell) != 0 || !m_pos.Near(cell))
            continue;
        if (mustDefend) {
            bool useful = m_pos.ThreatAt(side, cell) >= MakesFour;
            for (int dir = 0; dir < 4 && !useful; ++dir)
                useful = m_pos.ShapeAt(other, cell, dir) >= Four;
            if (!useful)
                continue;
        }
        int score = m_pos.ValueAt(side, cell) * 5 / 4 + m_pos.ValueAt(other, cell);
        if (cell == ttMove)
            score = Infinity * 4;
        scored.push_back({score, cell});
    }
    std::sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    if (!mustDefend && int(scored.size()) > width)
        scored.resize(width);
    for (const auto &[score, cell] : scored)
        moves.push_back(cell);
}

int Searcher::Negamax(int side, int depth, int alpha, int beta, int ply)
{
    if (TimeUp())
        return 0;
    const int other = 1 - side;
    if (m_pos.Count(side, MakesFive) > 0)
        return Win - ply;
    const int theirFives = m_pos.Count(other, MakesFive);
    if (theirFives >= 2)
        return -(Win - ply - 1);
    if (theirFives == 0 && m_pos.Count(side, MakesOpenFour) > 0)
        return Win - ply - 2;
    if (m_pos.Stones() >= Cells)
        return 0;
    if (ply >= MaxPly)
        return Evaluate(side);
    const bool forced = theirFives == 1;
    if (!forced && depth <= 0) {
        if (m_pos.CountAtLeast(side, MakesFour) > 0 && Vcf(side, m_limits.vcfDepth / 2, nullptr))
            return Win - ply - 5;
        // Two open threes at once win when the other side has no four to
        // answer with: one block cannot stop both lines.
        if (m_pos.Count(side, MakesDoubleThree) > 0 && m_pos.CountAtLeast(other, MakesFour) == 0)
            return Win - ply - 5;
        // A short win by threats as well: the quiet moves that set one up
        // are what the full-width search misses.
        if (m_limits.leafVct > 0 && m_pos.CountAtLeast(side, MakesOpenThree) > 0
            && Vct(side, m_limits.leafVct, nullptr))
            return Win - ply - 7;
        return Evaluate(side);
    }

    const std::uint64_t key = m_pos.Hash() ^ (side ? NoughtToMove : 0);
    Entry &entry = m_table[key & (TableSize - 1)];
    int ttMove = -1;
    if (entry.key == key) {
        ttMove = entry.move;
        if (entry.depth >= depth) {
            const int score = FromTable(entry.score, ply);
            if (entry.bound == Exact || (entry.bound == Lower && score >= beta)
                || (entry.bound == Upper && score <= alpha))
                return score;
        }
    }

    std::vector<int> &moves = m_moveStack[ply];
    if (forced)
        moves.assign(1, m_pos.FivePoint(other));
    else
        Candidates(side, ply <= 1 ? m_limits.rootWidth : m_limits.innerWidth, moves, ttMove);
    if (moves.empty())
        return Evaluate(side);
    // A move that refuted a sibling often refutes this one too: it goes
    // right after the table's move.
    if (!forced) {
        std::size_t front = moves.front() == ttMove ? 1 : 0;
        for (int killer : m_killers[ply]) {
            const auto at = std::find(moves.begin() + std::ptrdiff_t(front), moves.end(), killer);
            if (at != moves.end()) {
                std::rotate(moves.begin() + std::ptrdiff_t(front), at, at + 1);
                ++front;
            }
        }
    }

    const int alphaIn = alpha;
    int best = -Infinity;
    int bestMove = moves.front();
    // A forced reply costs no depth: it is one move, not a choice. Nor does
    // the answer to an open three, which has few, while the line stays
    // within twice the iteration's depth.
    const bool threatened = !forced && m_pos.Count(other, MakesOpenFour) > 0 && ply < 2 * m_iterationDepth;
    const int nextDepth = forced || threatened ? depth : depth - 1;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const int cell = moves[i];
        // Late quiet moves, neither a threat nor the answer to one, are
        // seldom best: they get a shallower look first.
        const bool quiet = m_pos.ThreatAt(side, cell) < MakesOpenThree && m_pos.ThreatAt(other, cell) < MakesOpenThree;
        const int reduction = !forced && quiet && i >= LateMove && depth >= 3 ? 1 : 0;
        m_pos.Play(cell, side);
        int score;
        if (i == 0) {
            score = -Negamax(other, nextDepth, -beta, -alpha, ply + 1);
        } else {
            score = -Negamax(other, nextDepth - reduction, -alpha - 1, -alpha, ply + 1);
            if (reduction > 0 && score > alpha && !m_aborted)
                score = -Negamax(other, nextDepth, -alpha - 1, -alpha, ply + 1);
            if (score > alpha && score < beta && !m_aborted)
                score = -Negamax(other, nextDepth, -beta, -alpha, ply + 1);
        }
        m_pos.Undo();
        if (m_aborted)
            return 0;
        if (score > best) {
            best = score;
            bestMove = cell;
            if (score > alpha)
                alpha = score;
            if (alpha >= beta) {
                if (!forced && m_killers[ply][0] != cell) {
                    m_killers[ply][1] = m_killers[ply][0];
                    m_killers[ply][0] = cell;
                }
                break;
            }
        }
    }
    entry.key = key;
    entry.score = std::int16_t(ToTable(best, ply));
    entry.depth = std::int8_t(std::min(depth, 127));
    entry.bound = best <= alphaIn ? Upper : best >= beta ? Lower : Exact;
    entry.move = std::int16_t(bestMove);
    return best;
}

int Searcher::Choose(const Board &board, int side, const Clock &clock, const SearchLimits &limits, std::mt19937 &random)
{
    m_clock = clock;
    m_hardStop = m_clock.Share(limits.hardShare);
    m_limits = limits;
    m_aborted = false;
    m_depth = 0;
    m_threatened = false;
    std::fill(m_killers.begin(), m_killers.end(), std::array<int, 2>{-1, -1});
    m_pos.Set(board);
    const int other = 1 - side;

    if (m_pos.Stones() >= Cells)
        return -1;
    if (m_pos.Stones() == 0)
        return Centre;
    // An empty cell to fall back on whatever happens below.
    int fallback = -1;
    for (int cell = 0; cell < Cells && fallback < 0; ++cell)
        if (m_pos.At(cell) == 0)
            fallback = cell;

    if (m_pos.Count(side, MakesFive) > 0)
        return m_pos.FivePoint(side);
    if (m_pos.Count(other, MakesFive) > 0)
        return m_pos.FivePoint(other);
    int move = -1;
    if (Vcf(side, limits.vcfDepth, &move) && move >= 0)
        return move;
    m_aborted = false;
    if (limits.vctDepth > 0) {
        const bool wins = WithStop(m_clock.Share(limits.vctShare), [&] { return Vct(side, limits.vctDepth, &move); });
        if (wins && move >= 0 && !m_aborted)
            return move;
        m_aborted = false;
    }

    // Under a threat the tree gets longer to find the defence that lasts;
    // so does an opening, which sets the course of the game cheaply.
    double softShare = limits.softShare;
    if (m_pos.Stones() < limits.openingStones)
        softShare = std::max(softShare, limits.openingSoftShare);
    std::vector<int> moves = RootMoves(side, random, &softShare);
    if (moves.empty())
        return fallback;
    // Under a threat, a third of what is left after deepening is kept for
    // looking at the chosen defence deeper.
    int best = m_threatened && limits.verifyDepth > 0 ? WithStop(m_hardStop - (m_hardStop - m_clock.Spent()) / 3,
                                                                 [&] { return Deepen(side, moves, softShare); })
                                                      : Deepen(side, moves, softShare);
    m_aborted = false;
    // The defences kept were tried only a little past the depth the win was
    // found at; a longer win may still follow the one chosen. It is looked at
    // deeper, and while it loses another is chosen from the rest.
    for (int tries = 0; m_threatened && limits.verifyDepth > 0 && tries < MaxVerified && moves.size() > 1; ++tries) {
        m_pos.Play(best, side);
        const bool lost = LeavesWin(side, [&] { return Vct(other, limits.verifyDepth, nullptr); });
        m_pos.Undo();
        if (m_aborted || !lost)
            break;
        moves.erase(std::find(moves.begin(), moves.end(), best));
        best = Deepen(side, moves, limits.softShare);
        if (m_aborted)
            break;
    }
    m_aborted = false;
    return m_pos.At(best) == 0 ? best : fallback;
}

std::vector<int> Searcher::RootMoves(int side, std::mt19937 &random, double *softShare)
{
    const int other = 1 - side;
    std::vector<int> moves;
    Candidates(side, m_limits.rootWidth, moves, -1);
    if (moves.empty())
        return moves;
    // Equal candidates in a different order from game to game.
    for (std::size_t i = 1; i < moves.size(); ++i) {
        if (m_pos.ValueAt(side, moves[i]) == m_pos.ValueAt(side, moves[i - 1])
            && m_pos.ValueAt(other, moves[i]) == m_pos.ValueAt(other, moves[i - 1]) && random() % 2)
            std::swap(moves[i], moves[i - 1]);
    }

    // The cells a defence is looked for among: every one near the stones,
    // since the few that hold are often of little value on their own.
    std::vector<int> wide;
    bool lost = false;
    if (m_limits.defendVcf && m_pos.CountAtLeast(other, MakesFour) > 0 && Vcf(other, m_limits.vcfDepth, nullptr)) {
        // The other side already wins by fours: only a move that breaks it
        // (or one of our own fours, which the search weighs) is worth a look.
        Candidates(side, Cells, wide, -1);
        wide = Holding(side, wide, [&] { return Vcf(other, m_limits.vcfDepth, nullptr); });
        m_aborted = false;
        lost = wide.empty();
        if (!lost)
            moves = wide;
    }
    if (!lost && m_limits.defendVct && m_pos.Count(side, MakesOpenFour) == 0) {
        // The same against a win by threats, within its share of the budget,
        // among the moves that stop a win by fours if there is one: those
        // found before the clock stops are kept.
        const std::int64_t stop = m_clock.Share(m_limits.defendShare);
        const bool threatened = WithStop(stop, [&] { return Vct(other, m_limits.vctDepth, nullptr); });
        if (threatened && !m_aborted) {
            m_threatened = true;
            *softShare = std::max(*softShare, m_limits.threatenedSoftShare);
            // A move holds if the win is gone a little past the depth it was
            // found at: a defence often only makes the win longer.
            const int depth = std::min(m_limits.vctDepth, m_vctWinDepth + 4);
            if (wide.empty())
                Candidates(side, Cells, wide, -1);
            // Cells off the win found can only break it by a threat of our
            // own, so the win's cells and our threats go first.
            std::array<bool, Cells> inProof{};
            for (int cell : m_proof)
                inProof[cell] = true;
            std::stable_partition(wide.begin(), wide.end(), [&](int cell) {
                return inProof[cell] || m_pos.ThreatAt(side, cell) >= MakesOpenThree;
            });
            std::vector<int> holding
                = Holding(side, wide, [&] { return WithStop(stop, [&] { return Vct(other, depth, nullptr); }); });
            m_aborted = false;
            // A few defences left: each is looked at deeper now, while there
            // is time for it.
            if (m_limits.verifyDepth > depth && holding.size() > 1 && int(holding.size()) <= MaxVerified) {
                const std::vector<int> deeper
                    = Holding(side, holding, [&] { return Vct(other, m_limits.verifyDepth, nullptr); });
                if (!m_aborted && !deeper.empty())
                    holding = deeper;
            }
            if (!holding.empty())
                moves = holding;
        }
        m_aborted = false;
    }
    return moves;
}

int Searcher::Deepen(int side, std::vector<int> moves, double softShare)
{
    const int other = 1 - side;
    // The share for deepening counts from here, so that the searches by
    // threats before it do not leave the tree a single ply.
    std::int64_t softStop = m_clock.Spent() + m_clock.Share(softShare);
    // When the deeper look changes its mind, or thinks less of the best
    // move, the position is less settled than it seemed: it gets more time.
    const std::int64_t unsettledStop = m_clock.Spent() + m_clock.Share(std::max(softShare, UnsettledShare));
    int lastScore = -Infinity;
    int best = moves.front();
    for (int depth = 1; depth <= m_limits.maxDepth; ++depth) {
        m_iterationDepth = depth;
        int alpha = -Infinity;
        const int beta = Infinity;
        int iterationBest = -1;
        int iterationScore = -Infinity;
        for (std::size_t i = 0; i < moves.size(); ++i) {
            const int cell = moves[i];
            m_pos.Play(cell, side);
            int score;
            if (i == 0) {
                score = -Negamax(other, depth - 1, -beta, -alpha, 1);
            } else {
                score = -Negamax(other, depth - 1, -alpha - 1, -alpha, 1);
                if (score > alpha && !m_aborted)
                    score = -Negamax(other, depth - 1, -beta, -alpha, 1);
            }
            m_pos.Undo();
            if (m_aborted)
                break;
            if (score > iterationScore) {
                iterationScore = score;
                iterationBest = cell;
                alpha = std::max(alpha, score);
            }
        }
        if (!m_aborted)
            m_depth = depth;
        // Once every move is seen to lose, the move that looked best before
        // is kept: the other side still has to find the win, and a move
        // that only puts the loss off is seldom the one that makes it hard.
        if (iterationBest >= 0 && !m_aborted && iterationScore < -WinBound && depth > 1)
            break;
        // A cut-short iteration still tells which move beat the old best,
        // since the old best was searched first.
        const bool changed = iterationBest >= 0 && iterationBest != best;
        if (iterationBest >= 0)
            best = iterationBest;
        if (m_aborted)
            break;
        std::stable_partition(moves.begin(), moves.end(), [&](int cell) { return cell == best; });
        if (iterationScore > WinBound || iterationScore < -WinBound)
            break;
        if (depth >= 4 && (changed || iterationScore < lastScore - Unsettled))
            softStop = std::max(softStop, unsettledStop);
        lastScore = iterationScore;
        if (m_clock.Spent() >= softStop)
            break;
    }
    return best;
}

} // namespace engine
