#include "message.h"

#include <QRegularExpression>

#include <array>

namespace {

// In the order the receiver compares them.
constexpr std::array<QLatin1StringView, 6> CommandWords{
    Word::Options, Word::Fullres, Word::Restart, Word::Mes, Word::Dis, Word::Hod,
};
constexpr std::array<Command, 6> Commands{
    Command::Options, Command::Fullres, Command::Restart, Command::Mes, Command::Dis, Command::Hod,
};

bool StartsWithCommand(QStringView text)
{
    for (QLatin1StringView word : CommandWords) {
        if (text.startsWith(word))
            return true;
    }
    return false;
}

bool IsAsciiDigit(QChar ch)
{
    return ch >= u'0' && ch <= u'9';
}

// Past a run of ASCII digits at from; from itself when there is none.
qsizetype SkipDigits(QStringView text, qsizetype from)
{
    while (from < text.size() && IsAsciiDigit(text[from]))
        ++from;
    return from;
}

// Length of a move or a bare word at the start of text, else 0.
qsizetype PlainEnd(QStringView text)
{
    for (QLatin1StringView word : {Word::Restart, Word::Fullres, Word::Dis}) {
        if (text.startsWith(word))
            return word.size();
    }
    // Past the word and its separator.
    const qsizetype rowStart = Word::Hod.size() + 1;
    if (text.startsWith(Word::Hod) && text.size() > rowStart && text[rowStart - 1] == u'/') {
        const qsizetype rowEnd = SkipDigits(text, rowStart);
        if (rowEnd == rowStart || rowEnd >= text.size() || text[rowEnd] != u'/')
            return 0;
        const qsizetype colEnd = SkipDigits(text, rowEnd + 1);
        return colEnd == rowEnd + 1 ? 0 : colEnd;
    }
    return 0;
}

// Whether a message that surely ends begins at the start of text, with
// nothing or a further command word behind it.
bool StartsWithWholeMessage(QStringView text)
{
    const qsizetype end = PlainEnd(text);
    return end > 0 && (end == text.size() || StartsWithCommand(text.mid(end)));
}

// Length of the message at the start of text if one of the kinds that has a
// certain end begins there, else 0. Only words without a free-text field
// qualify: a name or a chat line may itself contain a command word.
qsizetype CertainEnd(QStringView text)
{
    if (const qsizetype end = PlainEnd(text))
        return end;
    const qsizetype nameStart = Word::Options.size() + 1;
    if (text.startsWith(Word::Options) && text.size() >= nameStart && text[nameStart - 1] == u'/') {
        const qsizetype sideStart = text.indexOf(u'/', nameStart) + 1;
        if (sideStart == 0)
            return 0;
        const QStringView side = text.mid(sideStart);
        for (QLatin1StringView word : {Word::Krest, Word::Nol}) {
            if (side.startsWith(word))
                return sideStart + word.size();
        }
        // A guest names no side, and a quick peer's first move may reach us
        // in the same read. A name holding "/" never gets here by itself: a
        // guest's options always ends with its separator.
        if (StartsWithWholeMessage(side))
            return sideStart;
    }
    return 0;
}

// Windows-1251 from 0x80 up; below that it is ASCII.
constexpr char16_t Unassigned = 0xFFFD;
// Rows of eight, two to a column of the code page.
// clang-format off
constexpr std::array<char16_t, 128> UpperHalf{
    // 0x80
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    // 0x90
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    Unassigned, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    // 0xA0
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    // 0xB0
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0: А to я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
// clang-format on

char EncodeChar(char16_t ch)
{
    if (ch < 0x80)
        return char(ch);
    if (ch == Unassigned)
        return '?';
    for (std::size_t i = 0; i < UpperHalf.size(); ++i) {
        if (UpperHalf[i] == ch)
            return char(0x80 + i);
    }
    return '?';
}

} // namespace

QString HostOptionsText(const QString &name, bool guestPlaysCrosses)
{
    return QString(Word::Options) + u'/' + name + u'/' + (guestPlaysCrosses ? Word::Krest : Word::Nol);
}

QString GuestOptionsText(const QString &name)
{
    return QString(Word::Options) + u'/' + name + u'/';
}

QString MoveText(int row, int col)
{
    return QString(Word::Hod) + u'/' + QString::number(row) + u'/' + QString::number(col);
}

QString ChatText(const QString &line)
{
    return QString(Word::Mes) + u'/' + line;
}

QString RestartText()
{
    return Word::Restart;
}

QString FullresText()
{
    return Word::Fullres;
}

QString DisText()
{
    return Word::Dis;
}

namespace {

Command CommandOf(const QStringList &fields)
{
    const QString word = fields.value(0);
    for (std::size_t i = 0; i < CommandWords.size(); ++i) {
        if (word == CommandWords[i])
            return Commands[i];
    }
    return Command::Unknown;
}

} // namespace

static_assert(std::variant_size_v<Message> == 7);
static_assert(std::is_same_v<std::variant_alternative_t<int(Command::Options), Message>, OptionsMessage>);
static_assert(std::is_same_v<std::variant_alternative_t<int(Command::Mes), Message>, ChatMessage>);
static_assert(std::is_same_v<std::variant_alternative_t<int(Command::Hod), Message>, MoveMessage>);

Message ReadMessage(const QString &text)
{
    const QStringList fields = SplitFields(text);
    switch (CommandOf(fields)) {
    case Command::Options: {
        OptionsMessage options{fields[1], std::nullopt};
        if (!fields[2].isEmpty())
            options.receiverPlaysCrosses = fields[2] == Word::Krest;
        return options;
    }
    case Command::Fullres:
        return FullresMessage{};
    case Command::Restart:
        return RestartMessage{};
    case Command::Mes:
        return ChatMessage{fields[1]};
    case Command::Dis:
        return DisMessage{};
    case Command::Hod: {
        MoveMessage move{fields[1], fields[2], std::nullopt};
        const std::optional<int> row = ParseNumber(fields[1]);
        const std::optional<int> col = ParseNumber(fields[2]);
        if (row && col)
            move.cell = MoveFields{*row, *col};
        return move;
    }
    case Command::Unknown:
        break;
    }
    return UnknownMessage{};
}

Command CommandOf(const Message &message)
{
    return Command(message.index());
}

OptionsFate JudgeOptions(const OptionsMessage &options, bool settingUpRound, bool iPlayCrosses)
{
    if (settingUpRound)
        return OptionsFate::Take;
    // A host that takes a further caller draws again and tells its guest
    // mid-round; the same side is harmless.
    if (!options.receiverPlaysCrosses || *options.receiverPlaysCrosses == iPlayCrosses)
        return OptionsFate::Ignore;
    return OptionsFate::EndGame;
}

std::optional<int> ParseNumber(const QString &field)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    if (!integer.match(field).hasMatch())
        return std::nullopt;
    return field.toInt();
}

