// The search for wins by threats: fours only (VCF), or fours and threes
// (VCT), proved by trying every defence.

#include "engine/search.h"

#include <algorithm>
#include <cstdlib>

namespace engine {

namespace {

// Whether two cells share a row, column or diagonal within a five's reach.
bool Related(int a, int b)
{
    const int rows = std::abs(a / Size - b / Size);
    const int cols = std::abs(a % Size - b % Size);
    return (rows == 0 || cols == 0 || rows == cols) && std::max(rows, cols) < WinningLength;
}

} // namespace

bool Searcher::Vcf(int side, int depth, int *move)
{
    int dummy = -1;
    return VcfRecurse(side, depth, move ? move : &dummy);
}

bool Searcher::VcfRecurse(int side, int depth, int *move)
{
    const int other = 1 - side;
    if (m_pos.Count(side, MakesFive) > 0) {
        *move = m_pos.FivePoint(side);
        return true;
    }
    const int theirFives = m_pos.Count(other, MakesFive);
    if (theirFives >= 2)
        return false;
    int forcedCell = -1;
    if (theirFives == 1) {
        // Their four must be blocked, and the block must be a four of ours.
        forcedCell = m_pos.FivePoint(other);
        if (m_pos.ThreatAt(side, forcedCell) < MakesFour)
            return false;
    } else if (m_pos.Count(side, MakesOpenFour) > 0) {
        for (int cell = 0; cell < Cells; ++cell)
            if (m_pos.At(cell) == 0 && m_pos.ThreatAt(side, cell) == MakesOpenFour) {
                *move = cell;
                return true;
            }
    }
    if (depth <= 0 || TimeUp())
        return false;
    const std::uint64_t key = (m_pos.Hash() ^ (side ? NoughtToMove : 0)) + std::uint64_t(depth);
    std::uint64_t &failed = m_vcfFailed[key & (VcfTableSize - 1)];
    if (failed == key)
        return false;

    std::vector<std::pair<int, int>> fours;
    if (forcedCell >= 0) {
        fours.push_back({0, forcedCell});
    } else {
        for (int cell = 0; cell < Cells; ++cell)
            if (m_pos.At(cell) == 0 && m_pos.ThreatAt(side, cell) >= MakesFour)
                fours.push_back({m_pos.ValueAt(side, cell), cell});
        std::sort(fours.begin(), fours.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    }
    for (const auto &[value, cell] : fours) {
        m_pos.Play(cell, side);
        bool wins = false;
        if (m_pos.Count(side, MakesFive) >= 2) {
            wins = true;
        } else if (const int block = m_pos.FivePoint(side); block >= 0) {
            m_pos.Play(block, other);
            int next = -1;
            wins = VcfRecurse(side, depth - 1, &next);
            m_pos.Undo();
        }
        m_pos.Undo();
        if (m_aborted)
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
        m_proof.clear();
        if (VctAttack(side, d, move ? move : &dummy, -1)) {
            m_vctWinDepth = d;
            return true;
        }
        if (m_aborted)
            break;
    }
    return false;
}

bool Searcher::VctAttack(int side, int depth, int *move, int last)
{
    const int other = 1 - side;
    if (m_pos.Count(side, MakesFive) > 0) {
        *move = m_pos.FivePoint(side);
        m_proof.push_back(*move);
        return true;
    }
    const int theirFives = m_pos.Count(other, MakesFive);
    if (theirFives >= 2)
        return false;
    int forcedCell = -1;
    if (theirFives == 1) {
        // The block of their four must itself be a threat, or the run ends.
        forcedCell = m_pos.FivePoint(other);
        if (m_pos.ThreatAt(side, forcedCell) < MakesOpenThree)
            return false;
    } else if (m_pos.Count(side, MakesOpenFour) > 0) {
        for (int cell = 0; cell < Cells; ++cell)
            if (m_pos.At(cell) == 0 && m_pos.ThreatAt(side, cell) == MakesOpenFour) {
                *move = cell;
                m_proof.push_back(cell);
                m_pos.Play(cell, side);
                ProveFives(side);
                m_pos.Undo();
                return true;
            }
    }
    if (depth <= 0 || TimeUp())
        return false;
    // A failure at a depth is a failure at every smaller one, which the
    // deepening in Vct asks for first.
    const std::uint64_t key = m_pos.Hash() ^ (side ? NoughtToMove : 0) ^ (last >= 0 ? ZobristKey(side, last) * 3 : 0);
    VctFailure &failed = m_vctFailed[key & (VcfTableSize - 1)];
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
            if (m_pos.At(cell) == 0 && m_pos.ThreatAt(side, cell) >= MakesOpenThree
                && (last < 0 || m_pos.ThreatAt(side, cell) >= MakesFour || Related(cell, last)))
                // Fours first: they leave the other side one answer.
                threats.push_back(
                    {m_pos.ValueAt(side, cell) + (m_pos.ThreatAt(side, cell) >= MakesFour ? 1000 : 0), cell});
        std::sort(threats.begin(), threats.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    }
    const std::size_t proofSize = m_proof.size();
    for (const auto &[value, cell] : threats) {
        m_pos.Play(cell, side);
        const bool wins = VctDefend(side, depth - 1, cell);
        m_pos.Undo();
        if (m_aborted)
            return false;
        if (wins) {
            *move = cell;
            m_proof.push_back(cell);
            return true;
        }
        m_proof.resize(proofSize);
    }
    failed = {key, depth};
    return false;
}

bool Searcher::VctDefend(int side, int depth, int last)
{
    const int other = 1 - side;
    if (m_pos.Count(other, MakesFive) > 0)
        return false;
    const int fives = m_pos.Count(side, MakesFive);
    if (fives >= 2) {
        ProveFives(side);
        return true;
    }
    int dummy = -1;
    if (fives == 1) {
        m_proof.push_back(m_pos.FivePoint(side));
        m_pos.Play(m_pos.FivePoint(side), other);
        const bool wins = VctAttack(side, depth, &dummy, last);
        m_pos.Undo();
        return wins;
    }
    if (m_pos.Count(side, MakesOpenFour) == 0 || TimeUp())
        return false;

    // The answers to an open three: a cell on a line where it becomes an
    // open four (checked below to leave none), or a four of the defender's.
    std::array<bool, Cells> seen{};
    std::vector<int> answers;
    for (int cell = 0; cell < Cells; ++cell) {
        if (m_pos.At(cell) != 0)
            continue;
        if (m_pos.ThreatAt(other, cell) >= MakesFour && !seen[cell]) {
            seen[cell] = true;
            answers.push_back(cell);
        }
        if (m_pos.ThreatAt(side, cell) != MakesOpenFour)
            continue;
        for (int dir = 0; dir < 4; ++dir) {
            if (m_pos.ShapeAt(side, cell, dir) < Four)
                continue;
            // Only where the attacker would make a four on that line: any
            // other cell leaves the three as it is.
            for (int steps = -4; steps <= 4; ++steps) {
                const int at = Position::Walk(cell, dir, steps);
                if (at >= 0 && m_pos.At(at) == 0 && !seen[at] && m_pos.ShapeAt(side, at, dir) >= Four) {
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
            return (m_pos.ThreatAt(other, cell) >= MakesFour ? 100000 : 0) + m_pos.ValueAt(other, cell)
                   + m_pos.ValueAt(side, cell);
        };
        return weight(a) > weight(b);
    });
    for (int cell : answers) {
        m_proof.push_back(cell);
        m_pos.Play(cell, other);
        bool wins = true;
        const int theirFives = m_pos.Count(other, MakesFive);
        if (theirFives >= 2) {
            wins = false;
        } else if (theirFives == 1) {
            // A four in reply: the attacker blocks it and the defence goes on.
            m_proof.push_back(m_pos.FivePoint(other));
            m_pos.Play(m_pos.FivePoint(other), side);
            wins = VctDefend(side, depth - 1, last);
            m_pos.Undo();
        } else if (m_pos.Count(side, MakesOpenFour) == 0) {
            wins = VctAttack(side, depth, &dummy, last);
        }
        m_pos.Undo();
        if (m_aborted)
            return false;
        if (!wins)
            return false;
    }
    return true;
}

void Searcher::ProveFives(int side)
{
    for (int cell = 0; cell < Cells; ++cell)
        if (m_pos.At(cell) == 0 && m_pos.ThreatAt(side, cell) == MakesFive)
            m_proof.push_back(cell);
}

} // namespace engine
