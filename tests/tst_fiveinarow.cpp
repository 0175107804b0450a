// The win test, against hand-made boards and against a plain run count.

#include <QtTest>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "rules/fiveinarow.h"

namespace {

constexpr std::uint8_t Empty = 0;
constexpr std::uint8_t Cross = 1;
constexpr std::uint8_t Nought = 2;
constexpr int WinLength = 5;

struct Placement
{
    int row;
    int col;
    std::uint8_t mark;
};
using Placements = QList<Placement>;

// length cells of mark from (row, col), each dRow, dCol further on.
Placements Run(int row, int col, int dRow, int dCol, int length, std::uint8_t mark)
{
    Placements cells;
    for (int i = 0; i < length; ++i)
        cells.append({row + i * dRow, col + i * dCol, mark});
    return cells;
}

// A board that counts what is read and every read that falls off it.
struct Board
{
    std::array<std::array<std::uint8_t, BoardSize>, BoardSize> cells{};
    mutable int reads = 0;
    mutable int offBoardReads = 0;

    explicit Board(const Placements &placements = {})
    {
        for (const Placement &p : placements)
            cells[p.row][p.col] = p.mark;
    }
    std::uint8_t operator()(int row, int col) const
    {
        ++reads;
        if (row < 0 || row >= BoardSize || col < 0 || col >= BoardSize) {
            ++offBoardReads;
            return Empty;
        }
        return cells[row][col];
    }
};

// Walks every whole row, column and diagonal (both ways) and measures its runs.
bool HasRunByWalkingLines(const Board &board, std::uint8_t mark, int winLength)
{
    const auto longestAlong = [&](int row, int col, int dRow, int dCol) {
        int run = 0;
        int longest = 0;
        for (; row >= 0 && row < BoardSize && col >= 0 && col < BoardSize; row += dRow, col += dCol) {
            run = board.cells[row][col] == mark ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    };
    int longest = 0;
    for (int i = 0; i < BoardSize; ++i) {
        longest = std::max({longest, longestAlong(i, 0, 0, 1), longestAlong(0, i, 1, 0),
                            // Diagonals start on the top row or the left or right column.
                            longestAlong(0, i, 1, 1), longestAlong(i, 0, 1, 1), longestAlong(0, i, 1, -1),
                            longestAlong(i, BoardSize - 1, 1, -1)});
    }
    return longest >= winLength;
}

// The cells that lie on a run of winLength or more of mark, found by measuring
// through each cell along its four lines.
std::vector<std::pair<int, int>> CellsOnRunsByMeasuring(const Board &board, std::uint8_t mark, int winLength)
{
    const auto runFrom = [&](int row, int col, int dRow, int dCol) {
        int run = 0;
        for (row += dRow, col += dCol;
             row >= 0 && row < BoardSize && col >= 0 && col < BoardSize && board.cells[row][col] == mark;
             row += dRow, col += dCol)
            ++run;
        return run;
    };
    std::vector<std::pair<int, int>> cells;
    for (int row = 0; row < BoardSize; ++row) {
        for (int col = 0; col < BoardSize; ++col) {
            if (board.cells[row][col] != mark)
                continue;
            for (int dir = 0; dir < 4; ++dir) {
                const int through
                    = 1 + runFrom(row, col, DirRow[dir], DirCol[dir]) + runFrom(row, col, -DirRow[dir], -DirCol[dir]);
                if (through >= winLength) {
                    cells.emplace_back(row, col);
                    break;
                }
            }
        }
    }
    return cells;
}

QList<QPoint> AsPoints(const std::vector<std::pair<int, int>> &cells)
{
    QList<QPoint> points;
    for (const auto &[row, col] : cells)
        points.append(QPoint(col, row));
    return points;
}

QList<QPoint> AsPoints(const Placements &placements)
{
    std::vector<std::pair<int, int>> cells;
    for (const Placement &p : placements)
        cells.emplace_back(p.row, p.col);
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return AsPoints(cells);
}

} // namespace

Q_DECLARE_METATYPE(Placements)

class TestFiveInARow : public QObject
{
    Q_OBJECT

private slots:
    void hasFive_data();
    void hasFive();

