#pragma once

// A round's moves as a game record in the layout of Piskvork, the gomoku
// manager of the Gomocup tournament, which other five-in-a-row programs open
// too. The layout as Piskvork writes and reads it (its source, game.cpp:
// savePsq and openPsq):
//
//   Piskvorky 15x15, 0:0, 0   the board's width x height; each player's
//                             level, 0 for a person; which player began, 0
//                             for the first
//   8,8,0                     one move a line, in play order: the column and
//   9,8,0                     the row counted from 1, then the milliseconds
//   ...                       the move took (0 here: the game keeps no clock)
//   -1                        the code its own save from the menu ends with
//
// A tournament's record puts the two programs' names between the moves and
// the code; reading takes that too. Plain text, no widgets: the window
// writes it, and anything can read it back.

#include <QString>

#include <utility>
#include <vector>

namespace rules {

// (row, col) of each move, in the order they were played, crosses first.
using MoveList = std::vector<std::pair<int, int>>;

// The record of these moves on the game's board, lines ending in CR LF as
// Piskvork writes them on Windows.
QString PsqText(const MoveList &moves);

// Why a text is no record of a game on this board.
enum class PsqFault {
    None,
    TooLong,      // more text than any record of this board holds
    NotPsq,       // the first line is no Piskvork header
    OtherBoard,   // a board of another size than 15 x 15
    OffBoard,     // a move outside the board
    Repeated,     // a move on a cell taken before
    TooManyLines, // more lines than a full board's moves and a trailer
    BadTrailer,   // after the moves, a line that is neither a name nor a code
};

struct PsqRecord
{
    MoveList moves;
    PsqFault fault = PsqFault::None;
    int line = 0; // the faulty line, counted from 1; 0 for the whole text
};

// The moves of a record, or why it is refused (then with no moves). Both
// CR LF and LF line breaks are read, and an empty last line.
PsqRecord ReadPsq(const QString &text);

// The most a record may hold: a full board's moves at their longest, with
// two names of a path's length and a code, and room to spare.
inline constexpr qsizetype MaxPsqChars = 16 * 1024;

} // namespace rules
