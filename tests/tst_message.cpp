// Fields of a message, messages of a read, and the Windows-1251 text.

#include <QtTest>

#include <QStringDecoder>

#include "protocol/message.h"

// Qt Test runs the private slots as tests and, before each one, calls the slot of the same name
// ending in _data to fill its table. A row pairs an input with the expected result, so a new case
// is normally just a new row. The tests go from raw text to meaning: cutting a read into messages,
// a message into fields, fields into typed values, and last the byte encoding.
class TestMessage : public QObject
{
    Q_OBJECT

private slots:
    void splitFields_data();
    void splitFields();

    void splitMessages_data();
    void splitMessages();
    void splittingNeverChangesTheText();

    void builtMessages_data();
    void builtMessages();
    void commandWordsMatchOnlyWhole_data();
    void commandWordsMatchOnlyWhole();
    void options_data();
    void options();
    void moveNumbers_data();
    void moveNumbers();

    void encodeKnownText_data();
    void encodeKnownText();
    void everyAssignedByteRoundTrips();
    void decodeAgreesWithSystemCodec();
};

void TestMessage::splitFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields");

    // A null QString stands for a missing field. QString treats null and empty as equal, so the
    // rows don't tell an absent field from one sent empty: "restart" and "restart/" expect the
    // same list.
    const QString e;
    // Three fields are sent and three are padding. The list has six entries in each row, which is
    // what lets callers index a field without checking the size first.
    QTest::newRow("move") << "hod/3/11" << QStringList{"hod", "3", "11", e, e, e};
    QTest::newRow("guest options, trailing /") << "options/Ann/" << QStringList{"options", "Ann", e, e, e, e};
    QTest::newRow("host options") << "options/Ann/krest" << QStringList{"options", "Ann", "krest", e, e, e};
    QTest::newRow("bare word") << "restart" << QStringList{"restart", e, e, e, e, e};
    QTest::newRow("word with trailing /") << "restart/" << QStringList{"restart", e, e, e, e, e};
    QTest::newRow("leading /") << "/hod/1/2" << QStringList{e, "hod", "1", "2", e, e};
    QTest::newRow("adjacent separators") << "hod//2" << QStringList{"hod", e, "2", e, e, e};
    QTest::newRow("empty text") << "" << QStringList{e, e, e, e, e, e};
    // There is no escaping: a / inside a name or a chat text is a separator like any other, and
    // the later fields move along by one.
    QTest::newRow("name with /") << "options/A/B/krest" << QStringList{"options", "A", "B", "krest", e, e};
    QTest::newRow("chat a/b") << "mes/a/b" << QStringList{"mes", "a", "b", e, e, e};
    QTest::newRow("blanks, CR, LF kept") << " mes /a b\r\n/\t" << QStringList{" mes ", "a b\r\n", "\t", e, e, e};
    QTest::newRow("Cyrillic kept") << QString::fromUtf8("mes/Привет, Ёж")
                                   << QStringList{"mes", QString::fromUtf8("Привет, Ёж"), e, e, e, e};
    QTest::newRow("exactly six fields") << "a/b/c/d/e/f" << QStringList{"a", "b", "c", "d", "e", "f"};
    QTest::newRow("sixth separator at the end") << "a/b/c/d/e/f/" << QStringList{"a", "b", "c", "d", "e", "f"};
    // The text after the sixth separator is lost, not joined to field five. Here "f" stays "f" and
    // "g" disappears.
    QTest::newRow("seventh field dropped") << "a/b/c/d/e/f/g" << QStringList{"a", "b", "c", "d", "e", "f"};
    QTest::newRow("all past the sixth dropped") << "mes/1/2/3/4/5/6/7/8" << QStringList{"mes", "1", "2", "3", "4", "5"};
    // Seven separators put "x" in the eighth place, past the six that are kept, so nothing of it
    // is left.
    QTest::newRow("only separators") << "///////x" << QStringList{e, e, e, e, e, e};
    QTest::newRow("long field five") << "////tail/end here" << QStringList{e, e, e, e, "tail", "end here"};
}

