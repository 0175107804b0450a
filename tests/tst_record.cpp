// A round's game record: the rules model's moves in play order, written in
// Piskvork's .psq layout, read back and replayed to the same board; and
// texts that are no record refused.

#include <QtTest>

#include "rules/game.h"
#include "rules/psq.h"

using rules::Effect;
using rules::Effects;
using rules::Game;
using rules::MoveList;
using rules::PsqFault;
using rules::Role;

Q_DECLARE_METATYPE(rules::PsqFault)

namespace {

// Two models that play each other: what one sends the other receives, at once.
struct Table
{
    // The host draws `draw`: 1 gives it crosses.
    explicit Table(int draw) : host([draw] { return draw; }), guest([] { return 0; })
    {
        host.Begin(Role::Host, QStringLiteral("Anna"));
        guest.Begin(Role::Guest, QStringLiteral("Bob"));
        // Both ends of the connection are up before either message arrives.
        const Effects hostOptions = host.Accepted();
        const Effects guestOptions = guest.Connected();
        Deliver(hostOptions, guest);
        Deliver(guestOptions, host);
    }

    // Passes on what `from`'s effects send, and keeps every effect shown.
    void Deliver(const Effects &effects, Game &to)
    {
        Game &from = &to == &host ? guest : host;
        for (const Effect &effect : effects) {
            shown << effect;
            if (effect.kind == Effect::Send)
                Deliver(to.Received(ReadMessage(effect.text)), from);
        }
    }

    Game &Mover() { return host.MyTurn() ? host : guest; }
    Game &Other(Game &side) { return &side == &host ? guest : host; }

    // The side whose turn it is plays (row, col).
    void Play(int row, int col)
    {
        Game &mover = Mover();
        QVERIFY2(mover.MyTurn() && !Other(mover).MyTurn(), "one side's move");
        Deliver(mover.Play(row, col), Other(mover));
    }

    // The effect that ended the round with this result, on the side that saw it.
    Effect Result(RoundResult result) const
    {
        for (const Effect &effect : shown)
            if (effect.kind == Effect::RoundEnded && effect.result == result)
                return effect;
        return {};
    }

