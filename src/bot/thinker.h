#pragma once

// The engine on a thread of its own, so that the connection goes on reading
// and sending while it thinks. One move at a time; answers come back on the
// thread that asked, in the order asked.

#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>

#include "engine/engine.h"

namespace bot {

class Thinker : public QObject
{
public:
    using Answer = std::function<void(engine::Move move, std::chrono::milliseconds took)>;

    explicit Thinker(QObject *parent = nullptr);
    ~Thinker() override;

    void Think(const engine::Board &board, std::uint8_t mark, engine::Level level, std::chrono::milliseconds budget,
               Answer answer);

private:
    QThread thread_;
    QObject *worker_; // lives on thread_: the engine runs in its events
    engine::Engine engine_;
};

} // namespace bot
