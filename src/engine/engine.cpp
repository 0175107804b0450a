#include "engine/engine.h"

#include <algorithm>
#include <random>
#include <vector>

#include "engine/search.h"
#include "rules/fiveinarow.h"

namespace engine {

namespace {

bool OnBoard(int row, int col)
{
    return row >= 0 && row < Size && col >= 0 && col < Size;
}

// Whether mark at (row, col) would complete five through that cell.
bool WinsAt(Board &board, int row, int col, std::uint8_t mark)
{
    const auto markAt = [&](int r, int c) { return board[r * Size + c]; };
    board[row * Size + col] = mark;
    bool wins = false;
    for (int dir = 0; dir < 4 && !wins; ++dir) {
        // Every line of five through the cell starts at most four steps back.
        for (int back = 0; back < WinningLength && !wins; ++back) {
            const int r = row - back * DirRow[dir];
            const int c = col - back * DirCol[dir];
            wins = OnBoard(r, c) && markAt(r, c) == mark && LineFrom(markAt, r, c, dir, mark, WinningLength);
        }
    }
    board[row * Size + col] = 0;
    return wins;
}

// A one-ply value of a cell for mark: the longest run it makes in each
// direction, weighed by the open ends of that run.
long CellValue(const Board &board, int row, int col, std::uint8_t mark)
{
    static constexpr long RunValue[6][3]
        = {{0, 0, 0}, {0, 2, 6}, {0, 10, 60}, {0, 80, 800}, {0, 1000, 20000}, {100000, 100000, 100000}};
    long value = 0;
    for (int dir = 0; dir < 4; ++dir) {
        int run = 1;
        int open = 0;
        for (int sign : {-1, 1}) {
            int r = row + sign * DirRow[dir];
            int c = col + sign * DirCol[dir];
            while (OnBoard(r, c) && board[r * Size + c] == mark) {
                ++run;
                r += sign * DirRow[dir];
                c += sign * DirCol[dir];
            }
            if (OnBoard(r, c) && board[r * Size + c] == 0)
                ++open;
        }
        value += RunValue[std::min(run, 5)][open];
    }
    return value;
}

// How carefully a one-ply player looks at the board.
struct Habits
{
    double attentive; // chance that a move weighs the other side's threats in full
    double seesFour;  // otherwise, the chance that it still blocks a four
    int choices;      // the best-looking cells it picks among
};

// Tuned so that the one-ply reference player wins about four games in five
// against the beginner.
constexpr Habits BeginnerHabits{0.9, 0.8, 3};
constexpr Habits CarefulHabits{1.0, 1.0, 3};

Move OnePly(const Board &board, std::uint8_t toMove, std::mt19937 &random, const Habits &habits);

} // namespace

std::chrono::milliseconds MoveDeadline(Level level)
{
    switch (level) {
    case Level::Beginner:
        return std::chrono::milliseconds(200);
    case Level::Middle:
        return std::chrono::milliseconds(500);
    case Level::Strongest:
        break;
    }
    return std::chrono::milliseconds(1000);
}

SearchLimits LimitsFor(Level level)
{
    SearchLimits limits;
    if (level == Level::Middle) {
        limits.maxDepth = 4;
        limits.vcfDepth = 6;
        limits.rootWidth = 12;
        limits.innerWidth = 8;
        limits.defendVcf = false;
    } else if (level == Level::Strongest) {
        limits.vctDepth = 10;
        limits.vctShare = 0.05;
        limits.defendVct = true;
        limits.defendShare = 0.4;
        limits.verifyDepth = 12;
        limits.leafVct = 1;
        limits.threatenedSoftShare = 0.25;
        limits.openingStones = 10;
        limits.openingSoftShare = 0.7;
        limits.rootWidth = 16;
        limits.innerWidth = 8;
    }
    return limits;
}

struct Engine::State
{
    explicit State(std::uint32_t s) : seed(s), random(s) { }

    Searcher &Search()
    {
        // Its table is large; the beginner never needs it.
        if (!searcher)
            searcher = std::make_unique<Searcher>();
        return *searcher;
    }

