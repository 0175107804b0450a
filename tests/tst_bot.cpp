// The computer player: its decisions without a network, whole games against
// an unchanged form over loopback, and what it sends as host.

#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <memory>

#include <signal.h>

#include "bot/player.h"
#include "bot/session.h"
#include "bot/terminal.h"
#include "bot/thinker.h"
#include "protocol/chat.h"
#include "protocol/message.h"
#include "testsupport.h"
#include "window/form.h"
#include "window/kletka.h"

using bot::Action;
using bot::Actions;
using bot::Player;
using bot::Role;
using engine::Level;

namespace {

const QString BotName = QStringLiteral("Фёдор");
const QString FormName = QStringLiteral("Гость");
const QString HostName = QStringLiteral("Хозяин");
// Short moves keep the games fast; the levels' own deadlines are measured elsewhere.
constexpr std::chrono::milliseconds QuickMoves(20);

QList<QString> Sent(const Actions &actions)
{
    QList<QString> texts;
    for (const Action &a : actions)
        if (a.kind == Action::Send)
            texts << a.text;
    return texts;
}

const Action *FindThink(const Actions &actions)
{
    for (const Action &a : actions)
        if (a.kind == Action::Think)
            return &a;
    return nullptr;
}

// A player that never wins: every cell it takes has no own neighbour, so no
// line of two ever forms. Returns the next such cell that is free on board.
template <typename MarkAt>
std::optional<std::pair<int, int>> ScatteredCell(const MarkAt &markAt)
{
    for (int row = 0; row < 15; row += 2)
        for (int col = 0; col < 15; col += 2)
            if (markAt(row, col) == 0)
                return std::pair{row, col};
    return std::nullopt;
}

// Makes the form send line as a chat message, typed as a player types it.
void FormSays(TForm1 &form, const QString &line)
{
    form.Memo1->setFocus();
    form.Memo1->moveCursor(QTextCursor::End);
    Type(form.Memo1, line);
    QTest::keyClick(form.Memo1, Qt::Key_Return);
}

} // namespace

class TestBot : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // The decisions alone.
    void badInputIsRefusedOrIgnored_data();
    void badInputIsRefusedOrIgnored();
    void staleAnswersAreDropped();
    void optionsMidRoundChangesNothing_data();
    void optionsMidRoundChangesNothing();
    void restartsBeforeTheHandshakeStartNothing();
    void fullBoardIsADraw_data();
    void fullBoardIsADraw();
    void engineMistakesNeverReachTheWire_data();
    void engineMistakesNeverReachTheWire();
    void levelAskedInChat_data();
    void levelAskedInChat();
    void restartCountsOnlyOnceARoundHasEnded();

    // Against a form over loopback.
    void formJoinsTheBot();
    void botJoinsTheForm();
    void gameEnds_data();
    void gameEnds();
    void hostKeepsItsMessagesApart();
    void answersAnImmediateFirstMove();
    void survivesJunkOnTheWire();

    // The program itself.
    void programPlaysAsHostAndGuest();
    void programReportsATakenPort();
    void programRefusesBadArguments_data();
    void programRefusesBadArguments();
    void programAnswersItsCommandLine_data();
    void programAnswersItsCommandLine();
    void withGameFollowsTheGame();
    void withGameStartsARound();
    void brainSession();

    // What a hostile caller can cost the next player, or the terminal.
    void engineStopsWhenAsked();
    void thinkerKeepsOnlyTheNewestQuestion();
    void floodCostsTheNextPlayerNothing();
    void terminalLinesCarryNoControls_data();
    void terminalLinesCarryNoControls();
    void programPrintsNoPeerControls();
    void silentCallerIsLetGo();
    void idleCallerIsLetGo();
    void seatIsOnLoopbackWithTheGame_data();
    void seatIsOnLoopbackWithTheGame();
    void joinsEveryAddressForm_data();
    void joinsEveryAddressForm();

private:
    // A player in its first round, having answered the peer's options.
    Player Opened(Role role, bool botCrosses, Actions *out = nullptr);
    void StartBot(Role role, quint16 port, Level level = Level::Strongest);
    // The bot hosts on a free port and gives its caller crosses.
    void HostForCrossesCaller();
    void HostForm(int draw = 0);
    void JoinForm(quint16 port);
    // Plays scattered moves on the form until the round is over; the bot wins.
    void PlayOutRound(TForm1 &form);
    QList<int> BotMarks() const;

    std::unique_ptr<RecordedReports> reports;
    std::unique_ptr<bot::Session> session;
    std::unique_ptr<TForm1> form;
    QStringList notes;
    int finished = -1;
};

void TestBot::init()
{
    reports = std::make_unique<RecordedReports>();
    notes.clear();
    finished = -1;
}

void TestBot::cleanup()
{
    form.reset();
    session.reset();
    EndRecording(reports);
}

Player TestBot::Opened(Role role, bool botCrosses, Actions *out)
{
    Player player(role, BotName, Level::Strongest, [] { return 0; });
    Actions actions = role == Role::Host ? player.Accepted() : player.Connected();
    if (role == Role::Host)
        actions += player.Received(QStringLiteral("options/Гость/"));
    else
        actions += player.Received(botCrosses ? QStringLiteral("options/Хозяин/krest")
                                              : QStringLiteral("options/Хозяин/nol"));
    if (out)
        *out = actions;
    return player;
}

// --- the decisions ---------------------------------------------------------------

void TestBot::badInputIsRefusedOrIgnored_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("answered"); // a chat line says why; otherwise silence
    // The bot plays noughts; the peer's cross stands on (7, 7) and it is the bot's turn.
    QTest::newRow("occupied cell") << "hod/7/7" << true;
    QTest::newRow("out of turn") << "hod/3/3" << true;
    QTest::newRow("row past the board") << "hod/15/0" << true;
    QTest::newRow("negative column") << "hod/4/-1" << true;
    QTest::newRow("letters") << "hod/a/1" << true;
    QTest::newRow("no column") << "hod/1/" << true;
    QTest::newRow("too long a number") << "hod/99999999999999999999/1" << true;
    QTest::newRow("capitalised word") << "Hod/3/3" << false;
    QTest::newRow("leading separator") << "/hod/3/3" << false;
    QTest::newRow("two words glued") << "restartrestart" << false;
    QTest::newRow("empty") << "" << false;
    // An options that keeps the bot's side must not start a round that hands
    // the peer the turn again.
    QTest::newRow("out of turn behind options") << "options/Хозяин/nol|hod/3/3" << true;
    QTest::newRow("out of turn behind sideless options") << "options/Хозяин/|hod/3/3" << true;
}

void TestBot::badInputIsRefusedOrIgnored()
{
    QFETCH(QString, message);
    QFETCH(bool, answered);
    Player player = Opened(Role::Guest, false);
    QVERIFY(FindThink(player.Received("hod/7/7")));
    const engine::Board before = player.Board();

    // "|" parts the messages of a row.
    Actions actions;
    for (const QString &one : message.split(QLatin1Char('|')))
        actions += player.Received(one);
    QCOMPARE(player.Board(), before);
    QVERIFY(!FindThink(actions));
    QVERIFY(player.MyTurn());
    const QList<QString> sent = Sent(actions);
    QCOMPARE(sent.size(), answered ? 1 : 0);
    if (answered) {
        // A "/" would cut the line short on the player's side.
        QVERIFY(sent[0].startsWith("mes/"));
        QVERIFY2(!sent[0].mid(4).contains('/'), qPrintable(sent[0]));
    }
    QVERIFY(player.InGame());
}