void TestMessage::splitFields()
{
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QCOMPARE(SplitFields(text), fields);
}

// One read may hold several messages glued together with no delimiter. A cut is expected only
// where the message in front is surely complete and a command word starts right behind it;
// otherwise the rest stays in one piece.
void TestMessage::splitMessages_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QStringList>("messages");

    // No text means no messages: the list is empty, it does not hold one empty string.
    QTest::newRow("empty read") << "" << QStringList{};
    QTest::newRow("one move") << "hod/7/12" << QStringList{"hod/7/12"};
    QTest::newRow("restart twice") << "restartrestart" << QStringList{"restart", "restart"};
    QTest::newRow("move then chat") << "hod/3/4mes/hi" << QStringList{"hod/3/4", "mes/hi"};
    QTest::newRow("two moves") << "hod/1/2hod/3/4" << QStringList{"hod/1/2", "hod/3/4"};
    // The side word closes the message. After "options/Ann/" comes "krest", and "restart" starts
    // directly behind it, so the cut falls between the two.
    QTest::newRow("host options then restart")
        << "options/Ann/krestrestart" << QStringList{"options/Ann/krest", "restart"};
    QTest::newRow("nol options then restart") << "options/Ann/nolrestart" << QStringList{"options/Ann/nol", "restart"};
    QTest::newRow("empty name options then move") << "options//nolhod/0/0" << QStringList{"options//nol", "hod/0/0"};
    QTest::newRow("three bare words") << "disrestartdis" << QStringList{"dis", "restart", "dis"};
    QTest::newRow("fullres then dis") << "fullresdis" << QStringList{"fullres", "dis"};
    QTest::newRow("five in a chain") << "options/A/krestrestarthod/0/14fullresmes/x"
                                     << QStringList{"options/A/krest", "restart", "hod/0/14", "fullres", "mes/x"};
    QTest::newRow("restart then options") << "restartoptions/Ann/nol" << QStringList{"restart", "options/Ann/nol"};
    // The cut needs only the text behind it to begin with a command word, here "mes". The last
    // piece, "message", is no known command itself and is still handed on as it is.
    QTest::newRow("any command word prefix is enough") << "restartmessage" << QStringList{"restart", "message"};

    // Never split: the end is not certain.
    QTest::newRow("chat keeps the rest") << "mes/hirestart" << QStringList{"mes/hirestart"};
    QTest::newRow("chat holding a move") << "mes/hod/1/2restart" << QStringList{"mes/hod/1/2restart"};
    // Options with an empty side end in /, which could also be a / within the name. The cut is
    // made only because all that follows, "hod/7/7", reads as complete messages up to the end of
    // the text.
    QTest::newRow("guest options then move") << "options/Ann/hod/7/7" << QStringList{"options/Ann/", "hod/7/7"};
    QTest::newRow("guest options then two words")
        << "options/Ann/restartdis" << QStringList{"options/Ann/", "restart", "dis"};
    // The final / makes the difference from the row with "hod/7/7": a guest named "A/hod/7/7"
    // would send exactly this text, so it has to stay whole.
    QTest::newRow("guest named with a move") << "options/A/hod/7/7/" << QStringList{"options/A/hod/7/7/"};
    QTest::newRow("guest named with a word") << "options/A/restart/" << QStringList{"options/A/restart/"};
    QTest::newRow("guest options then chat") << "options/Ann/mes/hi" << QStringList{"options/Ann/mes/hi"};
    QTest::newRow("guest options then junk") << "options/Ann/hod/7/7x" << QStringList{"options/Ann/hod/7/7x"};
    QTest::newRow("unknown side keeps the rest") << "options/Ann/xrestart" << QStringList{"options/Ann/xrestart"};
    QTest::newRow("side longer than krest") << "options/Ann/krestxrestart" << QStringList{"options/Ann/krestxrestart"};
    QTest::newRow("name holding /") << "options/A/B/krestrestart" << QStringList{"options/A/B/krestrestart"};
    QTest::newRow("options without side field") << "options/Annrestart" << QStringList{"options/Annrestart"};
    QTest::newRow("dis with a field") << "dis/x" << QStringList{"dis/x"};
    // A / behind a bare word opens a field, so "restart" is the content of that field here and not
    // a second message.
    QTest::newRow("dis with a field and a word") << "dis/restart" << QStringList{"dis/restart"};
    QTest::newRow("word then junk") << "restartfoo" << QStringList{"restartfoo"};
    QTest::newRow("word then capitalised word") << "restartRestart" << QStringList{"restartRestart"};
    QTest::newRow("word then blank") << "restart restart" << QStringList{"restart restart"};
    QTest::newRow("move then junk") << "hod/3/4x" << QStringList{"hod/3/4x"};
    // The column is complete only if no / follows it. With one, "restart" may be a third field of
    // the same move.
    QTest::newRow("move with a third field") << "hod/3/4/restart" << QStringList{"hod/3/4/restart"};
    QTest::newRow("move without column") << "hod/3/restart" << QStringList{"hod/3/restart"};
    QTest::newRow("move without row") << "hod//4restart" << QStringList{"hod//4restart"};
    // Splitting is stricter than parsing: ParseNumber accepts a sign, as the moveNumbers rows
    // show, but a signed number is not certain enough to cut behind.
    QTest::newRow("move with signed row") << "hod/-3/4restart" << QStringList{"hod/-3/4restart"};
    QTest::newRow("move with non-ASCII digit")
        << QString::fromUtf8("hod/3/٤restart") << QStringList{QString::fromUtf8("hod/3/٤restart")};
    // Pieces already cut off stay cut. "restart" comes out first, then the chat takes the
    // remainder, including both "dis".
    QTest::newRow("split stops at the first uncertain message")
        << "restartmes/xdisdis" << QStringList{"restart", "mes/xdisdis"};
    QTest::newRow("leading junk") << "xrestart" << QStringList{"xrestart"};
    // Cutting works from the front of the read only. When the start is not a complete message, the
    // splitter does not search ahead for the "restart" further on.
    QTest::newRow("word cut short") << "restarrestart" << QStringList{"restarrestart"};
    QTest::newRow("trailing part of a word") << "disres" << QStringList{"disres"};
}

