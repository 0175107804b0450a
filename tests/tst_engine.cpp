// The computer opponent: the moves it must find, the cells it may never
// play, its deadline, and the brain protocol around it.

#include <QtTest>

#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "engine/engine.h"
#include "engine/search.h"
#include "pbrain/pbrain.h"
#include "rules/fiveinarow.h"

using engine::Board;
using engine::Engine;
using engine::Level;
using engine::Move;

namespace {

constexpr std::uint8_t Cross = 1;
constexpr std::uint8_t Nought = 2;
// Nodes rather than time, so that a position's answer does not depend on
// the machine's load; short, so that a table of positions at three levels
// stays quick (about a third of a second here). The deadlines have their own
// test.
constexpr engine::Nodes Budget{60000};
// A probe's budget for the searches by threats that judge a move: far more
// than they need, so that a probe that runs out of it fails the test rather
// than passing for a win that was not looked for.
constexpr std::int64_t ProbeNodes = 20000000;

// "X 7.5 7.6 O 8.8": X and O switch the mark, row.col places one.
Board Position(const QString &stones)
{
    Board board{};
    std::uint8_t mark = Cross;
    for (const QString &word : stones.split(' ', Qt::SkipEmptyParts)) {
        if (word == "X" || word == "O") {
            mark = word == "X" ? Cross : Nought;
            continue;
        }
        const QStringList rc = word.split('.');
        const int row = rc.value(0).toInt();
        const int col = rc.value(1).toInt();
        board[row * engine::Size + col] = mark;
    }
    return board;
}

// "7.4 7.9" -> the set of cells a case accepts.
std::set<std::pair<int, int>> Cells(const QString &cells)
{
    std::set<std::pair<int, int>> set;
    for (const QString &word : cells.split(' ', Qt::SkipEmptyParts)) {
        const QStringList rc = word.split('.');
        set.insert({rc.value(0).toInt(), rc.value(1).toInt()});
    }
    return set;
}

QString Show(Move move)
{
    return QString("%1.%2").arg(move.row).arg(move.col);
}

bool Wins(const Board &board, std::uint8_t mark)
{
    return HasFive([&](int row, int col) { return board[row * engine::Size + col]; }, mark, 5);
}

bool IsEmptyCell(const Board &board, Move move)
{
    return move.row >= 0 && move.row < engine::Size && move.col >= 0 && move.col < engine::Size
           && board[move.row * engine::Size + move.col] == 0;
}

} // namespace

class TestEngine : public QObject
{
    Q_OBJECT

private slots:
    void mustPlay_data();
    void mustPlay();
    void beginnerSlips();
    void winsByFours_data();
    void winsByFours();
    void winsByThreats_data();
    void winsByThreats();
    void defendsAgainstThreats_data();
    void defendsAgainstThreats();
    void legalOnAnyBoard();
    void fullAndNearlyFullBoards();
    void meetsDeadline_data();
    void meetsDeadline();
    void nodeBudgetIsTheSameAnywhere();
    void pbrainSession();
    void pbrainRejectsBadInput();
};

