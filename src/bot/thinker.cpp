#include "bot/thinker.h"

#include <QElapsedTimer>

#include <random>

namespace bot {

Thinker::Thinker(QObject *parent)
    : QObject(parent), worker_(new QObject), engine_(engine::Level::Strongest, std::random_device{}())
{
    worker_->moveToThread(&thread_);
    thread_.start();
}

Thinker::~Thinker()
{
    // A move under way ends within its budget; answers still queued for this
    // object die with it.
    thread_.quit();
    thread_.wait();
    delete worker_;
}

void Thinker::Think(const engine::Board &board, std::uint8_t mark, engine::Level level,
                    std::chrono::milliseconds budget, Answer answer)
{
    QMetaObject::invokeMethod(
        worker_,
        [this, board, mark, level, budget, answer = std::move(answer)] {
            QElapsedTimer clock;
            clock.start();
            engine_.SetLevel(level);
            const engine::Move move = engine_.Choose(board, mark, budget);
            const std::chrono::milliseconds took(clock.elapsed());
            QMetaObject::invokeMethod(this, [answer, move, took] { answer(move, took); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace bot