    Game host;
    Game guest;
    QList<Effect> shown;
};

// Crosses build a diagonal from (7, 7) up to the right; noughts answer
// around it and far away; crosses win on their fifth stone.
const MoveList Played{{7, 7}, {7, 8}, {6, 8}, {8, 8}, {5, 9}, {0, 0}, {4, 10}, {14, 14}, {3, 11}};

const QString PlayedText = QStringLiteral("Piskvorky 15x15, 0:0, 0\r\n"
                                          "8,8,0\r\n"
                                          "9,8,0\r\n"
                                          "9,7,0\r\n"
                                          "9,9,0\r\n"
                                          "10,6,0\r\n"
                                          "1,1,0\r\n"
                                          "11,5,0\r\n"
                                          "15,15,0\r\n"
                                          "12,4,0\r\n"
                                          "-1\r\n");

// A record of these moves as text, one "col,row,time" line each, counted from 1.
QString Record(const QStringList &moves, const QString &header = QStringLiteral("Piskvorky 15x15, 0:0, 0"),
               const QStringList &trailer = {QStringLiteral("-1")})
{
    return (QStringList{header} + moves + trailer).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

} // namespace

class TestRecord : public QObject
{
    Q_OBJECT

private slots:
    void movesInPlayOrderFromTheModel_data();
    void movesInPlayOrderFromTheModel();
    void movesClearedWithTheBoard();
    void writtenReadAndReplayed_data();
    void writtenReadAndReplayed();
    void readsWhatPiskvorkWrites_data();
    void readsWhatPiskvorkWrites();
    void refusesWhatIsNoRecord_data();
    void refusesWhatIsNoRecord();
};

void TestRecord::movesInPlayOrderFromTheModel_data()
{
    QTest::addColumn<int>("draw");
    QTest::newRow("the host plays crosses") << 1;
    QTest::newRow("the guest plays crosses") << 0;
}

void TestRecord::movesInPlayOrderFromTheModel()
{
    QFETCH(int, draw);
    Table table(draw);
    QVERIFY(table.host.Moves().empty() && table.guest.Moves().empty());
    for (const auto &[row, col] : Played)
        table.Play(row, col);
    // Both sides' models hold the same record, whoever moved.
    QCOMPARE(table.host.Moves(), Played);
    QCOMPARE(table.guest.Moves(), Played);
    QVERIFY(table.host.RoundOver() && table.guest.RoundOver());
    // A move refused after the result does not reach the record.
    Game &side = table.host;
    QVERIFY(side.Play(1, 1).isEmpty());
    QCOMPARE(side.Received(ReadMessage(MoveText(1, 1))).value(0).kind, Effect::Refused);
    QCOMPARE(side.Moves(), Played);
}

void TestRecord::movesClearedWithTheBoard()
{
    Table table(1);
    for (const auto &[row, col] : Played)
        table.Play(row, col);
    // The host's yes sets up the guest's next round while the result stands:
    // the record stays on both sides until both have said yes.
    table.Deliver(table.host.Again(), table.guest);
    QVERIFY(table.guest.RoundUnderWay());
    QCOMPARE(table.host.Moves(), Played);
    QCOMPARE(table.guest.Moves(), Played);
    table.Deliver(table.guest.Again(), table.host);
    QVERIFY(table.host.Moves().empty() && table.guest.Moves().empty());
    table.Play(7, 7);
    QCOMPARE(table.host.Moves(), (MoveList{{7, 7}}));
    // The end of a game takes it too.
    table.Deliver(table.host.Leave(), table.guest);
    QVERIFY(table.host.Moves().empty() && table.guest.Moves().empty());
}

void TestRecord::writtenReadAndReplayed_data()
{
    QTest::addColumn<int>("draw");
    QTest::addColumn<bool>("lf");
    QTest::newRow("host crosses, CR LF") << 1 << false;
    QTest::newRow("guest crosses, LF only") << 0 << true;
}

void TestRecord::writtenReadAndReplayed()
{
    QFETCH(int, draw);
    QFETCH(bool, lf);
    Table played(draw);
    for (const auto &[row, col] : Played)
        played.Play(row, col);
    QString text = rules::PsqText(played.host.Moves());
    QCOMPARE(text, PlayedText);
    if (lf)
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

    const rules::PsqRecord record = rules::ReadPsq(text);
    QCOMPARE(record.fault, PsqFault::None);
    QCOMPARE(record.moves, Played);

    // Replayed by two fresh models, with the sides the other way round.
    Table replayed(1 - draw);
    for (const auto &[row, col] : record.moves)
        replayed.Play(row, col);
    for (const Game *side : {&replayed.host, &replayed.guest}) {
        QCOMPARE(side->Marks(), played.host.Marks());
        QVERIFY(side->RoundOver());
    }
    // The same winner: the side with crosses won with the same five, and the
    // other side lost to it.
    for (const Table *table : {&played, &replayed}) {
        QCOMPARE(table->Result(RoundResult::Won).kind, Effect::RoundEnded);
        QCOMPARE(table->Result(RoundResult::Lost).kind, Effect::RoundEnded);
        const Game &crosses = table->host.MyMark() == mkCross ? table->host : table->guest;
        QCOMPARE(crosses.MyWins(), 1);
        QCOMPARE(crosses.OpponentWins(), 0);
    }
    const Effect won = played.Result(RoundResult::Won);
    QCOMPARE(replayed.Result(RoundResult::Won).cells, won.cells);
    QCOMPARE(replayed.Result(RoundResult::Lost).cells, won.cells);
    QCOMPARE(won.cells, (std::vector<std::pair<int, int>>{{3, 11}, {4, 10}, {5, 9}, {6, 8}, {7, 7}}));
}

void TestRecord::readsWhatPiskvorkWrites_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<MoveList>("moves");
    const MoveList two{{7, 7}, {8, 9}};
    QTest::newRow("its own save, with times") << Record({"8,8,1520", "10,9,734"}) << two;
    QTest::newRow("a tournament's, with the programs' names")
        << Record({"8,8,0", "10,9,0"}, "Piskvorky 15x15, 11:11, 0", {"pbrain-one.exe", "pbrain-two.exe", "0"}) << two;
    QTest::newRow("moves without times, spaces, LF, no code")
        << QStringLiteral("Piskvorky 15x15,  0:0,  1\n 8 , 8\n10,9\n\n") << two;
    QTest::newRow("a byte-order mark") << QChar(0xFEFF) + Record({"8,8,0", "10,9,0"}) << two;
    QTest::newRow("no moves") << Record({}) << MoveList{};
    QTest::newRow("the corners") << Record({"1,1,0", "15,15,0", "15,1,0", "1,15,0"})
                                 << MoveList{{0, 0}, {14, 14}, {0, 14}, {14, 0}};
}

