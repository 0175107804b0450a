#include "bot/thinker.h"

#include <QElapsedTimer>

#include <random>
#include <utility>

namespace bot {

Thinker::Thinker(QObject *parent)
    : QObject(parent), m_worker(new QObject), m_engine(engine::Level::Strongest, std::random_device{}())
{
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

Thinker::~Thinker()
{
    // The search under way stops at once; answers still queued for this
    // object die with it.
    Cancel();
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void Thinker::Think(const engine::Board &board, std::uint8_t mark, engine::Level level,
                    std::chrono::milliseconds budget, Answer answer)
{
    Question question{board, mark, level, budget, std::move(answer)};
    if (m_running)
        m_waiting = std::move(question);
    else
        Start(std::move(question));
}

void Thinker::Cancel()
{
    m_waiting.reset();
    if (m_running)
        m_running->store(true);
}

void Thinker::Start(Question question)
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_running = stop;
    QMetaObject::invokeMethod(
        m_worker,
        [this, stop, question = std::move(question)] {
            QElapsedTimer clock;
            clock.start();
            m_engine.SetLevel(question.level);
            const engine::Move move = m_engine.Choose(question.board, question.mark, question.budget, stop.get());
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
    m_running.reset();
    if (m_waiting)
        Start(*std::exchange(m_waiting, std::nullopt));
    // A stopped search's move is a guess, asked for by no one any more.
    if (!stop->load())
        answer(move, took);
}

} // namespace bot