    void agreesWithRunCountOnRandomBoards();

    void fiveCells_data();
    void fiveCells();
    void fiveCellsAgreeWithMeasuredRunsOnRandomBoards();

    void lineFromStaysOnTheBoard();
    void lineFromReadsUpToTheFirstMismatch_data();
    void lineFromReadsUpToTheFirstMismatch();
};

void TestFiveInARow::hasFive_data()
{
    QTest::addColumn<Placements>("placements");
    QTest::addColumn<int>("mark");
    QTest::addColumn<bool>("expected");

    QTest::newRow("empty board, crosses") << Placements{} << 1 << false;
    QTest::newRow("empty board, noughts") << Placements{} << 2 << false;
    // An empty cell before the four: a search that looked past a start cell
    // without mark would find five here.
    QTest::newRow("four in a row") << Run(6, 5, 0, 1, 4, Cross) << 1 << false;
    QTest::newRow("five in a row") << Run(6, 5, 0, 1, 5, Cross) << 1 << true;
    QTest::newRow("six in a row") << Run(6, 5, 0, 1, 6, Cross) << 1 << true;
    QTest::newRow("five with a gap") << Run(6, 5, 0, 1, 2, Cross) + Run(6, 8, 0, 1, 3, Cross) << 1 << false;
    QTest::newRow("four, gap, four") << Run(2, 0, 0, 1, 4, Cross) + Run(2, 5, 0, 1, 4, Cross) << 1 << false;
    QTest::newRow("row ending on the right edge") << Run(3, 10, 0, 1, 5, Cross) << 1 << true;
    QTest::newRow("row does not wrap to the next")
        << Run(3, 11, 0, 1, 4, Cross) + Placements{{4, 0, Cross}} << 1 << false;
    QTest::newRow("anti-diagonal from (0,4), noughts") << Run(0, 4, 1, -1, 5, Nought) << 2 << true;
    QTest::newRow("anti-diagonal from (0,4), crosses") << Run(0, 4, 1, -1, 5, Nought) << 1 << false;
    QTest::newRow("diagonal into the bottom-right corner") << Run(10, 10, 1, 1, 5, Cross) << 1 << true;
    QTest::newRow("anti-diagonal into the bottom-left corner") << Run(10, 4, 1, -1, 5, Cross) << 1 << true;
    QTest::newRow("column from the top") << Run(0, 7, 1, 0, 5, Cross) << 1 << true;
    QTest::newRow("column into the bottom-right corner") << Run(10, 14, 1, 0, 5, Cross) << 1 << true;
    QTest::newRow("column of four at the bottom") << Run(11, 0, 1, 0, 4, Cross) << 1 << false;
    // Cells that a flat index stepping 16 or 14 would treat as one line.
    QTest::newRow("diagonal does not wrap") << Run(0, 12, 1, 1, 3, Cross) + Run(3, 0, 1, 1, 2, Cross) << 1 << false;
    QTest::newRow("anti-diagonal does not wrap")
        << Run(0, 2, 1, -1, 3, Cross) + Run(2, 14, 1, -1, 2, Cross) << 1 << false;
    QTest::newRow("noughts' line is not the crosses'") << Run(5, 5, 1, 0, 5, Nought) << 1 << false;
    QTest::newRow("a nought breaks the crosses")
        << Run(8, 0, 0, 1, 4, Cross) + Placements{{8, 4, Nought}} + Run(8, 5, 0, 1, 4, Cross) << 1 << false;
    QTest::newRow("a cross breaks the noughts")
        << Run(0, 0, 1, 1, 3, Nought) + Placements{{3, 3, Cross}} + Run(4, 4, 1, 1, 3, Nought) << 2 << false;
    QTest::newRow("both have lines, noughts asked")
        << Run(0, 0, 0, 1, 5, Cross) + Run(14, 10, 0, 1, 5, Nought) << 2 << true;

    // Whole board, no line of either mark: runs of at most two in every direction.
    Placements full;
    for (int row = 0; row < BoardSize; ++row)
        for (int col = 0; col < BoardSize; ++col)
            full.append({row, col, std::uint8_t((col + 2 * row) % 4 < 2 ? Cross : Nought)});
    QTest::newRow("full board, crosses") << full << 1 << false;
    QTest::newRow("full board, noughts") << full << 2 << false;
    Placements fullWithLine = full;
    fullWithLine.append(Run(14, 10, 0, 1, 5, Nought));
    QTest::newRow("full board, line in the last row") << fullWithLine << 2 << true;
}

void TestFiveInARow::hasFive()
{
    QFETCH(Placements, placements);
    QFETCH(int, mark);
    QFETCH(bool, expected);

    const Board board(placements);
    QCOMPARE(HasFive(board, std::uint8_t(mark), WinLength), expected);
    QCOMPARE(board.offBoardReads, 0);
}

void TestFiveInARow::agreesWithRunCountOnRandomBoards()
{
    std::mt19937 random(1305);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int wins = 0;
    int losses = 0;
    for (int trial = 0; trial < 6000; ++trial) {
        // Sparse boards up to full ones, and an uneven share between the marks,
        // so that both answers come up often.
        const double filled = 0.1 + 0.9 * (trial % 10) / 9.0;
        const double crossShare = 0.3 + 0.5 * unit(random);
        Board board;
        for (auto &row : board.cells) {
            for (auto &cell : row) {
                if (unit(random) < filled)
                    cell = unit(random) < crossShare ? Cross : Nought;
            }
        }
        const int winLength = 3 + trial % 4; // 3 to 6
        for (std::uint8_t mark : {Cross, Nought}) {
            const bool expected = HasRunByWalkingLines(board, mark, winLength);
            QVERIFY2(HasFive(board, mark, winLength) == expected,
                     qPrintable(QStringLiteral("trial %1, mark %2, length %3").arg(trial).arg(mark).arg(winLength)));
            (expected ? wins : losses) += 1;
        }
        QCOMPARE(board.offBoardReads, 0);
    }
    // The comparison only means something if both answers were common.
    QVERIFY2(wins > 2000 && losses > 2000, qPrintable(QStringLiteral("%1 wins, %2 losses").arg(wins).arg(losses)));
}

void TestFiveInARow::fiveCells_data()
{
    QTest::addColumn<Placements>("placements");
    QTest::addColumn<Placements>("line"); // the cells expected back, crosses'

    QTest::newRow("no line") << Run(6, 5, 0, 1, 4, Cross) << Placements{};
    QTest::newRow("five, with a four beside it")
        << Run(6, 5, 0, 1, 5, Cross) + Run(7, 5, 0, 1, 4, Cross) << Run(6, 5, 0, 1, 5, Cross);
    QTest::newRow("six: every cell of it") << Run(0, 0, 1, 1, 6, Cross) << Run(0, 0, 1, 1, 6, Cross);
    QTest::newRow("a cell past a gap is left out")
        << Run(14, 0, 0, 1, 5, Cross) + Placements{{14, 6, Cross}} << Run(14, 0, 0, 1, 5, Cross);
    QTest::newRow("two lines through one cell") << Run(7, 3, 0, 1, 5, Cross) + Run(3, 5, 1, 0, 9, Cross)
                                                << Run(7, 3, 0, 1, 5, Cross) + Run(3, 5, 1, 0, 9, Cross);
    QTest::newRow("anti-diagonal into the bottom-left corner")
        << Run(10, 4, 1, -1, 5, Cross) << Run(10, 4, 1, -1, 5, Cross);
    QTest::newRow("the noughts' five is not the crosses'")
        << Run(5, 5, 1, 0, 5, Nought) + Run(0, 0, 0, 1, 3, Cross) << Placements{};
}

void TestFiveInARow::fiveCells()
{
    QFETCH(Placements, placements);
    QFETCH(Placements, line);

    const Board board(placements);
    QCOMPARE(AsPoints(FiveCells(board, Cross, WinLength)), AsPoints(line));
    QCOMPARE(board.offBoardReads, 0);
}

void TestFiveInARow::fiveCellsAgreeWithMeasuredRunsOnRandomBoards()
{
    std::mt19937 random(1306);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int withLines = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const double filled = 0.2 + 0.8 * (trial % 10) / 9.0;
        Board board;
        for (auto &row : board.cells)
            for (auto &cell : row)
                if (unit(random) < filled)
                    cell = unit(random) < 0.6 ? Cross : Nought;
        const int winLength = 3 + trial % 4; // 3 to 6
        for (std::uint8_t mark : {Cross, Nought}) {
            const auto cells = FiveCells(board, mark, winLength);
            QVERIFY2(AsPoints(cells) == AsPoints(CellsOnRunsByMeasuring(board, mark, winLength)),
                     qPrintable(QStringLiteral("trial %1, mark %2, length %3").arg(trial).arg(mark).arg(winLength)));
            QCOMPARE(cells.empty(), !HasFive(board, mark, winLength));
            withLines += cells.empty() ? 0 : 1;
        }
        QCOMPARE(board.offBoardReads, 0);
    }
    QVERIFY2(withLines > 1000 && withLines < 5000, qPrintable(QString::number(withLines)));
}

