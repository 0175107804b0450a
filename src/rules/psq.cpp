#include "rules/psq.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

#include "rules/fiveinarow.h"

namespace rules {

namespace {

const QString LineBreak = QStringLiteral("\r\n");

// Piskvork reads its header with scanf("Piskvorky %dx%d, %d:%d, %d"), where
// a space stands for any run of white space, none included.
const QRegularExpression
    Header(QStringLiteral(R"(^Piskvorky\s*(\d{1,4})x(\d{1,4}),\s*(\d{1,4}):(\d{1,4}),\s*([01])\s*$)"));
// A move: column, row and, as Piskvork also reads it, an optional time.
const QRegularExpression Move(QStringLiteral(R"(^\s*([+-]?\d+)\s*,\s*([+-]?\d+)\s*(?:,\s*[+-]?\d+\s*)?$)"));
// The code a record ends with.
const QRegularExpression Code(QStringLiteral(R"(^\s*[+-]?\d{1,10}\s*$)"));

// A name in the trailer: a program's file, printable, on one line.
constexpr qsizetype MaxNameChars = 260;
constexpr int MaxNames = 2;

bool NameLine(const QString &line)
{
    if (line.trimmed().isEmpty() || line.size() > MaxNameChars || Move.match(line).hasMatch())
        return false;
    for (const QChar c : line)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    return true;
}

PsqRecord Refused(PsqFault fault, int line)
{
    PsqRecord record;
    record.fault = fault;
    record.line = line;
    return record;
}

// A coordinate of the record, counted from 1, as an index from 0; -1 off the board.
int Coordinate(const QString &field)
{
    bool ok = false;
    const int value = field.toInt(&ok);
    return ok && value >= 1 && value <= BoardSize ? value - 1 : -1;
}

} // namespace

QString PsqText(const MoveList &moves)
{
    QString text = QStringLiteral("Piskvorky %1x%1, 0:0, 0").arg(BoardSize) + LineBreak;
    for (const auto &[row, col] : moves)
        text += QStringLiteral("%1,%2,0").arg(col + 1).arg(row + 1) + LineBreak;
    return text + QStringLiteral("-1") + LineBreak;
}

PsqRecord ReadPsq(const QString &text)
{
    if (text.size() > MaxPsqChars)
        return Refused(PsqFault::TooLong, 0);
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    // The header, after a byte-order mark that an editor may have put there.
    if (!lines.isEmpty() && lines.constFirst().startsWith(QChar(0xFEFF)))
        lines.first().remove(0, 1);
    constexpr int MaxLines = 1 + BoardSize * BoardSize + MaxNames + 1;
    if (lines.size() > MaxLines)
        return Refused(PsqFault::TooManyLines, MaxLines + 1);

    const QRegularExpressionMatch header
        = lines.isEmpty() ? QRegularExpressionMatch() : Header.match(lines.constFirst());
    if (!header.hasMatch())
        return Refused(PsqFault::NotPsq, 1);
    if (header.captured(1).toInt() != BoardSize || header.captured(2).toInt() != BoardSize)
        return Refused(PsqFault::OtherBoard, 1);

    PsqRecord record;
    std::array<bool, BoardSize * BoardSize> taken{};
    int at = 1;
    for (; at < lines.size(); ++at) {
        const QRegularExpressionMatch move = Move.match(lines.at(at));
        if (!move.hasMatch())
            break;
        const int col = Coordinate(move.captured(1));
        const int row = Coordinate(move.captured(2));
        if (row < 0 || col < 0)
            return Refused(PsqFault::OffBoard, at + 1);
        bool &cell = taken[std::size_t(row * BoardSize + col)];
        if (cell)
            return Refused(PsqFault::Repeated, at + 1);
        cell = true;
        record.moves.emplace_back(row, col);
    }

    // The trailer: up to two names, then the code, each once, in that order.
    int names = 0;
    bool code = false;
    for (; at < lines.size(); ++at) {
        const QString &line = lines.at(at);
        if (!code && Code.match(line).hasMatch())
            code = true;
        else if (!code && names < MaxNames && NameLine(line))
            ++names;
        else
            return Refused(PsqFault::BadTrailer, at + 1);
    }
    return record;
}

} // namespace rules
