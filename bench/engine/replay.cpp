// Replays a game the referee printed (--verbose) and asks the strongest
// level, at a large budget of nodes, what it would play at each of one
// side's moves: the moves where it disagrees with the game are where to look
// for the one that lost it. Each of the two moves is also checked for a win
// by threats it leaves the other side: a played move that leaves one where
// the deep move does not is a defence missed, a position to keep.
//   replay "OPENING" "MOVES" x|o [nodes]     (2,000,000 nodes by default)
// OPENING and MOVES as the referee prints them ("7,7 8,9 8,5", "7,9 7,5 ...",
// x,y each): the opening's stones are a cross, a nought and a cross, and the
// moves follow from the noughts on.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/search.h"

namespace {

// The cells of "x,y x,y ...", as row * Size + col; empty on a bad one.
std::vector<int> Cells(const char *text)
{
    std::vector<int> cells;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        int x = -1;
        int y = -1;
        char tail = 0;
        if (std::sscanf(word.c_str(), "%d,%d%c", &x, &y, &tail) != 2 || x < 0 || x >= engine::Size || y < 0
            || y >= engine::Size)
            return {};
        cells.push_back(y * engine::Size + x);
    }
    return cells;
}

std::string Text(int cell)
{
    return std::to_string(cell % engine::Size) + "," + std::to_string(cell / engine::Size);
}

// Whether, after mark plays cell, the other side wins by fours or threats,
// looked for with a large budget; '?' when the budget ran out first.
char LeavesWin(engine::Searcher &searcher, engine::Board board, std::uint8_t mark, int cell)
{
    board[cell] = mark;
    searcher.Clear();
    searcher.Pos().Set(board);
    const int other = engine::SideOf(mark == 1 ? 2 : 1);
    constexpr std::int64_t Budget = 4000000;
    searcher.Allow(engine::Clock::Counted(Budget));
    if (searcher.Vcf(other, 20, nullptr) || searcher.Vct(other, 14, nullptr))
        return 'Y';
    return searcher.Nodes() >= Budget ? '?' : 'n';
}

} // namespace

int main(int argc, char *argv[])
{
    const std::int64_t nodes = argc > 4 ? std::atoll(argv[4]) : 2000000;
    const std::vector<int> opening = argc > 3 ? Cells(argv[1]) : std::vector<int>{};
    const std::vector<int> moves = argc > 3 ? Cells(argv[2]) : std::vector<int>{};
    const std::string side = argc > 3 ? argv[3] : "";
    if (opening.size() != 3 || moves.empty() || (side != "x" && side != "o") || nodes <= 0) {
        std::fprintf(stderr, "usage: replay \"OPENING\" \"MOVES\" x|o [nodes]\n");
        return 2;
    }
    const std::uint8_t ours = side == "x" ? 1 : 2;
    engine::Board board{};
    board[opening[0]] = 1;
    board[opening[1]] = 2;
    board[opening[2]] = 1;
    std::uint8_t toMove = 2;
    int disagreements = 0;
    engine::Searcher searcher;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (board[moves[i]] != 0) {
            std::fprintf(stderr, "move %zu (%s) is on a taken cell\n", i + 1, Text(moves[i]).c_str());
            return 2;
        }
        if (toMove == ours) {
            // A fresh engine: nothing learnt from the moves before.
            engine::Engine deep(engine::Level::Strongest, 1);
            const engine::Move move = deep.Choose(board, ours, engine::Nodes{nodes});
            const int chosen = move.row * engine::Size + move.col;
            const bool same = chosen == moves[i];
            disagreements += same ? 0 : 1;
            std::printf("move %2zu  played %-5s deep %-5s %s  depth %2d  %8lld nodes  leaves a win: %c %c\n", i + 1,
                        Text(moves[i]).c_str(), Text(chosen).c_str(), same ? "  " : "<>", deep.LastDepth(),
                        static_cast<long long>(deep.LastNodes()), LeavesWin(searcher, board, ours, moves[i]),
                        same ? ' ' : LeavesWin(searcher, board, ours, chosen));
            std::fflush(stdout);
        }
        board[moves[i]] = toMove;
        toMove = toMove == 1 ? 2 : 1;
    }
    std::printf("%d of the side's moves differ at %lld nodes\n", disagreements, static_cast<long long>(nodes));
    return 0;
}