// Positions with one right answer (or a few equal ones): a win in one, and the
// block of a four when there is no win. Every level takes a five; the
// beginner may miss a four (beginnerSlips), so the blocks start at the middle.
void TestEngine::mustPlay_data()
{
    QTest::addColumn<QString>("stones");
    QTest::addColumn<int>("toMove");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<int>("lowest");

    QTest::newRow("win: row four blocked on one end")
        << "X 7.5 7.6 7.7 7.8 1.1 O 7.4 2.2 3.3 12.12 0.14" << 1 << "7.9" << 1;
    QTest::newRow("win: open row four") << "X 7.5 7.6 7.7 7.8 O 1.1 2.2 3.3 12.12" << 1 << "7.4 7.9" << 1;
    QTest::newRow("win: the gap of a broken four") << "X 3.3 3.4 3.6 3.7 O 4.4 5.5 10.10" << 1 << "3.5" << 1;
    QTest::newRow("win: diagonal into the corner")
        << "X 10.10 11.11 12.12 13.13 0.0 O 9.9 1.1 2.2 0.3 0.5" << 1 << "14.14" << 1;
    QTest::newRow("win: nought on the anti-diagonal")
        << "X 1.13 7.7 8.8 9.10 10.10 O 2.12 3.11 4.10 5.9" << 2 << "6.8" << 1;
    QTest::newRow("win: six in a row counts") << "X 4.2 5.2 7.2 8.2 9.2 O 3.2 10.2 0.0 0.5 14.14" << 1 << "6.2" << 1;
    QTest::newRow("win: own four before the opponent's")
        << "X 7.5 7.6 7.7 7.8 12.0 O 7.4 2.1 2.2 2.3 2.4" << 1 << "7.9" << 1;
    QTest::newRow("win: own five before blocking an open four")
        << "X 0.0 0.1 0.2 0.3 O 5.5 6.6 7.7 8.8 14.14" << 1 << "0.4" << 1;

    QTest::newRow("block: column four") << "X 2.3 9.9 10.10 O 3.3 4.3 5.3 6.3" << 1 << "7.3" << 2;
    QTest::newRow("block: the gap of a broken four") << "X 8.9 0.0 14.0 O 9.9 9.10 9.12 9.13" << 1 << "9.11" << 2;
    QTest::newRow("block: four on the edge") << "X 14.9 0.0 5.5 O 14.10 14.11 14.12 14.13" << 1 << "14.14" << 2;
    QTest::newRow("block: cross's four, nought to move")
        << "X 6.6 7.7 8.8 9.9 1.1 O 5.5 0.14 14.0 13.13" << 2 << "10.10" << 2;
    QTest::newRow("block: an open four, either end") << "X 0.0 14.14 0.14 1.7 O 5.5 6.6 7.7 8.8" << 1 << "4.4 9.9" << 2;
    QTest::newRow("block: the four, not the open three")
        << "X 0.0 14.14 0.14 7.3 O 7.4 7.5 7.6 7.7 2.5 3.5 4.5" << 1 << "7.8" << 2;
}

void TestEngine::mustPlay()
{
    QFETCH(QString, stones);
    QFETCH(int, toMove);
    QFETCH(QString, accepted);
    QFETCH(int, lowest);
    const Board board = Position(stones);
    const auto cells = Cells(accepted);
    for (Level level : {Level::Beginner, Level::Middle, Level::Strongest}) {
        if (int(level) < lowest)
            continue;
        Engine engine(level, 7);
        const Move move = engine.Choose(board, std::uint8_t(toMove), Budget);
        QVERIFY2(cells.count({move.row, move.col}) == 1,
                 qPrintable(QString("level %1 played %2").arg(int(level)).arg(Show(move))));
    }
}

