// Two programs in one process play each other over loopback.

#include <QtTest>

#include <memory>

#include "rules/psq.h"
#include "testsupport.h"
#include "window/form.h"
#include "window/kletka.h"
#include "window/resultpanel.h"

namespace {
const QString SaidNo = QStringLiteral("Вы отказались от следующей партии.");
const QString PeerSaidNo = QStringLiteral("Соперник отказался от следующей партии.");
const QString Left = QStringLiteral("Вы вышли из игры.");
const QString PeerLeft = QStringLiteral("Соперник вышел из игры.");

// The log at the start screen after a game ended for this reason.
QString Ended(const QString &why)
{
    return why + QStringLiteral("\r\nСвязь разорвана!\r\n");
}
} // namespace

class TestGame : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void handshake_data();
    void handshake();
    void movesBothWays();
    void turnShownAtAGlance();
    void roundWonOnOneSideLostOnTheOther();
    void socketsMadeOnDemand();
    void opponentsMoveDrawnBeforeItsLogLine();
    void anotherRound_data();
    void anotherRound();
    void oldBoardTakesNoMoveBeforeTheNewRound();
    void firstMoveAfterEveryRematchOrder_data();
    void firstMoveAfterEveryRematchOrder();
    void noEndsTheGame_data();
    void noEndsTheGame();
    void leavingDuringPlay_data();
    void leavingDuringPlay();
    void hostLeavesWhileWaiting();
    void leavingCancelsAJoinUnderWay();
    void chat();
    void portTakenIsReported();
    void failedJoinBackOnTheForm_data();
    void failedJoinBackOnTheForm();
    void answersTurnRedUnderThePointer();
    void lastBoardLookedAtAndSaved();
    void lastBoardGoesWithTheGame();
    void randomInt();

private:
    void Host(int draw = 0);
    void Join();
    void Connect(int draw = 0);
    // Plays a round in which crosses complete row 7 while noughts fill row 0.
    void PlayToTheEnd();
    // The game is over on both sides: start screens, only the farewell line
    // in the logs, empty boards; the host still listens.
    // Each side's log gives its reason for the end before the last line.
    void BothBackAtTheStart(const QString &hostWhy, const QString &guestWhy);
    TForm1 *Crosses() const { return host->MyMark() == mkCross ? host.get() : guest.get(); }
    TForm1 *Noughts() const { return host->MyMark() == mkCross ? guest.get() : host.get(); }

    std::unique_ptr<RecordedReports> reports;
    TForm1::SocketStart sockets = TForm1::SocketsWithForm;
    std::unique_ptr<TForm1> host;
    std::unique_ptr<TForm1> guest;
};

void TestGame::init()
{
    reports = std::make_unique<RecordedReports>();
    sockets = TForm1::SocketsWithForm;
}

void TestGame::cleanup()
{
    guest.reset();
    host.reset();
    EndRecording(reports);
}

void TestGame::Host(int draw)
{
    host = std::make_unique<TForm1>(0, nullptr, sockets);
    const std::time_t seed = SeedGiving(draw);
    host->Clock = [seed] { return seed; };
    host->Edit1->setText("Хозяин");
    QVERIFY(Shown(host.get()));
    Click(host->Image2);
    if (sockets == TForm1::SocketsOnDemand)
        QVERIFY(!host->ServerSocket1 && !host->Beacon);
    Click(host->Image2);
    QCOMPARE(host->IsHost(), 1);
    QVERIFY(host->ServerSocket1->Active());
}

void TestGame::Join()
{
    guest = std::make_unique<TForm1>(host->ServerSocket1->ListeningPort(), nullptr, sockets);
    guest->Edit1->setText("Гость");
    QVERIFY(Shown(guest.get()));
    if (sockets == TForm1::SocketsOnDemand)
        QVERIFY(!guest->ClientSocket1 && !guest->Finder);
    Click(guest->Image1);
    // The join form is where the finder asks, whenever it was made.
    QVERIFY(guest->Finder->Asking());
    Click(guest->Image1);
    QCOMPARE(guest->IsGuest(), 1);
}

void TestGame::Connect(int draw)
{
    Host(draw);
    Join();
    QTRY_VERIFY(host->Panel1->isVisible() && guest->Panel1->isVisible());
}

