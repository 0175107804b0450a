// A one-ply threat-score player: every empty cell near the stones is scored by
// the runs it would make for itself and break for the other side, and the
// best cell is played. No look-ahead at all.
//   oneply_brain [seed]

#include <cstdlib>
#include <random>
#include <vector>

#include "brainloop.h"

namespace {

using bench::Board;
using bench::Cells;
using bench::Size;

constexpr int DRow[4] = {0, 1, 1, 1};
constexpr int DCol[4] = {1, 1, 0, -1};

bool OnBoard(int row, int col)
{
    return row >= 0 && row < Size && col >= 0 && col < Size;
}

// Value of the run through (row, col) for mark, by its length and open ends.
long RunScore(const Board &board, int row, int col, std::uint8_t mark)
{
    // [length][open ends]; a five is worth more than everything else together.
    static constexpr long Table[6][3]
        = {{0, 0, 0}, {0, 1, 3}, {0, 8, 40}, {0, 60, 700}, {0, 900, 20000}, {1000000, 1000000, 1000000}};
    long total = 0;
    for (int dir = 0; dir < 4; ++dir) {
        int run = 1;
        int open = 0;
        for (int sign : {-1, 1}) {
            int r = row + sign * DRow[dir];
            int c = col + sign * DCol[dir];
            while (OnBoard(r, c) && board[r * Size + c] == mark) {
                ++run;
                r += sign * DRow[dir];
                c += sign * DCol[dir];
            }
            if (OnBoard(r, c) && board[r * Size + c] == 0)
                ++open;
        }
        total += Table[std::min(run, 5)][open];
    }
    return total;
}

bool NearStone(const Board &board, int row, int col)
{
    for (int r = row - 2; r <= row + 2; ++r)
        for (int c = col - 2; c <= col + 2; ++c)
            if (OnBoard(r, c) && board[r * Size + c] != 0)
                return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    std::mt19937 random(argc > 1 ? std::uint32_t(std::strtoul(argv[1], nullptr, 10)) : 1u);
    const auto choose = [&](const Board &board, std::chrono::milliseconds) {
        long best = -1;
        std::vector<int> bestCells;
        bool any = false;
        for (int cell = 0; cell < Cells; ++cell)
            any = any || board[cell] != 0;
        for (int cell = 0; cell < Cells; ++cell) {
            const int row = cell / Size;
            const int col = cell % Size;
            if (board[cell] != 0 || (any && !NearStone(board, row, col)))
                continue;
            // Attack a little over defence, the usual hobby weighting.
            long value = RunScore(board, row, col, 1) * 6 / 5 + RunScore(board, row, col, 2);
            value = value * 16 + (16 - std::abs(row - Size / 2) - std::abs(col - Size / 2));
            if (value > best) {
                best = value;
                bestCells.clear();
            }
            if (value == best)
                bestCells.push_back(cell);
        }
        if (bestCells.empty())
            return -1;
        return bestCells[random() % bestCells.size()];
    };
    return bench::RunBrainLoop(choose, "oneply");
}
