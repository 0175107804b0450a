#pragma once

// The text of the wire: fields of a message, the messages of one read, and
// the single-byte encoding both programs speak.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The six working fields of a received text: split at every "/", nothing trimmed or converted.
// Characters that would fall past the sixth field are dropped.
QStringList SplitFields(const QString &text); // always returns exactly 6 entries

// The messages of one read, in order. A read is split only where the split is
// certain: after a bare restart, fullres or dis, after hod/<digits>/<digits>,
// and after options/<name>/krest or options/<name>/nol, each time only when
// what follows starts with a command word. A mes, or an options whose side is
// anything else, keeps the rest of the read, since a chat line or a name may
// hold any text. An empty read gives no message.
QStringList SplitMessages(const QString &read);

// Windows-1251 bytes of a text; a character that encoding cannot hold becomes "?".
QByteArray EncodeText(const QString &text);
// Every byte gives one character; 0x98, which Windows-1251 leaves unassigned,
// gives U+FFFD.
QString DecodeText(const QByteArray &bytes);