// On a board full of one mark the answer depends on the edge alone: true
// exactly when the last cell of the line is still on the board.
void TestFiveInARow::lineFromStaysOnTheBoard()
{
    Board board;
    for (auto &row : board.cells)
        row.fill(Cross);
    for (int winLength : {2, 5, 15, 16}) {
        for (int row = 0; row < BoardSize; ++row) {
            for (int col = 0; col < BoardSize; ++col) {
                for (int dir = 0; dir < 4; ++dir) {
                    const int lastRow = row + (winLength - 1) * DirRow[dir];
                    const int lastCol = col + (winLength - 1) * DirCol[dir];
                    const bool fits = lastRow < BoardSize && lastCol >= 0 && lastCol < BoardSize;
                    board.reads = 0;
                    QCOMPARE(LineFrom(board, row, col, dir, Cross, winLength), fits);
                    QCOMPARE(board.offBoardReads, 0);
                    QVERIFY(board.reads <= winLength - 1);
                }
            }
        }
    }
}

void TestFiveInARow::lineFromReadsUpToTheFirstMismatch_data()
{
    QTest::addColumn<Placements>("placements");
    QTest::addColumn<int>("dir");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<int>("reads");

    // Start cell (7, 7), which is left empty: LineFrom must not look at it.
    QTest::newRow("four after an empty start") << Run(7, 8, 0, 1, 4, Cross) << 0 << true << 4;
    QTest::newRow("mismatch one step away")
        << Placements{{7, 8, Nought}} + Run(7, 9, 0, 1, 3, Cross) << 0 << false << 1;
    QTest::newRow("mismatch three steps away")
        << Run(8, 8, 1, 1, 2, Cross) + Placements{{10, 10, Empty}, {11, 11, Cross}} << 1 << false << 3;
    QTest::newRow("mismatch at the last step")
        << Run(8, 7, 1, 0, 3, Cross) + Placements{{11, 7, Nought}} << 2 << false << 4;
    QTest::newRow("fifth cell not read") << Run(8, 6, 1, -1, 4, Cross) + Placements{{12, 2, Nought}} << 3 << true << 4;
}

void TestFiveInARow::lineFromReadsUpToTheFirstMismatch()
{
    QFETCH(Placements, placements);
    QFETCH(int, dir);
    QFETCH(bool, expected);
    QFETCH(int, reads);

    const Board board(placements);
    QCOMPARE(LineFrom(board, 7, 7, dir, Cross, WinLength), expected);
    QCOMPARE(board.reads, reads);
}

QTEST_APPLESS_MAIN(TestFiveInARow)
#include "tst_fiveinarow.moc"