void TestGame::PlayToTheEnd()
{
    for (int col = 0; col < 5; ++col) {
        Click(Crosses()->Cells[7][col]);
        if (col == 4)
            break;
        QTRY_VERIFY(Noughts()->MyTurn());
        Click(Noughts()->Cells[0][col]);
        QTRY_VERIFY(Crosses()->MyTurn());
    }
    QTRY_VERIFY(Noughts()->Panel2->isVisible());
}

void TestGame::BothBackAtTheStart(const QString &hostWhy, const QString &guestWhy)
{
    for (TForm1 *side : {host.get(), guest.get()}) {
        QTRY_VERIFY(OnStartScreen(*side));
        QTRY_COMPARE(side->Memo1->Text(), Ended(side == host.get() ? hostWhy : guestWhy));
        QVERIFY(BoardEmpty(*side));
        QCOMPARE(side->ReadyCount(), 0);
    }
    QVERIFY(host->ServerSocket1->Active());
    QVERIFY(!guest->ClientSocket1->Active());
}

void TestGame::handshake_data()
{
    QTest::addColumn<int>("draw");
    QTest::newRow("even draw: the guest plays crosses") << 0;
    QTest::newRow("odd draw: the host plays crosses") << 1;
}

void TestGame::handshake()
{
    QFETCH(int, draw);
    Connect(draw);

    const bool guestCrosses = draw == 0;
    QCOMPARE(guest->MyMark(), guestCrosses ? mkCross : mkNought);
    QCOMPARE(guest->OpponentMark(), guestCrosses ? mkNought : mkCross);
    QCOMPARE(host->MyMark(), guestCrosses ? mkNought : mkCross);
    QCOMPARE(host->OpponentMark(), guestCrosses ? mkCross : mkNought);
    QCOMPARE(host->OpponentName(), QString("Гость"));
    QCOMPARE(guest->OpponentName(), QString("Хозяин"));

    const QString crossesLine = "Ваш ход!\r\n", noughtsLine = "Сейчас ходит ваш противник!\r\n";
    QCOMPARE(host->Memo1->Text(), "Выберите режим соединения\r\nОжидаем подключения...\r\nПротив вас играет Гость\r\n"
                                      + (guestCrosses ? noughtsLine : crossesLine));
    QCOMPARE(guest->Memo1->Text(),
             "Выберите режим соединения\r\nПодключение к 127.0.0.1...\r\nПротив вас играет Хозяин\r\n"
                 + (guestCrosses ? crossesLine : noughtsLine));
    QVERIFY(guest->MyTurn() == guestCrosses);
    QVERIFY(host->MyTurn() != guestCrosses);
    QCOMPARE(host->Label6->text(), guestCrosses ? QString("Вы играете ноликами") : QString("Вы играете крестиками"));
    QVERIFY(host->Label6->isVisible() && guest->Label6->isVisible());
}

void TestGame::movesBothWays()
{
    Connect();
    TForm1 *x = Crosses();
    TForm1 *o = Noughts();

    Click(x->Cells[7][7]);
    QTRY_COMPARE(int(o->Cells[7][7]->GetState()), 1);
    QCOMPARE(o->Cells[7][7]->PictureShown(), 3);
    QVERIFY(o->MyTurn());
    QVERIFY(!x->MyTurn());
    QCOMPARE(o->LastMoveRow, 7);

    // Out of turn, and on an occupied cell: nothing goes out.
    Click(x->Cells[1][1]);
    Click(o->Cells[7][7]);
    QVERIFY(o->MyTurn());

    Click(o->Cells[0][0]);
    QTRY_COMPARE(int(x->Cells[0][0]->GetState()), 2);
    QCOMPARE(x->Cells[0][0]->PictureShown(), 4);
    QCOMPARE(o->Cells[7][7]->PictureShown(), 1); // its own move took the highlight off

    Click(x->Cells[7][8]);
    QTRY_COMPARE(o->Cells[7][8]->PictureShown(), 3);
    QCOMPARE(x->Cells[0][0]->PictureShown(), 2);
    QCOMPARE(o->LastMoveCol, 8);
    QCOMPARE(Marks(*x), Marks(*o));
    QCOMPARE(Marks(*x).count(0), 225 - 3);
}