void TestMessage::splitMessages()
{
    QFETCH(QString, read);
    QFETCH(QStringList, messages);
    QCOMPARE(SplitMessages(read), messages);
}

// The guard only ever cuts: glued back together the pieces are the read.
void TestMessage::splittingNeverChangesTheText()
{
    // Whole messages, fragments and junk are mixed so that random joins hit both certain and
    // uncertain ends. The empty piece also allows a completely empty read.
    const QStringList pieces{"restart",  "fullres", "dis", "hod/", "hod/1/2",         "/", "3", "mes/a",
                             "options/", "krest",   "nol", "x",    "options/B/krest", ""};
    // The fixed seed gives the same 2000 reads on each run, so a failure can be repeated.
    QRandomGenerator random(1305);
    for (int i = 0; i < 2000; ++i) {
        QString read;
        // The upper bound is exclusive: a read is glued from one to six pieces.
        const int count = random.bounded(1, 7);
        for (int p = 0; p < count; ++p)
            read += pieces[random.bounded(int(pieces.size()))];
        const QStringList messages = SplitMessages(read);
        // Joining with an empty separator shows that no character was lost, added or moved. An
        // empty read passes too, as an empty list joins to an empty string.
        QCOMPARE(messages.join(QString()), read);
        for (const QString &message : messages)
            QVERIFY2(!message.isEmpty(), qPrintable(read));
    }
}

