// Many rounds between two forms in one process; prints what the soak saw and
// fails on any disagreement, report or stall.
//   QT_QPA_PLATFORM=offscreen build/bench/soak/bench_soak [rounds] [seed]

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "soak.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
    const auto seed = std::uint32_t(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1);
    const qint64 before = ResidentBytes();
    const soak::Figures f = soak::Soak(seed).Run(rounds);
    std::printf("seed %u: %d rounds, %d moves, %d chat lines in %.1f s (%.2f ms a move)\n", seed, f.rounds, f.moves,
                f.chats, f.elapsedMs / 1000.0, f.moves ? double(f.elapsedMs) / f.moves : 0.0);
    std::printf("rematch answers: host first %d, guest first %d, both at once %d\n", f.rematchOrders[0],
                f.rematchOrders[1], f.rematchOrders[2]);
    std::printf("boards compared after every move: %d disagreements\n", f.disagreements);
    std::printf("resident memory: %.1f MB before, %.1f MB after\n", before / 1048576.0, ResidentBytes() / 1048576.0);
    for (const QString &failure : f.failures)
        std::printf("FAILED %s\n", qPrintable(failure));
    return f.failures.isEmpty() && f.disagreements == 0 && f.rounds == rounds ? 0 : 1;
}
