// The rules of a game on one side, step by step: what each event makes the
// model send and show, and what it refuses.

#include <QtTest>

#include "rules/game.h"
#include "testsupport.h"

using rules::Effect;
using rules::Effects;
using rules::Game;
using rules::Role;

namespace {

// A value that is neither mark shows as "?", so an effect with an unset or wrong mark fails the
// text comparison instead of passing for a nought.
QString Mark(std::uint8_t mark)
{
    return mark == mkCross ? QStringLiteral("x") : mark == mkNought ? QStringLiteral("o") : QStringLiteral("?");
}

QString Name(rules::Refusal refusal)
{
    switch (refusal) {
    case rules::Refusal::NotANumber:
        return QStringLiteral("nan");
    case rules::Refusal::OffBoard:
        return QStringLiteral("off");
    case rules::Refusal::NoBoard:
        return QStringLiteral("noboard");
    case rules::Refusal::Occupied:
        return QStringLiteral("taken");
    case rules::Refusal::OutOfTurn:
        return QStringLiteral("turn");
    }
    // Reached only by a value outside the cases above. The empty name then leaves a visible gap in
    // the described text.
    return {};
}

QString Name(rules::Ending ending)
{
    switch (ending) {
    case rules::Ending::PeerLeft:
        return QStringLiteral("peer-left");
    case rules::Ending::PeerDeclined:
        return QStringLiteral("peer-declined");
    case rules::Ending::PeerTurnedAway:
        return QStringLiteral("turned-away");
    case rules::Ending::ConnectionClosed:
        return QStringLiteral("closed");
    case rules::Ending::SidesDisagree:
        return QStringLiteral("disagree");
    case rules::Ending::YouDeclined:
        return QStringLiteral("you-declined");
    case rules::Ending::YouLeft:
        return QStringLiteral("you-left");
    case rules::Ending::YouStoppedWaiting:
        return QStringLiteral("stopped-waiting");
    case rules::Ending::YouCancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

// One effect in a few words, e.g. "send options/Anna/nol", "start x me",
// "placed 7,7 x", "refused taken 7,7", "won 7,0-7,4".
QString Describe(const Effect &effect)
{
    switch (effect.kind) {
    case Effect::Send:
        // The pause is written only when it isn't zero, so a plain "send ..." in a script also
        // asserts that there is no delay, while the host's restart reads "send restart after 200".
        return QStringLiteral("send ") + effect.text
               + (effect.pauseMs ? QStringLiteral(" after %1").arg(effect.pauseMs) : QString());
    case Effect::OpponentNamed:
        return QStringLiteral("named ") + effect.text;
    case Effect::RoundStarted:
        return QStringLiteral("start %1 %2").arg(Mark(effect.mark), effect.myTurn ? "me" : "them");
    case Effect::Placed:
        return QStringLiteral("placed %1,%2 %3").arg(effect.row).arg(effect.col).arg(Mark(effect.mark));
    case Effect::Refused:
        // A move that can't be read as numbers has no cell to show, so the part that failed is
        // quoted from the text instead: "hod/1/y" gives "refused nan y".
        if (effect.refusal == rules::Refusal::NotANumber)
            return QStringLiteral("refused nan ") + effect.text;
        return QStringLiteral("refused %1 %2,%3").arg(Name(effect.refusal)).arg(effect.row).arg(effect.col);
    case Effect::RoundEnded: {
        QString text = effect.result == RoundResult::Won    ? QStringLiteral("won")
                       : effect.result == RoundResult::Lost ? QStringLiteral("lost")
                                                            : QStringLiteral("drawn");
        // A draw has no winning line, so it stays at the bare word. For a win or a loss only the
        // first and last cells are shown, which makes their order part of what is compared: 7,0 to
        // 7,4 reads "won 7,0-7,4", and the reverse would fail.
        if (!effect.cells.empty())
            text += QStringLiteral(" %1,%2-%3,%4")
                        .arg(effect.cells.front().first)
                        .arg(effect.cells.front().second)
                        .arg(effect.cells.back().first)
                        .arg(effect.cells.back().second);
        return text;
    }
    case Effect::PeerReady:
        return QStringLiteral("ready");
    case Effect::NewRound:
        return QStringLiteral("new");
    case Effect::GameEnded:
        return QStringLiteral("end ") + Name(effect.ending);
    case Effect::Chat:
        return QStringLiteral("chat ") + effect.text;
    }
    return {};
}

// An empty list gives an empty string. That is how a script states that a step must do nothing:
// its text ends right after the arrow.
QString Describe(const Effects &effects)
{
    QStringList parts;
    for (const Effect &effect : effects)
        parts << Describe(effect);
    return parts.join(QStringLiteral("; "));
}

// Runs one step of a script on the model: "host NAME", "guest NAME",
// "accept", "connect", "recv TEXT", "play ROW COL", "again", "decline",
// "leave", "closed".
Effects Step(Game &game, const QString &step)
{
    const QString verb = step.section(u' ', 0, 0);
    // Takes everything after the first space, so a received text or a name that itself has spaces
    // stays whole.
    const QString rest = step.section(u' ', 1);
    if (verb == QLatin1String("host") || verb == QLatin1String("guest")) {
        // Begin contributes no effects here, so the expected side of a "host" or "guest" step is
        // always empty.
        game.Begin(verb == QLatin1String("host") ? Role::Host : Role::Guest, rest);
        return {};
    }
    if (verb == QLatin1String("accept"))
        return game.Accepted();
    if (verb == QLatin1String("connect"))
        return game.Connected();
    // The raw text goes through ReadMessage, so the scripts cover the reading of messages together
    // with the rules.
    if (verb == QLatin1String("recv"))
        return game.Received(ReadMessage(rest));
    // toInt gives 0 for a missing or unreadable number, so a mistyped "play" step would quietly
    // try row or column 0.
    if (verb == QLatin1String("play"))
        return game.Play(rest.section(u' ', 0, 0).toInt(), rest.section(u' ', 1, 1).toInt());
    if (verb == QLatin1String("again"))
        return game.Again();
    if (verb == QLatin1String("decline"))
        return game.Decline();
    if (verb == QLatin1String("leave"))
        return game.Leave();
    if (verb == QLatin1String("closed"))
        return game.Closed();
    // Stops the whole test program, so that a misspelt verb can't pass as a step without effects.
    // Since qFatal doesn't return, no value is needed after it.
    qFatal("unknown step %s", qPrintable(step));
}

// A host named Anna that plays crosses (the draw gives 1), with Bob as its
// guest, up to its first move.
const QStringList HostCrosses{"host Anna => ", "accept => send options/Anna/nol",
                              "recv options/Bob/ => named Bob; start x me"};
// A guest named Bob that plays noughts against Anna.
const QStringList GuestNoughts{"guest Bob => ", "connect => send options/Bob/",
                               "recv options/Anna/nol => named Anna; start o them"};

// Moves 7,0 ... 7,4 for crosses and 8,0 ... 8,3 for noughts: crosses win
// on their fifth.
QStringList HostWins()
{
    QStringList steps;
    for (int i = 0; i < 4; ++i) {
        // A single arg call replaces every %1 in the string, so i = 2 gives "play 7 2 => placed
        // 7,2 x; send hod/7/2".
        steps << QStringLiteral("play 7 %1 => placed 7,%1 x; send hod/7/%1").arg(i)
              << QStringLiteral("recv hod/8/%1 => placed 8,%1 o").arg(i);
    }
    steps << "play 7 4 => placed 7,4 x; send hod/7/4; won 7,0-7,4";
    return steps;
}

} // namespace

class TestRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with script() by the _data suffix and runs script() once for each row
    // added here, so renaming one means renaming the other.
    void script_data();
    void script();
    void fullBoardIsADraw();
    void boardIsTheOneStore();
};

void TestRules::script_data()
{
    // The column names and types must match the QFETCH lines in script(). The draws are the
    // numbers handed to the model in order, and a row must use up exactly as many as it lists.
    QTest::addColumn<QList<int>>("draws");
    QTest::addColumn<QStringList>("steps"); // "step => what it makes the model say"

    QTest::newRow("host's handshake and a won round") << QList<int>{1} << HostCrosses + HostWins();
    // The list of draws is empty because a guest takes its side from the host's options. Any draw
    // by the guest would stop the test.
    QTest::newRow("guest's handshake: the host's side stands")
        << QList<int>{}
        << GuestNoughts + QStringList{"recv hod/7/7 => placed 7,7 x", "play 7 8 => placed 7,8 o; send hod/7/8"};
    // The side in the host's options is the one the guest gets: a draw of 0 sends "krest" and
    // leaves the host with noughts, a draw of 1 sends "nol" and leaves it with crosses. Local
    // moves out of turn or on a taken cell give no effect.
    QTest::newRow("the host draws noughts: the guest moves first")
        << QList<int>{0}
        << QStringList{"host Anna => ",
                       "accept => send options/Anna/krest",
                       "recv options/Bob/ => named Bob; start o them",
                       "play 7 7 => ",
                       "recv hod/7/7 => placed 7,7 x",
                       "play 7 7 => ",
                       "play 8 8 => placed 8,8 o; send hod/8/8"};
    // After the host's first move it is the guest's turn, so the taken, off-board and unreadable
    // moves are refused for their own reasons. A refusal doesn't use up the turn: 8,8 is still
    // accepted afterwards.
    QTest::newRow("moves refused, in the order they are checked")
        << QList<int>{1}
        << HostCrosses + QStringList{"recv hod/7/7 => refused turn 7,7",  "play 7 7 => placed 7,7 x; send hod/7/7",
                                     "recv hod/7/7 => refused taken 7,7", "recv hod/15/0 => refused off 15,0",
                                     "recv hod/-1/3 => refused off -1,3", "recv hod/x/y => refused nan x",
                                     "recv hod/1/y => refused nan y",     "recv hod/8/8 => placed 8,8 o",
                                     "recv hod/9/9 => refused turn 9,9"};
    // The range is checked before the board's existence: 1,20 is "off" even though there is no
    // board yet.
    QTest::newRow("a move before any board")
        << QList<int>{1}
        << QStringList{"host Anna => ", "accept => send options/Anna/nol", "recv hod/1/1 => refused noboard 1,1",
                       "recv hod/1/20 => refused off 1,20"};
    // Unlike a received move, a local one that isn't allowed produces no Refused effect at all.
    QTest::newRow("the local player moves only on a free cell in turn")
        << QList<int>{1}
        << HostCrosses + QStringList{"play 15 0 => ", "play 7 7 => placed 7,7 x; send hod/7/7", "play 7 8 => "};
    // Options that name the host's own side, or no side, change nothing, not even the opponent's
    // name. Only a side that contradicts the one held ends the game, as the next two rows show.
    QTest::newRow("a mid-round options: our own side is ignored, the other ends the game")
        << QList<int>{1}
        << HostCrosses
               + QStringList{"recv options/Eve/krest => ", "recv options/Eve/ => ",
                             "play 7 7 => placed 7,7 x; send hod/7/7"};
    QTest::newRow("the guest's side changed mid-round")
        << QList<int>{} << GuestNoughts + QStringList{"recv options/Anna/krest => end disagree", "recv hod/8/8 => "};
    QTest::newRow("the host's side changed mid-round: its guest is told")
        << QList<int>{1}
        << HostCrosses + QStringList{"recv options/Bob/nol => send dis; end disagree", "recv hod/8/8 => "};
    // Two draws, one for each round: the 1 gives crosses, then the 0 gives noughts. The options go
    // out before the restart, and a second "restart" or "again" has no effect.
    QTest::newRow("a won round, then another: the host says yes first")
        << QList<int>{1, 0}
        << HostCrosses + HostWins()
               + QStringList{"recv hod/9/9 => refused turn 9,9",
                             "play 9 9 => ",
                             "recv restart => ready",
                             "recv restart => ",
                             "again => send options/Anna/krest; send restart after 200; new; start o them",
                             "again => "};
    // The host's options already announce the next round, yet a move stays without effect until
    // the local player has agreed with "again". The guest's restart goes out without options and
    // without a pause.
    QTest::newRow("the guest's next round: the host's options and restart come before its yes")
        << QList<int>{}
        << GuestNoughts
               + QStringList{"recv hod/7/0 => placed 7,0 x",
                             "play 8 0 => placed 8,0 o; send hod/8/0",
                             "recv hod/7/1 => placed 7,1 x",
                             "play 8 1 => placed 8,1 o; send hod/8/1",
                             "recv hod/7/2 => placed 7,2 x",
                             "play 8 2 => placed 8,2 o; send hod/8/2",
                             "recv hod/7/3 => placed 7,3 x",
                             "play 8 3 => placed 8,3 o; send hod/8/3",
                             "recv hod/7/4 => placed 7,4 x; lost 7,0-7,4",
                             "recv options/Anna/krest => named Anna; start x me",
                             "play 5 5 => ",
                             "recv restart => ready",
                             "again => send restart; new; start x me",
                             "play 5 5 => placed 5,5 x; send hod/5/5"};
    QTest::newRow("a restart counts only after a result, and once")
        << QList<int>{1}
        << HostCrosses
               + QStringList{"recv restart => ", "recv restart => ", "again => ",
                             "play 7 7 => placed 7,7 x; send hod/7/7"};
    QTest::newRow("the host takes no options after the handshake, even after a result")
        << QList<int>{1}
        << HostCrosses + HostWins()
               + QStringList{"recv options/Bob/ => ", "recv options/Bob/krest => ",
                             "recv options/Bob/nol => send dis; end disagree"};
    // Chat is dropped until the connection is accepted, but passes from then on, even before the
    // guest's options have arrived.
    QTest::newRow("chat passes through, and nothing comes before a game")
        << QList<int>{1}
        << QStringList{"recv mes/hi => ",
                       "accept => ",
                       "host Anna => ",
                       "recv mes/early => ",
                       "accept => send options/Anna/nol",
                       "recv mes/привет => chat привет",
                       "recv nonsense => "};
    // The same message has three meanings, told apart by the stage of the game: turned away before
    // a round, left during one, declined after a result. This row and the next two cover them in
    // that order.
    QTest::newRow("fullres in the handshake: no game now")
        << QList<int>{1}
        << QStringList{"host Anna => ", "accept => send options/Anna/nol", "recv fullres => end turned-away",
                       "recv options/Bob/ => "};
    QTest::newRow("fullres mid-round: the peer left")
        << QList<int>{1} << HostCrosses + QStringList{"recv fullres => end peer-left"};
    QTest::newRow("fullres after a result: no to another round")
        << QList<int>{1} << HostCrosses + HostWins() + QStringList{"recv fullres => end peer-declined"};
    // A game ends once, so the connection closing after "dis" reports no second ending.
    QTest::newRow("dis") << QList<int>{} << GuestNoughts + QStringList{"recv dis => end peer-left", "closed => "};
    QTest::newRow("the connection closed")
        << QList<int>{1} << HostCrosses + QStringList{"closed => end closed", "play 7 7 => "};
    QTest::newRow("the local player says no")
        << QList<int>{1} << HostCrosses + HostWins() + QStringList{"decline => send fullres; end you-declined"};
    QTest::newRow("a guest leaves without a word")
        << QList<int>{} << GuestNoughts + QStringList{"leave => end you-left"};
    // One Game object plays three games here. The board of the first remains, so in the third an
    // early move is refused for its turn and not with "noboard", and leaving sends "dis" before
    // any options came from the guest. The second game ends before "accept" and so uses no draw.
    QTest::newRow("a host leaves its guest with dis once a board was ever set up")
        << QList<int>{1, 1}
        << HostCrosses + QStringList{"leave => send dis; end you-left", "host Anna => ",
                                     "leave => end stopped-waiting",    "host Anna => ",
                                     "accept => send options/Anna/nol", "recv hod/1/1 => refused turn 1,1",
                                     "leave => send dis; end you-left"};
    QTest::newRow("a host leaves its first guest before any round without a word")
        << QList<int>{1} << QStringList{"host Anna => ", "accept => send options/Anna/nol", "leave => end you-left"};
    // Options without a side mean crosses and the first move for the guest. The noughts of the
    // game before must not carry over.
    QTest::newRow("a guest's next game starts as crosses, whatever it played before")
        << QList<int>{}
        << GuestNoughts
               + QStringList{"leave => end you-left", "guest Bob => ", "connect => send options/Bob/",
                             "recv options/Anna/ => named Anna; start x me"};
    QTest::newRow("a guest cancels its join")
        << QList<int>{} << QStringList{"guest Bob => ", "leave => end cancelled", "leave => "};
}

void TestRules::script()
{
    QFETCH(QList<int>, draws);
    QFETCH(QStringList, steps);
    // The lambda holds draws by reference and eats it from the front, so draws must be declared
    // before the game and outlive it.
    Game game([&draws] {
        if (draws.isEmpty())
            qFatal("the host drew more often than the script expects");
        return draws.takeFirst();
    });
    for (const QString &line : std::as_const(steps)) {
        const QString step = line.section(QStringLiteral(" => "), 0, 0);
        const QString expected = line.section(QStringLiteral(" => "), 1);
        // The whole text is compared, so an extra, missing or reordered effect fails. QCOMPARE
        // returns from the function on a mismatch, which leaves the row's later steps unrun.
        QCOMPARE(Describe(Step(game, step)), expected);
    }
    QVERIFY2(draws.isEmpty(), "the host drew less often than the script expects");
}

// No cell left and no five: a draw, and the next round starts on an empty board.
void TestRules::fullBoardIsADraw()
{
    // A constant draw gives the host crosses in every round, which the "start x me" expected at
    // the end relies on.
    Game game([] { return 1; });
    for (const QString &line : HostCrosses)
        Step(game, line.section(QStringLiteral(" => "), 0, 0));
    const QList<QPair<int, int>> crosses = FullDrawCells(true);
    const QList<QPair<int, int>> noughts = FullDrawCells(false);
    Effects last;
    for (int i = 0; i < crosses.size(); ++i) {
        // Checked before every cross, so a five made by accident in the filling pattern is caught
        // at the move after it.
        QVERIFY(game.RoundInPlay());
        last = game.Play(crosses[i].first, crosses[i].second);
        QCOMPARE(last.value(0).kind, Effect::Placed);
        // Crosses move first and also fill the last cell, so there is one turn for which no nought
        // is left.
        if (i < noughts.size()) {
            last = game.Received(ReadMessage(MoveText(noughts[i].first, noughts[i].second)));
            QCOMPARE(last.value(0).kind, Effect::Placed);
        }
    }
    // The last move is a local one, so its first two effects are the placing and the sending.
    // Skipping them leaves only the result.
    QCOMPARE(Describe(last.mid(2)), QStringLiteral("drawn"));
    QCOMPARE(game.MyWins() + game.OpponentWins(), 0); // a draw scores for nobody
    QVERIFY(game.RoundOver());
    QVERIFY(!game.MyTurn());
    QCOMPARE(Describe(game.Received(ReadMessage(RestartText()))), QStringLiteral("ready"));
    // The first two parts are the host's options and its restart, which the scripts already check.
    // What remains is the new round itself.
    QCOMPARE(Describe(game.Again()).section(QStringLiteral("; "), 2), QStringLiteral("new; start x me"));
    QCOMPARE(game.Marks(), Game::Board{});
}

// What is written into the store is what the rules read: a five there ends
// the round on the next move, and what a move places is there.
void TestRules::boardIsTheOneStore()
{
    Game game([] { return 1; });
    // The handshake sets up the board and gives the host the move. Its effects are ignored here
    // because the scripts cover them.
    for (const QString &line : HostCrosses)
        Step(game, line.section(QStringLiteral(" => "), 0, 0));
    // Cells are stored row by row, so 3 * BoardSize + col is row 3, columns 0 to 3. Writing them
    // directly takes no turns, so the host is still on move and its single play at 3,4 completes
    // the five.
    for (int col = 0; col < 4; ++col)
        game.Marks()[std::size_t(3 * BoardSize + col)] = mkCross;
    QCOMPARE(Describe(game.Play(3, 4)), QStringLiteral("placed 3,4 x; send hod/3/4; won 3,0-3,4"));
    QCOMPARE(game.At(3, 4), mkCross);
    // The round is over and it is nobody's turn, yet the answer is "taken": occupancy is checked
    // before the turn. It also shows that a mark written straight into the store counts as a
    // placed one.
    QCOMPARE(Describe(game.Received(ReadMessage(QStringLiteral("hod/3/0")))), QStringLiteral("refused taken 3,0"));
}

QTEST_MAIN(TestRules)
#include "tst_rules.moc"
