#pragma once

#include <QString>

// The chat line that Enter sends from the log box holding `text` (CR LF line
// breaks): the last line, found by scanning back to a CR no further than the
// ninth character, less the character right after where the scan stopped.
// Empty when there is nothing to send.
QString TakeChatLine(const QString &text);

// What the log shows of a peer's text: at most `limit` characters, and a
// mark where it was cut. A peer may send anything, and one long line would
// hold up the window for as long as it takes to lay out.
QString Shortened(const QString &text, qsizetype limit);
inline constexpr qsizetype MaxChatShown = 1000;
inline constexpr qsizetype MaxNameShown = 64;

// The framed blocks the log box shows for a sent and a received line.
QString SentBlock(const QString &message);
QString ReceivedBlock(const QString &sender, const QString &message);
