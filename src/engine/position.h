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

    std::uint8_t At(int cell) const { return cells_[cell]; }
    Shape ShapeAt(int side, int cell, int dir) const { return Shape(shape_[side][cell][dir]); }
    Threat ThreatAt(int side, int cell) const { return Threat(threat_[side][cell]); }
    int ValueAt(int side, int cell) const { return value_[side][cell]; }
    // Empty cells of that threat for that side.
    int Count(int side, Threat threat) const { return count_[side][threat]; }
    int CountAtLeast(int side, Threat threat) const;
    // Sum of the values of every empty cell for that side.
    long Potential(int side) const { return potential_[side]; }
    bool Near(int cell) const { return near_[cell] > 0; }
    std::uint64_t Hash() const { return hash_; }
    int Stones() const { return played_; }
    int LastMove() const { return played_ > 0 ? history_[played_ - 1] : -1; }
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

    std::array<std::uint8_t, Cells> cells_{};
    std::array<std::array<std::uint16_t, 4>, Cells> keys_{};
    std::array<std::array<std::array<std::uint8_t, 4>, Cells>, 2> shape_{};
    std::array<std::array<std::uint8_t, Cells>, 2> threat_{};
    std::array<std::array<int, Cells>, 2> value_{};
    std::array<std::array<int, ThreatCount>, 2> count_{};
    std::array<long, 2> potential_{};
    std::array<std::uint8_t, Cells> near_{};
    std::array<int, Cells> history_{};
    int played_ = 0;
    std::uint64_t hash_ = 0;
};

std::uint64_t ZobristKey(int side, int cell);

} // namespace engine
