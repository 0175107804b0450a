#pragma once

// What the bot prints is read by a terminal, and a peer's name or line is in
// some of it: nothing a peer sends may reach the terminal as a command.

#include <QString>

namespace bot {

// The line with every character a terminal may act on written out as an
// escape instead ("\x1B", "\u202E"): C0 and C1 controls, DEL, and the marks
// that turn or break the line.
QString ForTerminal(const QString &line);

} // namespace bot
