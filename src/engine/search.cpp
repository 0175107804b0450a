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
constexpr std::size_t VcfTableSize = std::size_t(1) << 16;
constexpr std::uint64_t NoughtToMove = 0x9e3779b97f4a7c15ULL;
constexpr double UnsettledShare = 0.3;
constexpr int Unsettled = 60;       // a fall in score that counts as a change of mind
constexpr std::size_t LateMove = 3; // moves searched in full before the rest may be reduced
constexpr int MaxVerified = 4;      // chosen defences looked at deeper, at most

enum Bound : std::uint8_t { Exact, Lower, Upper };

// Whether two cells share a row, column or diagonal within a five's reach.
bool Related(int a, int b)
{
    const int rows = std::abs(a / Size - b / Size);
    const int cols = std::abs(a % Size - b % Size);
    return (rows == 0 || cols == 0 || rows == cols) && std::max(rows, cols) < WinningLength;
}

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
    : table_(TableSize), vcfFailed_(VcfTableSize), vctFailed_(VcfTableSize), moveStack_(MaxPly + 2),
      killers_(MaxPly + 2, {-1, -1})
{ }

void Searcher::Clear()
{
    std::fill(table_.begin(), table_.end(), Entry{});
    std::fill(vcfFailed_.begin(), vcfFailed_.end(), 0);
    std::fill(vctFailed_.begin(), vctFailed_.end(), VctFailure{});
}

template <typename Fn>
bool Searcher::LeavesWin(int side, Fn otherWins)
{
    const int fives = pos_.Count(side, MakesFive);
    if (fives >= 2)
        return false;
    if (fives == 0)
        return otherWins();
    // A four of ours only holds if the other side's block of it breaks
    // their win as well; otherwise it merely spends the four.
    pos_.Play(pos_.FivePoint(side), 1 - side);
    const bool wins = pos_.Count(side, MakesFive) == 0 && otherWins();
    pos_.Undo();
    return wins;
}

template <typename Fn>
std::vector<int> Searcher::Holding(int side, const std::vector<int> &cells, Fn otherWins)
{
    std::vector<int> holding;
    for (int cell : cells) {
        pos_.Play(cell, side);
        const bool stillLost = LeavesWin(side, otherWins);
        pos_.Undo();
        if (aborted_)
            break;
        if (!stillLost)
            holding.push_back(cell);
    }
    return holding;
}

Clock Clock::Timed(std::chrono::milliseconds budget, const std::atomic<bool> *stop)
{
    Clock clock;
    clock.budget_ = std::chrono::duration_cast<std::chrono::nanoseconds>(budget).count();
    clock.start_ = std::chrono::steady_clock::now();
    clock.stop_ = stop;
    return clock;
}

Clock Clock::Counted(std::int64_t nodes, const std::atomic<bool> *stop)
{
    Clock clock;
    clock.counted_ = true;
    clock.budget_ = nodes;
    clock.stop_ = stop;
    return clock;
}

std::int64_t Clock::Spent() const
{
    if (counted_)
        return nodes_;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
}

bool Clock::Tick(std::int64_t limit)
{
    if ((++nodes_ & 255) != 0)
        return false;
    return Spent() >= limit || (stop_ && stop_->load(std::memory_order_relaxed));
}

template <typename Fn>
auto Searcher::WithStop(std::int64_t stop, Fn fn)
{
    const auto saved = hardStop_;
    hardStop_ = std::min(hardStop_, stop);
    const auto result = fn();
    hardStop_ = saved;
    return result;
}

void Searcher::Allow(const Clock &clock)
{
    clock_ = clock;
    hardStop_ = clock_.Share(1.0);
    aborted_ = false;
}

bool Searcher::TimeUp()
{
    if (!aborted_ && clock_.Tick(hardStop_))
        aborted_ = true;
    return aborted_;
}

int Searcher::Evaluate(int side) const
{
    // The side to move gets to use its chances first, so they weigh more.
    return int((pos_.Potential(side) * 6 - pos_.Potential(1 - side) * 5) / 5);
}

