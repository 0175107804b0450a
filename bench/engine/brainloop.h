#pragma once

// The Piskvork brain protocol around a plain move function, for the reference
// players: START, RESTART, BEGIN, TURN, BOARD ... DONE, INFO, ABOUT, END.

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

namespace bench {

inline constexpr int Size = 15;
inline constexpr int Cells = Size * Size;

// 0 empty, 1 the brain's own stone, 2 the other side's.
using Board = std::array<std::uint8_t, Cells>;

// Returns a cell index (row * Size + col) for the brain's own stone (1).
using ChooseFn = std::function<int(const Board &, std::chrono::milliseconds budget)>;

inline int RunBrainLoop(const ChooseFn &choose, const std::string &name)
{
    Board board{};
    long turnMs = 1000;
    std::string line;
    const auto reply = [](const std::string &text) { std::cout << text << '\n' << std::flush; };
    const auto play = [&] {
        const int cell = choose(board, std::chrono::milliseconds(std::max(1L, turnMs)));
        if (cell < 0 || cell >= Cells || board[cell] != 0) {
            reply("ERROR no move");
            return;
        }
        board[cell] = 1;
        reply(std::to_string(cell % Size) + "," + std::to_string(cell / Size));
    };
    while (std::getline(std::cin, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        std::istringstream words(line);
        std::string command;
        words >> command;
        std::transform(command.begin(), command.end(), command.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        if (command.empty())
            continue;
        if (command == "END")
            break;
        if (command == "START" || command == "RESTART") {
            int size = Size;
            if (command == "START")
                words >> size;
            board.fill(0);
            reply(size == Size ? "OK" : "ERROR only 15x15");
        } else if (command == "ABOUT") {
            reply("name=\"" + name + "\", version=\"1\"");
        } else if (command == "INFO") {
            std::string key;
            long value = 0;
            if (words >> key >> value && key == "timeout_turn" && value > 0)
                turnMs = value;
        } else if (command == "BEGIN") {
            play();
        } else if (command == "TURN") {
            int x = -1;
            int y = -1;
            char comma = 0;
            if (!(words >> x >> comma >> y) || x < 0 || x >= Size || y < 0 || y >= Size || board[y * Size + x]) {
                reply("ERROR bad move");
                continue;
            }
            board[y * Size + x] = 2;
            play();
        } else if (command == "BOARD") {
            board.fill(0);
            while (std::getline(std::cin, line) && line.rfind("DONE", 0) != 0) {
                int x = -1;
                int y = -1;
                int who = 0;
                char c1 = 0;
                char c2 = 0;
                std::istringstream fields(line);
                if (fields >> x >> c1 >> y >> c2 >> who && x >= 0 && x < Size && y >= 0 && y < Size)
                    board[y * Size + x] = who == 1 ? 1 : 2;
            }
            play();
        } else {
            reply("UNKNOWN " + command);
        }
    }
    return 0;
}

} // namespace bench