QStringList SplitFields(const QString &text)
{
    QStringList fields(6);
    qsizetype current = 0;
    for (QChar ch : text) {
        if (ch != u'/') {
            fields[current] += ch;
        } else if (++current == fields.size()) {
            break;
        }
    }
    return fields;
}

QStringList SplitMessages(const QString &read)
{
    QStringList messages;
    QStringView rest(read);
    while (!rest.isEmpty()) {
        const qsizetype end = CertainEnd(rest);
        if (end == 0 || end == rest.size() || !StartsWithCommand(rest.mid(end))) {
            messages << rest.toString();
            break;
        }
        messages << rest.first(end).toString();
        rest = rest.mid(end);
    }
    return messages;
}

QByteArray EncodeText(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        // Nothing outside the BMP is in the code page; the pair is one character.
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes += '?';
            ++i;
            continue;
        }
        bytes += EncodeChar(ch);
    }
    return bytes;
}

QString DecodeText(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        text += QChar(code < 0x80 ? char16_t(code) : UpperHalf[code - 0x80]);
    }
    return text;
}

QString Shortened(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // Never half a surrogate pair.
    if (text.at(limit - 1).isHighSurrogate())
        --limit;
    return text.left(limit) + QChar(0x2026);
}

bool HiddenInText(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString ShownFromPeer(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        shown += HiddenInText(c) ? QString(QLatin1Char(' ')) : QString::fromUcs4(&c, 1);
    return shown;
}

QString NameFault(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("Имя не может быть пустым.");
    if (name.size() > MaxNameShown)
        return QStringLiteral("Имя не может быть длиннее %1 знаков.").arg(MaxNameShown);
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("Имя не может содержать «/».");
    for (const char32_t c : name.toUcs4()) {
        if (HiddenInText(c) || QChar::category(c) == QChar::Other_Surrogate)
            return QStringLiteral("В имени не может быть управляющих знаков.");
    }
    return {};
}