// The beginner is there to be beaten: over many seeds it lets through some of
// the other side's open threes and now and then a four, all of which the
// strongest level stops, yet it stops most of them, always takes a five of its
// own first, and never plays away from the stones.
void TestEngine::beginnerSlips()
{
    // Noughts to move against crosses' threat; stop says what the block stops.
    const struct
    {
        const char *stones;
        engine::Threat stop;
    } cases[] = {
        {"X 7.5 7.6 7.7 O 8.6 6.9", engine::MakesOpenFour},     {"X 5.5 6.6 7.7 O 6.5 8.9", engine::MakesOpenFour},
        {"X 7.4 7.5 7.7 O 6.6 9.9", engine::MakesOpenFour},     {"X 7.5 7.6 7.7 7.8 O 7.4 8.8 6.6", engine::MakesFive},
        {"X 3.3 4.4 5.5 6.6 O 7.7 3.4 9.1", engine::MakesFive},
    };
    constexpr int Seeds = 200;
    // Whether crosses still have the threat after noughts play move.
    const auto leaves = [](Board board, Move move, engine::Threat threat) {
        board[move.row * engine::Size + move.col] = Nought;
        engine::Position pos;
        pos.Set(board);
        return pos.CountAtLeast(0, threat) > 0;
    };
    const auto nearStones = [](const Board &board, Move move) {
        for (int r = std::max(0, move.row - 2); r <= std::min(engine::Size - 1, move.row + 2); ++r)
            for (int c = std::max(0, move.col - 2); c <= std::min(engine::Size - 1, move.col + 2); ++c)
                if (board[r * engine::Size + c] != 0)
                    return true;
        return false;
    };
    int threes = 0;
    int missedThrees = 0;
    int fours = 0;
    int missedFours = 0;
    for (const auto &c : cases) {
        const Board board = Position(c.stones);
        QVERIFY2(leaves(board, Move{0, 0}, c.stop), c.stones);
        Engine strongest(Level::Strongest, 1);
        const Move best = strongest.Choose(board, Nought, Budget);
        QVERIFY2(IsEmptyCell(board, best) && !leaves(board, best, c.stop),
                 qPrintable(QString("%1: the strongest played %2").arg(c.stones, Show(best))));
        for (int seed = 0; seed < Seeds; ++seed) {
            Engine beginner(Level::Beginner, std::uint32_t(seed));
            const Move move = beginner.Choose(board, Nought, Budget);
            QVERIFY2(IsEmptyCell(board, move) && nearStones(board, move),
                     qPrintable(QString("%1, seed %2: %3").arg(c.stones).arg(seed).arg(Show(move))));
            const bool missed = leaves(board, move, c.stop);
            (c.stop == engine::MakesFive ? fours : threes) += 1;
            (c.stop == engine::MakesFive ? missedFours : missedThrees) += missed;
        }
    }
    const QString counts = QString("open threes missed %1 of %2, fours %3 of %4")
                               .arg(missedThrees)
                               .arg(threes)
                               .arg(missedFours)
                               .arg(fours);
    QVERIFY2(missedThrees > 0 && missedThrees * 4 <= threes, qPrintable(counts));
    QVERIFY2(missedFours > 0 && missedFours * 10 <= fours, qPrintable(counts));

    // Its own five comes before the other side's four, however it looks.
    const Board board = Position("X 7.5 7.6 7.7 7.8 0.0 O 3.3 4.4 5.5 6.6");
    for (int seed = 0; seed < Seeds; ++seed) {
        Engine beginner(Level::Beginner, std::uint32_t(seed));
        QCOMPARE(beginner.Choose(board, Nought, Budget), (Move{2, 2}));
    }
}

// Positions won by an unbroken run of fours and by nothing quicker. The
// defender blocks every four; each of the engine's moves must be a four (or
// five), and the game must end in its five.
void TestEngine::winsByFours_data()
{
    QTest::addColumn<QString>("stones");
    QTest::addColumn<int>("attacker");

    // Two blocked threes meet at an empty cell: one move makes two fours.
    QTest::newRow("double four in one move") << "X 7.4 7.5 7.6 4.8 5.8 6.8 O 7.3 3.8 0.0 0.14 14.0 14.14" << 1;
    // Row 6 gives a four whose stone turns the column into a second line.
    QTest::newRow("a four, then the double four")
        << "X 7.4 7.5 7.6 4.7 5.7 6.4 6.5 6.6 O 7.3 3.7 6.3 0.0 0.14 14.0 14.14 13.7" << 1;
    QTest::newRow("the same, transposed, for noughts")
        << "O 4.7 5.7 6.7 7.4 7.5 4.6 5.6 6.6 X 3.7 7.3 3.6 0.0 0.14 14.0 14.14 7.13 12.12" << 2;
    // The other side's open three is no threat to a win by fours.
    QTest::newRow("fours beat defending an open three")
        << "X 7.4 7.5 7.6 4.7 5.7 6.4 6.5 6.6 O 7.3 3.7 6.3 11.5 11.6 11.7 0.0 0.14" << 1;
}

