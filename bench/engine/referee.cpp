// Plays two Piskvork brains against each other over fixed openings of three
// stones near the centre, each opening twice with the colours swapped. Each
// game starts both brains afresh. A brain loses the game on an illegal or
// unreadable move, on a crash, or when a move takes longer than the turn time
// plus the tolerance (which covers the pipe and the process switch, not
// thinking).
//
//   referee [--openings N] [--turn-ms T] [--turn-ms-b T] [--tolerance-ms M] [--only K] [--verbose]
//           "COMMAND A" "COMMAND B"
//
// --turn-ms is both brains' turn time, --turn-ms-b brain B's own where it
// differs (time odds): each is told its own and held to it.
// --verbose prints every game's result and moves as it ends.
// Commands run under /bin/sh. Prints the score per side and colour and the
// time per move (median, maximum) as the referee saw it, pipe included.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "rules/fiveinarow.h"

namespace {

constexpr int Size = BoardSize;
constexpr int Cells = Size * Size;
using Board = std::array<std::uint8_t, Cells>; // 0 empty, 1 cross, 2 nought

class Brain
{
public:
    bool Start(const std::string &command)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return false;
        m_pid = fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[0]);
            close(toChild[1]);
            close(fromChild[0]);
            close(fromChild[1]);
            const std::string line = "exec " + command;
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_in = toChild[1];
        m_out = fromChild[0];
        return true;
    }

    bool Send(const std::string &text)
    {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(m_in, text.data() + done, text.size() - done);
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        return true;
    }

    enum Read { Line, Timeout, Closed };

    // The next line that is not a message or debug note, within timeoutMs.
    Read ReadLine(std::string &line, long timeoutMs)
    {
        const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto eol = m_buffer.find('\n');
            if (eol != std::string::npos) {
                line = m_buffer.substr(0, eol);
                m_buffer.erase(0, eol + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.rfind("MESSAGE", 0) == 0 || line.rfind("DEBUG", 0) == 0 || line.rfind("SUGGEST", 0) == 0)
                    continue;
                return Line;
            }
            const long left = long(
                std::chrono::duration_cast<std::chrono::milliseconds>(stop - std::chrono::steady_clock::now()).count());
            if (left <= 0)
                return Timeout;
            pollfd fd{m_out, POLLIN, 0};
            const int ready = poll(&fd, 1, int(left));
            if (ready == 0)
                return Timeout;
            if (ready < 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return Closed;
            m_buffer.append(chunk, std::size_t(n));
        }
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        Send("END\n");
        close(m_in);
        // A brain gets a moment to leave on END before it is made to.
        for (int i = 0; i < 50; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            usleep(10000);
        }
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
        m_pid = -1;
        m_buffer.clear();
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

using Opening = std::array<int, 3>; // cross, nought, cross

// The opening's smallest image under the board's eight symmetries, so that
// no two openings are the same position turned around.
std::vector<int> Canonical(const Opening &opening)
{
    std::vector<int> best;
    for (int t = 0; t < 8; ++t) {
        std::vector<int> image;
        for (int cell : opening) {
            int r = cell / Size - Size / 2;
            int c = cell % Size - Size / 2;
            if (t & 1)
                std::swap(r, c);
            if (t & 2)
                r = -r;
            if (t & 4)
                c = -c;
            image.push_back((r + Size / 2) * Size + c + Size / 2);
        }
        // The two crosses are one set.
        if (image[0] > image[2])
            std::swap(image[0], image[2]);
        if (best.empty() || image < best)
            best = image;
    }
    return best;
}

// Every opening of that shape there is, up to turning and mirroring the board;
// asking for more would never end.
constexpr int MaxOpenings = 75;

// Fixed openings: a cross in the centre, then a nought and a cross within
// two cells of it, no two alike. The generator's raw output is fixed by the
// standard, so the list is the same everywhere.
std::vector<Opening> Openings(int count)
{
    std::mt19937 random(20261213);
    std::vector<Opening> openings;
    std::set<std::vector<int>> seen;
    const int centre = (Size / 2) * Size + Size / 2;
    while (int(openings.size()) < count) {
        const int nought = (Size / 2 - 2 + int(random() % 5)) * Size + Size / 2 - 2 + int(random() % 5);
        const int cross = (Size / 2 - 2 + int(random() % 5)) * Size + Size / 2 - 2 + int(random() % 5);
        if (nought == centre || cross == centre || nought == cross)
            continue;
        const Opening opening{centre, nought, cross};
        if (seen.insert(Canonical(opening)).second)
            openings.push_back(opening);
    }
    return openings;
}

std::string CellText(int cell)
{
    return std::to_string(cell % Size) + "," + std::to_string(cell / Size);
}

bool Wins(const Board &board, std::uint8_t mark)
{
    return HasFive([&](int row, int col) { return board[row * Size + col]; }, mark, 5);
}

struct Options
{
    int openings = 50;
    int only = 0;                           // play just this opening (from 1), for a closer look
    std::array<long, 2> turnMs{1000, 1000}; // A's, B's
    long toleranceMs = 100;
    bool verbose = false;
    std::array<std::string, 2> commands;
};

struct Tally
{
    // [colour 0 crosses, 1 noughts][0 won, 1 drawn, 2 lost]
    std::array<std::array<int, 3>, 2> results{};
    std::vector<double> moveMs;
    int illegal = 0;
    int overrun = 0;
    int crashed = 0;
};

// Plays one game; crossSide is the side (0 = A, 1 = B) with the crosses.
// Returns the winning side, or -1 on a draw.
int PlayGame(const Options &options, const Opening &opening, int crossSide, std::array<Tally, 2> &tally,
             std::string &how, std::string &record)
{
    std::array<Brain, 2> brains;
    int loser = -1;
    for (int side = 0; side < 2 && loser < 0; ++side) {
        std::string reply;
        if (!brains[side].Start(options.commands[side]) || !brains[side].Send("START 15\n")
            || brains[side].ReadLine(reply, 10000) != Brain::Line || reply != "OK") {
            loser = side;
            how = "did not start";
            ++tally[side].crashed;
            break;
        }
        brains[side].Send("INFO timeout_turn " + std::to_string(options.turnMs[side])
                          + "\nINFO timeout_match 0\nINFO rule 0\n");
    }

    Board board{};
    board[opening[0]] = 1;
    board[opening[1]] = 2;
    board[opening[2]] = 1;
    // A brain reads BOARD as the moves in the order they were played, the first
    // being the crosses'; any other order has it play the wrong colour.
    std::vector<int> played(opening.begin(), opening.end());
    int stones = 3;
    std::uint8_t toMove = 2;
    std::array<bool, 2> seenBoard{false, false};
    int lastMove = -1;
    int winner = -1;
    while (loser < 0 && winner < 0) {
        if (stones == Cells) {
            how = "board full";
            break;
        }
        const int side = toMove == 1 ? crossSide : 1 - crossSide;
        Brain &brain = brains[side];
        std::string message;
        if (!seenBoard[side]) {
            message = "BOARD\n";
            for (int cell : played)
                message += CellText(cell) + (board[cell] == toMove ? ",1\n" : ",2\n");
            message += "DONE\n";
            seenBoard[side] = true;
        } else {
            message = "TURN " + CellText(lastMove) + "\n";
        }
        std::string reply;
        const auto start = std::chrono::steady_clock::now();
        const bool sent = brain.Send(message);
        // Wait past the limit a little, so that a late answer is timed, not guessed.
        const Brain::Read read
            = sent ? brain.ReadLine(reply, options.turnMs[side] + options.toleranceMs + 2000) : Brain::Closed;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (read == Brain::Closed) {
            loser = side;
            how = "crashed";
            ++tally[side].crashed;
            break;
        }
        if (read == Brain::Timeout || ms > double(options.turnMs[side] + options.toleranceMs)) {
            loser = side;
            how = "overran the turn (" + std::to_string(long(ms)) + " ms)";
            ++tally[side].overrun;
            break;
        }
        tally[side].moveMs.push_back(ms);
        int x = -1;
        int y = -1;
        char tail = 0;
        if (std::sscanf(reply.c_str(), "%d,%d%c", &x, &y, &tail) != 2 || x < 0 || x >= Size || y < 0 || y >= Size
            || board[y * Size + x] != 0) {
            loser = side;
            how = "illegal move \"" + reply + "\"";
            ++tally[side].illegal;
            break;
        }
        lastMove = y * Size + x;
        board[lastMove] = toMove;
        played.push_back(lastMove);
        record += " " + CellText(lastMove);
        ++stones;
        if (Wins(board, toMove)) {
            winner = side;
            how = "five in " + std::to_string(stones) + " stones";
        }
        toMove = toMove == 1 ? 2 : 1;
    }
    for (Brain &brain : brains)
        brain.Stop();
    if (loser >= 0)
        winner = 1 - loser;
    for (int side = 0; side < 2; ++side) {
        const int colour = side == crossSide ? 0 : 1;
        ++tally[side].results[colour][winner < 0 ? 1 : winner == side ? 0 : 2];
    }
    return winner;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void Usage()
{
    std::fprintf(stderr, "usage: referee [--openings N] [--turn-ms T] [--turn-ms-b T] [--tolerance-ms M] [--only K] "
                         "[--verbose] \"COMMAND A\" \"COMMAND B\"\n");
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    std::vector<std::string> commands;
    long turnB = 0; // B's own, if given
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--openings" && hasValue)
            options.openings = std::atoi(argv[++i]);
        else if (arg == "--only" && hasValue)
            options.only = std::atoi(argv[++i]);
        else if (arg == "--turn-ms" && hasValue)
            options.turnMs[0] = options.turnMs[1] = std::atol(argv[++i]);
        else if (arg == "--turn-ms-b" && hasValue)
            turnB = std::atol(argv[++i]);
        else if (arg == "--tolerance-ms" && hasValue)
            options.toleranceMs = std::atol(argv[++i]);
        else if (arg == "--verbose")
            options.verbose = true;
        else if (arg.rfind("--", 0) == 0) {
            Usage();
            return 2;
        } else
            commands.push_back(arg);
    }
    if (turnB != 0)
        options.turnMs[1] = turnB;
    if (commands.size() != 2 || options.openings < 1 || options.openings > MaxOpenings || options.turnMs[0] < 1
        || options.turnMs[1] < 1) {
        Usage();
        return 2;
    }
    options.commands = {commands[0], commands[1]};
    signal(SIGPIPE, SIG_IGN);

    std::array<Tally, 2> tally;
    const std::vector<Opening> openings = Openings(options.openings);
    int game = 0;
    for (std::size_t index = 0; index < openings.size(); ++index) {
        const Opening &opening = openings[index];
        if (options.only > 0 && int(index) + 1 != options.only)
            continue;
        for (int crossSide = 0; crossSide < 2; ++crossSide) {
            std::string how;
            std::string record;
            const int winner = PlayGame(options, opening, crossSide, tally, how, record);
            ++game;
            if (options.verbose) {
                std::printf("game %3d  opening %s %s %s  crosses %c: %s (%s)\n", game, CellText(opening[0]).c_str(),
                            CellText(opening[1]).c_str(), CellText(opening[2]).c_str(), crossSide ? 'B' : 'A',
                            winner < 0    ? "draw"
                            : winner == 0 ? "A wins"
                                          : "B wins",
                            how.c_str());
                std::printf("          moves (x,y):%s\n", record.c_str());
                std::fflush(stdout);
            }
        }
    }

    std::printf("A: %s\nB: %s\n", options.commands[0].c_str(), options.commands[1].c_str());
    std::printf("%d games (%d openings, colours swapped), turn A %ld ms, B %ld ms, + %ld ms tolerance\n\n", game,
                options.openings, options.turnMs[0], options.turnMs[1], options.toleranceMs);
    std::printf("side  colour    won drawn  lost   score   forfeits (illegal/overrun/crash)\n");
    static const char *const colourName[2] = {"crosses", "noughts"};
    for (int side = 0; side < 2; ++side) {
        const Tally &t = tally[side];
        std::array<int, 3> all{};
        for (int colour = 0; colour < 2; ++colour) {
            const auto &r = t.results[colour];
            const int n = r[0] + r[1] + r[2];
            std::printf("%c     %-8s %4d %5d %5d  %5.1f %%\n", side ? 'B' : 'A', colourName[colour], r[0], r[1], r[2],
                        n ? 100.0 * (r[0] + 0.5 * r[1]) / n : 0.0);
            for (int k = 0; k < 3; ++k)
                all[k] += r[k];
        }
        const int n = all[0] + all[1] + all[2];
        std::printf("%c     %-8s %4d %5d %5d  %5.1f %%   %d/%d/%d\n", side ? 'B' : 'A', "all", all[0], all[1], all[2],
                    n ? 100.0 * (all[0] + 0.5 * all[1]) / n : 0.0, t.illegal, t.overrun, t.crashed);
    }
    std::printf("\nside  moves  median ms  max ms\n");
    for (int side = 0; side < 2; ++side) {
        const auto &ms = tally[side].moveMs;
        std::printf("%c     %5zu  %9.1f  %6.1f\n", side ? 'B' : 'A', ms.size(), Median(ms),
                    ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
    }
    return 0;
}