// The window has no title bar: a caption beside the board says whose move it
// is, on both sides, after every move, and is gone outside a round.
void TestGame::turnShownAtAGlance()
{
    Host(0);
    QVERIFY(!host->TurnCaption->isVisible());
    Join();
    QTRY_VERIFY(host->Panel1->isVisible() && guest->Panel1->isVisible());
    TForm1 *x = Crosses();
    TForm1 *o = Noughts();
    const auto shows = [](TForm1 *form, bool mine) {
        return form->TurnCaption->text() == (mine ? QString("Ваш ход") : QString("Ход соперника"))
               && TurnCaptionIn(*form, mine ? QColor(0, 255, 0) : QColor(128, 128, 0))
               && !TurnCaptionIn(*form, mine ? QColor(128, 128, 0) : QColor(0, 255, 0));
    };
    QVERIFY(shows(x, true));
    QVERIFY(shows(o, false));
    Click(x->Cells[10][10]);
    QVERIFY(shows(x, false));    // at once, on the local move
    QTRY_VERIFY(shows(o, true)); // on the received one
    Click(o->Cells[12][12]);
    QVERIFY(shows(o, false));
    QTRY_VERIFY(shows(x, true));

    PlayToTheEnd();
    QTRY_VERIFY(!x->TurnCaption->isVisible() && !o->TurnCaption->isVisible());
    Click(guest->Image3);
    QTRY_VERIFY(OnStartScreen(*host) && OnStartScreen(*guest));
    QVERIFY(!host->TurnCaption->isVisible() && !guest->TurnCaption->isVisible());
}

void TestGame::roundWonOnOneSideLostOnTheOther()
{
    Connect(1);
    QVERIFY(!host->ScoreCaption->isVisible()); // nothing to count yet
    PlayToTheEnd();
    TForm1 *x = Crosses();
    TForm1 *o = Noughts();
    QVERIFY(x->Panel2->isVisible());
    QVERIFY(x->Memo2->Text().startsWith("Вы победили!\r\n"));
    QVERIFY(o->Memo2->Text().startsWith("Вы проиграли!\r\n"));
    for (TForm1 *side : {x, o}) {
        QVERIFY(!side->Panel1->isVisible());
        QCOMPARE(side->Memo1->Text(), QString());
    }
    QCOMPARE(Marks(*x), Marks(*o));
}

void TestGame::socketsMadeOnDemand()
{
    // As the program makes its form: nothing of the network until the player
    // opens the join form or hosts, then a game like any other.
    sockets = TForm1::SocketsOnDemand;
    Connect(1);
    PlayToTheEnd();
    QVERIFY(Crosses()->Memo2->Text().startsWith("Вы победили!\r\n"));
    QVERIFY(Noughts()->Memo2->Text().startsWith("Вы проиграли!\r\n"));
    QTRY_VERIFY(host->Panel2->isVisible() && guest->Panel2->isVisible());
    Click(host->Label5);
    BothBackAtTheStart(SaidNo, PeerSaidNo);
}

void TestGame::opponentsMoveDrawnBeforeItsLogLine()
{
    // What the player waits for is the stone; the line under it may follow.
    Connect();
    QTest::qWait(50);
    TForm1 *o = Noughts();
    kletka *target = o->Cells[7][7];
    QString logWhenDrawn;
    bool drawn = false;
    struct PaintWatch : QObject
    {
        std::function<void()> painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted();
            return false;
        }
    } watch;
    watch.painted = [&] {
        if (!drawn && target->GetState() != mkEmpty) {
            drawn = true;
            logWhenDrawn = o->Memo1->Text();
        }
    };
    target->installEventFilter(&watch);
    Click(Crosses()->Cells[7][7]);
    QTRY_VERIFY(o->MyTurn());
    QTRY_VERIFY(drawn);
    target->removeEventFilter(&watch);
    QVERIFY2(!logWhenDrawn.contains(QStringLiteral("Сейчас ваш ход!")), qPrintable(logWhenDrawn));
    QTRY_VERIFY(o->Memo1->Text().contains(QStringLiteral("Сейчас ваш ход!")));
}