void TestBot::staleAnswersAreDropped()
{
    Actions actions;
    Player player = Opened(Role::Guest, true, &actions);
    const Action *first = FindThink(actions);
    QVERIFY(first);
    const int oldToken = first->token;
    // The game ends while the engine thinks and a new one starts: the question
    // asked before is void.
    player.Disconnected();
    Actions again = player.Connected();
    again += player.Received("options/Хозяин/krest");
    const Action *second = FindThink(again);
    QVERIFY(second);
    QVERIFY(Sent(player.Chosen({7, 7}, oldToken)).isEmpty());
    QCOMPARE(Sent(player.Chosen({7, 8}, second->token)), QList<QString>{"hod/7/8"});
    // One answer per question.
    QVERIFY(Sent(player.Chosen({7, 9}, second->token)).isEmpty());
}

void TestBot::optionsMidRoundChangesNothing_data()
{
    QTest::addColumn<bool>("botHosts");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("endsGame");
    // The bot plays noughts: as host it drew crosses for its guest.
    QTest::newRow("guest, same side") << false << "options/Хозяин/nol" << false;
    QTest::newRow("guest, no side") << false << "options/Хозяин/" << false;
    QTest::newRow("guest, other side") << false << "options/Хозяин/krest" << true;
    QTest::newRow("host, no side") << true << "options/Гость/" << false;
    QTest::newRow("host, same side") << true << "options/Гость/nol" << false;
    QTest::newRow("host, other side") << true << "options/Гость/krest" << true;
}

// Mid-round an options is dropped, unless it gives the bot the other side:
// then the two programs disagree on who plays what, and the game ends.
void TestBot::optionsMidRoundChangesNothing()
{
    QFETCH(bool, botHosts);
    QFETCH(QString, message);
    QFETCH(bool, endsGame);
    const Role role = botHosts ? Role::Host : Role::Guest;
    Player player = Opened(role, false);
    QVERIFY(FindThink(player.Received("hod/7/7")));
    const engine::Board before = player.Board();

    const Actions actions = player.Received(message);
    QVERIFY(!FindThink(actions));
    if (!endsGame)
        QCOMPARE(player.Board(), before);
    QCOMPARE(int(player.MyMark()), 2);
    QCOMPARE(player.OpponentName(), role == Role::Host ? FormName : HostName);
    const bool ended
        = std::any_of(actions.begin(), actions.end(), [](const Action &a) { return a.kind == Action::EndGame; });
    QCOMPARE(ended, endsGame);
    QCOMPARE(player.InGame(), !endsGame);
    // A host's guest keeps its connection, so it is told.
    QCOMPARE(Sent(actions), endsGame && role == Role::Host ? QList<QString>{"dis"} : QList<QString>{});
    if (!endsGame)
        QVERIFY(player.MyTurn());
}

// Two restarts before the handshake used to start a round with the sides
// nobody had drawn, and the handshake's round then began on its stones.
void TestBot::restartsBeforeTheHandshakeStartNothing()
{
    Player player(Role::Guest, BotName, Level::Strongest, [] { return 0; });
    player.Connected();
    Actions actions = player.Received("restart");
    actions += player.Received("restart");
    QVERIFY(!FindThink(actions));
    QVERIFY(!player.RoundUnderWay());
    QVERIFY(FindThink(player.Received("options/Хозяин/krest")));
    QCOMPARE(player.Board(), engine::Board{});
}

void TestBot::fullBoardIsADraw_data()
{
    QTest::addColumn<bool>("botCrosses");
    QTest::newRow("last move the bot's") << true;
    QTest::newRow("last move the player's") << false;
}

// No cell left and no five: the round ends as after a win, and the player's
// restart still brings another one.
void TestBot::fullBoardIsADraw()
{
    QFETCH(bool, botCrosses);
    Actions actions;
    Player player = Opened(Role::Guest, botCrosses, &actions);
    const QList<QPair<int, int>> crosses = FullDrawCells(true);
    const QList<QPair<int, int>> noughts = FullDrawCells(false);
    for (int i = 0; i < crosses.size(); ++i) {
        for (const bool crossesMove : {true, false}) {
            const QList<QPair<int, int>> &side = crossesMove ? crosses : noughts;
            if (i >= side.size())
                break;
            const auto [row, col] = side[i];
            QVERIFY(player.RoundUnderWay());
            if (crossesMove == botCrosses) {
                const Action *think = FindThink(actions);
                QVERIFY(think);
                actions = player.Chosen({row, col}, think->token);
                QCOMPARE(Sent(actions).value(0), MoveText(row, col));
            } else {
                actions = player.Received(MoveText(row, col));
            }
        }
    }
    QVERIFY(!player.RoundUnderWay());
    QVERIFY(!FindThink(actions));
    QVERIFY(Sent(actions).contains(ChatText(QStringLiteral("Ничья! Ещё одну?"))));

    const Actions again = player.Received(RestartText());
    QVERIFY(Sent(again).contains(RestartText()));
    QVERIFY(player.RoundUnderWay());
    QCOMPARE(player.Board(), engine::Board{});
}

void TestBot::engineMistakesNeverReachTheWire_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::newRow("the opponent's cell") << 7 << 7;
    QTest::newRow("off the board") << 15 << 2;
    QTest::newRow("no move at all") << -1 << -1;
}

void TestBot::engineMistakesNeverReachTheWire()
{
    QFETCH(int, row);
    QFETCH(int, col);
    Player player = Opened(Role::Guest, false);
    const Actions asked = player.Received("hod/7/7");
    const Action *think = FindThink(asked);
    QVERIFY(think);
    const QList<QString> sent = Sent(player.Chosen({row, col}, think->token));
    QCOMPARE(sent.size(), 1);
    const QStringList fields = sent[0].split('/');
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields[0], QString("hod"));
    const int r = fields[1].toInt(), c = fields[2].toInt();
    QVERIFY(r >= 0 && r < 15 && c >= 0 && c < 15);
    QVERIFY(!(r == 7 && c == 7));
    QCOMPARE(int(player.Board()[r * 15 + c]), int(player.MyMark()));
}

void TestBot::levelAskedInChat_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("next");
    QTest::addColumn<QString>("reply");
    const QString help = "mes/Уровни: 1 (новичок), 2 (средний), 3 (сильнейший).";
    QTest::newRow("1") << "уровень 1" << 1 << "mes/Хорошо: со следующей партии играю на уровне 1 (новичок).";
    QTest::newRow("2, spaced and capitalised")
        << "  Уровень 2 " << 2 << "mes/Хорошо: со следующей партии играю на уровне 2 (средний).";
    QTest::newRow("cut at a separator") << "уровень 1/2" << 1
                                        << "mes/Хорошо: со следующей партии играю на уровне 1 (новичок).";
    QTest::newRow("no such level") << "уровень 7" << 3 << help;
    QTest::newRow("no number") << "уровень" << 3 << help;
    QTest::newRow("other talk") << "хороший ход" << 3 << "";
    QTest::newRow("level word inside a sentence") << "какой уровень 2?" << 3 << "";
}

void TestBot::levelAskedInChat()
{
    QFETCH(QString, line);
    QFETCH(int, next);
    QFETCH(QString, reply);
    Actions opening;
    Player player = Opened(Role::Host, false, &opening);
    // The greeting says the level it plays.
    QVERIFY(Sent(opening).join('\n').contains("уровне 3 (сильнейший)"));

    const QList<QString> sent = Sent(player.Received("mes/" + line));
    QCOMPARE(sent, reply.isEmpty() ? QList<QString>() : QList<QString>{reply});
    QCOMPARE(int(player.NextLevel()), next);
    QCOMPARE(player.Level(), Level::Strongest); // not in this round
}