void TestMessage::builtMessages_data()
{
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("text");
    // Command values travel as int, a type Qt Test can already store in a table and print when a
    // comparison fails.
    QTest::addColumn<int>("command");

    // The flag tells which side the receiver gets, not the sender: true writes "krest", false
    // writes "nol".
    QTest::newRow("host options, guest crosses")
        << HostOptionsText("Ann", true) << "options/Ann/krest" << int(Command::Options);
    QTest::newRow("host options, guest noughts") << HostOptionsText(QString::fromUtf8("Ёжик"), false)
                                                 << QString::fromUtf8("options/Ёжик/nol") << int(Command::Options);
    // A guest names no side, but the / after the name is still written, which leaves the side
    // field empty.
    QTest::newRow("guest options") << GuestOptionsText("Ann") << "options/Ann/" << int(Command::Options);
    QTest::newRow("move, row first") << MoveText(7, 12) << "hod/7/12" << int(Command::Hod);
    QTest::newRow("move in a corner") << MoveText(0, 14) << "hod/0/14" << int(Command::Hod);
    QTest::newRow("chat, unchanged") << ChatText(" a/b ") << "mes/ a/b " << int(Command::Mes);
    QTest::newRow("restart") << RestartText() << "restart" << int(Command::Restart);
    QTest::newRow("fullres") << FullresText() << "fullres" << int(Command::Fullres);
    QTest::newRow("dis") << DisText() << "dis" << int(Command::Dis);
}

// The texts as both programs write them, and what the receiver makes of each.
void TestMessage::builtMessages()
{
    QFETCH(QString, built);
    QFETCH(QString, text);
    QFETCH(int, command);
    QCOMPARE(built, text);
    // This closes the loop between writer and reader: text made by a builder has to be recognised
    // as the command it was built for.
    QCOMPARE(int(CommandOf(ReadMessage(built))), command);
    // A message in a read of its own is never cut.
    QCOMPARE(SplitMessages(built), QStringList{built});
}

// The command is the whole first field, compared exactly. Case, blanks and extra letters all lead
// to Unknown, and so does a leading /, because it makes the first field empty.
void TestMessage::commandWordsMatchOnlyWhole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("command");

    QTest::newRow("dis with a field") << "dis/anything" << int(Command::Dis);
    QTest::newRow("restart with an empty field") << "restart/" << int(Command::Restart);
    QTest::newRow("capitalised") << "Options/Ann/krest" << int(Command::Unknown);
    QTest::newRow("upper case") << "HOD/1/2" << int(Command::Unknown);
    QTest::newRow("trailing blank") << "options /Ann/" << int(Command::Unknown);
    QTest::newRow("leading /") << "/hod/1/2" << int(Command::Unknown);
    QTest::newRow("glued words") << "restartrestart" << int(Command::Unknown);
    QTest::newRow("prefix of a word") << "re" << int(Command::Unknown);
    QTest::newRow("empty") << "" << int(Command::Unknown);
}

void TestMessage::commandWordsMatchOnlyWhole()
{
    QFETCH(QString, text);
    QFETCH(int, command);
    QCOMPARE(int(CommandOf(ReadMessage(text))), command);
}

void TestMessage::options_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("side"); // -1 none, 1 crosses, 0 noughts

    QTest::newRow("guest's, no side") << "options/Ann/"
                                      << "Ann" << -1;
    QTest::newRow("no side field at all") << "options/Ann"
                                          << "Ann" << -1;
    QTest::newRow("krest") << "options/Ann/krest"
                           << "Ann" << 1;
    QTest::newRow("nol") << "options/Ann/nol"
                         << "Ann" << 0;
    // Only an empty side means that none was given. Of the rest, "krest" alone gives crosses and
    // any other word gives noughts, so an unknown word is not reported as an error.
    QTest::newRow("any other word") << "options/Ann/x"
                                    << "Ann" << 0;
    QTest::newRow("Krest is not krest") << "options/Ann/Krest"
                                        << "Ann" << 0;
    // The name is cut at its first /, so "B" lands in the side field and is read as noughts. The
    // "krest" behind it is in field 3, which is not looked at.
    QTest::newRow("name with / shifts the side") << "options/A/B/krest"
                                                 << "A" << 0;
    QTest::newRow("field 3 changes nothing") << "options/Ann/krest/nol"
                                             << "Ann" << 1;
}

