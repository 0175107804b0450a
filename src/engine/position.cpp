#include "engine/position.h"

#include <algorithm>
#include <random>

#include "rules/fiveinarow.h"

namespace engine {

namespace {

constexpr int Reach = 4; // cells each side of the centre that a five through it can use
constexpr int Span = 2 * Reach + 1;
constexpr std::uint16_t Wall = 3;

// A line of Span cells seen from one side: 0 empty, 1 own, 2 blocked (the
// other side's stone or the edge). The centre is own.
using Line = std::array<std::uint8_t, Span>;

int LineIndex(const Line &line)
{
    int index = 0;
    for (int i = Span - 1; i >= 0; --i)
        index = index * 3 + line[i];
    return index;
}

// Five through the centre, by the game's own win test on a one-row board.
bool MakesFiveThrough(const Line &line)
{
    const auto markAt = [&](int row, int col) -> std::uint8_t { return row == 0 && col < Span ? line[col] : 0; };
    for (int start = 0; start + WinningLength <= Span; ++start)
        if (line[start] == 1 && LineFrom(markAt, 0, start, 0, 1, WinningLength))
            return true;
    return false;
}

class ShapeTable
{
public:
    ShapeTable()
    {
        m_memo.fill(0xff);
        for (int side = 0; side < 2; ++side) {
            for (int key = 0; key < (1 << 16); ++key) {
                Line line{};
                line[Reach] = 1;
                for (int slot = 0; slot < 2 * Reach; ++slot) {
                    const int v = (key >> (2 * slot)) & 3;
                    const int at = slot < Reach ? slot : slot + 1;
                    line[at] = v == 0 ? 0 : v == MarkOf(side) ? 1 : 2;
                }
                m_table[side][key] = Classify(line);
            }
        }
    }

    Shape Lookup(int side, std::uint16_t key) const { return Shape(m_table[side][key]); }

private:
    Shape Classify(const Line &line)
    {
        std::uint8_t &memo = m_memo[LineIndex(line)];
        if (memo != 0xff)
            return Shape(memo);
        Shape shape = NoShape;
        if (MakesFiveThrough(line)) {
            shape = Five;
        } else {
            int fivePoints = 0;
            Shape best = NoShape;
            for (int i = 0; i < Span; ++i) {
                if (line[i] != 0)
                    continue;
                Line next = line;
                next[i] = 1;
                if (MakesFiveThrough(next))
                    ++fivePoints;
                else if (fivePoints == 0)
                    best = std::max(best, Classify(next));
            }
            if (fivePoints >= 2)
                shape = OpenFour;
            else if (fivePoints == 1)
                shape = Four;
            else if (best == OpenFour)
                shape = OpenThree;
            else if (best == Four)
                shape = Three;
            else if (best == OpenThree)
                shape = OpenTwo;
            else if (best == Three)
                shape = Two;
            else if (HasRoom(line))
                shape = One;
        }
        memo = shape;
        return shape;
    }

    static bool HasRoom(const Line &line)
    {
        for (int start = 0; start + WinningLength <= Span; ++start)
            if (std::none_of(line.begin() + start, line.begin() + start + WinningLength,
                             [](std::uint8_t v) { return v == 2; }))
                return true;
        return false;
    }

    std::array<std::uint8_t, 19683> m_memo{}; // 3^Span lines
    std::array<std::array<std::uint8_t, 1 << 16>, 2> m_table{};
};

const ShapeTable &Shapes()
{
    static const ShapeTable table;
    return table;
}

constexpr std::array<int, 9> ShapeValue{0, 1, 4, 12, 14, 50, 55, 400, 5000};

Threat ThreatOf(const std::array<std::uint8_t, 4> &shapes, int &value)
{
    int count[9] = {};
    value = 0;
    for (std::uint8_t s : shapes) {
        ++count[s];
        value += ShapeValue[s];
    }
    const int fours = count[Four] + count[OpenFour];
    if (count[Five] > 0)
        return MakesFive;
    if (count[OpenFour] > 0 || fours >= 2) {
        value += 400;
        return MakesOpenFour;
    }
    if (fours == 1 && count[OpenThree] > 0) {
        value += 300;
        return MakesFourThree;
    }
    if (fours == 1)
        return MakesFour;
    if (count[OpenThree] >= 2) {
        value += 150;
        return MakesDoubleThree;
    }
    if (count[OpenThree] == 1)
        return MakesOpenThree;
    if (count[Three] > 0)
        return MakesThree;
    if (count[Two] + count[OpenTwo] > 0)
        return MakesTwo;
    return NoThreat;
}

// ThreatOf for every four shapes at once, looked up: a cell's lines are
// classified on every stone played near it.
class ThreatTable
{
public:
    struct Entry
    {
        std::uint8_t threat = NoThreat;
        std::int16_t value = 0;
    };