    std::uint32_t seed;
    std::mt19937 random;
    std::unique_ptr<Searcher> searcher;
    std::int64_t nodes = 0; // of the last search
    int depth = 0;
};

Engine::Engine(Level level, std::uint32_t seed) : m_level(level), m_state(std::make_unique<State>(seed)) { }

Engine::~Engine() = default;
Engine::Engine(Engine &&) noexcept = default;
Engine &Engine::operator=(Engine &&) noexcept = default;

void Engine::SetLevel(Level level)
{
    m_level = level;
}

Level Engine::GetLevel() const
{
    return m_level;
}

void Engine::NewGame()
{
    m_state->random.seed(m_state->seed);
    if (m_state->searcher)
        m_state->searcher->Clear();
}

Move Engine::Choose(const Board &board, std::uint8_t toMove)
{
    return Choose(board, toMove, MoveDeadline(m_level));
}

Move Engine::Choose(const Board &board, std::uint8_t toMove, std::chrono::milliseconds budget,
                    const std::atomic<bool> *stop)
{
    return Choose(board, toMove, Clock::Timed(budget, stop));
}

Move Engine::Choose(const Board &board, std::uint8_t toMove, Nodes budget)
{
    return Choose(board, toMove, Clock::Counted(budget.count));
}

std::int64_t Engine::LastNodes() const
{
    return m_state->nodes;
}

int Engine::LastDepth() const
{
    return m_state->depth;
}

Move Engine::Choose(const Board &given, std::uint8_t toMove, const Clock &clock)
{
    m_state->nodes = 0;
    m_state->depth = 0;
    // The middle level searches only every other move or so; the rest it
    // plays by eye, as a careful beginner would.
    if (m_level == Level::Middle && std::uniform_real_distribution<double>(0.0, 1.0)(m_state->random) < 0.5)
        return OnePly(given, toMove == mkCross ? mkCross : mkNought, m_state->random, CarefulHabits);
    if (m_level != Level::Beginner) {
        const int cell = m_state->Search().Choose(given, SideOf(toMove), clock, LimitsFor(m_level), m_state->random);
        m_state->nodes = m_state->Search().Nodes();
        m_state->depth = m_state->Search().Depth();
        return cell < 0 ? Move{} : Move{cell / Size, cell % Size};
    }
    return OnePly(given, toMove == mkCross ? mkCross : mkNought, m_state->random, BeginnerHabits);
}

namespace {

bool NearStone(const Board &board, int row, int col)
{
    for (int r = std::max(0, row - 2); r <= std::min(Size - 1, row + 2); ++r)
        for (int c = std::max(0, col - 2); c <= std::min(Size - 1, col + 2); ++c)
            if (board[r * Size + c] != 0)
                return true;
    return false;
}

Move OnePly(const Board &given, std::uint8_t toMove, std::mt19937 &random, const Habits &habits)
{
    // A new player mostly follows their own plans: on a move spent looking at
    // the board as a whole they see the other side's threats as one-ply play
    // does; otherwise they notice a four only now and then, and nothing past
    // an open two (this cap). The move is one of the few that look best.
    constexpr long DistractedCap = 60;
    // A cell worth less than this share of the best does not look good.
    constexpr double CloseEnough = 0.5;
    Board board = given;
    const std::uint8_t other = toMove == mkCross ? mkNought : mkCross;
    std::vector<int> empty;
    bool anyStone = false;
    for (int cell = 0; cell < Cells; ++cell) {
        if (board[cell] == 0)
            empty.push_back(cell);
        else
            anyStone = true;
    }
    if (empty.empty())
        return {};
    const auto toMoveFor = [](int cell) { return Move{cell / Size, cell % Size}; };
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const bool attentive = chance(random) < habits.attentive;
    for (int cell : empty)
        if (WinsAt(board, cell / Size, cell % Size, toMove))
            return toMoveFor(cell);
    if (attentive || chance(random) < habits.seesFour)
        for (int cell : empty)
            if (WinsAt(board, cell / Size, cell % Size, other))
                return toMoveFor(cell);
    std::vector<std::pair<long, int>> scored;
    for (int cell : empty) {
        const int row = cell / Size;
        const int col = cell % Size;
        if (anyStone && !NearStone(board, row, col))
            continue;
        long defence = CellValue(board, row, col, other);
        if (!attentive)
            defence = std::min(defence, DistractedCap);
        // A little for the centre, which is all an empty board offers.
        const long centre = Size - std::abs(row - Size / 2) - std::abs(col - Size / 2);
        scored.push_back({CellValue(board, row, col, toMove) * 11 / 10 + defence + centre, cell});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::size_t count = 1;
    while (count < scored.size() && int(count) < habits.choices && scored[count].first >= scored[0].first * CloseEnough)
        ++count;
    std::uniform_int_distribution<std::size_t> pick(0, count - 1);
    return toMoveFor(scored[pick(random)].second);
}

} // namespace

} // namespace engine