void TestEngine::winsByFours()
{
    QFETCH(QString, stones);
    QFETCH(int, attacker);
    const std::uint8_t own = std::uint8_t(attacker);
    const std::uint8_t other = own == Cross ? Nought : Cross;
    for (Level level : {Level::Middle, Level::Strongest}) {
        Board board = Position(stones);
        // No win in one, so the engine has to look further.
        for (int cell = 0; cell < engine::Cells; ++cell) {
            if (board[cell] != 0)
                continue;
            board[cell] = own;
            QVERIFY2(!Wins(board, own), "the position is won in one");
            board[cell] = 0;
        }
        Engine engine(level, 1);
        bool won = false;
        for (int step = 0; step < 8 && !won; ++step) {
            const Move move = engine.Choose(board, own, Budget);
            QVERIFY(IsEmptyCell(board, move));
            board[move.row * engine::Size + move.col] = own;
            won = Wins(board, own);
            if (won)
                break;
            int block = -1;
            for (int cell = 0; cell < engine::Cells && block < 0; ++cell) {
                if (board[cell] != 0)
                    continue;
                board[cell] = own;
                if (Wins(board, own))
                    block = cell;
                board[cell] = 0;
            }
            QVERIFY2(
                block >= 0,
                qPrintable(QString("level %1, step %2: %3 is not a four").arg(int(level)).arg(step).arg(Show(move))));
            board[block] = other;
        }
        QVERIFY2(won, qPrintable(QString("level %1 did not finish the win").arg(int(level))));
    }
}

// Whether the side to move wins by fours and open threes, on positions where
// the answer is certain; the first move of a win must itself be a threat.
void TestEngine::winsByThreats_data()
{
    QTest::addColumn<QString>("stones");
    QTest::addColumn<int>("attacker");
    QTest::addColumn<bool>("wins");

    QTest::newRow("two open twos cross at an empty cell") << "X 7.6 7.7 5.8 6.8 O 0.0 0.14 14.0 14.14" << 1 << true;
    QTest::newRow("the same on the diagonals, for noughts")
        << "O 5.5 6.6 9.5 8.6 X 0.0 0.14 14.0 14.14 0.7" << 2 << true;
    QTest::newRow("a four that makes an open three") << "X 7.5 7.6 7.7 4.9 6.9 O 7.4 0.0 0.14 14.0 14.14" << 1 << true;
    QTest::newRow("a lone open two") << "X 7.6 7.7 O 0.0 0.14" << 1 << false;
    // The other side's four must be blocked first, and the block is no threat.
    QTest::newRow("their four comes first") << "X 7.6 7.7 5.8 6.8 3.2 O 3.3 3.4 3.5 3.6 0.0" << 1 << false;
    // Only blocked threes: each four is answered and nothing is left.
    QTest::newRow("blocked threes that never meet")
        << "X 7.5 7.6 7.7 1.1 1.2 1.3 O 7.4 1.0 0.0 14.14 14.0 0.7" << 1 << false;
}

void TestEngine::winsByThreats()
{
    QFETCH(QString, stones);
    QFETCH(int, attacker);
    QFETCH(bool, wins);
    const Board board = Position(stones);
    engine::Searcher searcher;
    searcher.Pos().Set(board);
    searcher.Allow(engine::Clock::Counted(ProbeNodes));
    int move = -1;
    QCOMPARE(searcher.Vct(attacker - 1, 10, &move), wins);
    QVERIFY(searcher.Nodes() < ProbeNodes);
    if (wins) {
        QVERIFY(move >= 0 && board[move] == 0);
        QVERIFY2(searcher.Pos().ThreatAt(attacker - 1, move) >= engine::MakesOpenThree,
                 qPrintable(Show(Move{move / engine::Size, move % engine::Size})));
    }
}

