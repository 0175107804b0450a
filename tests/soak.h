#pragma once

// Two forms in one process play round after round over loopback: random
// free cells, random orders of the rematch answers, chat now and then, and
// the two boards compared after every move. Used by a short test and by the
// long run under bench/soak.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "testsupport.h"
#include "window/form.h"
#include "window/kletka.h"

namespace soak {

struct Figures
{
    int rounds = 0;
    int moves = 0;
    int chats = 0;
    int disagreements = 0;
    int rematchOrders[3] = {}; // host first, guest first, both at once
    QStringList failures;      // what went wrong, each with the round it went wrong in
    qint64 elapsedMs = 0;
};

class Soak
{
public:
    explicit Soak(std::uint32_t seed) : m_random(seed) { }

    // Plays rounds until `rounds` have ended or something fails.
    Figures Run(int rounds)
    {
        QElapsedTimer clock;
        clock.start();
        RecordedReports reports;
        if (Connect()) {
            while (m_figures.rounds < rounds && m_figures.failures.isEmpty()) {
                if (!PlayRound())
                    break;
                ++m_figures.rounds;
                if (m_figures.rounds < rounds && !Rematch())
                    break;
            }
        }
        for (const QString &report : reports.messages)
            Fail(QStringLiteral("report: ") + report);
        m_guest.reset();
        m_host.reset();
        m_figures.elapsedMs = clock.elapsed();
        return m_figures;
    }

private:
    static constexpr int WaitMs = 5000;

    bool Fail(const QString &what)
    {
        m_figures.failures << QStringLiteral("round %1: %2").arg(m_figures.rounds + 1).arg(what);
        return false;
    }

    bool WaitFor(const std::function<bool()> &done, const char *what)
    {
        return QTest::qWaitFor(done, WaitMs) || Fail(QString::fromLatin1(what));
    }

    bool Connect()
    {
        m_host = std::make_unique<TForm1>(0);
        // Rounds by the hundred: the pause before each result would only add up.
        m_host->ResultPause = 0;
        const std::time_t seed = SeedGiving(int(m_random() % 2));
        m_host->Clock = [seed] { return seed; };
        m_host->Edit1->setText(QStringLiteral("Хозяин"));
        if (!Shown(m_host.get()))
            return Fail(QStringLiteral("host not shown"));
        Click(m_host->Image2);
        Click(m_host->Image2);
        m_guest = std::make_unique<TForm1>(m_host->ServerSocket1->ListeningPort());
        m_guest->ResultPause = 0;
        m_guest->Edit1->setText(QStringLiteral("Гость"));
        if (!Shown(m_guest.get()))
            return Fail(QStringLiteral("guest not shown"));
        Click(m_guest->Image1);
        Click(m_guest->Image1);
        return WaitFor([this] { return InRound(*m_host) && InRound(*m_guest) && OneToMove(); },
                       "first round not started");
    }

    static bool InRound(const TForm1 &form)
    {
        return form.Panel1->isVisible() && !form.Panel2->isVisible() && form.ReadyCount() == 0 && BoardEmpty(form);
    }

    bool OneToMove() const
    {
        return m_host->MyMark() != m_guest->MyMark() && int(m_host->MyTurn()) + int(m_guest->MyTurn()) == 1;
    }

    static bool ResultShown(const TForm1 &form) { return form.Panel2->isVisible(); }

    bool PlayRound()
    {
        for (;;) {
            TForm1 *mover = m_host->MyTurn() ? m_host.get() : m_guest.get();
            TForm1 *other = mover == m_host.get() ? m_guest.get() : m_host.get();
            if (!mover->MyTurn())
                return Fail(QStringLiteral("nobody to move"));
            if (m_random() % 16 == 0 && !Chat(mover, other))
                return false;
            kletka *cell = FreeCell(*mover);
            if (!cell) // a full board without a line: nobody can move
                return Fail(QStringLiteral("board full without a winner"));
            const int tag = cell->Tag;
            Click(cell);
            ++m_figures.moves;
            if (cell->GetState() != mover->MyMark())
                return Fail(QStringLiteral("click on a free cell did not take"));
            const bool won = ResultShown(*mover);
            if (!WaitFor([&] { return other->Cells[tag / 15][tag % 15]->GetState() == mover->MyMark(); },
                         "move did not arrive"))
                return false;
            if (Marks(*m_host) != Marks(*m_guest))
                ++m_figures.disagreements;
            if (won) {
                // The other panel tells the same story: a loss, or the same draw.
                const bool drawn = mover->Memo2->Text().startsWith(QStringLiteral("Ничья!"));
                const QString expected = drawn ? QStringLiteral("Ничья!") : QStringLiteral("Вы проиграли!");
                return WaitFor([&] { return ResultShown(*other); }, "the other side saw no result")
                       && (other->Memo2->Text().startsWith(expected)
                           || Fail(QStringLiteral("the other panel says ") + other->Memo2->Text()));
            }
            if (ResultShown(*other))
                return Fail(QStringLiteral("a result on one side only"));
        }
    }

    // A random free cell, most often near the middle so that lines form soon.
    kletka *FreeCell(const TForm1 &form)
    {
        std::vector<kletka *> near, anywhere;
        for (const QList<kletka *> &row : form.Cells)
            for (kletka *cell : row) {
                if (cell->GetState() != mkEmpty)
                    continue;
                anywhere.push_back(cell);
                const int r = cell->Tag / 15, c = cell->Tag % 15;
                if (r >= 4 && r <= 10 && c >= 4 && c <= 10)
                    near.push_back(cell);
            }
        std::vector<kletka *> &from = !near.empty() && m_random() % 8 != 0 ? near : anywhere;
        return from.empty() ? nullptr : from[m_random() % from.size()];
    }

    bool Chat(TForm1 *from, TForm1 *to)
    {
        const QString line = QStringLiteral("реплика %1").arg(++m_figures.chats);
        from->Memo1->setFocus();
        from->Memo1->moveCursor(QTextCursor::End);
        Type(from->Memo1, line);
        QTest::keyClick(from->Memo1, Qt::Key_Return);
        const QString sender = from == m_host.get() ? QStringLiteral("Хозяин") : QStringLiteral("Гость");
        return WaitFor([&] { return to->Memo1->Text().contains(sender + QStringLiteral(": ") + line); },
                       "chat line did not arrive");
    }

    bool Rematch()
    {
        const int order = int(m_random() % 3);
        ++m_figures.rematchOrders[order];
        if (!WaitFor([this] { return ResultShown(*m_host) && ResultShown(*m_guest); }, "result panels"))
            return false;
        if (order == 2) {
            Click(m_host->Label4);
            Click(m_guest->Label4);
        } else {
            TForm1 *first = order == 0 ? m_host.get() : m_guest.get();
            TForm1 *second = order == 0 ? m_guest.get() : m_host.get();
            Click(first->Label4);
            if (!WaitFor([&] { return second->ReadyCount() == 1; }, "first answer not heard"))
                return false;
            Click(second->Label4);
        }
        return WaitFor([this] { return InRound(*m_host) && InRound(*m_guest) && OneToMove(); },
                       "next round not started on both sides");
    }

    std::mt19937 m_random;
    Figures m_figures;
    std::unique_ptr<TForm1> m_host;
    std::unique_ptr<TForm1> m_guest;
};

} // namespace soak
