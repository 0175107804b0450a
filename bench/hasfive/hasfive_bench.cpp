// Time of one HasFive call on a few boards, median over many samples.
// Run: build/bench/hasfive/hasfive_bench (a build configured with -DPELGAR_BENCH=ON)

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rules/fiveinarow.h"

namespace {

using Cells = std::array<std::array<std::uint8_t, BoardSize>, BoardSize>;
constexpr std::uint8_t Cross = 1;
constexpr std::uint8_t Nought = 2;
constexpr int WinLength = 5;
constexpr int Samples = 301;
constexpr int CallsPerSample = 2000;

// Every cell filled, no line of five: rows hold runs of four, which makes the
// row direction read as far as it can before failing; the other directions
// hold runs of one or two.
Cells FullWithoutFive()
{
    Cells cells{};
    for (int row = 0; row < BoardSize; ++row)
        for (int col = 0; col < BoardSize; ++col)
            cells[row][col] = (col + 3 * row) % 8 < 4 ? Cross : Nought;
    return cells;
}

// Brute check, so that a changed pattern cannot silently time the wrong case.
// Returns the square number of the first start cell with a line, or -1.
int FirstLineStart(const Cells &cells, std::uint8_t mark)
{
    const auto markAt = [&](int row, int col) { return cells[row][col]; };
    for (int row = 0; row < BoardSize; ++row)
        for (int col = 0; col < BoardSize; ++col)
            for (int dir = 0; dir < 4; ++dir)
                if (cells[row][col] == mark && LineFrom(markAt, row, col, dir, mark, WinLength))
                    return row * BoardSize + col;
    return -1;
}

double MedianNsPerCall(const char *name, const Cells &cells, std::uint8_t mark, int expectedStart)
{
    if (FirstLineStart(cells, mark) != expectedStart) {
        std::fprintf(stderr, "%s: board is not what the case claims\n", name);
        std::exit(1);
    }
    const bool expected = expectedStart >= 0;
    const auto markAt = [&](int row, int col) { return cells[row][col]; };
    std::vector<double> perCall;
    perCall.reserve(Samples);
    int wrong = 0;
    for (int sample = 0; sample < Samples; ++sample) {
        const auto start = std::chrono::steady_clock::now();
        for (int call = 0; call < CallsPerSample; ++call) {
            // Tells the compiler the board may have changed, so no call is
            // folded or hoisted out of the loop.
            asm volatile("" : : "r"(&cells) : "memory");
            wrong += HasFive(markAt, mark, WinLength) != expected;
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        perCall.push_back(std::chrono::duration<double, std::nano>(elapsed).count() / CallsPerSample);
    }
    if (wrong != 0) {
        std::fprintf(stderr, "%s: %d wrong answers\n", name, wrong);
        std::exit(1);
    }
    std::sort(perCall.begin(), perCall.end());
    const double median = perCall[perCall.size() / 2];
    std::printf("%-36s median %8.1f ns/call   (min %8.1f, max %8.1f)\n", name, median, perCall.front(), perCall.back());
    return median;
}

} // namespace

int main()
{
    std::printf("HasFive, win length %d, %d samples of %d calls each\n", WinLength, Samples, CallsPerSample);

    const Cells empty{};
    MedianNsPerCall("empty board", empty, Cross, -1);

    const Cells full = FullWithoutFive();
    MedianNsPerCall("full board, no five", full, Cross, -1);

    // The line that the scan meets last: row 14, columns 10 to 14, with a
    // nought before it so that it does not join the crosses to its left.
    Cells fullWithLine = full;
    fullWithLine[BoardSize - 1][9] = Nought;
    for (int col = 10; col < BoardSize; ++col)
        fullWithLine[BoardSize - 1][col] = Cross;
    MedianNsPerCall("full board, line at the end", fullWithLine, Cross, (BoardSize - 1) * BoardSize + 10);

    Cells lineOnly{};
    for (int col = 10; col < BoardSize; ++col)
        lineOnly[BoardSize - 1][col] = Cross;
    MedianNsPerCall("empty board but the line at the end", lineOnly, Cross, (BoardSize - 1) * BoardSize + 10);
    return 0;
}
