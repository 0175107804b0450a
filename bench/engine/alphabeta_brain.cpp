// A depth-limited alpha-beta player on line patterns: every window of five
// cells is scored by the stones of one side it holds, the candidates at each
// node are the best few cells by that score, and the search goes to a fixed
// depth. It knows a five and a four on the board, nothing more: no search for
// wins by fours or threes.
//   alphabeta_brain [depth] [width]

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "brainloop.h"

namespace {

using bench::Board;
using bench::Cells;
using bench::Size;

constexpr int Win = 1000000;
constexpr int Infinity = 2 * Win;
constexpr long WindowScore[6] = {0, 1, 12, 120, 1500, 0};

class Game
{
public:
    Game()
    {
        const int dr[4] = {0, 1, 1, 1};
        const int dc[4] = {1, 1, 0, -1};
        for (int row = 0; row < Size; ++row)
            for (int col = 0; col < Size; ++col)
                for (int dir = 0; dir < 4; ++dir) {
                    const int endRow = row + 4 * dr[dir];
                    const int endCol = col + 4 * dc[dir];
                    if (endRow < 0 || endRow >= Size || endCol < 0 || endCol >= Size)
                        continue;
                    const int id = int(m_windows.size());
                    std::array<int, 5> cells{};
                    for (int k = 0; k < 5; ++k) {
                        cells[k] = (row + k * dr[dir]) * Size + col + k * dc[dir];
                        m_of[cells[k]].push_back(id);
                    }
                    m_windows.push_back(cells);
                }
        m_count.assign(m_windows.size(), {0, 0});
    }

    void Set(const Board &board)
    {
        for (auto &c : m_count)
            c = {0, 0};
        m_cells.fill(0);
        m_near.fill(0);
        m_total = {0, 0};
        m_fours = {0, 0};
        for (int cell = 0; cell < Cells; ++cell)
            if (board[cell] != 0)
                Play(cell, board[cell] - 1);
    }

    // Returns whether the stone made five.
    bool Play(int cell, int side)
    {
        bool five = false;
        for (int w : m_of[cell]) {
            Remove(w);
            ++m_count[w][side];
            Add(w);
            five = five || m_count[w][side] == 5;
        }
        m_cells[cell] = std::uint8_t(side + 1);
        Touch(cell, 1);
        return five;
    }

    void Undo(int cell)
    {
        const int side = m_cells[cell] - 1;
        for (int w : m_of[cell]) {
            Remove(w);
            --m_count[w][side];
            Add(w);
        }
        m_cells[cell] = 0;
        Touch(cell, -1);
    }

    int Search(int side, int depth, int maxWidth, std::chrono::steady_clock::time_point stop, bool &done)
    {
        m_stop = stop;
        m_aborted = false;
        m_nodes = 0;
        m_width = maxWidth;
        std::vector<int> moves;
        Candidates(side, moves, maxWidth + 4);
        if (moves.empty())
            return -1;
        int best = moves.front();
        // Even depths, so that every line ends on the other side's reply.
        for (int d = 2; d <= depth; d += 2) {
            int alpha = -Infinity;
            int iterationBest = -1;
            std::vector<std::pair<int, int>> scored;
            for (int cell : moves) {
                int score;
                if (Play(cell, side))
                    score = Win;
                else
                    score = -Negamax(1 - side, d - 1, -Infinity, -alpha, 1);
                Undo(cell);
                if (m_aborted)
                    break;
                scored.push_back({score, cell});
                if (score > alpha) {
                    alpha = score;
                    iterationBest = cell;
                }
            }
            if (m_aborted)
                break;
            best = iterationBest;
            std::stable_sort(scored.begin(), scored.end(), [](auto &a, auto &b) { return a.first > b.first; });
            moves.clear();
            for (auto &[score, cell] : scored)
                moves.push_back(cell);
            if (alpha >= Win - 100 || alpha <= -Win + 100)
                break;
        }
        done = !m_aborted;
        return best;
    }

private:
    void Remove(int w)
    {
        const auto &c = m_count[w];
        if (c[0] > 0 && c[1] > 0)
            return;
        for (int side = 0; side < 2; ++side) {
            m_total[side] -= WindowScore[c[side]];
            m_fours[side] -= c[side] == 4;
        }
    }