void TestBot::restartCountsOnlyOnceARoundHasEnded()
{
    // The bot as guest, with noughts: the peer's crosses fill row 0.
    Player player = Opened(Role::Guest, false);
    // Mid-round, restarts are nothing: two of them would otherwise have
    // started a new round on an empty board.
    QVERIFY(Sent(player.Received("restartrestart")).isEmpty());
    QVERIFY(player.RoundUnderWay());
    for (int col = 0; col < 5; ++col) {
        const Actions actions = player.Received(QStringLiteral("hod/0/%1").arg(col));
        if (col == 4) {
            QVERIFY(!FindThink(actions));
            // Lost, and nobody has asked for another round yet.
            QVERIFY(!Sent(actions).contains("restart"));
            break;
        }
        const Action *think = FindThink(actions);
        QVERIFY(think);
        player.Chosen({14, col * 2}, think->token);
    }
    QVERIFY(!player.RoundUnderWay());
    QCOMPARE(std::count(player.Board().begin(), player.Board().end(), 0), 225 - 9);
    // Once over, the peer's restart is answered and starts the round; a
    // second vote from it counts for nothing in the new round.
    QVERIFY(Sent(player.Received("restart")).contains("restart"));
    QVERIFY(player.RoundUnderWay());
    QCOMPARE(std::count(player.Board().begin(), player.Board().end(), 0), 225);
    player.Received("restart");
    const Actions move = player.Received("hod/7/7");
    QVERIFY(FindThink(move));
    player.Chosen({7, 8}, FindThink(move)->token);
    QCOMPARE(std::count(player.Board().begin(), player.Board().end(), 0), 223);
}

// --- against a form --------------------------------------------------------------

void TestBot::StartBot(Role role, quint16 port, Level level)
{
    bot::SessionSettings settings;
    settings.role = role;
    settings.name = BotName;
    settings.level = level;
    settings.port = port;
    settings.address = QStringLiteral("127.0.0.1");
    settings.budgetCap = QuickMoves;
    session = std::make_unique<bot::Session>(settings);
    connect(session.get(), &bot::Session::Noted, this, [this](const QString &line) { notes << line; });
    connect(session.get(), &bot::Session::Finished, this, [this](bool ok) { finished = ok; });
    if (role == Role::Host) {
        QString error;
        QVERIFY2(session->Listen(&error), qPrintable(error));
    } else {
        session->Join();
    }
}

void TestBot::HostForCrossesCaller()
{
    bot::SessionSettings settings;
    settings.name = BotName;
    settings.port = 0;
    settings.budgetCap = QuickMoves;
    settings.clock = [seed = SeedGiving(0)] { return seed; }; // the caller plays crosses
    session = std::make_unique<bot::Session>(settings);
    QVERIFY(session->Listen(nullptr));
}

void TestBot::HostForm(int draw)
{
    form = std::make_unique<TForm1>(0);
    form->Clock = [t = SeedGiving(draw)] { return t; };
    form->Edit1->setText(HostName);
    QVERIFY(Shown(form.get()));
    Click(form->Image2);
    Click(form->Image2);
    QCOMPARE(form->IsHost(), 1);
}

void TestBot::JoinForm(quint16 port)
{
    form = std::make_unique<TForm1>(port);
    form->Edit1->setText(FormName);
    QVERIFY(Shown(form.get()));
    Click(form->Image1);
    Click(form->Image1);
    QCOMPARE(form->IsGuest(), 1);
}

void TestBot::PlayOutRound(TForm1 &f)
{
    for (int move = 0; move < 64; ++move) {
        // The loser's board is unlocked but over while the result waits.
        QTRY_VERIFY_WITH_TIMEOUT((f.MyTurn() && !f.RoundOver() && f.Panel1->isVisible()) || f.Panel2->isVisible(),
                                 5000);
        if (f.Panel2->isVisible())
            return;
        const auto cell = ScatteredCell([&](int r, int c) { return int(f.Cells[r][c]->GetState()); });
        QVERIFY(cell);
        Click(f.Cells[cell->first][cell->second]);
    }
    QFAIL("the round did not end");
}

QList<int> TestBot::BotMarks() const
{
    QList<int> marks;
    for (std::uint8_t mark : session->State().Board())
        marks << mark;
    return marks;
}

void TestBot::formJoinsTheBot()
{
    StartBot(Role::Host, 0);
    JoinForm(session->ListeningPort());
    QTRY_VERIFY(form->Panel1->isVisible());
    QCOMPARE(form->OpponentName(), BotName);
    QTRY_VERIFY(form->Memo1->Text().contains(ChatBlock(
        BotName, "Привет, Гость! Я играю на уровне 3 (сильнейший). Чтобы сменить уровень, напишите «уровень 1», "
                 "«уровень 2» или «уровень 3».")));

    PlayOutRound(*form);
    QVERIFY(form->Memo2->Text().startsWith("Вы проиграли!"));
    QCOMPARE(BotMarks(), Marks(*form)); // both sides saw the same stones

    // A level for the next round, asked while the result shows.
    FormSays(*form, "уровень 1");
    QTRY_VERIFY(
        form->Memo1->Text().contains(ChatBlock(BotName, "Хорошо: со следующей партии играю на уровне 1 (новичок).")));
    Click(form->Label4);
    QTRY_VERIFY(form->Memo1->Text().startsWith("Новая игра началась!\r\n"));
    QVERIFY(form->Panel1->isVisible());
    QVERIFY(BoardEmpty(*form));
    QCOMPARE(session->State().Level(), Level::Beginner);
    QTRY_COMPARE(form->ReadyCount(), 0);

    PlayOutRound(*form);
    QVERIFY(form->Memo2->Text().startsWith("Вы проиграли!"));

    // The player leaves; the bot waits for the next one.
    Click(form->Image3);
    QVERIFY(OnStartScreen(*form));
    QTRY_VERIFY(!session->State().InGame());
    Click(form->Image1);
    Click(form->Image1);
    QTRY_VERIFY(form->Panel1->isVisible());
    QVERIFY(session->State().InGame());
}

void TestBot::botJoinsTheForm()
{
    for (int draw : {0, 1}) {
        HostForm(draw);
        StartBot(Role::Guest, form->ServerSocket1->ListeningPort());
        QTRY_VERIFY(form->Panel1->isVisible());
        QCOMPARE(form->OpponentName(), BotName);
        QTRY_COMPARE(int(session->State().MyMark()), draw == 0 ? mkCross : mkNought);
        PlayOutRound(*form);
        QVERIFY(form->Memo2->Text().startsWith("Вы проиграли!"));
        QCOMPARE(BotMarks(), Marks(*form));

        // The host asks first: its new sides reach the bot while its own
        // result still stands, then the bot's yes starts the round.
        Click(form->Label4);
        QTRY_COMPARE(form->ReadyCount(), 0);
        QVERIFY(form->Memo1->Text().startsWith("Новая игра началась!\r\n"));
        QVERIFY(BoardEmpty(*form));
        QCOMPARE(int(session->State().MyMark()), int(form->OpponentMark()));
        PlayOutRound(*form);

        Click(form->Image3); // the host leaves: dis
        QTRY_COMPARE(finished, 1);
        QVERIFY(!session->State().InGame());
        session.reset();
        form.reset();
        finished = -1;
    }
}

void TestBot::gameEnds_data()
{
    QTest::addColumn<bool>("botHosts");
    QTest::addColumn<bool>("sayNo"); // otherwise the player leaves mid-round
    QTest::newRow("bot hosts, the player says no") << true << true;
    QTest::newRow("bot hosts, the player leaves") << true << false;
    QTest::newRow("bot joins, the player says no") << false << true;
    QTest::newRow("bot joins, the player leaves") << false << false;
}

void TestBot::gameEnds()
{
    QFETCH(bool, botHosts);
    QFETCH(bool, sayNo);
    if (botHosts) {
        StartBot(Role::Host, 0);
        JoinForm(session->ListeningPort());
    } else {
        HostForm(1); // the form has crosses
        StartBot(Role::Guest, form->ServerSocket1->ListeningPort());
    }
    QTRY_VERIFY(form->Panel1->isVisible());
    if (sayNo) {
        PlayOutRound(*form);
        Click(form->Label5);
    } else {
        QTRY_VERIFY(form->MyTurn());
        const auto cell = ScatteredCell([&](int r, int c) { return int(form->Cells[r][c]->GetState()); });
        Click(form->Cells[cell->first][cell->second]);
        QTRY_VERIFY(form->MyTurn());
        Click(form->Image3);
    }
    QVERIFY(OnStartScreen(*form));
    QTRY_VERIFY(!session->State().InGame());
    if (!botHosts)
        QTRY_COMPARE(finished, 1);
    // Nothing further from the bot reaches the form.
    QTest::qWait(200);
    QCOMPARE(form->Memo1->Text(),
             (sayNo ? QString("Вы отказались от следующей партии.\r\n") : QString("Вы вышли из игры.\r\n"))
                 + QString("Связь разорвана!\r\n"));
}

