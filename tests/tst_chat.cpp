// The chat: which line Enter sends, what each side shows, and the bytes.

#include <QTcpServer>
#include <QtTest>

#include <memory>

#include "protocol/chat.h"
#include "testsupport.h"
#include "window/form.h"

namespace {
// keyClick delivers the press and release straight to the widget, so the key handler has run by
// the time this returns and a test may compare the log text at once. Bytes sent to a peer still
// need a QTRY wait.
void Enter(QWidget *widget)
{
    QTest::keyClick(widget, Qt::Key_Return);
}
} // namespace

// Qt Test runs each private slot as a test, feeding it the rows of the slot with the same name
// plus _data. init() and cleanup() run around each row, so no form, socket or recorded report
// carries over from one row to the next.
class TestChat : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void takenLine_data();
    void takenLine();
    void blocks();
    void enterWithoutPeerEchoes();
    void otherKeysSendNothing();
    void windows1251BothWays();
    void logKeepsTheNewestLines();
    void lastLineGoesOutAsItStands_data();
    void lastLineGoesOutAsItStands();
    void lineAfterAResultGoesOutWhole_data();
    void lineAfterAResultGoesOutWhole();
    void turnLineStaysLastWhileARoundIsPlayed();
    void shownFromPeer_data();
    void shownFromPeer();
    void peerWritesNoLineOfTheProgram_data();
    void peerWritesNoLineOfTheProgram();

private:
    // Exists from init() to cleanup(). Tests that expect no trouble check at their end that its
    // messages list is empty.
    std::unique_ptr<RecordedReports> reports;
};

void TestChat::init()
{
    reports = std::make_unique<RecordedReports>();
}

void TestChat::cleanup()
{
    // Runs even when a check has failed and left the test early, so the recording ends in that
    // case too.
    EndRecording(reports);
}

// The rule behind the rows: the message is what stands after the last line break, or the whole
// text if there is none. CR LF, a lone LF and a lone CR each count as a break.
void TestChat::takenLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("typed after a status line") << "Связь разорвана!\r\nhello"
                                               << "hello";
    // The text ends in a break, so the last line is the empty one after it, and "hello" is not
    // taken a second time.
    QTest::newRow("after Enter's line break") << "Связь разорвана!\r\nhello\r\n"
                                              << "";
    QTest::newRow("emptied box: typed text whole") << "hello world"
                                                   << "hello world";
    QTest::newRow("short typed text") << "gg"
                                      << "gg";
    QTest::newRow("typed after a result, in Russian") << "привет, ещё разок?"
                                                      << "привет, ещё разок?";
    QTest::newRow("slash kept whole") << "Ваш ход!\r\na/b"
                                      << "a/b";
    QTest::newRow("last of several lines") << "one\r\ntwo\r\nhi"
                                           << "hi";
    QTest::newRow("early line break") << "1234567\r\nabc"
                                      << "abc";
    // The program's own lines get no special treatment: if one stands last, it is the message.
    QTest::newRow("a status line itself") << "Ожидаем подключения...\r\nСейчас ваш ход!"
                                          << "Сейчас ваш ход!";
    QTest::newRow("a lone line feed") << "Ваш ход!\nab"
                                      << "ab";
    QTest::newRow("a lone carriage return") << "Ваш ход!\rab"
                                            << "ab";
    QTest::newRow("empty") << ""
                           << "";
}

void TestChat::takenLine()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    QCOMPARE(TakeChatLine(text), message);
}

void TestChat::blocks()
{
    // The frame and both blocks are spelled out literally here, because the form tests build their
    // expected text from ChatBlock and would not notice a change in its layout.
    QCOMPARE(ChatFrame, QString(27, '='));
    QCOMPARE(SentBlock("a/b"), ChatFrame + "\r\nОтправленно: a/b\r\n" + ChatFrame);
    QCOMPARE(ReceivedBlock("Ann", "a"), ChatFrame + "\r\nAnn: a\r\n" + ChatFrame);
}