    ThreatTable()
    {
        for (int index = 0; index < int(m_table.size()); ++index) {
            std::array<std::uint8_t, 4> shapes{};
            for (int dir = 0, rest = index; dir < 4; ++dir, rest /= ShapeCount)
                shapes[dir] = std::uint8_t(rest % ShapeCount);
            int value = 0;
            const Threat threat = ThreatOf(shapes, value);
            m_table[index] = {std::uint8_t(threat), std::int16_t(value)};
        }
    }

    const Entry &Lookup(const std::array<std::uint8_t, 4> &shapes) const
    {
        return m_table[((shapes[3] * ShapeCount + shapes[2]) * ShapeCount + shapes[1]) * ShapeCount + shapes[0]];
    }

private:
    static constexpr int ShapeCount = Five + 1;
    std::array<Entry, ShapeCount * ShapeCount * ShapeCount * ShapeCount> m_table{};
};

const ThreatTable &Threats()
{
    static const ThreatTable table;
    return table;
}

struct Geometry
{
    // Neighbours[cell][dir][k]: the cell k - Reach steps along dir (k != Reach), or -1.
    std::array<std::array<std::array<std::int16_t, Span>, 4>, Cells> neighbours{};
    std::array<std::array<std::uint64_t, Cells>, 2> zobrist{};