// What a caller reads of the bot as host: each message in a read of its
// own, a stranger turned away mid-game, and the host's pause between the
// options and the restart of another round.
void TestBot::hostKeepsItsMessagesApart()
{
    HostForCrossesCaller();
    ThreadedPeer peer(session->ListeningPort());
    const auto arrived = [&](qsizetype from, const QByteArray &expected) {
        const QList<ThreadedPeer::Read> reads = peer.Reads();
        for (qsizetype i = from; i < reads.size(); ++i)
            if (reads[i].bytes.startsWith(expected))
                return true;
        return false;
    };
    const auto send = [&](const QByteArray &bytes, const QByteArray &expected) {
        const qsizetype from = peer.Count();
        peer.Send(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(arrived(from, expected), 10000);
    };
    QTRY_VERIFY_WITH_TIMEOUT(arrived(0, "options/" + EncodeText(BotName) + "/krest"), 10000);
    send("options/" + QByteArray::fromHex("c3eef1f2fc") + "/", "mes/"); // Гость in Windows-1251
    while (session->State().RoundUnderWay()) {
        const auto cell = ScatteredCell([&](int r, int c) { return int(session->State().Board()[r * 15 + c]); });
        QVERIFY(cell);
        send(QStringLiteral("hod/%1/%2").arg(cell->first).arg(cell->second).toLatin1(), "hod/");
    }
    {
        QTcpSocket stranger;
        stranger.connectToHost(QHostAddress::LocalHost, session->ListeningPort());
        QTRY_VERIFY(stranger.bytesAvailable() > 0);
        QCOMPARE(stranger.readAll(), QByteArray("fullres"));
    }
    send("restart", "restart");

    const QList<ThreadedPeer::Read> reads = peer.Reads();
    for (const ThreadedPeer::Read &read : reads) {
        const QStringList messages = SplitMessages(DecodeText(read.bytes));
        QCOMPARE(messages.size(), 1);
    }
    const qsizetype restartAt = reads.size() - 1;
    QCOMPARE(reads[restartAt].bytes, QByteArray("restart"));
    QVERIFY(reads[restartAt - 1].bytes.startsWith("options/"));
    QVERIFY2(reads[restartAt].atMs - reads[restartAt - 1].atMs >= 190,
             qPrintable(QString::number(reads[restartAt].atMs - reads[restartAt - 1].atMs)));
}

// A quick guest's name and first move reach the bot in one read when it
// moves the moment the host's options gives it crosses: the read the bot
// left unanswered. The guest here writes them together, so that every run
// sees that read.
void TestBot::answersAnImmediateFirstMove()
{
    HostForCrossesCaller();
    QTcpSocket guest;
    QByteArray received;
    connect(&guest, &QTcpSocket::readyRead, this, [&] {
        const bool first = received.isEmpty();
        received += guest.readAll();
        if (first && received.endsWith("/krest"))
            guest.write("options/" + QByteArray::fromHex("c3eef1f2fc") + "/hod/7/7");
    });
    guest.connectToHost(QHostAddress::LocalHost, session->ListeningPort());
    QTRY_VERIFY_WITH_TIMEOUT(received.contains("hod/"), 10000);
    QCOMPARE(session->State().OpponentName(), QString::fromUtf8("Гость"));
    QCOMPARE(session->State().Board()[7 * 15 + 7], mkCross);
}

void TestBot::survivesJunkOnTheWire()
{
    StartBot(Role::Host, 0);
    ThreadedPeer peer(session->ListeningPort());
    QTRY_COMPARE(peer.Count(), 1);
    const bool peerCrosses = peer.Reads()[0].bytes.endsWith("krest");
    peer.Send("options/" + QByteArray::fromHex("c3eef1f2fc") + "/");
    QTRY_VERIFY(session->State().RoundUnderWay());
    if (!peerCrosses)
        QTRY_VERIFY(!session->State().MyTurn());
    const auto botMoves = [&] {
        qsizetype n = 0;
        for (const ThreadedPeer::Read &read : peer.Reads())
            n += read.bytes.startsWith("hod/");
        return n;
    };
    const auto freeCell
        = [&] { return *ScatteredCell([&](int r, int c) { return int(session->State().Board()[r * 15 + c]); }); };

    QByteArray junk(300 * 1024, 'x');
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += char(b);
    peer.Send(junk);
    peer.Send("mes/" + QByteArray(200, '/'));
    peer.Send(everyByte);
    peer.Send("hod/" + QByteArray(50, '9') + "/1");
    QTest::qWait(300);
    // Fifty requests in half a second get a few answers, not fifty: the
    // answers wait their turn on the wire, and only a few may wait.
    const qsizetype before = peer.Count();
    for (int i = 0; i < 50; ++i) {
        peer.Send(EncodeText("mes/уровень"));
        QTest::qWait(10);
    }
    QTest::qWait(2500);
    QVERIFY2(peer.Count() - before <= 12, qPrintable(QString::number(peer.Count() - before)));

    // Two moves in one write: the first stands, the second is out of turn.
    const qsizetype moves = botMoves();
    const auto [r1, c1] = freeCell();
    peer.Send(QStringLiteral("hod/%1/%2hod/14/14").arg(r1).arg(c1).toLatin1());
    QTRY_COMPARE(botMoves(), moves + 1);
    QCOMPARE(int(session->State().Board()[r1 * 15 + c1]), peerCrosses ? 1 : 2);
    QCOMPARE(int(session->State().Board()[14 * 15 + 14]), 0);
    // And the game goes on.
    const auto [r2, c2] = freeCell();
    peer.Send(QStringLiteral("hod/%1/%2").arg(r2).arg(c2).toLatin1());
    QTRY_COMPARE(botMoves(), moves + 2);
    QVERIFY(session->State().InGame());
}

// --- the program -----------------------------------------------------------------

namespace {

// A port free on every interface a moment ago: the program takes no 0.
quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
}

// The processes whose parent is pid, as the system lists them.
QList<qint64> ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid: the name may hold anything but ends at the last ")".
        const QByteArray line = stat.readAll();
        const QList<QByteArray> after = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (after.size() > 1 && after[1].toLongLong() == pid)
            children << entry.toLongLong();
    }
    return children;
}

} // namespace

void TestBot::programPlaysAsHostAndGuest()
{
    // Hosting; the program says on which port.
    QProcess host;
    host.start(PELGAR_BOT_PROGRAM, {"--port", QString::number(FreePort()), "--level", "1", "--name", "Бот"});
    QVERIFY(host.waitForStarted());
    QTRY_VERIFY(host.canReadLine());
    const QString first = QString::fromLocal8Bit(host.readLine());
    const QRegularExpressionMatch port = QRegularExpression("порту (\\d+)").match(first);
    QVERIFY2(port.hasMatch(), qPrintable(first));
    JoinForm(quint16(port.captured(1).toUInt()));
    QTRY_VERIFY(form->Panel1->isVisible());
    QCOMPARE(form->OpponentName(), QString("Бот"));
    // The wire has no framing: a first move sent before the host has read the
    // guest's options would be taken for their side field. The greeting says
    // the bot has read them; a starved process (a loaded machine) may be late.
    QTRY_VERIFY_WITH_TIMEOUT(form->Memo1->Text().contains("Привет"), 15000);
    PlayOutRound(*form);
    Click(form->Label5);
    QTest::qWait(200);
    QCOMPARE(host.state(), QProcess::Running); // a host outlives its games
    host.kill();
    host.waitForFinished();
    form.reset();

    // Joining: the program ends with the game.
    HostForm(1);
    QProcess guest;
    guest.start(PELGAR_BOT_PROGRAM, {"--join", "127.0.0.1", "--port",
                                     QString::number(form->ServerSocket1->ListeningPort()), "--level", "1"});
    QTRY_VERIFY_WITH_TIMEOUT(form->Panel1->isVisible(), 15000);
    QTRY_VERIFY(form->MyTurn());
    Click(form->Cells[7][7]);
    QTRY_VERIFY(form->MyTurn());
    Click(form->Image3);
    QVERIFY(guest.waitForFinished(5000));
    QCOMPARE(guest.exitStatus(), QProcess::NormalExit);
    QCOMPARE(guest.exitCode(), 0);
}

