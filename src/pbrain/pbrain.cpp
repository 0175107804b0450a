#include "pbrain/pbrain.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>

namespace engine {

namespace {

// The brain's own stones are 1 and the manager's 2 on this board; the engine
// plays either mark alike, so it is asked to play 1.
constexpr std::uint8_t Own = mkCross;
constexpr std::uint8_t Theirs = mkNought;

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// "x,y" with x the column and y the row; false unless both are numbers on the board.
bool ParseCell(const std::string &text, int &row, int &col)
{
    std::istringstream in(text);
    char comma = 0;
    int x = -1;
    int y = -1;
    if (!(in >> x >> comma >> y) || comma != ',')
        return false;
    if (x < 0 || x >= Size || y < 0 || y >= Size)
        return false;
    row = y;
    col = x;
    return true;
}

class Brain
{
public:
    Brain(std::ostream &out, Level level) : m_out(out), m_engine(level) { }

    // Handles one line; false once the session is over.
    bool Handle(const std::string &line, std::istream &in);

private:
    void Reply(const std::string &text) { m_out << text << '\n' << std::flush; }
    void PlayOwn();
    std::chrono::milliseconds Budget() const;

    std::ostream &m_out;
    Engine m_engine;
    Board m_board{};
    bool m_started = false;
    long m_turnMs = -1;
    long m_leftMs = -1;
};

std::chrono::milliseconds Brain::Budget() const
{
    long budget = MoveDeadline(m_engine.GetLevel()).count();
    // The manager's limits bind too, with room left for the pipe and the
    // process switch.
    if (m_turnMs > 0)
        budget = std::min(budget, m_turnMs - std::max(30L, m_turnMs / 10));
    if (m_leftMs > 0)
        budget = std::min(budget, m_leftMs / 10);
    return std::chrono::milliseconds(std::max(1L, budget));
}

void Brain::PlayOwn()
{
    const Move move = m_engine.Choose(m_board, Own, Budget());
    if (move.row < 0) {
        Reply("ERROR the board is full");
        return;
    }
    m_board[move.row * Size + move.col] = Own;
    Reply(std::to_string(move.col) + "," + std::to_string(move.row));
}

bool Brain::Handle(const std::string &rawLine, std::istream &in)
{
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    std::istringstream words(line);
    std::string command;
    words >> command;
    command = Upper(command);
    std::string rest;
    std::getline(words >> std::ws, rest);

    if (command.empty())
        return true;
    if (command == "END")
        return false;
    if (command == "START") {
        int size = 0;
        std::istringstream(rest) >> size;
        if (size != Size) {
            Reply("ERROR only 15x15 is supported");
            return true;
        }
        m_board.fill(0);
        m_engine.NewGame();
        m_started = true;
        Reply("OK");
        return true;
    }
    if (command == "ABOUT") {
        Reply("name=\"Pelgar\", version=\"1.0\", author=\"Pelgar\", country=\"RU\"");
        return true;
    }
    if (command == "INFO") {
        std::istringstream info(rest);
        std::string key;
        long value = 0;
        info >> key;
        key = Upper(key);
        if (info >> value) {
            if (key == "TIMEOUT_TURN")
                m_turnMs = value;
            else if (key == "TIME_LEFT")
                m_leftMs = value;
        }
        return true;
    }
    if (!m_started) {
        Reply("ERROR no START yet");
        return true;
    }
    if (command == "RESTART") {
        m_board.fill(0);
        m_engine.NewGame();
        Reply("OK");
    } else if (command == "BEGIN") {
        PlayOwn();
    } else if (command == "TURN" || command == "PLAY" || command == "TAKEBACK") {
        int row = -1;
        int col = -1;
        if (!ParseCell(rest, row, col)) {
            Reply("ERROR bad cell: " + rest);
            return true;
        }
        std::uint8_t &cell = m_board[row * Size + col];
        if (command == "TAKEBACK") {
            cell = 0;
            Reply("OK");
        } else if (cell != 0) {
            Reply("ERROR the cell is taken: " + rest);
        } else if (command == "PLAY") {
            cell = Own;
            Reply(std::to_string(col) + "," + std::to_string(row));
        } else {
            cell = Theirs;
            PlayOwn();
        }
    } else if (command == "BOARD") {
        m_board.fill(0);
        std::string entry;
        while (std::getline(in, entry)) {
            if (Upper(entry.substr(0, 4)) == "DONE")
                break;
            std::istringstream fields(entry);
            int x = -1;
            int y = -1;
            int who = 0;
            char c1 = 0;
            char c2 = 0;
            if (!(fields >> x >> c1 >> y >> c2 >> who) || x < 0 || x >= Size || y < 0 || y >= Size)
                continue;
            // 3 marks a stone of a continued game: taken either way.
            m_board[y * Size + x] = who == 1 ? Own : Theirs;
        }
        PlayOwn();
    } else {
        Reply("UNKNOWN " + command);
    }
    return true;
}

} // namespace

int RunPbrain(std::istream &in, std::ostream &out, Level level)
{
    Brain brain(out, level);
    std::string line;
    while (std::getline(in, line))
        if (!brain.Handle(line, in))
            break;
    return 0;
}

} // namespace engine