void TestChat::enterWithoutPeerEchoes()
{
    TForm1 form(0);
    QVERIFY(Shown(&form));
    TypeAtEnd(form.Memo1, "hello");
    Enter(form.Memo1);
    // The echo becomes the last line; Enter's own break follows it, and no empty line.
    const QString once = "Выберите режим соединения\r\nhello\r\n" + ChatBlock("Отправленно", "hello") + "\r\n";
    QCOMPARE(form.Memo1->Text(), once);
    Enter(form.Memo1); // the last line is empty now
    // Enter on an empty line adds its own break and nothing else: no frame, no echo of an empty
    // message.
    QCOMPARE(form.Memo1->Text(), once + "\r\n");
    QVERIFY(reports->messages.isEmpty());
}

void TestChat::otherKeysSendNothing()
{
    TForm1 form(0);
    QVERIFY(Shown(&form));
    TypeAtEnd(form.Memo1, "hello x");
    QTest::keyClick(form.Memo1, Qt::Key_Tab); // moves the focus, if anywhere: never typed
    // No frame follows the typed text, so neither the characters nor Tab set off an echo, and Tab
    // left no character behind.
    QCOMPARE(form.Memo1->Text(), QString("Выберите режим соединения\r\nhello x"));
}

void TestChat::windows1251BothWays()
{
    // The argument is a port. With 0 the system picks a free one, which is why the peer asks
    // ListeningPort() where to connect.
    TForm1 form(0);
    QVERIFY(Shown(&form));
    StartHosting(form, "Ann");

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, form.ServerSocket1->ListeningPort());
    QVERIFY(peer.waitForConnected(5000));
    QTRY_VERIFY(peer.bytesAvailable() > 0);
    // The clock is not fixed in this test, so the mark that ends the greeting may be either one
    // and only the start is compared.
    QVERIFY(peer.readAll().startsWith("options/Ann/"));

    // "options/Гость/" then "mes/Привет", in Windows-1251.
    peer.write(QByteArray::fromHex("6f7074696f6e732f") + QByteArray::fromHex("c3eef1f2fc") + "/");
    peer.flush();
    // TCP keeps no borders between writes. Waiting until the name has been handled keeps
    // "options/..." and "mes/..." from arriving as one piece.
    QTRY_COMPARE(form.OpponentName(), QString("Гость"));
    peer.write("mes/" + QByteArray::fromHex("cff0e8e2e5f2"));
    peer.flush();
    // A round is under way: whose move it is stays the last line.
    const QString turn
        = form.MyTurn() ? QStringLiteral("Сейчас ваш ход!") : QStringLiteral("Сейчас ходит ваш противник!");
    QTRY_VERIFY(form.Memo1->Text().endsWith(ChatBlock("Гость", "Привет") + "\r\n" + turn + "\r\n"));

    TypeAtEnd(form.Memo1, "Да ёж");
    Enter(form.Memo1);
    QByteArray received;
    // QTRY evaluates its expression repeatedly, so += collects bytes that come in pieces. Nine is
    // "mes/" (4) plus "Да ёж" (5), since Windows-1251 uses one byte per character; UTF-8 would
    // need 13.
    QTRY_VERIFY((received += peer.readAll()).size() >= 9);
    QCOMPARE(received, "mes/" + QByteArray::fromHex("c4e020b8e6"));
    QVERIFY(reports->messages.isEmpty());
}

void TestChat::logKeepsTheNewestLines()
{
    TForm1 form(0);
    QVERIFY(Shown(&form));
    // Puts the form in a round without a socket; the messages below go straight to HandleMessage.
    // Playing noughts, it waits for the other side, hence the turn line expected next.
    SeatInRound(form, mkNought);
    const QString turn = QStringLiteral("\r\nСейчас ходит ваш противник!\r\n");
    // Each message shows as a block of three lines, so 1000 of them make about 3000 lines, enough
    // to push the oldest out of the log.
    for (int i = 0; i < 1000; ++i)
        form.HandleMessage(QStringLiteral("mes/line %1").arg(i));
    QVERIFY(form.Memo1->blockCount() <= LogBox::MaxLines);
    QVERIFY(form.Memo1->Text().endsWith(ChatBlock("Хозяин", "line 999") + turn));
    QVERIFY(!form.Memo1->Text().contains("line 0\r\n"));
    // A lower bound on what is kept: messages 500 to 999 alone take about 1500 lines, so trimming
    // must not cut deeper than that.
    QVERIFY(form.Memo1->Text().contains("line 500\r\n"));

    // The chat works on what is kept.
    TypeAtEnd(form.Memo1, "hi");
    Enter(form.Memo1);
    QVERIFY(form.Memo1->Text().endsWith("\r\nhi\r\n" + ChatBlock("Отправленно", "hi") + turn));
}