void TestBot::programReportsATakenPort()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::Any, 0));
    QProcess bot;
    bot.start(PELGAR_BOT_PROGRAM, {"--port", QString::number(holder.serverPort())});
    QVERIFY(bot.waitForFinished(5000));
    QVERIFY(bot.exitCode() != 0);
    const QString error = QString::fromLocal8Bit(bot.readAllStandardError());
    QVERIFY2(error.contains(QString::number(holder.serverPort())) && error.contains("занят"), qPrintable(error));
    QCOMPARE(bot.readAllStandardOutput(), QByteArray());
}

void TestBot::programRefusesBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    QTest::newRow("level 4") << QStringList{"--level", "4"} << "4";
    QTest::newRow("level word") << QStringList{"--level", "strong", "--pbrain"} << "strong";
    QTest::newRow("port 0") << QStringList{"--port", "0"} << "от 1 до 65535, а не «0»";
    QTest::newRow("port too big") << QStringList{"--port", "70000"} << "70000";
    QTest::newRow("port word") << QStringList{"--port", "x"} << "x";
    QTest::newRow("idle minutes negative") << QStringList{"--idle", "-1"} << "от 0 до 1440, а не «-1»";
    QTest::newRow("idle minutes too many") << QStringList{"--idle", "100000"} << "100000";
    QTest::newRow("empty name") << QStringList{"--name", ""} << "Имя";
    QTest::newRow("separator in the name") << QStringList{"--name", "a/b"} << "/";
    QTest::newRow("joining with the game") << QStringList{"--join", "127.0.0.1", "--with-game"} << "--with-game";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
    QTest::newRow("option without its value") << QStringList{"--level"} << "level";
}

void TestBot::programRefusesBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    QProcess bot;
    bot.start(PELGAR_BOT_PROGRAM, arguments);
    QVERIFY(bot.waitForFinished(5000));
    // As the game refuses its own: 2, and where to find the options.
    QCOMPARE(bot.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(bot.readAllStandardError());
    QVERIFY2(error.contains(said), qPrintable(error));
    QVERIFY2(error.endsWith("Справка: pelgar-bot --help\n"), qPrintable(error));
}

void TestBot::programAnswersItsCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a part of standard output, blanks run together
    QTest::addColumn<QString>("err"); // a part of standard error
    QTest::newRow("help") << QStringList{"--help"} << 0 << "3 (сильнейший, по умолчанию)"
                          << "";
    QTest::newRow("help's own words") << QStringList{"-h"} << 0 << "Использование:"
                                      << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "pelgar-bot 1.1.0.0"
                             << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                    << "Неизвестный параметр «frobnicate»";
}

void TestBot::programAnswersItsCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess bot;
    bot.start(PELGAR_BOT_PROGRAM, arguments);
    QVERIFY(bot.waitForFinished(5000));
    const QString said = QString::fromUtf8(bot.readAllStandardOutput()).simplified();
    const QString complained = QString::fromUtf8(bot.readAllStandardError());
    QCOMPARE(bot.exitCode(), exitCode);
    QVERIFY2(said.contains(out), qPrintable(said));
    QVERIFY2(complained.contains(err), qPrintable(complained));
    for (const char *english : {"Usage", "Options:", "Displays", "Unknown option"})
        QVERIFY2(!said.contains(english) && !complained.contains(english), english);
}

void TestBot::withGameFollowsTheGame()
{
    // The program beside a stand-in for the game, which notes that it ran.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath("pelgar-bot");
    QVERIFY(QFile::copy(PELGAR_BOT_PROGRAM, program));
    QFile game(dir.filePath("pelgar"));
    QVERIFY(game.open(QIODevice::WriteOnly));
    game.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/ran\"\nsleep 0.5\n");
    game.close();
    const auto exec = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QVERIFY(game.setPermissions(exec));

    QProcess bot;
    const QString port = QString::number(FreePort());
    bot.start(program, {"--port", port, "--level", "1", "--with-game"});
    QVERIFY(bot.waitForStarted());
    QTRY_VERIFY(QFile::exists(dir.filePath("ran")));
    QCOMPARE(bot.state(), QProcess::Running); // while the game runs
    QVERIFY(bot.waitForFinished(5000));
    QCOMPARE(bot.exitCode(), 0);
    QVERIFY(QString::fromLocal8Bit(bot.readAllStandardOutput()).contains("ждёт игрока"));
    // Told to join it at once, under a name the game takes.
    QFile ran(dir.filePath("ran"));
    QVERIFY(ran.open(QIODevice::ReadOnly));
    const QStringList told = QString::fromLocal8Bit(ran.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(told.mid(0, 5), QStringList({"--join", "127.0.0.1", "--port", port, "--name"}));
    QCOMPARE(told.size(), 6);
    QVERIFY2(NameFault(told[5]).isEmpty(), qPrintable(told[5]));

    // Ended from outside while the game runs: the game ends with it.
    QVERIFY(game.open(QIODevice::WriteOnly | QIODevice::Truncate));
    game.write("#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 30\n");
    game.close();
    bot.start(program, {"--port", QString::number(FreePort()), "--with-game"});
    QVERIFY(bot.waitForStarted());
    QFile pidFile(dir.filePath("pid"));
    QTRY_VERIFY(pidFile.exists() && pidFile.size() > 0);
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t gamePid = pid_t(pidFile.readAll().trimmed().toInt());
    QVERIFY(gamePid > 0);
    QCOMPARE(::kill(gamePid, 0), 0);
    bot.terminate(); // SIGTERM, to the bot this test started
    QVERIFY(bot.waitForFinished(5000));
    QCOMPARE(bot.exitCode(), 0);
    QTRY_VERIFY(::kill(gamePid, 0) != 0);

    // No game beside it: said plainly, and a failure.
    QVERIFY(game.remove());
    bot.start(program, {"--port", QString::number(FreePort()), "--with-game"});
    QVERIFY(bot.waitForFinished(5000));
    QVERIFY(bot.exitCode() != 0);
    QVERIFY(QString::fromLocal8Bit(bot.readAllStandardError()).contains(dir.filePath("pelgar")));
}

void TestBot::withGameStartsARound()
{
    // The real game beside the real bot: the game joins by itself, under a
    // name, so the bot hears its options and starts the round.
    QTemporaryDir home; // whatever the game keeps, it keeps here
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    QProcess bot;
    bot.setProcessEnvironment(environment);
    bot.start(PELGAR_BOT_PROGRAM, {"--port", QString::number(FreePort()), "--level", "1", "--with-game"});
    QVERIFY(bot.waitForStarted());
    // A failed check must not leave the game behind the bot it outlives.
    const auto orphans = qScopeGuard([&bot] {
        if (bot.state() == QProcess::Running && bot.processId() > 0)
            for (const qint64 game : ChildrenOf(bot.processId()))
                ::kill(pid_t(game), SIGTERM);
    });
    QString said;
    const auto saw = [&](const QString &what, int ms) {
        return QTest::qWaitFor([&] { return (said += QString::fromUtf8(bot.readAllStandardOutput())).contains(what); },
                               ms);
    };
    QVERIFY2(saw("Против меня играет ", 20000), qPrintable(said));
    const QRegularExpressionMatch opponent = QRegularExpression("Против меня играет (.+)").match(said);
    QVERIFY2(opponent.hasMatch() && NameFault(opponent.captured(1)).isEmpty(), qPrintable(said));
    QCOMPARE(bot.state(), QProcess::Running);
    const QList<qint64> games = ChildrenOf(bot.processId());
    QCOMPARE(games.size(), 1);
    // Ending the game ends the bot.
    QCOMPARE(::kill(pid_t(games.first()), SIGTERM), 0);
    QVERIFY(bot.waitForFinished(10000));
    QCOMPARE(bot.exitStatus(), QProcess::NormalExit);
    QCOMPARE(bot.exitCode(), 0);
}