    Geometry()
    {
        for (int cell = 0; cell < Cells; ++cell)
            for (int dir = 0; dir < 4; ++dir)
                for (int k = 0; k < Span; ++k) {
                    const int row = cell / Size + (k - Reach) * DirRow[dir];
                    const int col = cell % Size + (k - Reach) * DirCol[dir];
                    neighbours[cell][dir][k]
                        = row >= 0 && row < Size && col >= 0 && col < Size ? std::int16_t(row * Size + col) : -1;
                }
        std::mt19937_64 random(0x5eed);
        for (auto &side : zobrist)
            for (auto &key : side)
                key = random();
    }
};

const Geometry &Geo()
{
    static const Geometry geometry;
    return geometry;
}

// The key slot of the neighbour at offset off (-4..4, not 0).
constexpr int Slot(int off)
{
    return off < 0 ? off + Reach : off + Reach - 1;
}

} // namespace

std::uint64_t ZobristKey(int side, int cell)
{
    return Geo().zobrist[side][cell];
}

int Position::Step(int dir)
{
    return DirRow[dir] * Size + DirCol[dir];
}

int Position::Walk(int cell, int dir, int steps)
{
    const int row = cell / Size + steps * DirRow[dir];
    const int col = cell % Size + steps * DirCol[dir];
    return row >= 0 && row < Size && col >= 0 && col < Size ? row * Size + col : -1;
}

Position::Position()
{
    Set(Board{});
}

void Position::Set(const Board &board)
{
    const Geometry &geo = Geo();
    m_cells.fill(0);
    m_near.fill(0);
    m_count = {};
    m_potential = {};
    m_played = 0;
    m_hash = 0;
    for (int cell = 0; cell < Cells; ++cell)
        for (int dir = 0; dir < 4; ++dir) {
            std::uint16_t key = 0;
            for (int k = 0; k < Span; ++k)
                if (k != Reach && geo.neighbours[cell][dir][k] < 0)
                    key |= Wall << (2 * Slot(k - Reach));
            m_keys[cell][dir] = key;
        }
    for (int cell = 0; cell < Cells; ++cell) {
        m_threat[0][cell] = m_threat[1][cell] = NoThreat;
        m_value[0][cell] = m_value[1][cell] = 0;
        ++m_count[0][NoThreat];
        ++m_count[1][NoThreat];
        Refresh(cell);
    }
    // Stones go on in an order the history can keep; the order does not
    // matter to anything but Undo, which callers do not use past Set.
    for (int cell = 0; cell < Cells; ++cell)
        if (board[cell] == mkCross || board[cell] == mkNought)
            Play(cell, SideOf(board[cell]));
}

int Position::CountAtLeast(int side, Threat threat) const
{
    int total = 0;
    for (int t = threat; t < ThreatCount; ++t)
        total += m_count[side][t];
    return total;
}

// Recomputes an empty cell's shapes, threats and values from its keys.
void Position::Refresh(int cell)
{
    const ShapeTable &table = Shapes();
    for (int side = 0; side < 2; ++side) {
        auto &shapes = m_shape[side][cell];
        for (int dir = 0; dir < 4; ++dir)
            shapes[dir] = table.Lookup(side, m_keys[cell][dir]);
        Reclassify(side, cell);
    }
}

// The same when only the line along dir has changed.
void Position::Refresh(int cell, int dir)
{
    const ShapeTable &table = Shapes();
    for (int side = 0; side < 2; ++side) {
        const std::uint8_t shape = table.Lookup(side, m_keys[cell][dir]);
        if (m_shape[side][cell][dir] == shape)
            continue;
        m_shape[side][cell][dir] = shape;
        Reclassify(side, cell);
    }
}

void Position::Reclassify(int side, int cell)
{
    const ThreatTable::Entry &entry = Threats().Lookup(m_shape[side][cell]);
    --m_count[side][m_threat[side][cell]];
    ++m_count[side][entry.threat];
    m_threat[side][cell] = entry.threat;
    m_potential[side] += entry.value - m_value[side][cell];
    m_value[side][cell] = entry.value;
}

// Takes an occupied cell out of the counts and sums.
void Position::Forget(int cell)
{
    for (int side = 0; side < 2; ++side) {
        --m_count[side][m_threat[side][cell]];
        ++m_count[side][NoThreat];
        m_threat[side][cell] = NoThreat;
        m_potential[side] -= m_value[side][cell];
        m_value[side][cell] = 0;
        m_shape[side][cell] = {};
    }
}

void Position::Play(int cell, int side)
{
    const Geometry &geo = Geo();
    m_cells[cell] = std::uint8_t(side + 1);
    m_hash ^= geo.zobrist[side][cell];
    m_history[m_played++] = cell;
    Forget(cell);
    for (int dir = 0; dir < 4; ++dir)
        for (int k = 0; k < Span; ++k) {
            const int other = geo.neighbours[cell][dir][k];
            if (k == Reach || other < 0)
                continue;
            // cell sits at offset Reach - k from other.
            m_keys[other][dir] |= std::uint16_t((side + 1) << (2 * Slot(Reach - k)));
            if (m_cells[other] == 0)
                Refresh(other, dir);
        }
    const int row = cell / Size;
    const int col = cell % Size;
    for (int r = std::max(0, row - 2); r <= std::min(Size - 1, row + 2); ++r)
        for (int c = std::max(0, col - 2); c <= std::min(Size - 1, col + 2); ++c)
            ++m_near[r * Size + c];
}

void Position::Undo()
{
    const Geometry &geo = Geo();
    const int cell = m_history[--m_played];
    const int side = m_cells[cell] - 1;
    m_cells[cell] = 0;
    m_hash ^= geo.zobrist[side][cell];
    for (int dir = 0; dir < 4; ++dir)
        for (int k = 0; k < Span; ++k) {
            const int other = geo.neighbours[cell][dir][k];
            if (k == Reach || other < 0)
                continue;
            m_keys[other][dir] &= std::uint16_t(~(3u << (2 * Slot(Reach - k))));
            if (m_cells[other] == 0)
                Refresh(other, dir);
        }
    Refresh(cell);
    const int row = cell / Size;
    const int col = cell % Size;
    for (int r = std::max(0, row - 2); r <= std::min(Size - 1, row + 2); ++r)
        for (int c = std::max(0, col - 2); c <= std::min(Size - 1, col + 2); ++c)
            --m_near[r * Size + c];
}

int Position::FivePoint(int side) const
{
    if (m_count[side][MakesFive] == 0)
        return -1;
    for (int cell = 0; cell < Cells; ++cell)
        if (m_cells[cell] == 0 && m_threat[side][cell] == MakesFive)
            return cell;
    return -1;
}

int Position::FivePointOnLine(int side, int cell, int dir) const
{
    const Geometry &geo = Geo();
    for (int k = 0; k < Span; ++k) {
        const int other = geo.neighbours[cell][dir][k];
        if (other >= 0 && m_cells[other] == 0 && m_shape[side][other][dir] == Five)
            return other;
    }
    return -1;
}

} // namespace engine
