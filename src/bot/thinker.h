#pragma once

// The engine on a thread of its own, so that the connection goes on reading
// and sending while it thinks. One search runs at a time and at most one
// question waits behind it, the newest: a peer that asks faster than the
// engine answers costs no more than the board in front of it.

#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "engine/engine.h"

namespace bot {

class Thinker : public QObject
{
public:
    using Answer = std::function<void(engine::Move move, std::chrono::milliseconds took)>;

    explicit Thinker(QObject *parent = nullptr);
    ~Thinker() override;

    // Runs at once when nothing runs; otherwise waits for the running search
    // in the place of any question waiting already, which is dropped.
    void Think(const engine::Board &board, std::uint8_t mark, engine::Level level, std::chrono::milliseconds budget,
               Answer answer);
    // Stops the running search and drops the waiting question; neither is
    // answered.
    void Cancel();
    // A search runs (or is winding down after Cancel).
    bool Busy() const { return m_running != nullptr; }
    // A question waits behind it.
    bool Waiting() const { return m_waiting.has_value(); }

private:
    struct Question
    {
        engine::Board board;
        std::uint8_t mark;
        engine::Level level;
        std::chrono::milliseconds budget;
        Answer answer;
    };

    void Start(Question question);
    void Done(const std::shared_ptr<std::atomic<bool>> &stop, const Answer &answer, engine::Move move,
              std::chrono::milliseconds took);

    QThread m_thread;
    QObject *m_worker; // lives on m_thread: the engine runs in its events
    engine::Engine m_engine;
    // The running search's stop, shared with the thread that runs it.
    std::shared_ptr<std::atomic<bool>> m_running;
    std::optional<Question> m_waiting;
};

} // namespace bot