namespace {

// The program in brain mode, one line at a time.
class Brain
{
public:
    explicit Brain(const QString &level)
    {
        process.start(PELGAR_BOT_PROGRAM, {"--pbrain", "--level", level});
        process.waitForStarted();
    }
    ~Brain()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    void Say(const QByteArray &lines) { process.write(lines); }
    // The next reply line, without its end; empty after the time given.
    QByteArray Answer(int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine() && clock.elapsed() < timeoutMs)
            process.waitForReadyRead(int(timeoutMs - clock.elapsed()));
        tookMs = clock.elapsed();
        return process.readLine().trimmed();
    }
    // A reply that must be a free cell of the board: "x,y", x the column.
    std::optional<std::pair<int, int>> Move()
    {
        const QByteArray line = Answer();
        const QRegularExpressionMatch m = QRegularExpression("^(\\d+),(\\d+)$").match(QString::fromLatin1(line));
        if (!m.hasMatch())
            return std::nullopt;
        return std::pair{m.captured(1).toInt(), m.captured(2).toInt()};
    }

    QProcess process;
    qint64 tookMs = 0;
};

} // namespace

void TestBot::brainSession()
{
    Brain brain("3");
    brain.Say("ABOUT\n");
    QVERIFY(brain.Answer().contains("name=\""));
    brain.Say("TURN 7,7\n");
    QVERIFY(brain.Answer().startsWith("ERROR")); // no game started
    brain.Say("START 20\n");
    QVERIFY(brain.Answer().startsWith("ERROR")); // only 15 x 15
    brain.Say("START 15\n");
    QCOMPARE(brain.Answer(), QByteArray("OK"));

    // The manager's limit per move binds below the level's own.
    brain.Say("INFO timeout_turn 300\nINFO time_left 100000\nBEGIN\n");
    const auto first = brain.Move();
    QVERIFY(first);
    QVERIFY(brain.tookMs < 300 + 400);
    QSet<std::pair<int, int>> taken{*first};
    for (const auto &[x, y] : {std::pair{0, 0}, std::pair{14, 0}, std::pair{14, 14}}) {
        if (taken.contains({x, y}))
            continue;
        brain.Say(QStringLiteral("TURN %1,%2\n").arg(x).arg(y).toLatin1());
        taken << std::pair{x, y};
        const auto reply = brain.Move();
        QVERIFY(reply);
        QVERIFY(reply->first >= 0 && reply->first < 15 && reply->second >= 0 && reply->second < 15);
        QVERIFY(!taken.contains(*reply));
        QVERIFY2(brain.tookMs < 300 + 400, qPrintable(QString::number(brain.tookMs)));
        taken << *reply;
    }
    brain.Say(QStringLiteral("TURN %1,%2\n").arg(first->first).arg(first->second).toLatin1());
    QVERIFY(brain.Answer().startsWith("ERROR")); // its own stone

    // A position given whole: own four in row 9 from column 2, shut at column
    // 1; the one winning cell is column 6 of row 9, written x first.
    brain.Say("BOARD\n1,9,2\n2,9,1\n3,9,1\n4,9,1\n5,9,1\n10,3,2\n11,4,2\nDONE\n");
    QCOMPARE(brain.Answer(), QByteArray("6,9"));
    // The same with the roles turned: the manager's four in column 9 must be shut.
    brain.Say("RESTART\n");
    QCOMPARE(brain.Answer(), QByteArray("OK"));
    brain.Say("BOARD\n9,1,1\n9,2,2\n9,3,2\n9,4,2\n9,5,2\n3,10,1\nDONE\n");
    QCOMPARE(brain.Answer(), QByteArray("9,6"));

    brain.Say("RESTART\nTURN 7,7\n");
    QCOMPARE(brain.Answer(), QByteArray("OK"));
    const auto afterRestart = brain.Move();
    QVERIFY(afterRestart && *afterRestart != std::pair(7, 7));
    brain.Say("YXSHOWINFO\n");
    QVERIFY(brain.Answer().startsWith("UNKNOWN"));

    brain.Say("END\n");
    QVERIFY(brain.process.waitForFinished(5000));
    QCOMPARE(brain.process.exitCode(), 0);
}

// --- what a hostile caller can cost ----------------------------------------------

namespace {

// A few stones in the middle: enough for the strongest level to use its time.
engine::Board MidGame()
{
    engine::Board board{};
    const std::tuple<int, int, int> stones[] = {{7, 7, 1}, {7, 8, 2}, {8, 7, 1}, {6, 6, 2}, {8, 8, 1}, {9, 9, 2}};
    for (const auto &[row, col, mark] : stones)
        board[row * engine::Size + col] = std::uint8_t(mark);
    return board;
}

bool FreeCell(const engine::Board &board, engine::Move move)
{
    return move.row >= 0 && move.row < engine::Size && move.col >= 0 && move.col < engine::Size
           && board[move.row * engine::Size + move.col] == 0;
}

// Bytes a terminal would act on: C0 but the line ends, DEL, and C1 as UTF-8.
QString ControlBytesIn(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const bool c1 = b == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) >= 0x80
                        && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F;
        if ((b < 0x20 && b != '\n') || b == 0x7F || c1)
            return QStringLiteral("byte 0x%1 at %2").arg(b, 2, 16, QLatin1Char('0')).arg(i);
    }
    return {};
}

} // namespace

void TestBot::engineStopsWhenAsked()
{
    const engine::Board board = MidGame();
    engine::Engine engine(Level::Strongest, 1);
    // Stopped before it starts: a legal move at once, whatever the budget.
    std::atomic<bool> stop = true;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(FreeCell(board, engine.Choose(board, 2, std::chrono::seconds(20), &stop)));
    // Well under the budget, however busy the machine: not stopping takes 20 s.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

    // Stopped from another thread while it searches.
    stop = false;
    std::unique_ptr<QThread> stopper(QThread::create([&stop] {
        QThread::msleep(100);
        stop = true;
    }));
    stopper->start();
    clock.restart();
    QVERIFY(FreeCell(board, engine.Choose(board, 2, std::chrono::seconds(20), &stop)));
    QVERIFY2(clock.elapsed() < 100 + 2000, qPrintable(QString::number(clock.elapsed())));
    stopper->wait();
}

