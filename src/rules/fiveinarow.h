#pragma once

// The win test. It takes the board as a callable so that the form, the tests
// and the benchmark can each hand it their own storage.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

inline constexpr int BoardSize = 15;
// Marks in a line that win.
inline constexpr int WinningLength = 5;

// Mark codes of a cell, the same in the window, the computer player and the engine.
enum : std::uint8_t { mkEmpty = 0, mkCross = 1, mkNought = 2 };

// Direction d leads from (row, col) to (row + DirRow[d], col + DirCol[d]): right, down-right, down, down-left.
// Forward directions suffice because the search starts from every cell, so
// each line is met at its first cell.
inline constexpr std::array<int, 4> DirRow{0, 1, 1, 1};
inline constexpr std::array<int, 4> DirCol{1, 1, 0, -1};

// markAt(row, col) returns the mark code (0 empty, 1 cross, 2 nought) of a cell on the board.

// Whether the winLength - 1 cells after (row, col) in direction dir all lie on
// the board and hold mark. The start cell itself is not read: the caller has
// already seen mark there.
template <typename MarkAt>
bool LineFrom(const MarkAt &markAt, int row, int col, int dir, std::uint8_t mark, int winLength)
{
    for (int step = 1; step < winLength; ++step) {
        row += DirRow[dir];
        col += DirCol[dir];
        // Checked before the read, so markAt never sees a cell off the board
        // and a line never wraps onto the next row.
        if (row < 0 || row >= BoardSize || col < 0 || col >= BoardSize)
            return false;
        if (markAt(row, col) != mark)
            return false;
    }
    return true;
}

// Whether the board holds winLength cells of mark in an unbroken line. A
// longer line counts: its first winLength cells already form one.
template <typename MarkAt>
bool HasFive(const MarkAt &markAt, std::uint8_t mark, int winLength)
{
    for (int row = 0; row < BoardSize; ++row) {
        for (int col = 0; col < BoardSize; ++col) {
            if (markAt(row, col) != mark)
                continue;
            for (int dir = 0; dir < 4; ++dir) {
                if (LineFrom(markAt, row, col, dir, mark, winLength))
                    return true;
            }
        }
    }
    return false;
}

// The cells of every line of winLength or more cells of mark, as (row, col),
// each once, in reading order; empty when there is no such line. Meeting a
// longer line at each of its first cells covers all of it.
template <typename MarkAt>
std::vector<std::pair<int, int>> FiveCells(const MarkAt &markAt, std::uint8_t mark, int winLength)
{
    std::array<std::array<bool, BoardSize>, BoardSize> inLine{};
    for (int row = 0; row < BoardSize; ++row) {
        for (int col = 0; col < BoardSize; ++col) {
            if (markAt(row, col) != mark)
                continue;
            for (int dir = 0; dir < 4; ++dir) {
                if (!LineFrom(markAt, row, col, dir, mark, winLength))
                    continue;
                for (int step = 0; step < winLength; ++step)
                    inLine[row + step * DirRow[dir]][col + step * DirCol[dir]] = true;
            }
        }
    }
    std::vector<std::pair<int, int>> cells;
    for (int row = 0; row < BoardSize; ++row)
        for (int col = 0; col < BoardSize; ++col)
            if (inLine[row][col])
                cells.emplace_back(row, col);
    return cells;
}

enum class RoundResult { Won, Lost, Drawn };

// What a move leaves: the mover's five ends the round; so does a full board
// without one, where no one can move again.
enum class AfterMove { Continues, Five, FullBoard };

template <typename MarkAt>
AfterMove Judge(const MarkAt &markAt, std::uint8_t mover, int winLength)
{
    if (HasFive(markAt, mover, winLength))
        return AfterMove::Five;
    for (int row = 0; row < BoardSize; ++row)
        for (int col = 0; col < BoardSize; ++col)
            if (markAt(row, col) == 0)
                return AfterMove::Continues;
    return AfterMove::FullBoard;
}