void TestMessage::options()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(int, side);
    const Message read = ReadMessage(text);
    QVERIFY(std::holds_alternative<OptionsMessage>(read));
    const OptionsMessage &options = std::get<OptionsMessage>(read);
    QCOMPARE(options.name, name);
    // Presence is checked before the value, since reading an empty optional is undefined. QCOMPARE
    // leaves the test on failure, so the dereference below is reached only with a matching state.
    QCOMPARE(options.receiverPlaysCrosses.has_value(), side != -1);
    if (side != -1)
        QCOMPARE(*options.receiverPlaysCrosses, side == 1);
}

void TestMessage::moveNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");

    QTest::newRow("plain") << "hod/3/11" << true << 3 << 11;
    QTest::newRow("corners") << "hod/14/0" << true << 14 << 0;
    // Numbers off the board are still numbers: the board turns them down.
    QTest::newRow("signs") << "hod/-1/+2" << true << -1 << 2;
    QTest::newRow("leading zeros") << "hod/007/0" << true << 7 << 0;
    // Nine digits fit an int whatever they are, the largest being 999999999 against a limit of
    // 2147483647.
    QTest::newRow("nine digits") << "hod/999999999/1" << true << 999999999 << 1;
    // 4294967296 is 2 to the power of 32 and would wrap to 0 in 32 bits, a legal row. It must be
    // refused, not turned into a move to 0, 0. In rows marked false the last two columns are
    // fillers that are not compared.
    QTest::newRow("ten digits") << "hod/4294967296/0" << false << 0 << 0;
    QTest::newRow("empty row") << "hod//4" << false << 0 << 0;
    QTest::newRow("no column") << "hod/3" << false << 0 << 0;
    QTest::newRow("blank") << "hod/3/4 " << false << 0 << 0;
    QTest::newRow("glued word") << "hod/3/4mes" << false << 0 << 0;
    QTest::newRow("hex") << "hod/0x1/2" << false << 0 << 0;
    QTest::newRow("sign alone") << "hod/-/2" << false << 0 << 0;
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("hod/3/٤") << false << 0 << 0;
}

void TestMessage::moveNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, row);
    QFETCH(int, col);
    const QStringList fields = SplitFields(text);
    const Message read = ReadMessage(text);
    // A move with bad numbers is still a MoveMessage and not an unknown command. Only its cell is
    // empty, so the receiver can tell a broken move from foreign text.
    QVERIFY(std::holds_alternative<MoveMessage>(read));
    const MoveMessage &move = std::get<MoveMessage>(read);
    // The fields as sent, for the report of a bad one.
    QCOMPARE(move.rowField, fields[1]);
    QCOMPARE(move.colField, fields[2]);
    QCOMPARE(move.cell.has_value(), valid);
    // One bad field is enough to lose the cell: "hod/3" has a good row, but its empty column makes
    // the whole move invalid.
    QCOMPARE(ParseNumber(fields[1]).has_value() && ParseNumber(fields[2]).has_value(), valid);
    if (valid) {
        QCOMPARE(move.cell->row, row);
        QCOMPARE(move.cell->col, col);
    }
}