void TestBot::thinkerKeepsOnlyTheNewestQuestion()
{
    const engine::Board board = MidGame();
    bot::Thinker thinker;
    QList<int> answered;
    for (int i = 0; i < 20; ++i)
        thinker.Think(board, 2, Level::Strongest, std::chrono::milliseconds(400),
                      [&answered, i](engine::Move, std::chrono::milliseconds) { answered << i; });
    QVERIFY(thinker.Busy());
    QVERIFY(thinker.Waiting());
    // The first runs its time out; of those asked meanwhile only the newest.
    QTRY_COMPARE_WITH_TIMEOUT(answered, (QList<int>{0, 19}), 5000);
    QTest::qWait(500);
    QCOMPARE(answered, (QList<int>{0, 19}));
    QVERIFY(!thinker.Busy());

    // Cancelled: neither the running search nor the waiting one answers,
    // and the engine is free long before the budget is spent.
    answered.clear();
    const auto note
        = [&answered](int i) { return [&answered, i](engine::Move, std::chrono::milliseconds) { answered << i; }; };
    thinker.Think(board, 2, Level::Strongest, std::chrono::seconds(20), note(1));
    thinker.Think(board, 2, Level::Strongest, std::chrono::seconds(20), note(2));
    QTest::qWait(50);
    QElapsedTimer clock;
    clock.start();
    thinker.Cancel();
    QVERIFY(!thinker.Waiting());
    QTRY_VERIFY_WITH_TIMEOUT(!thinker.Busy(), 1000);
    QVERIFY2(clock.elapsed() < 300, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(100);
    QVERIFY(answered.isEmpty());
}

void TestBot::floodCostsTheNextPlayerNothing()
{
    // The level's own time, not the quick moves of the other games: the
    // fault was many such searches queued one behind another.
    bot::SessionSettings settings;
    settings.name = BotName;
    settings.port = 0;
    settings.level = Level::Strongest;
    const std::time_t seed = SeedGiving(1); // the callers get noughts: the bot moves first
    settings.clock = [seed] { return seed; };
    session = std::make_unique<bot::Session>(settings);
    QVERIFY(session->Listen(nullptr));

    {
        QTcpSocket caller;
        caller.connectToHost(QHostAddress::LocalHost, session->ListeningPort());
        QTRY_VERIFY(caller.bytesAvailable() > 0); // the bot's options
        // New sides and a move, forty times in one write: each pair asks the
        // engine anew. Then the caller hangs up.
        QByteArray flood;
        for (int i = 0; i < 40; ++i)
            flood += "options/x/nol" + MoveText(2 * (i / 8), 2 * (i % 8)).toLatin1();
        caller.write(flood);
        QTRY_VERIFY(session->State().RoundUnderWay());
        QTest::qWait(200);
        caller.disconnectFromHost();
        QTRY_VERIFY(!session->State().InGame());
    }
    // Its searches end with its connection.
    QTRY_VERIFY_WITH_TIMEOUT(!session->Thinking().Busy(), 300);

    ThreadedPeer honest(session->ListeningPort());
    QTRY_VERIFY(honest.Received().startsWith("options/"));
    QVERIFY(honest.Received().endsWith("nol"));
    QElapsedTimer clock;
    clock.start();
    honest.Send("options/" + QByteArray::fromHex("c3eef1f2fc") + "/");
    QTRY_VERIFY_WITH_TIMEOUT(honest.Received().contains("hod/"), 60000);
    const qint64 waited = clock.elapsed();
    qInfo("The first move after the flood came in %lld ms", waited);
    const qint64 allowed = engine::MoveDeadline(Level::Strongest).count() + 500;
    QVERIFY2(waited < allowed, qPrintable(QStringLiteral("%1 ms, allowed %2").arg(waited).arg(allowed)));
}

void TestBot::terminalLinesCarryNoControls_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("shown");
    QTest::newRow("window title") << QString("\x1b]0;pwned\x07") << QString("\\x1B]0;pwned\\x07");
    QTest::newRow("clear screen") << QString("\x1b[2J") << QString("\\x1B[2J");
    QTest::newRow("C1 introducer") << QStringLiteral("a\u009b2Jb") << QString("a\\x9B2Jb");
    QTest::newRow("DEL and NUL") << (QString("x\x7f") + QChar(0) + "y") << QString("x\\x7F\\x00y");
    QTest::newRow("line breaks") << QStringLiteral("a\r\nb\u2028c") << QString("a\\x0D\\x0Ab\\u2028c");
    QTest::newRow("turned text") << QStringLiteral("abc\u202edef") << QString("abc\\u202Edef");
    QTest::newRow("letters and marks stay")
        << QString("Против меня играет «Ёж» — №1…") << QString("Против меня играет «Ёж» — №1…");
}

void TestBot::terminalLinesCarryNoControls()
{
    QFETCH(QString, line);
    QFETCH(QString, shown);
    const QString result = bot::ForTerminal(line);
    QCOMPARE(result, shown);
    QVERIFY2(ControlBytesIn(result.toUtf8()).isEmpty(), qPrintable(ControlBytesIn(result.toUtf8())));
}

void TestBot::programPrintsNoPeerControls()
{
    QProcess host;
    host.start(PELGAR_BOT_PROGRAM, {"--port", QString::number(FreePort()), "--level", "1"});
    QVERIFY(host.waitForStarted());
    QTRY_VERIFY(host.canReadLine());
    QByteArray out = host.readLine();
    const QRegularExpressionMatch port = QRegularExpression("порту (\\d+)").match(QString::fromUtf8(out));
    QVERIFY2(port.hasMatch(), out.constData());

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, quint16(port.captured(1).toUInt()));
    QTRY_VERIFY(peer.bytesAvailable() > 0);
    // A title, a cleared screen, a byte with no letter and DEL: 16
    // characters, then a run of "я" (0xFF) far past the name's length.
    const QByteArray name = QByteArray("\x1b]0;pwned\x07\x1b[2J\x98\x7f") + QByteArray(100, '\xff');
    peer.write("options/" + name + "/");
    const QByteArray seen = QStringLiteral("Против меня играет").toUtf8();
    QTRY_VERIFY_WITH_TIMEOUT((out += host.readAllStandardOutput()).contains(seen) && out.endsWith('\n'), 10000);
    host.kill();
    host.waitForFinished();
    out += host.readAllStandardOutput();

    QVERIFY2(ControlBytesIn(out).isEmpty(), qPrintable(ControlBytesIn(out) + "\n" + QString::fromUtf8(out)));
    const QString text = QString::fromUtf8(out);
    QVERIFY2(text.contains("\\x1B]0;pwned\\x07\\x1B[2J"), qPrintable(text));
    // Cut where the game cuts a name: 16 characters before the run.
    const qsizetype kept = MaxNameShown - 16;
    QVERIFY2(text.contains(QString(kept, QChar(0x044F)) + QChar(0x2026))
                 && !text.contains(QString(kept + 1, QChar(0x044F))),
             qPrintable(text));
}

void TestBot::silentCallerIsLetGo()
{
    bot::SessionSettings settings;
    settings.name = BotName;
    settings.port = 0;
    settings.budgetCap = QuickMoves;
    settings.optionsWait = std::chrono::milliseconds(300);
    session = std::make_unique<bot::Session>(settings);
    connect(session.get(), &bot::Session::Noted, this, [this](const QString &line) { notes << line; });
    QVERIFY(session->Listen(nullptr));

    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, session->ListeningPort());
    QTRY_VERIFY(silent.bytesAvailable() > 0);
    QElapsedTimer clock;
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QAbstractSocket::UnconnectedState, 3000);
    QVERIFY2(clock.elapsed() >= 200, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!session->State().InGame());

    // The seat is free again: the next caller gets a game, not the busy answer;
    // naming itself in time, it keeps the seat past the wait.
    QTcpSocket next;
    next.connectToHost(QHostAddress::LocalHost, session->ListeningPort());
    QTRY_VERIFY(next.bytesAvailable() > 0);
    QVERIFY(next.readAll().startsWith("options/"));
    next.write("options/" + QByteArray::fromHex("c3eef1f2fc") + "/");
    QTest::qWait(600);
    QCOMPARE(next.state(), QAbstractSocket::ConnectedState);
    QVERIFY(session->State().InGame());
    QVERIFY(session->State().RoundUnderWay());
}