void TestGame::anotherRound_data()
{
    QTest::addColumn<bool>("hostFirst");
    QTest::newRow("host says yes first") << true;
    QTest::newRow("guest says yes first") << false;
}

void TestGame::anotherRound()
{
    QFETCH(bool, hostFirst);
    Connect();
    PlayToTheEnd();
    QTRY_VERIFY(host->Panel2->isVisible() && guest->Panel2->isVisible());
    // The score of the game so far, each side from its own seat.
    const bool hostWon = host->MyMark() == mkCross;
    const QString hostScore = hostWon ? "Хозяин 1 : 0 Гость" : "Хозяин 0 : 1 Гость";
    const QString guestScore = hostWon ? "Гость 0 : 1 Хозяин" : "Гость 1 : 0 Хозяин";
    QVERIFY(host->ScoreCaption->isVisible() && guest->ScoreCaption->isVisible());
    QCOMPARE(host->ScoreCaption->text(), hostScore);
    QCOMPARE(guest->ScoreCaption->text(), guestScore);

    TForm1 *first = hostFirst ? host.get() : guest.get();
    TForm1 *second = hostFirst ? guest.get() : host.get();
    Click(first->Label4);
    QVERIFY(!first->Panel2->isVisible());
    QCOMPARE(first->Memo1->Text(), QString("Ожидаем игрока...\r\n"));
    // The other side hears of it while its question still waits.
    QTRY_VERIFY(second->Memo1->Text().contains("Ваш противник\r\nготов к следующей\r\nпартии\r\n"));
    QVERIFY(second->Panel2->isVisible());
    QCOMPARE(second->ReadyCount(), 1);
    Click(second->Label4);

    for (TForm1 *side : {host.get(), guest.get()}) {
        QTRY_COMPARE(side->ReadyCount(), 0);
        QTRY_VERIFY(side->Memo1->Text().startsWith("Новая игра началась!\r\n"));
        QVERIFY(side->Panel1->isVisible());
        QVERIFY(!side->Panel2->isVisible());
        QVERIFY(BoardEmpty(*side));
        QCOMPARE(side->LastMoveRow, 15);
    }
    QTRY_VERIFY(host->MyMark() != guest->MyMark());
    QCOMPARE(int(host->MyTurn()) + int(guest->MyTurn()), 1);
    QVERIFY(Crosses()->MyTurn());
    QCOMPARE(Crosses()->Memo1->Text(), QString("Новая игра началась!\r\nВаш ход!\r\n"));
    QTRY_COMPARE(Noughts()->Memo1->Text(), QString("Новая игра началась!\r\nСейчас ходит ваш противник!\r\n"));

    QCOMPARE(host->ScoreCaption->text(), hostScore);
    QCOMPARE(guest->ScoreCaption->text(), guestScore);

    // The new round plays.
    Click(Crosses()->Cells[3][3]);
    QTRY_COMPARE(int(Noughts()->Cells[3][3]->GetState()), 1);

    // A new game starts from nothing.
    Click(guest->Image3);
    QTRY_VERIFY(OnStartScreen(*host) && OnStartScreen(*guest));
    QVERIFY(!host->ScoreCaption->isVisible() && !guest->ScoreCaption->isVisible());
}

void TestGame::oldBoardTakesNoMoveBeforeTheNewRound()
{
    // The host's new sides reach the guest before its restart does.
    Connect(1);
    PlayToTheEnd();
    QTRY_VERIFY(guest->Panel2->isVisible());
    Click(guest->Label4);
    QTRY_COMPARE(host->ReadyCount(), 1);
    const QList<int> before = Marks(*guest);
    guest->HandleMessage("options/Хозяин/krest");
    QVERIFY(guest->Panel1->isVisible());
    QVERIFY(guest->MyTurn());
    Click(guest->Cells[12][12]);
    QCOMPARE(Marks(*guest), before);
    QCOMPARE(guest->ReadyCount(), 1);
}

void TestGame::firstMoveAfterEveryRematchOrder_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("draw"); // the host's draw: 0 gives the guest crosses
    for (const int draw : {0, 1}) {
        const QByteArray crosses = draw == 0 ? ", guest has crosses" : ", host has crosses";
        QTest::newRow("host first" + crosses) << "host" << draw;
        QTest::newRow("guest first" + crosses) << "guest" << draw;
        QTest::newRow("both at once" + crosses) << "both" << draw;
    }
}

