#pragma once

// What the bot prints is read by a terminal, and a peer's name or line is in
// some of it: nothing a peer sends may reach the terminal as a command.

#include <QString>

namespace bot {

// The line with every character a terminal may act on, or that turns or
// breaks the line (HiddenInText), written out as an escape instead ("\x1B",
// "\u202E").
QString ForTerminal(const QString &line);

} // namespace bot
