// Costs of play, measured on the real form:
//  - HasFive on a full board without a line, through the cells;
//  - a status line added to the log as a move adds one, with its paint;
//  - a click on one form until the move shows on the other, over loopback.
// Runs headless: QT_QPA_PLATFORM=offscreen build/bench/game/bench_game [moves]

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/errorreport.h"
#include "window/form.h"
#include "window/kletka.h"

namespace {
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Report(const char *what, const std::vector<double> &v, const char *unit)
{
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    std::printf("%-44s median %9.2f %s   (min %.2f, max %.2f, n=%zu)\n", what, Median(v), unit, *lo, *hi, v.size());
}

void WaitUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SetErrorSink([](const QString &m) { std::fprintf(stderr, "error: %s\n", qPrintable(m)); });
    const int moves = argc > 1 ? std::atoi(argv[1]) : 400;

    // HasFive on a full board with no line: every start cell is looked at.
    {
        TForm1 form(0);
        form.BuildBoard();
        for (int r = 0; r < 15; ++r)
            for (int c = 0; c < 15; ++c)
                form.Cells[r][c]->SetState((c + 2 * r) % 4 < 2 ? mkCross : mkNought);
        std::vector<double> ns;
        bool any = false;
        for (int rep = 0; rep < 301; ++rep) {
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < 1000; ++i)
                any |= form.HasFive(i % 2 ? mkCross : mkNought);
            ns.push_back(t.nsecsElapsed() / 1000.0);
        }
        if (any)
            return 1;
        Report("HasFive, full board, no line", ns, "ns/call");
    }

    // The status line of a move: added to a log that a round has filled, then
    // painted as the window system would have it painted.
    {
        TForm1 form(0);
        form.show();
        WaitUntil([&] { return form.Memo1->isVisible(); });
        for (int i = 0; i < 200; ++i)
            form.Memo1->Add(QStringLiteral("Сейчас ходит ваш противник!"));
        QCoreApplication::processEvents();
        std::vector<double> add, paint;
        for (int i = 0; i < 401; ++i) {
            QElapsedTimer t;
            t.start();
            form.Memo1->Add(i % 2 ? QStringLiteral("Сейчас ваш ход!") : QStringLiteral("Сейчас ходит ваш противник!"));
            add.push_back(t.nsecsElapsed() / 1000.0);
            t.restart();
            form.Memo1->viewport()->repaint();
            paint.push_back(t.nsecsElapsed() / 1000.0);
        }
        Report("status line added to the log", add, "us");
        Report("the log's viewport painted after it", paint, "us");
    }

    // A click on one form until the other shows it.
    TForm1 host(0);
    host.Edit1->setText("host");
    host.Image2Click(&host);
    host.HostGameClick(&host);
    TForm1 guest(host.ServerSocket1->ListeningPort());
    guest.Edit1->setText("guest");
    guest.Image1Click(&guest);
    guest.JoinGameClick(&guest);
    host.show();
    guest.show();
    WaitUntil([&] { return host.Panel1->isVisible() && guest.Panel1->isVisible(); });

    std::vector<double> us;
    int row = 0, col = 0;
    for (int i = 0; i < moves; ++i) {
        TForm1 &mover = host.MyTurn() ? host : guest;
        TForm1 &other = &mover == &host ? guest : host;
        // Cells in an order that never makes five: a new round when the board fills.
        kletka *cell = mover.Cells[row][col];
        kletka *seen = other.Cells[row][col];
        QElapsedTimer t;
        t.start();
        cell->click();
        WaitUntil([&] { return seen->GetState() != mkEmpty; });
        us.push_back(t.nsecsElapsed() / 1000.0);
        if (++col == 15) {
            col = 0;
            row = (row + 2) % 15;
            if (row == 0 || row == 1) {
                host.ClearBoard();
                guest.ClearBoard();
                row = row == 0 ? 1 : 0;
            }
        }
        if (host.Panel2->isVisible() || guest.Panel2->isVisible()) {
            std::fprintf(stderr, "a line of five ended the round\n");
            return 1;
        }
    }
    Report("click to move shown on the other form", us, "us");
    return 0;
}