// Facing a win by threats that is not yet on the board, the strongest level
// plays a move after which the other side has none of up to depth threats
// (longer ones are the deepening search's business); a known losing move
// shows that the probe finds the win where there is one. The last rows are
// from lost games, where a second player at a second a move chose the losing
// move: the win it left is long, found only past the first look's depth.
void TestEngine::defendsAgainstThreats_data()
{
    QTest::addColumn<QString>("stones");
    QTest::addColumn<int>("toMove");
    QTest::addColumn<QString>("losing");
    QTest::addColumn<int>("depth");

    // Crosses' twos meet at 7.8 and 7.9; most other cells lose.
    QTest::newRow("two twos") << "X 7.6 7.7 5.9 6.9 O 8.8 6.7 0.0" << 2 << "0.14" << 6;
    QTest::newRow("two twos, for crosses") << "O 6.7 7.7 9.5 9.6 X 8.8 7.6 0.0 14.14" << 1 << "14.0" << 6;
    QTest::newRow("game: a long win on the left") << "X 7.7 6.6 6.8 O 9.6 8.8" << 2 << "9.5" << 12;
    QTest::newRow("game: a long win below") << "X 7.7 7.5 10.6 O 9.7 7.9" << 2 << "8.8" << 12;
    // A win by fours on the board and a longer one by threats: stopping the
    // first is not enough.
    QTest::newRow("game: fours, then threats")
        << "X 7.7 7.8 6.9 8.7 9.7 5.7 5.10 5.8 7.10 O 9.9 7.9 6.8 9.6 10.7 6.7 4.11 5.6" << 2 << "4.7" << 12;
}

void TestEngine::defendsAgainstThreats()
{
    QFETCH(QString, stones);
    QFETCH(int, toMove);
    QFETCH(QString, losing);
    QFETCH(int, depth);
    const Board board = Position(stones);
    const int other = toMove == Cross ? 1 : 0;
    const auto leavesWin = [&](Move move) {
        Board after = board;
        after[move.row * engine::Size + move.col] = std::uint8_t(toMove);
        engine::Searcher probe;
        probe.Pos().Set(after);
        probe.Allow(engine::Clock::Counted(ProbeNodes));
        const bool wins = probe.Vct(other, depth, nullptr);
        return std::pair{wins, probe.Nodes() < ProbeNodes};
    };
    // Left alone, the position is lost: there is a win to defend against.
    engine::Searcher probe;
    probe.Pos().Set(board);
    probe.Allow(engine::Clock::Counted(ProbeNodes));
    QVERIFY2(probe.Vct(other, 10, nullptr), qPrintable(stones));

    const auto [row, col] = *Cells(losing).begin();
    const auto [lost, lostSeen] = leavesWin(Move{row, col});
    QVERIFY(lost && lostSeen);

    Engine engine(Level::Strongest, 5);
    const Move move = engine.Choose(board, std::uint8_t(toMove), engine::Nodes{200000});
    QVERIFY(IsEmptyCell(board, move));
    const auto [wins, seen] = leavesWin(move);
    QVERIFY2(seen && !wins, qPrintable(Show(move)));
}

// Random boards of every density, fives and all: the answer is always an
// empty cell on the board.
void TestEngine::legalOnAnyBoard()
{
    std::mt19937 random(2024);
    for (int round = 0; round < 24; ++round) {
        Board board{};
        const int stones = int(random() % engine::Cells);
        std::uniform_int_distribution<int> cell(0, engine::Cells - 1);
        for (int placed = 0; placed < stones;) {
            const int at = cell(random);
            if (board[at] == 0)
                board[at] = placed++ % 2 == 0 ? Cross : Nought;
        }
        const std::uint8_t toMove = stones % 2 == 0 ? Cross : Nought;
        for (Level level : {Level::Beginner, Level::Middle, Level::Strongest}) {
            Engine engine(level, std::uint32_t(round));
            const Move move = engine.Choose(board, toMove, engine::Nodes{10000});
            QVERIFY2(IsEmptyCell(board, move), qPrintable(QString("round %1 level %2 with %3 stones played %4")
                                                              .arg(round)
                                                              .arg(int(level))
                                                              .arg(stones)
                                                              .arg(Show(move))));
        }
    }
}

