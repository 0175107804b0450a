#pragma once

// A board that keeps, for every empty cell and both sides, the shape each of
// the four lines through it would take if that side played there. Shapes come
// from a table indexed by the eight neighbours on the line and are updated
// incrementally as stones are placed and taken back.

#include <array>
#include <cstdint>

#include "engine/engine.h"

namespace engine {

// What one line through a cell becomes when a side plays there.
enum Shape : std::uint8_t {
    NoShape, // no five can ever pass through here on this line
    One,     // room for five, nothing more
    Two,     // a blocked two
    OpenTwo,
    Three,     // a blocked three: one more stone makes a four
    OpenThree, // one more stone makes an open four
    Four,      // one cell left to make five
    OpenFour,  // two cells to make five: wins unless the other side wins first
    Five,
};

// The cell's worth to one side, all four lines together, ordered by urgency.
enum Threat : std::uint8_t {
    NoThreat,
    MakesTwo,
    MakesThree,
    MakesOpenThree,
    MakesDoubleThree,
    MakesFour,
    MakesFourThree,
    MakesOpenFour, // an open four or two fours: a win next move
    MakesFive,
    ThreatCount
};

class Position
{
public:
    Position();

    void Set(const Board &board);
    // side is 0 for crosses, 1 for noughts.
    void Play(int cell, int side);
    void Undo();

    std::uint8_t At(int cell) const { return m_cells[cell]; }
    Shape ShapeAt(int side, int cell, int dir) const { return Shape(m_shape[side][cell][dir]); }
    Threat ThreatAt(int side, int cell) const { return Threat(m_threat[side][cell]); }
    int ValueAt(int side, int cell) const { return m_value[side][cell]; }
    // Empty cells of that threat for that side.
    int Count(int side, Threat threat) const { return m_count[side][threat]; }
    int CountAtLeast(int side, Threat threat) const;
    // Sum of the values of every empty cell for that side.
    long Potential(int side) const { return m_potential[side]; }
    bool Near(int cell) const { return m_near[cell] > 0; }
    std::uint64_t Hash() const { return m_hash; }
    int Stones() const { return m_played; }
    int LastMove() const { return m_played > 0 ? m_history[m_played - 1] : -1; }
    // The first empty cell where side makes five, or -1.
    int FivePoint(int side) const;
    // The cell that completes five for side on the line through cell along dir, or -1.
    int FivePointOnLine(int side, int cell, int dir) const;

    static int Step(int dir);
    // The cell steps along dir from cell, or -1 off the board.
    static int Walk(int cell, int dir, int steps);

private:
    void Refresh(int cell);
    void Refresh(int cell, int dir);
    void Reclassify(int side, int cell);
    void Forget(int cell);

    std::array<std::uint8_t, Cells> m_cells{};
    std::array<std::array<std::uint16_t, 4>, Cells> m_keys{};
    std::array<std::array<std::array<std::uint8_t, 4>, Cells>, 2> m_shape{};
    std::array<std::array<std::uint8_t, Cells>, 2> m_threat{};
    std::array<std::array<int, Cells>, 2> m_value{};
    std::array<std::array<int, ThreatCount>, 2> m_count{};
    std::array<long, 2> m_potential{};
    std::array<std::uint8_t, Cells> m_near{};
    std::array<int, Cells> m_history{};
    int m_played = 0;
    std::uint64_t m_hash = 0;
};

std::uint64_t ZobristKey(int side, int cell);

} // namespace engine
