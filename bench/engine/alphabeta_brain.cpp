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
                    const int id = int(windows_.size());
                    std::array<int, 5> cells{};
                    for (int k = 0; k < 5; ++k) {
                        cells[k] = (row + k * dr[dir]) * Size + col + k * dc[dir];
                        of_[cells[k]].push_back(id);
                    }
                    windows_.push_back(cells);
                }
        count_.assign(windows_.size(), {0, 0});
    }

    void Set(const Board &board)
    {
        for (auto &c : count_)
            c = {0, 0};
        cells_.fill(0);
        near_.fill(0);
        total_ = {0, 0};
        fours_ = {0, 0};
        for (int cell = 0; cell < Cells; ++cell)
            if (board[cell] != 0)
                Play(cell, board[cell] - 1);
    }

    // Returns whether the stone made five.
    bool Play(int cell, int side)
    {
        bool five = false;
        for (int w : of_[cell]) {
            Remove(w);
            ++count_[w][side];
            Add(w);
            five = five || count_[w][side] == 5;
        }
        cells_[cell] = std::uint8_t(side + 1);
        Touch(cell, 1);
        return five;
    }

    void Undo(int cell)
    {
        const int side = cells_[cell] - 1;
        for (int w : of_[cell]) {
            Remove(w);
            --count_[w][side];
            Add(w);
        }
        cells_[cell] = 0;
        Touch(cell, -1);
    }

    int Search(int side, int depth, int maxWidth, std::chrono::steady_clock::time_point stop, bool &done)
    {
        stop_ = stop;
        aborted_ = false;
        nodes_ = 0;
        width_ = maxWidth;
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
                if (aborted_)
                    break;
                scored.push_back({score, cell});
                if (score > alpha) {
                    alpha = score;
                    iterationBest = cell;
                }
            }
            if (aborted_)
                break;
            best = iterationBest;
            std::stable_sort(scored.begin(), scored.end(), [](auto &a, auto &b) { return a.first > b.first; });
            moves.clear();
            for (auto &[score, cell] : scored)
                moves.push_back(cell);
            if (alpha >= Win - 100 || alpha <= -Win + 100)
                break;
        }
        done = !aborted_;
        return best;
    }

private:
    void Remove(int w)
    {
        const auto &c = count_[w];
        if (c[0] > 0 && c[1] > 0)
            return;
        for (int side = 0; side < 2; ++side) {
            total_[side] -= WindowScore[c[side]];
            fours_[side] -= c[side] == 4;
        }
    }

    void Add(int w)
    {
        const auto &c = count_[w];
        if (c[0] > 0 && c[1] > 0)
            return;
        for (int side = 0; side < 2; ++side) {
            total_[side] += WindowScore[c[side]];
            fours_[side] += c[side] == 4;
        }
    }

    void Touch(int cell, int delta)
    {
        const int row = cell / Size;
        const int col = cell % Size;
        for (int r = std::max(0, row - 2); r <= std::min(Size - 1, row + 2); ++r)
            for (int c = std::max(0, col - 2); c <= std::min(Size - 1, col + 2); ++c)
                near_[r * Size + c] += delta;
    }

    // What a stone of side at cell adds for side and takes from the other.
    long Gain(int cell, int side) const
    {
        long gain = 0;
        for (int w : of_[cell]) {
            const auto &c = count_[w];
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
            if (cells_[cell] == 0 && (near_[cell] > 0 || cell == Cells / 2))
                scored.push_back({Gain(cell, side), cell});
        std::sort(scored.begin(), scored.end(), [](auto &a, auto &b) { return a.first > b.first; });
        // When the other side holds a four, only its completion point helps.
        if (fours_[1 - side] > 0 && fours_[side] == 0)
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
        if ((++nodes_ & 1023) == 0 && std::chrono::steady_clock::now() >= stop_)
            aborted_ = true;
        if (aborted_)
            return 0;
        if (fours_[side] > 0)
            return Win - ply;
        if (depth <= 0)
            return int((total_[side] * 11 - total_[1 - side] * 10) / 10);
        std::vector<int> moves;
        Candidates(side, moves, width_);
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
            if (aborted_)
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

    std::vector<std::array<int, 5>> windows_;
    std::array<std::vector<int>, Cells> of_;
    std::vector<std::array<int, 2>> count_;
    std::array<std::uint8_t, Cells> cells_{};
    std::array<int, Cells> near_{};
    std::array<long, 2> total_{};
    std::array<int, 2> fours_{};
    std::chrono::steady_clock::time_point stop_;
    bool aborted_ = false;
    long nodes_ = 0;
    int width_ = 10;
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