void TestChat::lastLineGoesOutAsItStands_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("peerMovesAfter"); // a status line follows the typing
    QTest::addColumn<QString>("line");        // the line that Enter sends
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("turn"); // the status line put back after the echo

    // Qt's toPlainText() turns U+00A0 into an ordinary space. The byte a0 in the expected message,
    // where a space would be 20, shows that the character survives on its way from the box to the
    // peer.
    QTest::newRow("no-break space") << "Да\u00a0ёж" << false << "Да\u00a0ёж"
                                    << "mes/" + QByteArray::fromHex("c4e0a0b8e6") << "Сейчас ходит ваш противник!";
    // The peer's move arrives while "hel" is still being typed, and the new status line lands
    // below it. Enter then sends that status line, and "hel" stays in the log unsent.
    QTest::newRow("status line after unfinished typing")
        << "hel" << true << "Сейчас ваш ход!"
        << "mes/" + QByteArray::fromHex("d1e5e9f7e0f120e2e0f820f5eee421") << "Сейчас ваш ход!";
}

void TestChat::lastLineGoesOutAsItStands()
{
    QFETCH(QString, typed);
    QFETCH(bool, peerMovesAfter);
    QFETCH(QString, line);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, turn);

    TForm1 form(0);
    // Has to be set before the peer connects, because the greeting already names the peer's mark:
    // "krest" in the comparison below.
    form.Clock = [t = SeedGiving(0)] { return t; }; // the guest plays crosses
    QVERIFY(Shown(&form));
    StartHosting(form, "Ann");
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, form.ServerSocket1->ListeningPort());
    QVERIFY(peer.waitForConnected(5000));
    QTRY_VERIFY(peer.bytesAvailable() > 0);
    QCOMPARE(peer.readAll(), QByteArray("options/Ann/krest"));
    peer.write("options/Bob/");
    peer.flush();
    // The peer's name completes the exchange and starts the round; the moves and turn lines below
    // depend on that.
    QTRY_VERIFY(form.Panel1->isVisible());

    TypeAtEnd(form.Memo1, typed);
    if (peerMovesAfter) {
        peer.write("hod/7/7");
        peer.flush();
        QTRY_VERIFY(form.MyTurn());
        // Here the status line has no break after it, so it is itself the last line, the one Enter
        // takes.
        QVERIFY(form.Memo1->Text().endsWith("\r\n" + typed + "\r\n" + line));
    }
    const QString before = form.Memo1->Text();
    Enter(form.Memo1);
    QByteArray received;
    // The comparison is exact, so surplus bytes fail it as surely as missing ones.
    QTRY_COMPARE(received += peer.readAll(), bytes);
    // The text from before Enter must survive whole, including any older turn line above the typed
    // one; the echo and a fresh turn line are added below it.
    QCOMPARE(form.Memo1->Text(), before + "\r\n" + ChatBlock("Отправленно", line) + "\r\n" + turn + "\r\n");
}

void TestChat::lineAfterAResultGoesOutWhole_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("hello world") << "hello world" << QByteArray("mes/hello world");
    QTest::newRow("gg") << "gg" << QByteArray("mes/gg");
    QTest::newRow("Russian") << "привет, ещё разок?"
                             << "mes/" + QByteArray::fromHex("eff0e8e2e5f22c20e5f9b820f0e0e7eeea3f");
}