// Whatever the order of the answers, the side with crosses moves the moment
// its new round starts, and the other side takes that move.
void TestGame::firstMoveAfterEveryRematchOrder()
{
    QFETCH(QString, order);
    QFETCH(int, draw);
    Connect();
    PlayToTheEnd();
    QTRY_VERIFY(host->Panel2->isVisible() && guest->Panel2->isVisible());

    const auto hostSaysYes = [&] {
        std::srand(static_cast<unsigned>(SeedGiving(draw)));
        Click(host->Label4);
    };
    if (order == "both") {
        hostSaysYes();
        Click(guest->Label4);
    } else if (order == "host") {
        hostSaysYes();
        QTRY_COMPARE(guest->ReadyCount(), 1);
        Click(guest->Label4);
    } else {
        Click(guest->Label4);
        QTRY_COMPARE(host->ReadyCount(), 1);
        hostSaysYes();
    }
    QCOMPARE(int(host->MyMark()), draw == 0 ? int(mkNought) : int(mkCross));
    const auto started = [](const TForm1 *side) {
        return side->ReadyCount() == 0 && side->Memo1->Text().startsWith("Новая игра началась!");
    };
    QTRY_VERIFY(started(Crosses()));
    QVERIFY(Crosses()->MyTurn());
    Click(Crosses()->Cells[3][3]);
    QTRY_COMPARE(int(Noughts()->Cells[3][3]->GetState()), int(mkCross));
    QVERIFY(started(Noughts()));
    QVERIFY(Noughts()->MyTurn());
    QCOMPARE(Marks(*host), Marks(*guest));
}

void TestGame::noEndsTheGame_data()
{
    QTest::addColumn<bool>("hostSaysNo");
    QTest::newRow("host says no") << true;
    QTest::newRow("guest says no") << false;
}

void TestGame::noEndsTheGame()
{
    QFETCH(bool, hostSaysNo);
    Connect();
    PlayToTheEnd();
    QTRY_VERIFY(host->Panel2->isVisible() && guest->Panel2->isVisible());
    Click((hostSaysNo ? host : guest)->Label5);
    BothBackAtTheStart(hostSaysNo ? SaidNo : PeerSaidNo, hostSaysNo ? PeerSaidNo : SaidNo);
}

void TestGame::leavingDuringPlay_data()
{
    QTest::addColumn<bool>("hostLeaves");
    QTest::newRow("host leaves") << true;
    QTest::newRow("guest leaves") << false;
}

void TestGame::leavingDuringPlay()
{
    QFETCH(bool, hostLeaves);
    Connect();
    Click(Crosses()->Cells[5][5]);
    QTRY_COMPARE(int(Noughts()->Cells[5][5]->GetState()), 1);

    // Asked first: a no leaves the round as it was, and nothing goes out.
    TForm1 *leaver = (hostLeaves ? host : guest).get();
    reports->answer = false;
    Click(leaver->Image3);
    QCOMPARE(reports->questions, QStringList{"Партия ещё идёт. Выйти из игры?"});
    QTest::qWait(100);
    QVERIFY(host->Panel1->isVisible() && guest->Panel1->isVisible());
    QVERIFY(Noughts()->MyTurn());
    reports->answer = true;
    Click(leaver->Image3);
    QCOMPARE(reports->questions.size(), 2);
    // A guest sends nothing as it leaves: its host sees the connection close.
    if (hostLeaves)
        BothBackAtTheStart(Left, PeerLeft);
    else
        BothBackAtTheStart(QStringLiteral("Соединение с соперником закрыто."), Left);
    // The first step of each button is bound again.
    Click(host->Image1);
    QVERIFY(host->Edit2->isVisible());
}