void TestEngine::fullAndNearlyFullBoards()
{
    Board full{};
    for (int i = 0; i < engine::Cells; ++i)
        full[i] = (i / engine::Size + i) % 4 < 2 ? Cross : Nought;
    Board one = full;
    one[11 * engine::Size + 4] = 0;
    for (Level level : {Level::Beginner, Level::Middle, Level::Strongest}) {
        Engine engine(level);
        QCOMPARE(engine.Choose(full, Cross, Budget), Move{});
        QCOMPARE(engine.Choose(one, Nought, Budget), (Move{11, 4}));
    }
}

// A game played out by the engine against itself from a busy opening: every
// move, at the level's own deadline, comes back in time (the margin is wide
// because the machine may be loaded; the contract is the deadline itself).
void TestEngine::meetsDeadline_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("beginner") << int(Level::Beginner);
    QTest::newRow("middle") << int(Level::Middle);
    QTest::newRow("strongest") << int(Level::Strongest);
}

void TestEngine::meetsDeadline()
{
    QFETCH(int, level);
    Engine engine(Level(level), 3);
    Board board = Position("X 7.7 8.8 6.9 8.6 O 7.8 6.8 8.7 9.9");
    const auto deadline = engine::MoveDeadline(Level(level));
    const auto margin = std::chrono::milliseconds(750);
    std::uint8_t toMove = Cross;
    for (int ply = 0; ply < 12 && !Wins(board, Cross) && !Wins(board, Nought); ++ply) {
        const auto start = std::chrono::steady_clock::now();
        const Move move = engine.Choose(board, toMove);
        const auto took = std::chrono::steady_clock::now() - start;
        QVERIFY(IsEmptyCell(board, move));
        QVERIFY2(took <= deadline + margin,
                 qPrintable(QString("ply %1 took %2 ms")
                                .arg(ply)
                                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())));
        board[move.row * engine::Size + move.col] = toMove;
        toMove = toMove == Cross ? Nought : Cross;
    }
    // A tight budget binds too, not only the level's own.
    const auto start = std::chrono::steady_clock::now();
    const Move move = engine.Choose(board, toMove, std::chrono::milliseconds(20));
    QVERIFY(move.row >= 0 || std::count(board.begin(), board.end(), 0) == 0);
    QVERIFY(std::chrono::steady_clock::now() - start <= std::chrono::milliseconds(20) + margin);
}

// A budget of nodes binds as the deadline does, and gives the same move and
// the same count every time, whatever else the machine runs.
void TestEngine::nodeBudgetIsTheSameAnywhere()
{
    const Board board = Position("X 7.7 8.8 6.9 8.6 O 7.8 6.8 8.7 9.9");
    QList<std::pair<Move, std::int64_t>> seen;
    for (const std::int64_t budget : {30000, 30000, 120000}) {
        Engine engine(Level::Strongest, 3);
        const Move move = engine.Choose(board, Cross, engine::Nodes{budget});
        QVERIFY(IsEmptyCell(board, move));
        QVERIFY2(engine.LastNodes() > 0 && engine.LastNodes() <= budget,
                 qPrintable(QString::number(engine.LastNodes())));
        seen.append({move, engine.LastNodes()});
    }
    QCOMPARE(seen[1], seen[0]);
    QVERIFY(seen[2].second > seen[0].second);
}