// A caller that stops playing is warned, told why, sent dis and closed; one
// that plays on, however long the game, keeps the seat, and its chat alone
// does not.
void TestBot::idleCallerIsLetGo()
{
    bot::SessionSettings settings;
    settings.name = BotName;
    settings.port = 0;
    settings.budgetCap = QuickMoves;
    settings.clock = [seed = SeedGiving(0)] { return seed; }; // the caller plays crosses
    settings.idleWait = std::chrono::milliseconds(1000);
    settings.idleWarning = std::chrono::milliseconds(500);
    session = std::make_unique<bot::Session>(settings);
    QVERIFY(session->Listen(nullptr));

    QTcpSocket caller;
    caller.connectToHost(QHostAddress::LocalHost, session->ListeningPort());
    QTRY_VERIFY(caller.bytesAvailable() > 0);
    QByteArray received = caller.readAll();
    caller.write("options/" + QByteArray::fromHex("c3eef1f2fc") + "/");
    QTRY_VERIFY(session->State().RoundUnderWay());

    // Five moves, each well inside the warning, take longer than the limit
    // (the bot's fifth stone may end the round: then it waits for an answer).
    const QList<QPair<int, int>> wanted{{0, 0}, {14, 14}, {0, 14}, {14, 0}, {0, 7}, {14, 7},
                                        {7, 0}, {7, 14},  {0, 3},  {14, 3}, {3, 0}, {3, 14}};
    QElapsedTimer sinceLastMove;
    int played = 0;
    for (const auto &[row, col] : wanted) {
        const QString text = DecodeText(received);
        if (text.contains(QStringLiteral("hod/%1/%2").arg(row).arg(col)))
            continue; // the bot's stone
        caller.write(MoveText(row, col).toLatin1());
        sinceLastMove.start();
        ++played;
        QTRY_VERIFY((received += caller.readAll()).count("hod/") == played);
        QTest::qWait(200);
        received += caller.readAll();
        if (played == 5)
            break;
    }
    QCOMPARE(played, 5);
    QVERIFY(!DecodeText(received).contains(QStringLiteral("Жду вашего хода")));
    QCOMPARE(caller.state(), QAbstractSocket::ConnectedState);

    const QString warning = QStringLiteral("Жду вашего хода или ответа. Если за 1 с");
    QTRY_VERIFY(DecodeText(received += caller.readAll()).contains(warning));
    caller.write(EncodeText(ChatText(QStringLiteral("я тут, думаю"))));
    QTRY_COMPARE_WITH_TIMEOUT(caller.state(), QAbstractSocket::UnconnectedState, 5000);
    const qint64 held = sinceLastMove.elapsed();
    received += caller.readAll();
    const QString text = DecodeText(received);
    const qsizetype told = text.indexOf(QStringLiteral("За 1 с не было ни хода, ни ответа: игра окончена"));
    QCOMPARE(text.count(warning), 1);
    QVERIFY2(told > text.indexOf(warning), qPrintable(text.right(300)));
    QVERIFY2(text.endsWith(QStringLiteral("dis")), qPrintable(text.right(100)));
    QVERIFY2(held >= 950, qPrintable(QString::number(held)));
    QVERIFY(!session->State().InGame());

    QTcpSocket next;
    next.connectToHost(QHostAddress::LocalHost, session->ListeningPort());
    QTRY_VERIFY(next.bytesAvailable() > 0);
    QVERIFY(next.readAll().startsWith("options/"));
}

void TestBot::seatIsOnLoopbackWithTheGame_data()
{
    QTest::addColumn<bool>("withGame");
    QTest::newRow("with the game: this machine only") << true;
    QTest::newRow("alone: the network too") << false;
}

void TestBot::seatIsOnLoopbackWithTheGame()
{
    QFETCH(bool, withGame);
    // Beside a stand-in for the game that stays a while; the bot ends with it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath("pelgar-bot");
    QVERIFY(QFile::copy(PELGAR_BOT_PROGRAM, program));
    QFile game(dir.filePath("pelgar"));
    QVERIFY(game.open(QIODevice::WriteOnly));
    game.write("#!/bin/sh\nsleep 4\n");
    game.close();
    QVERIFY(game.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    QProcess bot;
    QStringList arguments{"--port", QString::number(FreePort()), "--level", "1"};
    if (withGame)
        arguments << "--with-game";
    bot.start(program, arguments);
    QVERIFY(bot.waitForStarted());
    QTRY_VERIFY(bot.canReadLine());
    const QString first = QString::fromUtf8(bot.readLine());
    const QRegularExpressionMatch match = QRegularExpression("порту (\\d+)").match(first);
    QVERIFY2(match.hasMatch(), qPrintable(first));
    const auto port = quint16(match.captured(1).toUInt());

    // Whether a caller at this address is answered. 127.0.0.2 is this machine
    // too, but not the address a loopback-only seat is bound to.
    const auto answered = [port](const QHostAddress &address) {
        QTcpSocket caller;
        caller.connectToHost(address, port);
        if (!caller.waitForConnected(3000))
            return false;
        return caller.waitForReadyRead(3000) || caller.bytesAvailable() > 0;
    };
    QVERIFY(answered(QHostAddress::LocalHost));
    QCOMPARE(answered(QHostAddress("127.0.0.2")), !withGame);
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHostIPv6, 0)) {
        probe.close();
        QVERIFY(answered(QHostAddress::LocalHostIPv6));
    }
    if (withGame) {
        QVERIFY(bot.waitForFinished(10000));
    } else {
        bot.kill();
        bot.waitForFinished();
    }
}

void TestBot::joinsEveryAddressForm_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("family"); // 4, 6, or 0 for either
    QTest::addColumn<bool>("viaProgram");
    QTest::newRow("IPv6 in brackets") << "[::1]" << 6 << false;
    QTest::newRow("IPv6") << "::1" << 6 << false;
    QTest::newRow("IPv4") << "127.0.0.1" << 4 << false;
    QTest::newRow("IPv4 with blanks") << " 127.0.0.1 " << 4 << false;
    QTest::newRow("IPv4 written as IPv6") << "::ffff:127.0.0.1" << 4 << false;
    QTest::newRow("host name") << "localhost" << 0 << false;
    QTest::newRow("program, IPv6 in brackets") << "[::1]" << 6 << true;
    QTest::newRow("program, IPv4") << "127.0.0.1" << 4 << true;
}

void TestBot::joinsEveryAddressForm()
{
    QFETCH(QString, address);
    QFETCH(int, family);
    QFETCH(bool, viaProgram);
    // A machine without a hosts file has no name for itself.
    if (family == 0 && QHostInfo::fromName(address).addresses().isEmpty())
        QSKIP("this machine does not resolve the name");
    // A listener on the family asked for; on both for a name.
    QTcpServer v4, v6;
    if (family == 6) {
        if (!v6.listen(QHostAddress::LocalHostIPv6, 0))
            QSKIP("no ::1 on this machine");
    } else {
        QVERIFY(v4.listen(QHostAddress::LocalHost, 0));
        if (family == 0)
            v6.listen(QHostAddress::LocalHostIPv6, v4.serverPort());
    }
    const quint16 port = v4.isListening() ? v4.serverPort() : v6.serverPort();

    QProcess program;
    if (viaProgram) {
        program.start(PELGAR_BOT_PROGRAM, {"--join", address, "--port", QString::number(port), "--level", "1"});
        QVERIFY(program.waitForStarted());
    } else {
        bot::SessionSettings settings;
        settings.role = Role::Guest;
        settings.name = BotName;
        settings.address = address;
        settings.port = port;
        session = std::make_unique<bot::Session>(settings);
        connect(session.get(), &bot::Session::Finished, this, [this](bool ok) { finished = ok; });
        session->Join();
    }
    QTRY_VERIFY_WITH_TIMEOUT(v4.hasPendingConnections() || v6.hasPendingConnections(), 10000);
    std::unique_ptr<QTcpSocket> host((v4.hasPendingConnections() ? v4 : v6).nextPendingConnection());
    QTRY_VERIFY(host->bytesAvailable() > 0);
    QCOMPARE(DecodeText(host->readAll()), GuestOptionsText(BotName));
    if (family != 0)
        QCOMPARE(host->peerAddress().protocol(),
                 family == 6 ? QAbstractSocket::IPv6Protocol : QAbstractSocket::IPv4Protocol);
    QCOMPARE(finished, -1);
    if (viaProgram) {
        program.kill();
        program.waitForFinished();
    }
}

QTEST_MAIN(TestBot)
#include "tst_bot.moc"