void TestGame::hostLeavesWhileWaiting()
{
    // First hosting: nothing built, nothing sent; a later caller is turned away.
    Host();
    Click(host->Image3);
    QVERIFY(OnStartScreen(*host));
    QVERIFY(reports->questions.isEmpty()); // no round to lose
    const QString stoppedWaiting = Ended(QStringLiteral("Вы больше не ждёте соперника."));
    QCOMPARE(host->Memo1->Text(), stoppedWaiting);
    Click(host->Image2); // the player opens the host form meanwhile
    Join();
    QTRY_VERIFY(OnStartScreen(*guest));
    QTRY_COMPARE(guest->Memo1->Text(), Ended(QStringLiteral("Соперник сейчас не принимает игру.")));
    QTest::qWait(100);
    QVERIFY(host->Edit1->isVisible()); // still on its host form: the caller never touched it
    QCOMPARE(host->Memo1->Text(), stoppedWaiting);
    QVERIFY(!host->Panel1->isVisible());

    // Hosting again reuses the listening socket; a game then ends and the host
    // waits once more with a built board: leaving sends nothing to anyone.
    Click(host->Image2);
    QCOMPARE(host->IsHost(), 1);
    Click(guest->Image1);
    Click(guest->Image1);
    QTRY_VERIFY(host->Panel1->isVisible() && guest->Panel1->isVisible());
    Click(guest->Image3);
    QTRY_VERIFY(OnStartScreen(*host));
    Click(host->Image2);
    Click(host->Image2);
    Click(host->Image3);
    QVERIFY(OnStartScreen(*host));
    QCOMPARE(host->BoardBuilt(), 1);
}

void TestGame::leavingCancelsAJoinUnderWay()
{
    Host();
    guest = std::make_unique<TForm1>(host->ServerSocket1->ListeningPort());
    guest->Edit1->setText("Гость");
    QVERIFY(Shown(guest.get()));
    guest->Image1Click(guest.get());
    guest->JoinGameClick(guest.get()); // the attempt has not reached the host yet
    guest->Image3Click(guest.get());
    QVERIFY(OnStartScreen(*guest));
    QTest::qWait(300);
    QVERIFY(host->ServerSocket1->Connections().isEmpty());
    QVERIFY(!host->Panel1->isVisible());
    QCOMPARE(guest->Memo1->Text(), Ended(QStringLiteral("Подключение отменено.")));
    QVERIFY(!guest->ClientSocket1->Active());
}

void TestGame::chat()
{
    Connect();
    guest->Memo1->setFocus();
    Type(guest->Memo1, "привет/мир");
    QTest::keyClick(guest->Memo1, Qt::Key_Return);
    // In a round each chat block is followed by whose move it is.
    const auto turn = [this](TForm1 *side) {
        return side == Crosses() ? QStringLiteral("Сейчас ваш ход!\r\n")
                                 : QStringLiteral("Сейчас ходит ваш противник!\r\n");
    };
    QVERIFY(guest->Memo1->Text().endsWith("\r\nпривет/мир\r\n" + ChatBlock("Отправленно", "привет/мир") + "\r\n"
                                          + turn(guest.get())));
    QTRY_VERIFY(host->Memo1->Text().endsWith(ChatBlock("Гость", "привет") + "\r\n" + turn(host.get())));

    host->Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(host->Memo1, "ok");
    QTest::keyClick(host->Memo1, Qt::Key_Return);
    QTRY_VERIFY(guest->Memo1->Text().endsWith(ChatBlock("Хозяин", "ok") + "\r\n" + turn(guest.get())));
}

// A port that another program holds: the player stays on the host form with
// the name typed, is told, and can go on once the port is free.
void TestGame::portTakenIsReported()
{
    auto holder = std::make_unique<QTcpServer>();
    QVERIFY(holder->listen(QHostAddress::Any, 0));
    const quint16 port = holder->serverPort();
    host = std::make_unique<TForm1>(port);
    host->Edit1->setText("Хозяин");
    QVERIFY(Shown(host.get()));
    Click(host->Image2);
    Click(host->Image2);
    QVERIFY(reports->messages.isEmpty());
    QCOMPARE(host->IsHost(), 0);
    QVERIFY(host->Edit1->isVisible() && host->Image2->isVisible() && host->Image9->isVisible());
    QVERIFY(!host->Image3->isVisible());
    QCOMPARE(host->Edit1->text(), QString("Хозяин"));
    QCOMPARE(LastLine(host->Memo1), QStringLiteral("Порт %1 уже занят другой программой: может быть, ещё одной "
                                                   "копией игры или pelgar-bot. Игра не создана.")
                                        .arg(port));

    holder.reset();
    Click(host->Image2);
    QCOMPARE(host->IsHost(), 1);
    QVERIFY(host->Image3->isVisible()); // the waiting screen
}