void TestRecord::readsWhatPiskvorkWrites()
{
    QFETCH(QString, text);
    QFETCH(MoveList, moves);
    const rules::PsqRecord record = rules::ReadPsq(text);
    QCOMPARE(record.fault, PsqFault::None);
    QCOMPARE(record.moves, moves);
}

void TestRecord::refusesWhatIsNoRecord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<PsqFault>("fault");
    QTest::addColumn<int>("line");

    QStringList full;
    for (int row = 1; row <= BoardSize; ++row)
        for (int col = 1; col <= BoardSize; ++col)
            full << QStringLiteral("%1,%2,0").arg(col).arg(row);
    QTest::newRow("empty") << QString() << PsqFault::NotPsq << 1;
    QTest::newRow("garbage") << QStringLiteral("hello\r\nworld\r\n") << PsqFault::NotPsq << 1;
    QTest::newRow("bytes") << QString::fromLatin1(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)) << PsqFault::NotPsq
                           << 1;
    QTest::newRow("moves without a header") << QStringLiteral("8,8,0\r\n9,9,0\r\n") << PsqFault::NotPsq << 1;
    QTest::newRow("a header cut short") << QStringLiteral("Piskvorky 15x15\r\n8,8,0\r\n") << PsqFault::NotPsq << 1;
    QTest::newRow("who began is 0 or 1") << Record({"8,8,0"}, "Piskvorky 15x15, 0:0, 2") << PsqFault::NotPsq << 1;
    QTest::newRow("a 20 x 20 board") << Record({"8,8,0"}, "Piskvorky 20x20, 0:0, 0") << PsqFault::OtherBoard << 1;
    QTest::newRow("a board of 15 x 20") << Record({}, "Piskvorky 15x20, 0:0, 0") << PsqFault::OtherBoard << 1;
    QTest::newRow("column 0") << Record({"8,8,0", "0,5,0"}) << PsqFault::OffBoard << 3;
    QTest::newRow("row 16") << Record({"5,16,0"}) << PsqFault::OffBoard << 2;
    QTest::newRow("negative") << Record({"-1,5,0"}) << PsqFault::OffBoard << 2;
    QTest::newRow("a number past any int") << Record({"8,99999999999999999999,0"}) << PsqFault::OffBoard << 2;
    QTest::newRow("a cell twice") << Record({"8,8,0", "9,9,0", "8,8,0"}) << PsqFault::Repeated << 4;
    QTest::newRow("a move after the code")
        << Record({"8,8,0"}, "Piskvorky 15x15, 0:0, 0", {"-1", "9,9,0"}) << PsqFault::BadTrailer << 4;
    QTest::newRow("three names") << Record({"8,8,0"}, "Piskvorky 15x15, 0:0, 0", {"a", "b", "c"})
                                 << PsqFault::BadTrailer << 5;
    QTest::newRow("a control character") << Record({"8,8,0"}, "Piskvorky 15x15, 0:0, 0", {"a\x01", "-1"})
                                         << PsqFault::BadTrailer << 3;
    QTest::newRow("a name of a thousand characters")
        << Record({"8,8,0"}, "Piskvorky 15x15, 0:0, 0", {QString(1000, u'a')}) << PsqFault::BadTrailer << 3;
    QTest::newRow("a full board and more lines")
        << Record(full + QStringList{"x", "y"}, "Piskvorky 15x15, 0:0, 0", {"-1", "z"}) << PsqFault::TooManyLines
        << 1 + BoardSize * BoardSize + 4;
    QTest::newRow("a thousand lines") << Record(QStringList(1000, "a")) << PsqFault::TooManyLines
                                      << 1 + BoardSize * BoardSize + 4;
    QTest::newRow("a megabyte") << QString(1 << 20, u'8') << PsqFault::TooLong << 0;
}

void TestRecord::refusesWhatIsNoRecord()
{
    QFETCH(QString, text);
    QFETCH(PsqFault, fault);
    QFETCH(int, line);
    const rules::PsqRecord record = rules::ReadPsq(text);
    QCOMPARE(record.fault, fault);
    QCOMPARE(record.line, line);
    QVERIFY(record.moves.empty());
}

QTEST_MAIN(TestRecord)
#include "tst_record.moc"