namespace {

// Runs a script through the brain and returns its answers, one per line.
QStringList Session(const QString &script, Level level = Level::Middle)
{
    std::istringstream in(script.toStdString());
    std::ostringstream out;
    const int code = engine::RunPbrain(in, out, level);
    if (code != 0)
        return {QString("exit %1").arg(code)};
    return QString::fromStdString(out.str()).split('\n', Qt::SkipEmptyParts);
}

// "x,y" -> Move, or {-1, -1} if the answer is no cell.
Move Answer(const QString &line)
{
    const QStringList xy = line.split(',');
    bool okX = false;
    bool okY = false;
    const int x = xy.value(0).toInt(&okX);
    const int y = xy.value(1).toInt(&okY);
    if (xy.size() != 2 || !okX || !okY)
        return {};
    return {y, x};
}

} // namespace

void TestEngine::pbrainSession()
{
    // A manager's session: the brain opens, is answered, is handed a board
    // where it wins in one (its own stones are 1, x is the column), starts
    // again, and stops at END without reading further.
    const QStringList answers = Session("START 15\r\n"
                                        "INFO timeout_turn 400\r\n"
                                        "INFO timeout_match 100000\r\n"
                                        "ABOUT\r\n"
                                        "BEGIN\r\n"
                                        "TURN 6,6\r\n"
                                        "BOARD\r\n"
                                        "3,9,1\r\n4,9,1\r\n5,9,1\r\n6,9,1\r\n"
                                        "2,9,2\r\n0,0,2\r\n1,1,2\r\n2,2,2\r\n"
                                        "DONE\r\n"
                                        "RESTART\r\n"
                                        "TURN 0,0\r\n"
                                        "END\r\n"
                                        "BEGIN\r\n");
    QCOMPARE(answers.size(), 7);
    QCOMPARE(answers[0], "OK");
    QVERIFY2(answers[1].startsWith("name=\"") && answers[1].contains("version=\""), qPrintable(answers[1]));
    const Move first = Answer(answers[2]);
    QVERIFY2(first.row >= 0, qPrintable(answers[2]));
    const Move second = Answer(answers[3]);
    QVERIFY2(second.row >= 0 && !(second == first) && !(second == Move{6, 6}), qPrintable(answers[3]));
    QCOMPARE(Answer(answers[4]), (Move{9, 7}));
    QCOMPARE(answers[5], "OK");
    const Move afterRestart = Answer(answers[6]);
    QVERIFY2(afterRestart.row >= 0 && !(afterRestart == Move{0, 0}), qPrintable(answers[6]));
}

void TestEngine::pbrainRejectsBadInput()
{
    const QStringList answers = Session("BEGIN\n"
                                        "START 20\n"
                                        "START 15\n"
                                        "TURN 15,3\n"
                                        "TURN seven\n"
                                        "TURN 7,7\n"
                                        "TURN 7,7\n"
                                        "TAKEBACK 7,7\n"
                                        "FROBNICATE\n");
    QCOMPARE(answers.size(), 9);
    QVERIFY2(answers[0].startsWith("ERROR"), qPrintable(answers[0]));
    QVERIFY2(answers[1].startsWith("ERROR"), qPrintable(answers[1]));
    QCOMPARE(answers[2], "OK");
    QVERIFY2(answers[3].startsWith("ERROR"), qPrintable(answers[3]));
    QVERIFY2(answers[4].startsWith("ERROR"), qPrintable(answers[4]));
    const Move reply = Answer(answers[5]);
    QVERIFY2(reply.row >= 0 && !(reply == Move{7, 7}), qPrintable(answers[5]));
    // The cell is the manager's now, so the same move again is refused.
    QVERIFY2(answers[6].startsWith("ERROR"), qPrintable(answers[6]));
    QCOMPARE(answers[7], "OK");
    QVERIFY2(answers[8].startsWith("UNKNOWN"), qPrintable(answers[8]));
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
