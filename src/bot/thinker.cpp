#include "bot/thinker.h"

#include <QElapsedTimer>

#include <random>
#include <utility>

namespace bot {

Thinker::Thinker(QObject *parent)
    : QObject(parent), worker_(new QObject), engine_(engine::Level::Strongest, std::random_device{}())
{
    worker_->moveToThread(&thread_);
    thread_.start();
}

Thinker::~Thinker()
{
    // The search under way stops at once; answers still queued for this
    // object die with it.
    Cancel();
    thread_.quit();
    thread_.wait();
    delete worker_;
}

void Thinker::Think(const engine::Board &board, std::uint8_t mark, engine::Level level,
                    std::chrono::milliseconds budget, Answer answer)
{
    Question question{board, mark, level, budget, std::move(answer)};
    if (running_)
        waiting_ = std::move(question);
    else
        Start(std::move(question));
}

void Thinker::Cancel()
{
    waiting_.reset();
    if (running_)
        running_->store(true);
}

void Thinker::Start(Question question)
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    running_ = stop;
    QMetaObject::invokeMethod(
        worker_,
        [this, stop, question = std::move(question)] {
            QElapsedTimer clock;
            clock.start();
            engine_.SetLevel(question.level);
            const engine::Move move = engine_.Choose(question.board, question.mark, question.budget, stop.get());
            const std::chrono::milliseconds took(clock.elapsed());
            QMetaObject::invokeMethod(
                this, [this, stop, answer = question.answer, move, took] { Done(stop, answer, move, took); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void Thinker::Done(const std::shared_ptr<std::atomic<bool>> &stop, const Answer &answer, engine::Move move,
                   std::chrono::milliseconds took)
{
    running_.reset();
    if (waiting_)
        Start(*std::exchange(waiting_, std::nullopt));
    // A stopped search's move is a guess, asked for by no one any more.
    if (!stop->load())
        answer(move, took);
}

} // namespace bot