void Searcher::Candidates(int side, int width, std::vector<int> &moves, int ttMove) const
{
    const int other = 1 - side;
    moves.clear();
    // The other side makes an open four next move: only a four of our own or
    // a cell on the lines of its threats can answer.
    const bool mustDefend = pos_.Count(other, MakesOpenFour) > 0;
    std::vector<std::pair<int, int>> scored;
    scored.reserve(Cells);
    for (int cell = 0; cell < Cells; ++cell) {
        if (pos_.At(cell) != 0 || !pos_.Near(cell))
            continue;
        if (mustDefend) {
            bool useful = pos_.ThreatAt(side, cell) >= MakesFour;
            for (int dir = 0; dir < 4 && !useful; ++dir)
                useful = pos_.ShapeAt(other, cell, dir) >= Four;
            if (!useful)
                continue;
        }
        int score = pos_.ValueAt(side, cell) * 5 / 4 + pos_.ValueAt(other, cell);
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

bool Searcher::Vcf(int side, int depth, int *move)
{
    int dummy = -1;
    return VcfRecurse(side, depth, move ? move : &dummy);
}

bool Searcher::VcfRecurse(int side, int depth, int *move)
{
    const int other = 1 - side;
    if (pos_.Count(side, MakesFive) > 0) {
        *move = pos_.FivePoint(side);
        return true;
    }
    const int theirFives = pos_.Count(other, MakesFive);
    if (theirFives >= 2)
        return false;
    int forcedCell = -1;
    if (theirFives == 1) {
        // Their four must be blocked, and the block must be a four of ours.
        forcedCell = pos_.FivePoint(other);
        if (pos_.ThreatAt(side, forcedCell) < MakesFour)
            return false;
    } else if (pos_.Count(side, MakesOpenFour) > 0) {
        for (int cell = 0; cell < Cells; ++cell)
            if (pos_.At(cell) == 0 && pos_.ThreatAt(side, cell) == MakesOpenFour) {
                *move = cell;
                return true;
            }
    }
    if (depth <= 0 || TimeUp())
        return false;
    const std::uint64_t key = (pos_.Hash() ^ (side ? NoughtToMove : 0)) + std::uint64_t(depth);
    std::uint64_t &failed = vcfFailed_[key & (VcfTableSize - 1)];
    if (failed == key)
        return false;

    std::vector<std::pair<int, int>> fours;
    if (forcedCell >= 0) {
        fours.push_back({0, forcedCell});
    } else {
        for (int cell = 0; cell < Cells; ++cell)
            if (pos_.At(cell) == 0 && pos_.ThreatAt(side, cell) >= MakesFour)
                fours.push_back({pos_.ValueAt(side, cell), cell});
        std::sort(fours.begin(), fours.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    }
    for (const auto &[value, cell] : fours) {
        pos_.Play(cell, side);
        bool wins = false;
        if (pos_.Count(side, MakesFive) >= 2) {
            wins = true;
        } else if (const int block = pos_.FivePoint(side); block >= 0) {
            pos_.Play(block, other);
            int next = -1;
            wins = VcfRecurse(side, depth - 1, &next);
            pos_.Undo();
        }
        pos_.Undo();
        if (aborted_)
            return false;
        if (wins) {
            *move = cell;
            return true;
        }
    }
    failed = key;
    return false;
}

bool Searcher::Vct(int side, int depth, int *move)
{
    int dummy = -1;
    // Deepening, so that a short win is found before the clock stops a long
    // search; the depth that won is kept for the caller.
    for (int d = 1; d <= depth; ++d) {
        proof_.clear();
        if (VctAttack(side, d, move ? move : &dummy, -1)) {
            vctWinDepth_ = d;
            return true;
        }
        if (aborted_)
            break;
    }
    return false;
}

bool Searcher::VctAttack(int side, int depth, int *move, int last)
{
    const int other = 1 - side;
    if (pos_.Count(side, MakesFive) > 0) {
        *move = pos_.FivePoint(side);
        proof_.push_back(*move);
        return true;
    }
    const int theirFives = pos_.Count(other, MakesFive);
    if (theirFives >= 2)
        return false;
    int forcedCell = -1;
    if (theirFives == 1) {
        // The block of their four must itself be a threat, or the run ends.
        forcedCell = pos_.FivePoint(other);
        if (pos_.ThreatAt(side, forcedCell) < MakesOpenThree)
            return false;
    } else if (pos_.Count(side, MakesOpenFour) > 0) {
        for (int cell = 0; cell < Cells; ++cell)
            if (pos_.At(cell) == 0 && pos_.ThreatAt(side, cell) == MakesOpenFour) {
                *move = cell;
                proof_.push_back(cell);
                pos_.Play(cell, side);
                ProveFives(side);
                pos_.Undo();
                return true;
            }
    }
    if (depth <= 0 || TimeUp())
        return false;
    // A failure at a depth is a failure at every smaller one, which the
    // deepening in Vct asks for first.
    const std::uint64_t key = pos_.Hash() ^ (side ? NoughtToMove : 0) ^ (last >= 0 ? ZobristKey(side, last) * 3 : 0);
    VctFailure &failed = vctFailed_[key & (VcfTableSize - 1)];
    if (failed.key == key && failed.depth >= depth)
        return false;

    std::vector<std::pair<int, int>> threats;
    if (forcedCell >= 0) {
        threats.push_back({0, forcedCell});
    } else {
        for (int cell = 0; cell < Cells; ++cell)
            // After the first threat, open threes only on a line through the
            // last one, near it: a win by threats builds on its own stones,
            // and the search stays narrow enough to go deep.
            if (pos_.At(cell) == 0 && pos_.ThreatAt(side, cell) >= MakesOpenThree
                && (last < 0 || pos_.ThreatAt(side, cell) >= MakesFour || Related(cell, last)))
                // Fours first: they leave the other side one answer.
                threats.push_back(
                    {pos_.ValueAt(side, cell) + (pos_.ThreatAt(side, cell) >= MakesFour ? 1000 : 0), cell});
        std::sort(threats.begin(), threats.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    }
    const std::size_t proofSize = proof_.size();
    for (const auto &[value, cell] : threats) {
        pos_.Play(cell, side);
        const bool wins = VctDefend(side, depth - 1, cell);
        pos_.Undo();
        if (aborted_)
            return false;
        if (wins) {
            *move = cell;
            proof_.push_back(cell);
            return true;
        }
        proof_.resize(proofSize);
    }
    failed = {key, depth};
    return false;
}

bool Searcher::VctDefend(int side, int depth, int last)
{
    const int other = 1 - side;
    if (pos_.Count(other, MakesFive) > 0)
        return false;
    const int fives = pos_.Count(side, MakesFive);
    if (fives >= 2) {
        ProveFives(side);
        return true;
    }
    int dummy = -1;
    if (fives == 1) {
        proof_.push_back(pos_.FivePoint(side));
        pos_.Play(pos_.FivePoint(side), other);
        const bool wins = VctAttack(side, depth, &dummy, last);
        pos_.Undo();
        return wins;
    }
    if (pos_.Count(side, MakesOpenFour) == 0 || TimeUp())
        return false;

    // The answers to an open three: a cell on a line where it becomes an
    // open four (checked below to leave none), or a four of the defender's.
    std::array<bool, Cells> seen{};
    std::vector<int> answers;
    for (int cell = 0; cell < Cells; ++cell) {
        if (pos_.At(cell) != 0)
            continue;
        if (pos_.ThreatAt(other, cell) >= MakesFour && !seen[cell]) {
            seen[cell] = true;
            answers.push_back(cell);
        }
        if (pos_.ThreatAt(side, cell) != MakesOpenFour)
            continue;
        for (int dir = 0; dir < 4; ++dir) {
            if (pos_.ShapeAt(side, cell, dir) < Four)
                continue;
            // Only where the attacker would make a four on that line: any
            // other cell leaves the three as it is.
            for (int steps = -4; steps <= 4; ++steps) {
                const int at = Position::Walk(cell, dir, steps);
                if (at >= 0 && pos_.At(at) == 0 && !seen[at] && pos_.ShapeAt(side, at, dir) >= Four) {
                    seen[at] = true;
                    answers.push_back(at);
                }
            }
        }
    }
    // The likeliest refutation first, so that a failed attack is seen to
    // fail after few answers: the defender's fours, then the cells worth
    // most to both sides.
    std::sort(answers.begin(), answers.end(), [&](int a, int b) {
        const auto weight = [&](int cell) {
            return (pos_.ThreatAt(other, cell) >= MakesFour ? 100000 : 0) + pos_.ValueAt(other, cell)
                   + pos_.ValueAt(side, cell);
        };
        return weight(a) > weight(b);
    });
    for (int cell : answers) {
        proof_.push_back(cell);
        pos_.Play(cell, other);
        bool wins = true;
        const int theirFives = pos_.Count(other, MakesFive);
        if (theirFives >= 2) {
            wins = false;
        } else if (theirFives == 1) {
            // A four in reply: the attacker blocks it and the defence goes on.
            proof_.push_back(pos_.FivePoint(other));
            pos_.Play(pos_.FivePoint(other), side);
            wins = VctDefend(side, depth - 1, last);
            pos_.Undo();
        } else if (pos_.Count(side, MakesOpenFour) == 0) {
            wins = VctAttack(side, depth, &dummy, last);
        }
        pos_.Undo();
        if (aborted_)
            return false;
        if (!wins)
            return false;
    }
    return true;
}

void Searcher::ProveFives(int side)
{
    for (int cell = 0; cell < Cells; ++cell)
        if (pos_.At(cell) == 0 && pos_.ThreatAt(side, cell) == MakesFive)
            proof_.push_back(cell);
}

int Searcher::Negamax(int side, int depth, int alpha, int beta, int ply)
{
    if (TimeUp())
        return 0;
    const int other = 1 - side;
    if (pos_.Count(side, MakesFive) > 0)
        return Win - ply;
    const int theirFives = pos_.Count(other, MakesFive);
    if (theirFives >= 2)
        return -(Win - ply - 1);
    if (theirFives == 0 && pos_.Count(side, MakesOpenFour) > 0)
        return Win - ply - 2;
    if (pos_.Stones() >= Cells)
        return 0;
    if (ply >= MaxPly)
        return Evaluate(side);
    const bool forced = theirFives == 1;
    if (!forced && depth <= 0) {
        if (pos_.CountAtLeast(side, MakesFour) > 0 && Vcf(side, limits_.vcfDepth / 2, nullptr))
            return Win - ply - 5;
        // Two open threes at once win when the other side has no four to
        // answer with: one block cannot stop both lines.
        if (pos_.Count(side, MakesDoubleThree) > 0 && pos_.CountAtLeast(other, MakesFour) == 0)
            return Win - ply - 5;
        // A short win by threats as well: the quiet moves that set one up
        // are what the full-width search misses.
        if (limits_.leafVct > 0 && pos_.CountAtLeast(side, MakesOpenThree) > 0 && Vct(side, limits_.leafVct, nullptr))
            return Win - ply - 7;
        return Evaluate(side);
    }

    const std::uint64_t key = pos_.Hash() ^ (side ? NoughtToMove : 0);
    Entry &entry = table_[key & (TableSize - 1)];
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

    std::vector<int> &moves = moveStack_[ply];
    if (forced)
        moves.assign(1, pos_.FivePoint(other));
    else
        Candidates(side, ply <= 1 ? limits_.rootWidth : limits_.innerWidth, moves, ttMove);
    if (moves.empty())
        return Evaluate(side);
    // A move that refuted a sibling often refutes this one too: it goes
    // right after the table's move.
    if (!forced) {
        std::size_t front = moves.front() == ttMove ? 1 : 0;
        for (int killer : killers_[ply]) {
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
    const bool threatened = !forced && pos_.Count(other, MakesOpenFour) > 0 && ply < 2 * iterationDepth_;
    const int nextDepth = forced || threatened ? depth : depth - 1;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const int cell = moves[i];
        // Late quiet moves, neither a threat nor the answer to one, are
        // seldom best: they get a shallower look first.
        const bool quiet = pos_.ThreatAt(side, cell) < MakesOpenThree && pos_.ThreatAt(other, cell) < MakesOpenThree;
        const int reduction = !forced && quiet && i >= LateMove && depth >= 3 ? 1 : 0;
        pos_.Play(cell, side);
        int score;
        if (i == 0) {
            score = -Negamax(other, nextDepth, -beta, -alpha, ply + 1);
        } else {
            score = -Negamax(other, nextDepth - reduction, -alpha - 1, -alpha, ply + 1);
            if (reduction > 0 && score > alpha && !aborted_)
                score = -Negamax(other, nextDepth, -alpha - 1, -alpha, ply + 1);
            if (score > alpha && score < beta && !aborted_)
                score = -Negamax(other, nextDepth, -beta, -alpha, ply + 1);
        }
        pos_.Undo();
        if (aborted_)
            return 0;
        if (score > best) {
            best = score;
            bestMove = cell;
            if (score > alpha)
                alpha = score;
            if (alpha >= beta) {
                if (!forced && killers_[ply][0] != cell) {
                    killers_[ply][1] = killers_[ply][0];
                    killers_[ply][0] = cell;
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
    clock_ = clock;
    hardStop_ = clock_.Share(limits.hardShare);
    limits_ = limits;
    aborted_ = false;
    depth_ = 0;
    threatened_ = false;
    std::fill(killers_.begin(), killers_.end(), std::array<int, 2>{-1, -1});
    pos_.Set(board);
    const int other = 1 - side;

    if (pos_.Stones() >= Cells)
        return -1;
    if (pos_.Stones() == 0)
        return Centre;
    // An empty cell to fall back on whatever happens below.
    int fallback = -1;
    for (int cell = 0; cell < Cells && fallback < 0; ++cell)
        if (pos_.At(cell) == 0)
            fallback = cell;

    if (pos_.Count(side, MakesFive) > 0)
        return pos_.FivePoint(side);
    if (pos_.Count(other, MakesFive) > 0)
        return pos_.FivePoint(other);
    int move = -1;
    if (Vcf(side, limits.vcfDepth, &move) && move >= 0)
        return move;
    aborted_ = false;
    if (limits.vctDepth > 0) {
        const bool wins = WithStop(clock_.Share(limits.vctShare), [&] { return Vct(side, limits.vctDepth, &move); });
        if (wins && move >= 0 && !aborted_)
            return move;
        aborted_ = false;
    }

    // Under a threat the tree gets longer to find the defence that lasts;
    // so does an opening, which sets the course of the game cheaply.
    double softShare = limits.softShare;
    if (pos_.Stones() < limits.openingStones)
        softShare = std::max(softShare, limits.openingSoftShare);
    std::vector<int> moves = RootMoves(side, random, &softShare);
    if (moves.empty())
        return fallback;
    // Under a threat, a third of what is left after deepening is kept for
    // looking at the chosen defence deeper.
    int best = threatened_ && limits.verifyDepth > 0 ? WithStop(hardStop_ - (hardStop_ - clock_.Spent()) / 3,
                                                                [&] { return Deepen(side, moves, softShare); })
                                                     : Deepen(side, moves, softShare);
    aborted_ = false;
    // The defences kept were tried only a little past the depth the win was
    // found at; a longer win may still follow the one chosen. It is looked at
    // deeper, and while it loses another is chosen from the rest.
    for (int tries = 0; threatened_ && limits.verifyDepth > 0 && tries < MaxVerified && moves.size() > 1; ++tries) {
        pos_.Play(best, side);
        const bool lost = LeavesWin(side, [&] { return Vct(other, limits.verifyDepth, nullptr); });
        pos_.Undo();
        if (aborted_ || !lost)
            break;
        moves.erase(std::find(moves.begin(), moves.end(), best));
        best = Deepen(side, moves, limits.softShare);
        if (aborted_)
            break;
    }
    aborted_ = false;
    return pos_.At(best) == 0 ? best : fallback;
}

std::vector<int> Searcher::RootMoves(int side, std::mt19937 &random, double *softShare)
{
    const int other = 1 - side;
    std::vector<int> moves;
    Candidates(side, limits_.rootWidth, moves, -1);
    if (moves.empty())
        return moves;
    // Equal candidates in a different order from game to game.
    for (std::size_t i = 1; i < moves.size(); ++i) {
        if (pos_.ValueAt(side, moves[i]) == pos_.ValueAt(side, moves[i - 1])
            && pos_.ValueAt(other, moves[i]) == pos_.ValueAt(other, moves[i - 1]) && random() % 2)
            std::swap(moves[i], moves[i - 1]);
    }

    // The cells a defence is looked for among: every one near the stones,
    // since the few that hold are often of little value on their own.
    std::vector<int> wide;
    bool lost = false;
    if (limits_.defendVcf && pos_.CountAtLeast(other, MakesFour) > 0 && Vcf(other, limits_.vcfDepth, nullptr)) {
        // The other side already wins by fours: only a move that breaks it
        // (or one of our own fours, which the search weighs) is worth a look.
        Candidates(side, Cells, wide, -1);
        wide = Holding(side, wide, [&] { return Vcf(other, limits_.vcfDepth, nullptr); });
        aborted_ = false;
        lost = wide.empty();
        if (!lost)
            moves = wide;
    }
    if (!lost && limits_.defendVct && pos_.Count(side, MakesOpenFour) == 0) {
        // The same against a win by threats, within its share of the budget,
        // among the moves that stop a win by fours if there is one: those
        // found before the clock stops are kept.
        const std::int64_t stop = clock_.Share(limits_.defendShare);
        const bool threatened = WithStop(stop, [&] { return Vct(other, limits_.vctDepth, nullptr); });
        if (threatened && !aborted_) {
            threatened_ = true;
            *softShare = std::max(*softShare, limits_.threatenedSoftShare);
            // A move holds if the win is gone a little past the depth it was
            // found at: a defence often only makes the win longer.
            const int depth = std::min(limits_.vctDepth, vctWinDepth_ + 4);
            if (wide.empty())
                Candidates(side, Cells, wide, -1);
            // Cells off the win found can only break it by a threat of our
            // own, so the win's cells and our threats go first.
            std::array<bool, Cells> inProof{};
            for (int cell : proof_)
                inProof[cell] = true;
            std::stable_partition(wide.begin(), wide.end(), [&](int cell) {
                return inProof[cell] || pos_.ThreatAt(side, cell) >= MakesOpenThree;
            });
            std::vector<int> holding
                = Holding(side, wide, [&] { return WithStop(stop, [&] { return Vct(other, depth, nullptr); }); });
            aborted_ = false;
            // A few defences left: each is looked at deeper now, while there
            // is time for it.
            if (limits_.verifyDepth > depth && holding.size() > 1 && int(holding.size()) <= MaxVerified) {
                const std::vector<int> deeper
                    = Holding(side, holding, [&] { return Vct(other, limits_.verifyDepth, nullptr); });
                if (!aborted_ && !deeper.empty())
                    holding = deeper;
            }
            if (!holding.empty())
                moves = holding;
        }
        aborted_ = false;
    }
    return moves;
}

int Searcher::Deepen(int side, std::vector<int> moves, double softShare)
{
    const int other = 1 - side;
    // The share for deepening counts from here, so that the searches by
    // threats before it do not leave the tree a single ply.
    std::int64_t softStop = clock_.Spent() + clock_.Share(softShare);
    // When the deeper look changes its mind, or thinks less of the best
    // move, the position is less settled than it seemed: it gets more time.
    const std::int64_t unsettledStop = clock_.Spent() + clock_.Share(std::max(softShare, UnsettledShare));
    int lastScore = -Infinity;
    int best = moves.front();
    for (int depth = 1; depth <= limits_.maxDepth; ++depth) {
        iterationDepth_ = depth;
        int alpha = -Infinity;
        const int beta = Infinity;
        int iterationBest = -1;
        int iterationScore = -Infinity;
        for (std::size_t i = 0; i < moves.size(); ++i) {
            const int cell = moves[i];
            pos_.Play(cell, side);
            int score;
            if (i == 0) {
                score = -Negamax(other, depth - 1, -beta, -alpha, 1);
            } else {
                score = -Negamax(other, depth - 1, -alpha - 1, -alpha, 1);
                if (score > alpha && !aborted_)
                    score = -Negamax(other, depth - 1, -beta, -alpha, 1);
            }
            pos_.Undo();
            if (aborted_)
                break;
            if (score > iterationScore) {
                iterationScore = score;
                iterationBest = cell;
                alpha = std::max(alpha, score);
            }
        }
        if (!aborted_)
            depth_ = depth;
        // Once every move is seen to lose, the move that looked best before
        // is kept: the other side still has to find the win, and a move
        // that only puts the loss off is seldom the one that makes it hard.
        if (iterationBest >= 0 && !aborted_ && iterationScore < -WinBound && depth > 1)
            break;
        // A cut-short iteration still tells which move beat the old best,
        // since the old best was searched first.
        const bool changed = iterationBest >= 0 && iterationBest != best;
        if (iterationBest >= 0)
            best = iterationBest;
        if (aborted_)
            break;
        std::stable_partition(moves.begin(), moves.end(), [&](int cell) { return cell == best; });
        if (iterationScore > WinBound || iterationScore < -WinBound)
            break;
        if (depth >= 4 && (changed || iterationScore < lastScore - Unsettled))
            softStop = std::max(softStop, unsettledStop);
        lastScore = iterationScore;
        if (clock_.Spent() >= softStop)
            break;
    }
    return best;
}

} // namespace engine