// The result empties the log box: what the player types next has no line
// break above it, and goes out whole all the same.
void TestChat::lineAfterAResultGoesOutWhole()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);

    TForm1 form(0);
    // The wait for Panel2 below gives up after Qt Test's default five seconds; a pause of 0 keeps
    // the result within that time.
    form.ResultPause = 0;
    form.Clock = [t = SeedGiving(0)] { return t; }; // the guest plays crosses
    QVERIFY(Shown(&form));
    StartHosting(form, "Ann");
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, form.ServerSocket1->ListeningPort());
    QVERIFY(peer.waitForConnected(5000));
    QTRY_VERIFY(peer.bytesAvailable() > 0);
    // Takes the greeting off the socket, so that the exact comparisons further down see just the
    // bytes sent after it.
    peer.readAll();
    peer.write("options/Bob/");
    peer.flush();
    QTRY_VERIFY(form.Panel1->isVisible());
    // The peer fills row 0, columns 0 to 4, and the form answers in row 5, columns 0 to 3. The
    // peer moves first, so its fifth mark completes the line while the form has four.
    for (int col = 0; col < 5; ++col) {
        peer.write(QStringLiteral("hod/0/%1").arg(col).toLatin1());
        peer.flush();
        // The fifth move ends the round, so there is no turn left to wait for and no answer to
        // click.
        if (col == 4)
            break;
        QTRY_VERIFY(form.MyTurn());
        Click(form.Cells[5][col]);
        QByteArray move;
        // Besides checking the move, this empties the socket, so the chat bytes compared at the
        // end are not mixed with moves.
        QTRY_COMPARE(move += peer.readAll(), QStringLiteral("hod/5/%1").arg(col).toLatin1());
    }
    QTRY_VERIFY(form.Panel2->isVisible());
    // Confirms the starting point of the test: with nothing in the box, the typed text becomes its
    // first line.
    QCOMPARE(form.Memo1->Text(), QString());

    TypeAtEnd(form.Memo1, typed);
    Enter(form.Memo1);
    QByteArray received;
    QTRY_COMPARE(received += peer.readAll(), bytes);
    QVERIFY(form.Memo1->Text().startsWith(typed + "\r\n" + ChatBlock("Отправленно", typed)));
}

void TestChat::turnLineStaysLastWhileARoundIsPlayed()
{
    TForm1 form(0);
    form.Clock = [t = SeedGiving(0)] { return t; }; // the guest plays crosses
    QVERIFY(Shown(&form));
    StartHosting(form, "Ann");
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, form.ServerSocket1->ListeningPort());
    QVERIFY(peer.waitForConnected(5000));
    QTRY_VERIFY(peer.bytesAvailable() > 0);
    peer.readAll();
    peer.write("options/Bob/");
    peer.flush();
    QTRY_VERIFY(form.Panel1->isVisible());

    peer.write("mes/hi");
    peer.flush();
    QTRY_VERIFY(form.Memo1->Text().endsWith(ChatBlock("Bob", "hi") + "\r\nСейчас ходит ваш противник!\r\n"));

    // This cross is the first of the five in row 7 and hands the move to the form, so the turn
    // line changes from the opponent's to the form's own.
    peer.write("hod/7/7");
    peer.flush();
    QTRY_VERIFY(form.MyTurn());
    TypeAtEnd(form.Memo1, "yo");
    Enter(form.Memo1);
    QByteArray received;
    QTRY_COMPARE(received += peer.readAll(), QByteArray("mes/yo"));
    QVERIFY(form.Memo1->Text().endsWith(ChatBlock("Отправленно", "yo") + "\r\nСейчас ваш ход!\r\n"));

    // The peer completes row 7; after the round chat blocks stand last again.
    for (int col = 0; col < 4; ++col) {
        received.clear();
        Click(form.Cells[0][col]);
        QTRY_COMPARE(received += peer.readAll(), QStringLiteral("hod/0/%1").arg(col).toLatin1());
        peer.write(QStringLiteral("hod/7/%1").arg(8 + col).toLatin1());
        peer.flush();
        // After the first three answers the move comes back to the form; the fourth, hod/7/11,
        // ends the round instead, so the wait accepts either outcome.
        QTRY_VERIFY(form.MyTurn() || form.RoundOver());
    }
    QVERIFY(form.RoundOver());
    peer.write("mes/gg");
    peer.flush();
    QTRY_VERIFY(form.Memo1->Text().endsWith(ChatBlock("Bob", "gg") + "\r\n"));
    // "ход" occurs in both turn lines, in "ходит" and in "ваш ход!", so this one check shows that
    // neither is left anywhere in the log.
    QVERIFY(!form.Memo1->Text().contains("ход"));
    QVERIFY(reports->messages.isEmpty());
}

