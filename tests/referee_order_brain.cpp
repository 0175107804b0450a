// A Piskvork brain for the referee's test: it plays the first empty cell and
// answers ERROR, which the referee scores as an illegal move, when the game it
// is shown cannot be the game played. BOARD lists the moves in the order
// played, the crosses' first, so the stones' owners alternate and the last is
// the opponent's; a TURN must follow a BOARD and land on an empty cell.

#include <array>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr int Size = 15;

bool ReadCell(const std::string &text, int &cell, int *who = nullptr)
{
    int x = -1;
    int y = -1;
    int owner = 0;
    const int wanted = who ? 3 : 2;
    if (std::sscanf(text.c_str(), "%d,%d,%d", &x, &y, &owner) != wanted || x < 0 || x >= Size || y < 0 || y >= Size)
        return false;
    cell = y * Size + x;
    if (who)
        *who = owner;
    return true;
}

} // namespace

int main()
{
    std::array<int, Size * Size> board{}; // 0 empty, 1 own, 2 the opponent's
    bool shown = false;
    std::string line;
    const auto play = [&] {
        for (int cell = 0; cell < Size * Size; ++cell)
            if (board[cell] == 0) {
                board[cell] = 1;
                std::cout << cell % Size << ',' << cell / Size << std::endl;
                return;
            }
        std::cout << "ERROR board full" << std::endl;
    };
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "END")
            return 0;
        if (line.rfind("START", 0) == 0) {
            board.fill(0);
            shown = false;
            std::cout << "OK" << std::endl;
        } else if (line == "BOARD") {
            board.fill(0);
            std::string fault;
            int count = 0;
            int previous = 0;
            while (std::getline(std::cin, line) && line.rfind("DONE", 0) != 0) {
                int cell = -1;
                int who = 0;
                if (!ReadCell(line, cell, &who) || (who != 1 && who != 2) || board[cell] != 0)
                    fault = "bad stone " + line;
                else if (who == previous)
                    fault = "two stones of one side in a row at " + line;
                else
                    board[cell] = who;
                previous = who;
                ++count;
            }
            if (fault.empty() && (count == 0 || previous != 2))
                fault = "the last stone is not the opponent's";
            shown = true;
            if (!fault.empty())
                std::cout << "ERROR " << fault << std::endl;
            else
                play();
        } else if (line.rfind("TURN ", 0) == 0) {
            int cell = -1;
            if (!shown || !ReadCell(line.substr(5), cell) || board[cell] != 0) {
                std::cout << "ERROR turn out of place: " << line << std::endl;
                continue;
            }
            board[cell] = 2;
            play();
        }
    }
    return 0;
}