    void Add(int w)
    {
        const auto &c = m_count[w];
        if (c[0] > 0 && c[1] > 0)
            return;
        for (int side = 0; side < 2; ++side) {
            m_total[side] += WindowScore[c[side]];
            m_fours[side] += c[side] == 4;
        }
    }

    void Touch(int cell, int delta)
    {
        const int row = cell / Size;
        const int col = cell % Size;
        for (int r = std::max(0, row - 2); r <= std::min(Size - 1, row + 2); ++r)
            for (int c = std::max(0, col - 2); c <= std::min(Size - 1, col + 2); ++c)
                m_near[r * Size + c] += delta;
    }

    // What a stone of side at cell adds for side and takes from the other.
    long Gain(int cell, int side) const
    {
        long gain = 0;
        for (int w : m_of[cell]) {
            const auto &c = m_count[w];
            if (c[1 - side] == 0)
                gain += c[side] == 4 ? Win : WindowScore[c[side] + 1] - WindowScore[c[side]];
            if (c[side] == 0)
                gain += c[1 - side] == 4 ? Win / 2 : WindowScore[c[1 - side]];
        }
        return gain;
    }

    void Candidates(int side, std::vector<int> &moves, int width) const
    {
        std::vector<std::pair<long, int>> scored;
        for (int cell = 0; cell < Cells; ++cell)
            if (m_cells[cell] == 0 && (m_near[cell] > 0 || cell == Cells / 2))
                scored.push_back({Gain(cell, side), cell});
        std::sort(scored.begin(), scored.end(), [](auto &a, auto &b) { return a.first > b.first; });
        // When the other side holds a four, only its completion point helps.
        if (m_fours[1 - side] > 0 && m_fours[side] == 0)
            while (scored.size() > 1 && scored.back().first < Win / 2)
                scored.pop_back();
        if (int(scored.size()) > width)
            scored.resize(width);
        moves.clear();
        for (auto &[score, cell] : scored)
            moves.push_back(cell);
    }

    int Negamax(int side, int depth, int alpha, int beta, int ply)
    {
        if ((++m_nodes & 1023) == 0 && std::chrono::steady_clock::now() >= m_stop)
            m_aborted = true;
        if (m_aborted)
            return 0;
        if (m_fours[side] > 0)
            return Win - ply;
        if (depth <= 0)
            return int((m_total[side] * 11 - m_total[1 - side] * 10) / 10);
        std::vector<int> moves;
        Candidates(side, moves, m_width);
        if (moves.empty())
            return 0;
        int best = -Infinity;
        for (int cell : moves) {
            int score;
            if (Play(cell, side))
                score = Win - ply;
            else
                score = -Negamax(1 - side, depth - 1, -beta, -alpha, ply + 1);
            Undo(cell);
            if (m_aborted)
                return 0;
            if (score > best) {
                best = score;
                alpha = std::max(alpha, score);
                if (alpha >= beta)
                    break;
            }
        }
        return best;
    }

    std::vector<std::array<int, 5>> m_windows;
    std::array<std::vector<int>, Cells> m_of;
    std::vector<std::array<int, 2>> m_count;
    std::array<std::uint8_t, Cells> m_cells{};
    std::array<int, Cells> m_near{};
    std::array<long, 2> m_total{};
    std::array<int, 2> m_fours{};
    std::chrono::steady_clock::time_point m_stop;
    bool m_aborted = false;
    long m_nodes = 0;
    int m_width = 10;
};

} // namespace

int main(int argc, char **argv)
{
    const int depth = argc > 1 ? std::atoi(argv[1]) : 6;
    const int width = argc > 2 ? std::atoi(argv[2]) : 20;
    const bool verbose = std::getenv("ALPHABETA_VERBOSE") != nullptr;
    Game game;
    const auto choose = [&](const Board &board, std::chrono::milliseconds budget) {
        const auto start = std::chrono::steady_clock::now();
        game.Set(board);
        bool done = false;
        // Leave a share of the turn for the pipe and the process switch.
        const int cell = game.Search(0, depth, width, start + budget * 8 / 10, done);
        if (verbose)
            std::cerr << "depth " << depth << (done ? " done in " : " cut at ")
                      << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                             .count()
                      << " ms\n";
        return cell;
    };
    return bench::RunBrainLoop(choose, "alphabeta");
}