// Characters that could break, hide or reorder a line each become one space. The count is kept, so
// "\r\n" turns into two spaces, and a pair of 16-bit units that forms one character turns into a
// single space.
void TestChat::shownFromPeer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "Привет, Анна!"
                           << "Привет, Анна!";
    QTest::newRow("line breaks") << "hi\r\nВы выиграли!\nok\r"
                                 << "hi  Вы выиграли! ok ";
    // Just the escape character is replaced; the "[2J" after it is ordinary text and stays.
    QTest::newRow("tab, escape, DEL, C1") << "a\tb\x1B[2Jc\x7F\u0085"
                                          << "a b [2Jc  ";
    QTest::newRow("line and paragraph separators") << "a\u2028b\u2029c"
                                                   << "a b c";
    QTest::newRow("reordering marks") << "abc\u202Edcba\u2066x\u2069"
                                      << "abc dcba x ";
    // Characters beyond 16 bits are one character each, kept or replaced.
    QTest::newRow("beyond 16 bits") << "\U0001F600\U000E0001!"
                                    << "\U0001F600 !";
    // A no-break space cannot start a new line, so it passes unchanged.
    QTest::newRow("no-break space kept") << "Да\u00a0ёж"
                                         << "Да\u00a0ёж";
    QTest::newRow("empty") << ""
                           << "";
}

void TestChat::shownFromPeer()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ShownFromPeer(text), shown);
}

void TestChat::peerWritesNoLineOfTheProgram_data()
{
    QTest::addColumn<bool>("hosts");
    QTest::newRow("the guest's name and line") << true;
    QTest::newRow("the host's name and line") << false;
}

// The peer puts line breaks and the program's own sentences into both its name and its message.
// They may show inside a longer line, but must not stand as a line of their own.
void TestChat::peerWritesNoLineOfTheProgram()
{
    QFETCH(bool, hosts);
    // Used when the form joins. It listens before the form is built because the form's constructor
    // takes the port.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    TForm1 form(hosts ? 0 : server.serverPort());
    // On its own move the form would itself write "Сейчас ваш ход!", and the search for that line
    // below would fail without the peer's doing.
    form.Clock = [t = SeedGiving(0)] { return t; }; // the guest plays crosses: not the host's move
    QVERIFY(Shown(&form));
    // Declared after the server, so it is destroyed first. That matters when joining: the accepted
    // socket is a child of the server, which would otherwise delete it as well.
    std::unique_ptr<QTcpSocket> peer;
    if (hosts) {
        StartHosting(form, "Ann");
        peer = std::make_unique<QTcpSocket>();
        peer->connectToHost(QHostAddress::LocalHost, form.ServerSocket1->ListeningPort());
        QVERIFY(peer->waitForConnected(5000));
    } else {
        form.Edit1->setText("Ann");
        form.Edit2->setText("127.0.0.1");
        form.Image1Click(&form);
        form.JoinGameClick(&form);
        QTRY_VERIFY(server.hasPendingConnections());
        peer.reset(server.nextPendingConnection());
    }
    QTRY_VERIFY(peer->bytesAvailable() > 0);
    peer->readAll();
    // As host, the peer gives the form noughts: not its move either.
    peer->write(EncodeText(hosts ? "options/Eve\r\nСвязь разорвана!/" : "options/Eve\r\nСвязь разорвана!/nol"));
    peer->flush();
    QTRY_VERIFY(form.Panel1->isVisible());
    peer->write(EncodeText("mes/hi\r\nВы выиграли!\r\nСейчас ваш ход!"));
    peer->flush();
    // Looks for the text anywhere in the log, so the wait ends whether or not it landed on a line
    // of its own; the split below tells the two apart.
    QTRY_VERIFY(form.Memo1->Text().contains("Вы выиграли!"));
    const QStringList lines = form.Memo1->Text().split("\r\n");
    for (const char *own : {"Связь разорвана!", "Вы выиграли!", "Сейчас ваш ход!"})
        QVERIFY2(!lines.contains(own), qPrintable(form.Memo1->Text()));
    // The two spaces after "Eve" are the replaced CR and LF, which keep the rest of the name on
    // the same line.
    QVERIFY(lines.contains("Против вас играет Eve  Связь разорвана!"));
    QVERIFY(lines.contains("Eve  Связь разорвана!: hi  Вы выиграли!  Сейчас ваш ход!"));
    // The sentences about a lost connection and a win were mere text: the round is still on.
    QVERIFY(form.Panel1->isVisible());
    QVERIFY(reports->messages.isEmpty());
}

// QTEST_MAIN provides main() with the application object that widgets need. The class is defined
// in a .cpp file, so its moc output is included below it.
QTEST_MAIN(TestChat)
#include "tst_chat.moc"
