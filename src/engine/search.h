#pragma once

// The search behind the middle and strongest levels: a win by fours first,
// then iterative-deepening principal-variation alpha-beta over the cells that
// matter, with a transposition table, stopped by a hard deadline.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/position.h"

namespace engine {

struct SearchLimits
{
    int maxDepth = 64;
    int vcfDepth = 12;                     // attacker's fours in a row, at most
    int vctDepth = 0;                      // attacker's threats (fours and open threes) in a row; 0 for none
    double vctShare = 0.2;                 // of the budget for our own search by threats
    bool defendVct = false;                // at the root, prefer moves that leave the other side no win by threats
    int verifyDepth = 0;                   // and check the chosen one to this many threats; 0 for not at all
    int leafVct = 0;                       // threats in a row looked for where the tree ends; 0 for none
    double defendShare = 0.6;              // of the budget for that defence, counted from the start
    int rootWidth = 24;                    // candidates at the root when nothing is forced
    int innerWidth = 12;                   // and below it
    bool defendVcf = true;                 // at the root, drop moves that leave the other side a win by fours
    double softShare = 1.0 / 16;           // no new iteration once this share of the budget is gone
    double threatenedSoftShare = 1.0 / 16; // the same when the other side has a win by threats to stop
    double hardShare = 0.75;               // the search stops at this share of the budget
    int openingStones = 0;                 // with fewer stones than this on the board,
    double openingSoftShare = 1.0 / 16;    // this share for deepening, if larger
};

// The search's settings at the middle and strongest levels (the beginner
// does not search).
SearchLimits LimitsFor(Level level);

// What a move may spend, and when each part of its search must stop. The
// budget is time or, for a search that comes out the same on any machine
// however busy, a number of nodes; the shares of SearchLimits apply to
// either.
class Clock
{
public:
    static Clock Timed(std::chrono::milliseconds budget, const std::atomic<bool> *stop = nullptr);
    static Clock Counted(std::int64_t nodes, const std::atomic<bool> *stop = nullptr);

    // What is spent so far, in the budget's unit (nanoseconds or nodes).
    std::int64_t Spent() const;
    // That share of the budget, in its unit.
    std::int64_t Share(double share) const { return std::int64_t(double(m_budget) * share); }
    // Counts a node; true once limit (in the budget's unit) is reached or the
    // caller has asked the search to stop. Both are looked at every 256
    // nodes: a stopped search still ends within a few hundred nodes.
    bool Tick(std::int64_t limit);
    std::int64_t Nodes() const { return m_nodes; }

private:
    bool m_counted = false;
    std::int64_t m_budget = 0;
    std::chrono::steady_clock::time_point m_start;
    const std::atomic<bool> *m_stop = nullptr;
    std::int64_t m_nodes = 0;
};

class Searcher
{
public:
    Searcher();

    void Clear();
    // The move for side (0 or 1); cell index, or -1 if the board is full.
    int Choose(const Board &board, int side, const Clock &clock, const SearchLimits &limits, std::mt19937 &random);
    // Nodes searched for the last move.
    std::int64_t Nodes() const { return m_clock.Nodes(); }
    // The deepest full-width iteration the last move's search finished; 0
    // when it was decided before deepening (by threats, or alone).
    int Depth() const { return m_depth; }

    // Gives the searches by threats below this much before they give up.
    void Allow(const Clock &clock);

    // Whether side, to move, wins by an unbroken run of fours; the first four in *move.
    bool Vcf(int side, int depth, int *move);
    // Whether side, to move, wins by a run of fours and open threes, each of
    // which the other side must answer; the first threat in *move.
    bool Vct(int side, int depth, int *move);

    Position &Pos() { return m_pos; }

private:
    // Entries of the tables of positions where a threat search failed.
    static constexpr std::size_t VcfTableSize = std::size_t(1) << 16;
    // Mixed into a position's hash when noughts are to move.
    static constexpr std::uint64_t NoughtToMove = 0x9e3779b97f4a7c15ULL;
    struct Entry
    {
        std::uint64_t key = 0;
        std::int16_t score = 0;
        std::int8_t depth = -1;
        std::uint8_t bound = 0;
        std::int16_t move = -1;
    };

    int Negamax(int side, int depth, int alpha, int beta, int ply);
    int Evaluate(int side) const;
    // Fills moves with the cells worth searching for side; forced sets are not cut.
    void Candidates(int side, int width, std::vector<int> &moves, int ttMove) const;
    bool VcfRecurse(int side, int depth, int *move);
    // last: the attacker's previous threat, or -1 for the first.
    bool VctAttack(int side, int depth, int *move, int last);
    // The other side to move, answering side's threat.
    bool VctDefend(int side, int depth, int last);
    // Adds the cells where side makes five to the proof.
    void ProveFives(int side);
    // After a move of side's: whether otherWins() still holds for the other
    // side, a four of side's answered by its block first.
    template <typename Fn>
    bool LeavesWin(int side, Fn otherWins);
    // The cells, in order, after which side leaves otherWins() false; those
    // tried before the clock stops.
    template <typename Fn>
    std::vector<int> Holding(int side, const std::vector<int> &cells, Fn otherWins);
    // Runs fn with the search's hard stop brought forward to at most stop.
    template <typename Fn>
    auto WithStop(std::int64_t stop, Fn fn);
    bool TimeUp();
    // The cells worth searching at the root, cut to those that hold where
    // the other side already wins; *softShare grows when it threatens to.
    std::vector<int> RootMoves(int side, std::mt19937 &random, double *softShare);
    // Iterative deepening over moves, best first; the move found.
    int Deepen(int side, std::vector<int> moves, double softShare);

    Position m_pos;
    std::vector<Entry> m_table;
    std::vector<std::uint64_t> m_vcfFailed;
    struct VctFailure
    {
        std::uint64_t key = 0;
        int depth = 0;
    };
    std::vector<VctFailure> m_vctFailed;
    int m_vctWinDepth = 0;
    // Every cell played in the last win found by threats, both sides' moves:
    // a defence that touches none of them leaves that win standing.
    std::vector<int> m_proof;
    SearchLimits m_limits;
    Clock m_clock;
    std::int64_t m_hardStop = 0; // in the clock's unit
    bool m_aborted = false;
    int m_depth = 0;
    int m_iterationDepth = 0;
    bool m_threatened = false; // the other side was seen to win by threats at the root
    std::vector<std::vector<int>> m_moveStack;
    std::vector<std::array<int, 2>> m_killers; // by ply: the last moves that cut the search off
};

} // namespace engine
