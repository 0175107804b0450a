#pragma once

// A computer opponent for five in a row on 15 x 15, five or more in a row
// wins, crosses first, no opening rule. Pure C++: no Qt.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "rules/fiveinarow.h"

namespace engine {

inline constexpr int Size = BoardSize;
inline constexpr int Cells = Size * Size;

// Index row * Size + col; the game's mark codes (mkEmpty, mkCross, mkNought).
using Board = std::array<std::uint8_t, Cells>;

// The search counts the sides 0 (crosses) and 1 (noughts): their marks less one.
constexpr int SideOf(std::uint8_t mark)
{
    return mark - 1;
}
constexpr std::uint8_t MarkOf(int side)
{
    return std::uint8_t(side + 1);
}

struct Move
{
    int row = -1;
    int col = -1;
    friend bool operator==(const Move &, const Move &) = default;
};

enum class Level { Beginner = 1, Middle = 2, Strongest = 3 };

// The longest a move may take at a level.
std::chrono::milliseconds MoveDeadline(Level level);

// A budget of search nodes in place of time: the same move from the same
// engine on any machine, however busy.
struct Nodes
{
    std::int64_t count = 0;
};

class Clock;

class Engine
{
public:
    explicit Engine(Level level = Level::Strongest, std::uint32_t seed = 0);
    ~Engine();
    Engine(Engine &&) noexcept;
    Engine &operator=(Engine &&) noexcept;

    void SetLevel(Level level);
    Level GetLevel() const;

    // Forgets what was learnt in the last game.
    void NewGame();

    // The move for toMove (1 or 2) on board: always an empty cell while one
    // exists, {-1, -1} on a full board. Returns within MoveDeadline(level),
    // or within budget (capped by nothing else) in the second form. Once
    // *stop turns true the search gives up and soon returns a legal move,
    // however weak; left false, it changes nothing.
    Move Choose(const Board &board, std::uint8_t toMove);
    Move Choose(const Board &board, std::uint8_t toMove, std::chrono::milliseconds budget,
                const std::atomic<bool> *stop = nullptr);
    Move Choose(const Board &board, std::uint8_t toMove, Nodes budget);
    // The nodes the last move's search looked at; 0 for a move played by eye.
    std::int64_t LastNodes() const;
    // The depth of the last move's deepest finished full-width search; 0 when
    // none was needed (a move found by threats, or played by eye).
    int LastDepth() const;

private:
    Move Choose(const Board &board, std::uint8_t toMove, const Clock &clock);

    struct State;
    Level m_level;
    std::unique_ptr<State> m_state;
};

} // namespace engine
