#pragma once

// The Piskvork brain protocol (START, RESTART, BEGIN, TURN, BOARD ... DONE,
// INFO, ABOUT, END, and TAKEBACK, PLAY) over plain streams, so that other
// programs' managers and referees can play the engine.

#include <iosfwd>

#include "engine/engine.h"

namespace engine {

// Serves commands from in until END or the end of input; returns the exit code.
int RunPbrain(std::istream &in, std::ostream &out, Level level);

} // namespace engine