void TestGame::failedJoinBackOnTheForm_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("listener"); // a port that nobody listens on, on 127.0.0.1

    QTest::newRow("nobody listens") << "127.0.0.1" << true;
    QTest::newRow("no such name") << "bad..name" << false; // refused before any lookup leaves the machine
}

// The player is told, and is back on the join form with what was typed.
void TestGame::failedJoinBackOnTheForm()
{
    QFETCH(QString, address);
    QFETCH(bool, listener);
    quint16 port = 1305;
    if (listener) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    guest = std::make_unique<TForm1>(port);
    guest->Edit1->setText("Гость");
    guest->Edit2->setText(address);
    QVERIFY(Shown(guest.get()));
    Click(guest->Image1);
    Click(guest->Image1);
    QTRY_COMPARE(reports->messages.size(), 1);
    reports->messages.clear();
    QCOMPARE(guest->IsGuest(), 0);
    QVERIFY(guest->Edit1->isVisible() && guest->Edit2->isVisible() && guest->Image1->isVisible());
    QVERIFY(!guest->Image3->isVisible());
    QCOMPARE(guest->Edit1->text(), QString("Гость"));
    QCOMPARE(guest->Edit2->text(), address);
    QVERIFY(guest->Edit2->hasFocus());
    QCOMPARE(guest->Memo1->Text(), Ended(QStringLiteral("Не удалось подключиться к %1.").arg(address)));

    if (!listener)
        return;
    // Pressing the button again joins, here a real host.
    Host();
    ClientOf(*guest).Port = host->ServerSocket1->ListeningPort();
    Click(guest->Image1);
    QTRY_VERIFY(host->Panel1->isVisible() && guest->Panel1->isVisible());
}

void TestGame::answersTurnRedUnderThePointer()
{
    host = std::make_unique<TForm1>(0);
    for (LabelControl *answer : {host->Label4, host->Label5}) {
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
        QApplication::sendEvent(answer, &enter);
        QCOMPARE(answer->FontColor(), QColor(Qt::red));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(answer, &leave);
        QCOMPARE(answer->FontColor(), QColor(Qt::black));
    }
}