void TestMessage::encodeKnownText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ASCII unchanged") << "options/Ann/krest \r\n\t~" << QByteArray("options/Ann/krest \r\n\t~");
    // The length is given because a QByteArray made from a plain C string would end at the first
    // NUL and come out empty.
    QTest::newRow("NUL and DEL kept") << QString(QChar(0)) + QChar(0x7F) << QByteArray("\x00\x7F", 2);
    QTest::newRow("status line") << QString::fromUtf8("Против вас играет")
                                 << QByteArray("\xCF\xF0\xEE\xF2\xE8\xE2\x20\xE2\xE0\xF1\x20"
                                               "\xE8\xE3\xF0\xE0\xE5\xF2");
    // The 64 letters from А to я lie in one run from 0xC0 to 0xFF. Ё and ё are outside it, which
    // is why they have a row of their own.
    QTest::newRow("ends of the alphabet") << QString::fromUtf8("АЯая") << QByteArray("\xC0\xDF\xE0\xFF");
    QTest::newRow("yo") << QString::fromUtf8("Ёё") << QByteArray("\xA8\xB8");
    QTest::newRow("numero, euro, dash, quotes") << QString::fromUtf8("№€—«»") << QByteArray("\xB9\x88\x97\xAB\xBB");
    QTest::newRow("Ukrainian and Serbian letters")
        << QString::fromUtf8("ҐґЇїЂђЏџ") << QByteArray("\xA5\xB4\xAF\xBF\x80\x90\x8F\x9F");
    QTest::newRow("no-break space") << QString(QChar(0xA0)) << QByteArray("\xA0");
    QTest::newRow("CJK becomes ?") << QString::fromUtf8("a日b") << QByteArray("a?b");
    // The emoji takes two UTF-16 units but is one character, so the pair gives a single ?.
    QTest::newRow("emoji is one ?") << QString::fromUtf8("a😀b") << QByteArray("a?b");
    QTest::newRow("Latin-1 letter not in the page") << QString::fromUtf8("é") << QByteArray("?");
    QTest::newRow("C1 control not in the page") << QString(QChar(0x98)) << QByteArray("?");
    QTest::newRow("replacement character") << QString(QChar(0xFFFD)) << QByteArray("?");
    // A surrogate without its partner costs one ? and must not swallow the next unit: the x is
    // still there.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) + u'x' << QByteArray("?x");
    QTest::newRow("lone low surrogate") << QString(QChar(0xDE00)) << QByteArray("?");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestMessage::encodeKnownText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(EncodeText(text), bytes);
}

// Decodes all 256 byte values at once and encodes the result again, which checks both directions
// of the table against each other.
void TestMessage::everyAssignedByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = DecodeText(all);
    // One character per byte makes the position in the text equal to the byte value. The index
    // below relies on that, so the size is checked first.
    QCOMPARE(text.size(), 256);
    QCOMPARE(text[0x98], QChar(QChar::ReplacementCharacter));

    QByteArray expected = all;
    // 0x98 has no character in Windows-1251. It decodes to the replacement character, which
    // encodes to ?, so this is the one byte that does not come back.
    expected[0x98] = '?';
    QCOMPARE(EncodeText(text), expected);
    // No two bytes may decode alike, or encoding would have to pick one.
    QSet<QChar> seen(text.begin(), text.end());
    // The replacement character counts as one of the 256, so no byte other than 0x98 may decode to
    // it.
    QCOMPARE(seen.size(), 256);
}

// The system's ICU table, where Qt has one, is an independent copy to check
// ours against.
void TestMessage::decodeAgreesWithSystemCodec()
{
    QStringDecoder system("windows-1251");
    // Whether Qt knows this codec depends on how it was built, so a missing one skips the test and
    // does not fail it.
    if (!system.isValid())
        QSKIP("Qt here has no windows-1251 codec");
    for (int b = 0; b < 256; ++b) {
        // Codecs may treat the unassigned byte differently. What ours makes of it is fixed in
        // everyAssignedByteRoundTrips.
        if (b == 0x98)
            continue;
        const QByteArray byte(1, char(b));
        QCOMPARE(DecodeText(byte), QString(system.decode(byte)));
    }
}

// No application object is created, as nothing here needs an event loop. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_APPLESS_MAIN(TestMessage)
#include "tst_message.moc"
