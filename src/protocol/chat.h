#pragma once

#include <QString>

#include "protocol/message.h" // Shortened and its limits

// The chat line that Enter sends from the log box holding `text` (CR LF line
// breaks): its last line, whole, whoever wrote it. Empty when there is
// nothing to send.
QString TakeChatLine(const QString &text);

// The framed blocks the log box shows for a sent and a received line.
QString SentBlock(const QString &message);
QString ReceivedBlock(const QString &sender, const QString &message);