void TestGame::lastBoardLookedAtAndSaved()
{
    Connect();
    // Before a round ends, nothing of the last board shows.
    for (TForm1 *side : {host.get(), guest.get()})
        QVERIFY(!side->Result->BackCaption->isVisible() && !side->Result->BoardCaption->isVisible());
    PlayToTheEnd();
    QTRY_VERIFY(host->Panel2->isVisible() && guest->Panel2->isVisible());
    TForm1 *x = Crosses();
    TForm1 *o = Noughts();
    const QList<int> board = Marks(*o);
    for (TForm1 *side : {x, o}) {
        QVERIFY(side->Result->BoardCaption->isVisible() && side->Result->SaveCaption->isVisible());
        QCOMPARE(side->Result->BoardCaption->text(), QString("Доска"));
        QCOMPARE(side->Result->SaveCaption->text(), QString("Сохранить"));
    }

    // The loser looks at the board: the panel goes, the board comes with its five.
    Click(o->Result->BoardCaption);
    QVERIFY(!o->Panel2->isVisible());
    QVERIFY(o->Panel1->isVisible());
    QCOMPARE(o->Panel1->pos(), QPoint(30, 23));
    QCOMPARE(Marks(*o), board);
    for (int col = 0; col < 5; ++col)
        QVERIFY(o->Cells[7][col]->IsWinning());
    QVERIFY(!o->Cells[0][0]->IsWinning());
    QVERIFY(o->Result->BackCaption->isVisible());
    QCOMPARE(o->Result->BackCaption->text(), QString("Вернуться к итогу"));
    QVERIFY(!o->TurnCaption->isVisible());
    // Locked: a free cell takes no stone, and nothing goes to the other side.
    Click(o->Cells[10][10]);
    QCOMPARE(o->Cells[10][10]->GetState(), mkEmpty);
    QTest::qWait(100);
    QCOMPARE(Marks(*x), board);
    QVERIFY(x->Panel2->isVisible());
    QCOMPARE(o->Memo1->Text(), QString());

    // And back to the question, where the answer is given.
    Click(o->Result->BackCaption);
    QVERIFY(o->Panel2->isVisible());
    QCOMPARE(o->Panel2->pos(), QPoint(30, 23));
    QVERIFY(!o->Panel1->isVisible());
    QVERIFY(!o->Result->BackCaption->isVisible());

    // Saved where the player chooses, as the record of the moves in play order.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString suggested;
    QString chosen = folder.filePath(QStringLiteral("партия.psq"));
    o->ChooseRecordPath = [&](const QString &path) {
        suggested = path;
        return chosen;
    };
    Click(o->Result->SaveCaption);
    QVERIFY2(QRegularExpression(QStringLiteral("/pelgar-\\d{8}-\\d{4}\\.psq$")).match(suggested).hasMatch(),
             qPrintable(suggested));
    QFile file(chosen);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    QCOMPARE(text, QStringLiteral("Piskvorky 15x15, 0:0, 0\r\n"
                                  "1,8,0\r\n1,1,0\r\n2,8,0\r\n2,1,0\r\n3,8,0\r\n3,1,0\r\n4,8,0\r\n4,1,0\r\n5,8,0\r\n"
                                  "-1\r\n"));
    const rules::PsqRecord record = rules::ReadPsq(text);
    QCOMPARE(record.fault, rules::PsqFault::None);
    QCOMPARE(record.moves, x->Rules.Moves());
    QCOMPARE(o->Memo1->Text(), QStringLiteral("Партия сохранена: %1\r\n").arg(QDir::toNativeSeparators(chosen)));

    // A folder that is not there: the log says so.
    o->Memo1->Clear();
    chosen = folder.filePath(QStringLiteral("нет/партия.psq"));
    Click(o->Result->SaveCaption);
    QVERIFY(!QFile::exists(chosen));
    QVERIFY2(o->Memo1->Text().startsWith(
                 QStringLiteral("Не удалось сохранить партию в «%1»: папки «").arg(QDir::toNativeSeparators(chosen))),
             qPrintable(o->Memo1->Text()));
    // No path chosen: nothing written, nothing said.
    o->Memo1->Clear();
    chosen.clear();
    Click(o->Result->SaveCaption);
    QCOMPARE(o->Memo1->Text(), QString());
    QVERIFY(o->Panel2->isVisible());

    // Another round: the record and the way to it start afresh.
    Click(o->Result->BoardCaption);
    Click(o->Result->BackCaption);
    Click(x->Label4);
    Click(o->Label4);
    for (TForm1 *side : {x, o}) {
        QTRY_VERIFY(side->Memo1->Text().startsWith("Новая игра началась!\r\n"));
        QVERIFY(side->Panel1->isVisible() && !side->Panel2->isVisible());
        QVERIFY(!side->Result->BackCaption->isVisible());
        QVERIFY(side->Rules.Moves().empty());
        QVERIFY(BoardEmpty(*side));
    }
}

void TestGame::lastBoardGoesWithTheGame()
{
    Connect();
    PlayToTheEnd();
    QTRY_VERIFY(host->Panel2->isVisible() && guest->Panel2->isVisible());
    TForm1 *x = Crosses();
    TForm1 *o = Noughts();
    Click(o->Result->BoardCaption);
    QVERIFY(o->Panel1->isVisible());
    // The other player says no while this one looks at the board.
    Click(x->Label5);
    QTRY_VERIFY(OnStartScreen(*o));
    QVERIFY(!o->Panel1->isVisible() && !o->Panel2->isVisible());
    QVERIFY(!o->Result->BackCaption->isVisible());
    QVERIFY(o->Rules.Moves().empty());
}

void TestGame::randomInt()
{
    QCOMPARE(RandomInt(0), 0);
    QSet<int> seen;
    for (int i = 0; i < 200; ++i)
        seen << RandomInt(2);
    QCOMPARE(seen, (QSet<int>{0, 1}));
}

QTEST_MAIN(TestGame)
#include "tst_game.moc"
