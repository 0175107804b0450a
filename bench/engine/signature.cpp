// The engine's signature: the nodes its strongest level searches, and the
// moves it picks, over fixed positions at a fixed budget of nodes. Both stay
// the same on any machine, however busy, until the search itself changes;
// the time taken gives the nodes searched per second. Given a time instead,
// it tells the depth each position's search reached in that time. Given a
// depth, it tells the nodes each search needs to finish that depth: the
// measure for a change to the order moves are tried in, which leaves the
// tree the same.
//   signature [nodes per position]   (200000 by default)
//   signature --ms MS                (the same positions at MS a move)
//   signature --depth D              (every full-width search to depth D)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "engine/engine.h"
#include "engine/search.h"

namespace {

// "X 7.7 7.8 O 8.8" : crosses at 7.7 and 7.8, a nought at 8.8 (row.col).
engine::Board Parse(const char *stones)
{
    engine::Board board{};
    std::uint8_t mark = 1;
    std::istringstream words(stones);
    std::string word;
    while (words >> word) {
        if (word == "X" || word == "O") {
            mark = word == "X" ? 1 : 2;
            continue;
        }
        const auto dot = word.find('.');
        board[std::stoi(word.substr(0, dot)) * engine::Size + std::stoi(word.substr(dot + 1))] = mark;
    }
    return board;
}

struct Case
{
    const char *stones;
    std::uint8_t toMove;
};

// Openings, quiet middle games, attacks and defences of either side.
const Case Cases[] = {
    {"X 7.7 8.8 O 6.8", 2},
    {"X 7.7 8.8 O 6.6 7.8", 1},
    {"X 7.7 7.8 8.6 O 6.6 7.6 9.5", 1},
    {"X 7.7 8.7 6.8 9.9 O 6.6 7.8 8.6 5.9", 1},
    {"X 7.6 7.7 5.9 6.9 O 8.8 6.7 0.0", 2},
    {"X 8.8 7.6 0.0 14.14 O 6.7 7.7 9.5 9.6", 1},
    {"X 7.7 7.9 8.8 6.6 9.9 O 6.8 8.7 5.5 10.10 7.8", 1},
    {"X 7.7 6.8 8.9 O 7.8 6.7 8.6", 1},
    {"X 7.7 6.7 8.9 9.6 O 7.8 8.7 6.6 9.8", 1},
    {"X 6.6 7.7 8.8 6.8 7.5 10.7 O 5.5 9.9 7.6 6.7 8.6 4.9", 1},
    {"X 7.7 7.5 9.7 8.4 6.8 O 7.6 8.6 6.6 5.5 10.10", 1},
    {"X 7.7 8.6 6.6 8.8 9.9 10.8 O 7.6 7.8 5.5 8.7 9.7 10.10", 1},
};

} // namespace

// Far more than any of the positions needs to finish a depth it finishes at all.
constexpr std::int64_t DepthNodes = 2000000000;
constexpr int MaxDepth = 12;

// The strongest level's search, deepened to depth with no share of the
// budget cutting it short.
int ToDepth(int depth)
{
    std::int64_t total = 0;
    for (const Case &c : Cases) {
        engine::SearchLimits limits = engine::LimitsFor(engine::Level::Strongest);
        limits.maxDepth = depth;
        limits.softShare = limits.threatenedSoftShare = limits.openingSoftShare = limits.hardShare = 1;
        engine::Searcher searcher;
        std::mt19937 random(1);
        const int cell
            = searcher.Choose(Parse(c.stones), c.toMove - 1, engine::Clock::Counted(DepthNodes), limits, random);
        total += searcher.Nodes();
        std::printf("%-56s %c plays %2d.%-2d %9lld nodes  depth %2d\n", c.stones, c.toMove == 1 ? 'X' : 'O',
                    cell / engine::Size, cell % engine::Size, static_cast<long long>(searcher.Nodes()),
                    searcher.Depth());
    }
    std::printf("to depth %d: %lld nodes\n", depth, static_cast<long long>(total));
    return 0;
}

int main(int argc, char *argv[])
{
    const std::string option = argc > 2 ? argv[1] : "";
    const bool timed = option == "--ms";
    const bool deep = option == "--depth";
    const std::int64_t budget = timed || deep ? std::atoll(argv[2]) : argc > 1 ? std::atoll(argv[1]) : 200000;
    if (budget <= 0 || (deep && budget > MaxDepth)
        || (argc > 1 && !timed && !deep && std::string(argv[1]).rfind("--", 0) == 0)) {
        std::fprintf(stderr, "usage: signature [nodes per position] | signature --ms MS | signature --depth D (1-%d)\n",
                     MaxDepth);
        return 2;
    }
    if (deep)
        return ToDepth(int(budget));
    std::int64_t total = 0;
    int depths = 0;
    double seconds = 0;
    for (const Case &c : Cases) {
        // A fresh engine each time: nothing carried over from the last case.
        engine::Engine engine(engine::Level::Strongest, 1);
        const auto start = std::chrono::steady_clock::now();
        const engine::Board board = Parse(c.stones);
        const engine::Move move = timed ? engine.Choose(board, c.toMove, std::chrono::milliseconds(budget))
                                        : engine.Choose(board, c.toMove, engine::Nodes{budget});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += engine.LastNodes();
        depths += engine.LastDepth();
        std::printf("%-56s %c plays %2d.%-2d %9lld nodes  depth %2d\n", c.stones, c.toMove == 1 ? 'X' : 'O', move.row,
                    move.col, static_cast<long long>(engine.LastNodes()), engine.LastDepth());
    }
    if (!timed)
        std::printf("signature: %lld nodes\n", static_cast<long long>(total));
    std::printf("mean depth %.2f; time: %.2f s, %.0f nodes/s\n", double(depths) / std::size(Cases), seconds,
                double(total) / seconds);
    return 0;
}
