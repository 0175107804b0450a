// One form against a raw socket playing its peer: the bytes on the wire, and
// what the form does with what a peer may send it.

#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdlib>
#include <ctime>
#include <memory>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#if defined(__SANITIZE_ADDRESS__)
#define PELGAR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELGAR_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef PELGAR_ADDRESS_SANITIZER
#define PELGAR_ADDRESS_SANITIZER 0
#endif

#include "testsupport.h"
#include "window/form.h"
#include "window/kletka.h"

namespace {

// Names and their Windows-1251 bytes, written out by hand.
const QString HostName = QStringLiteral("Хозяин");
const QByteArray HostBytes = QByteArray::fromHex("d5eee7ffe8ed");
const QString GuestName = QStringLiteral("Гость");
const QByteArray GuestBytes = QByteArray::fromHex("c3eef1f2fc");
const QString HedgehogName = QStringLiteral("Ёжик");
const QByteArray HedgehogBytes = QByteArray::fromHex("a8e6e8ea");

const QString CrossesTurn = QStringLiteral("Ваш ход!");
const QString NoughtsTurn = QStringLiteral("Сейчас ходит ваш противник!");
const QString YourMove = QStringLiteral("Сейчас ваш ход!");
const QString TheirMove = QStringLiteral("Сейчас ходит ваш противник!");
const QString Ready = QStringLiteral("Ваш противник\r\nготов к следующей\r\nпартии");
const QString Broken = QStringLiteral("Связь разорвана!\r\n");
// The log after the connection closed under a game.
const QString Closed = QStringLiteral("Соединение с соперником закрыто.\r\n") + Broken;

QByteArray HostOptions(const QByteArray &name, const char *side)
{
    return "options/" + name + "/" + side;
}

QByteArray GuestOptions(const QByteArray &name)
{
    return "options/" + name + "/";
}

// A raw socket, with everything it has received so far.
class Wire : public QObject
{
public:
    explicit Wire(QTcpSocket *s) : socket(s)
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { received += socket->readAll(); });
        received += socket->readAll();
    }

    static std::unique_ptr<Wire> To(quint16 port)
    {
        auto *socket = new QTcpSocket;
        socket->connectToHost(QHostAddress::LocalHost, port);
        return std::make_unique<Wire>(socket);
    }

    // One write, handed to the network at once.
    void Send(const QByteArray &bytes)
    {
        socket->write(bytes);
        socket->flush();
    }

    QTcpSocket *socket;
    QByteArray received;
};

// A form in a round against a raw peer: either the form hosts and the peer
// connects to it, or the form joins the peer's server.
struct Match
{
    QTcpServer server;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<Wire> peer;
    QString peerName;
};

void Join(TForm1 &form, const QString &name)
{
    form.Edit1->setText(name);
    form.Edit2->setText(QStringLiteral("127.0.0.1"));
    form.Image1Click(&form);
    form.JoinGameClick(&form);
    QCOMPARE(form.IsGuest(), 1);
}

// On return the round is under way and the peer has received nothing since
// the handshake.
void Open(Match &m, bool formHosts, int formMark)
{
    if (formHosts) {
        m.form = std::make_unique<TForm1>(0);
        QVERIFY(Shown(m.form.get()));
        m.form->Clock = [t = SeedGiving(formMark == mkCross ? 1 : 0)] { return t; };
        StartHosting(*m.form, HostName);
        if (QTest::currentTestFailed())
            return;
        m.peer = Wire::To(m.form->ServerSocket1->ListeningPort());
        QTRY_COMPARE(m.peer->received, HostOptions(HostBytes, formMark == mkCross ? "nol" : "krest"));
        m.peer->Send(GuestOptions(GuestBytes));
        m.peerName = GuestName;
    } else {
        QVERIFY(m.server.listen(QHostAddress::LocalHost, 0));
        m.form = std::make_unique<TForm1>(m.server.serverPort());
        QVERIFY(Shown(m.form.get()));
        Join(*m.form, GuestName);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(m.server.hasPendingConnections());
        m.peer = std::make_unique<Wire>(m.server.nextPendingConnection());
        QTRY_COMPARE(m.peer->received, GuestOptions(GuestBytes));
        m.peer->Send(HostOptions(HostBytes, formMark == mkCross ? "krest" : "nol"));
        m.peerName = HostName;
    }
    // These tests are about the peer, not the pause before a result.
    m.form->ResultPause = 0;
    QTRY_VERIFY(m.form->Panel1->isVisible());
    QCOMPARE(int(m.form->MyMark()), formMark);
    QCOMPARE(m.form->OpponentName(), m.peerName);
    m.peer->received.clear();
}

// The form's end of the game's connection.
QTcpSocket *FormEnd(TForm1 &form)
{
    if (form.IsGuest() == 1)
        return form.ClientSocket1->Socket();
    return form.ServerSocket1->Connections().value(0);
}

// Everything the peer wrote has reached the form and the form has read it:
// nothing queued at the peer's end, in flight, or unread at the form's.
bool AllRead(Match &m)
{
    int unacked = 0;
    int unread = 0;
    ioctl(int(m.peer->socket->socketDescriptor()), SIOCOUTQ, &unacked);
    QTcpSocket *formEnd = FormEnd(*m.form);
    if (formEnd)
        ioctl(int(formEnd->socketDescriptor()), FIONREAD, &unread);
    return m.peer->socket->bytesToWrite() == 0 && unacked == 0 && unread == 0
           && (!formEnd || formEnd->bytesAvailable() == 0);
}

// The peer's move, once the form has applied it.
void PeerMoves(Match &m, int row, int col)
{
    m.peer->Send(QStringLiteral("hod/%1/%2").arg(row).arg(col).toLatin1());
    QTRY_COMPARE(int(m.form->Cells[row][col]->GetState()), int(m.form->OpponentMark()));
}

// The peer completes a row of five along the top, the form moving in its
// turns along the bottom; the form has lost.
void PeerWins(Match &m)
{
    for (int col = 0; col < 5; ++col) {
        if (m.form->MyTurn()) {
            const QByteArray sent = m.peer->received;
            Click(m.form->Cells[14][2 * col]);
            QTRY_COMPARE(m.peer->received, sent + QStringLiteral("hod/14/%1").arg(2 * col).toLatin1());
        }
        PeerMoves(m, 0, col);
        if (QTest::currentTestFailed())
            return;
    }
    QTRY_VERIFY(m.form->Panel2->isVisible());
    QVERIFY(m.form->Memo2->Text().startsWith(QStringLiteral("Вы проиграли!")));
}

// The form hosts, draws noughts for its guest (a threaded peer) and loses the
// round to it along the top row, playing the bottom one itself; on return the
// result is shown and the peer has forgotten what it read so far.
void HostLosesToThreadedPeer(TForm1 &form, ThreadedPeer &peer, const QByteArray &hostBytes)
{
    QTRY_COMPARE(peer.Received(), HostOptions(hostBytes, "nol"));
    peer.Send(GuestOptions(GuestBytes));
    QTRY_VERIFY(form.Panel1->isVisible());
    for (int col = 0; col < 5; ++col) {
        Click(form.Cells[14][2 * col]);
        QTRY_VERIFY(peer.Received().endsWith(QStringLiteral("hod/14/%1").arg(2 * col).toLatin1()));
        peer.Send(QStringLiteral("hod/0/%1").arg(col).toLatin1());
        QTRY_COMPARE(int(form.Cells[0][col]->GetState()), int(mkNought));
    }
    QTRY_VERIFY(form.Panel2->isVisible());
    peer.Forget();
}

} // namespace

class TestPeer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void handshakeAsHost_data();
    void handshakeAsHost();
    void handshakeAsGuest_data();
    void handshakeAsGuest();

    void moves_data();
    void moves();
    void badMoves_data();
    void badMoves();

    void gluedMessagesInPlay_data();
    void gluedMessagesInPlay();
    void gluedOptionsAndMove_data();
    void gluedOptionsAndMove();
    void restartsFromThePeer_data();
    void restartsFromThePeer();
    void restartsMidRoundChangeNothing_data();
    void restartsMidRoundChangeNothing();
    void nothingAfterTheGameEnds_data();
    void nothingAfterTheGameEnds();
    void messageSplitOverTwoReads();
    void moveOutOfTurnOrLate_data();
    void moveOutOfTurnOrLate();
    void fullBoardIsADraw_data();
    void fullBoardIsADraw();
    void optionsWithTheOtherSideEndsTheGame_data();
    void optionsWithTheOtherSideEndsTheGame();
    void behindAnOpenReport_data();
    void behindAnOpenReport();
    void floodOfBadMovesGivesOneReport();
    void longChatLineIsCutAndQuick();
    void fiftyMegabytesBehindAReport();
    void strangersAreClosed();

    void listeningAfterTheGame_data();
    void listeningAfterTheGame();
    void secondConnectionWhileHosting();

    void leavingDuringPlay_data();
    void leavingDuringPlay();
    void hostsYesSendsOptionsThenRestart_data();
    void hostsYesSendsOptionsThenRestart();

    void sendToAResetPeer_data();
    void sendToAResetPeer();
    void resetDuringTheHostsPause();
    void guestAnswersInsideTheHostsPause_data();
    void guestAnswersInsideTheHostsPause();

private:
    std::unique_ptr<RecordedReports> reports;
};

void TestPeer::init()
{
    reports = std::make_unique<RecordedReports>();
}

void TestPeer::cleanup()
{
    EndRecording(reports);
}

// --- Handshake ---------------------------------------------------------------

void TestPeer::handshakeAsHost_data()
{
    QTest::addColumn<int>("parity");
    QTest::addColumn<QByteArray>("side");
    QTest::addColumn<int>("hostMark");

    QTest::newRow("even draw: guest crosses") << 0 << QByteArray("krest") << int(mkNought);
    QTest::newRow("odd draw: guest noughts") << 1 << QByteArray("nol") << int(mkCross);
}

void TestPeer::handshakeAsHost()
{
    QFETCH(int, parity);
    QFETCH(QByteArray, side);
    QFETCH(int, hostMark);

    TForm1 form(0);
    QVERIFY(Shown(&form));
    form.Clock = [t = SeedGiving(parity)] { return t; };
    StartHosting(form, HedgehogName);
    std::unique_ptr<Wire> peer = Wire::To(form.ServerSocket1->ListeningPort());

    const QByteArray options = HostOptions(HedgehogBytes, side.constData());
    QTRY_COMPARE(peer->received, options);
    QCOMPARE(int(form.MyMark()), hostMark);
    QCOMPARE(int(form.OpponentMark()), 3 - hostMark);
    // The round waits for the guest's name.
    QVERIFY(!form.Panel1->isVisible());

    peer->Send(GuestOptions(GuestBytes));
    QTRY_VERIFY(form.Panel1->isVisible());
    QCOMPARE(form.OpponentName(), GuestName);
    QCOMPARE(int(form.MyMark()), hostMark);
    QCOMPARE(int(form.OpponentMark()), 3 - hostMark);
    QCOMPARE(form.MyTurn(), hostMark == mkCross);
    QVERIFY(form.Memo1->Text().endsWith(QStringLiteral("Ожидаем подключения...\r\nПротив вас играет Гость\r\n")
                                        + (hostMark == mkCross ? CrossesTurn : NoughtsTurn) + QStringLiteral("\r\n")));

    // The guest's options gets no answer: the next thing on the wire is the
    // host's move, made before or after the guest's as the sides say.
    if (hostMark == mkCross)
        Click(form.Cells[0][0]);
    peer->Send("hod/7/7");
    QTRY_COMPARE(int(form.Cells[7][7]->GetState()), 3 - hostMark);
    if (hostMark != mkCross)
        Click(form.Cells[0][0]);
    QTRY_COMPARE(peer->received, options + "hod/0/0");
}

void TestPeer::handshakeAsGuest_data()
{
    QTest::addColumn<QByteArray>("side");
    QTest::addColumn<int>("mark");

    QTest::newRow("krest") << QByteArray("krest") << int(mkCross);
    QTest::newRow("nol") << QByteArray("nol") << int(mkNought);
    QTest::newRow("other word") << QByteArray("x") << int(mkNought);
    QTest::newRow("capitalised Krest") << QByteArray("Krest") << int(mkNought);
    QTest::newRow("krest with a blank") << QByteArray("krest ") << int(mkNought);
    QTest::newRow("empty: crosses") << QByteArray() << int(mkCross);
}

void TestPeer::handshakeAsGuest()
{
    QFETCH(QByteArray, side);
    QFETCH(int, mark);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    TForm1 form(server.serverPort());
    QVERIFY(Shown(&form));
    Join(form, GuestName);

    QTRY_VERIFY(server.hasPendingConnections());
    Wire peer(server.nextPendingConnection());
    QTRY_COMPARE(peer.received, GuestOptions(GuestBytes));

    peer.Send(HostOptions(HostBytes, side.constData()));
    QTRY_VERIFY(form.Panel1->isVisible());
    QCOMPARE(int(form.MyMark()), mark);
    QCOMPARE(int(form.OpponentMark()), 3 - mark);
    QCOMPARE(form.OpponentName(), HostName);
    QCOMPARE(form.MyTurn(), mark == mkCross);
    QVERIFY(form.Memo1->Text().endsWith(QStringLiteral("Против вас играет Хозяин\r\n")
                                        + (mark == mkCross ? CrossesTurn : NoughtsTurn) + QStringLiteral("\r\n")));

    // Nothing but the guest's options went out before its first move.
    if (mark == mkCross)
        Click(form.Cells[0][0]);
    peer.Send("hod/7/7");
    QTRY_COMPARE(int(form.Cells[7][7]->GetState()), 3 - mark);
    if (mark != mkCross)
        Click(form.Cells[0][0]);
    QTRY_COMPARE(peer.received, GuestOptions(GuestBytes) + "hod/0/0");
}

// --- Moves -------------------------------------------------------------------

void TestPeer::moves_data()
{
    QTest::addColumn<bool>("formHosts");
    QTest::addColumn<int>("mark");

    QTest::newRow("host, crosses") << true << int(mkCross);
    QTest::newRow("host, noughts") << true << int(mkNought);
    QTest::newRow("guest, crosses") << false << int(mkCross);
    QTest::newRow("guest, noughts") << false << int(mkNought);
}

void TestPeer::moves()
{
    QFETCH(bool, formHosts);
    QFETCH(int, mark);
    const int theirs = 3 - mark;
    Match m;
    Open(m, formHosts, mark);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;
    QByteArray sent;

    if (mark == mkCross) {
        Click(form.Cells[0][14]);
        sent += "hod/0/14";
        QTRY_COMPARE(m.peer->received, sent);
        QCOMPARE(int(form.Cells[0][14]->GetState()), mark);
        QCOMPARE(form.Cells[0][14]->PictureShown(), mark);
        QVERIFY(!form.MyTurn());
        QCOMPARE(LastLine(form.Memo1), TheirMove);
    }

    // Locked: the click is ignored.
    QVERIFY(!form.MyTurn());
    Click(form.Cells[1][1]);
    QCOMPARE(int(form.Cells[1][1]->GetState()), int(mkEmpty));

    m.peer->Send("hod/7/3");
    QTRY_COMPARE(int(form.Cells[7][3]->GetState()), theirs);
    QCOMPARE(form.Cells[7][3]->PictureShown(), theirs == mkNought ? 4 : 3);
    QCOMPARE(form.LastMoveRow, 7);
    QCOMPARE(form.LastMoveCol, 3);
    QVERIFY(form.MyTurn());
    QCOMPARE(LastLine(form.Memo1), YourMove);

    // Occupied cells: nothing happens, the board stays open.
    const QString log = form.Memo1->Text();
    const BoardSnapshot board = Board(form);
    Click(form.Cells[7][3]);
    if (mark == mkCross)
        Click(form.Cells[0][14]);
    QCOMPARE(Board(form), board);
    QCOMPARE(form.Memo1->Text(), log);
    QVERIFY(form.MyTurn());

    Click(form.Cells[14][0]);
    sent += "hod/14/0";
    QTRY_COMPARE(m.peer->received, sent);
    QCOMPARE(int(form.Cells[14][0]->GetState()), mark);
    // The opponent's last move loses its highlight, not its mark.
    QCOMPARE(int(form.Cells[7][3]->GetState()), theirs);
    QCOMPARE(form.Cells[7][3]->PictureShown(), theirs);

    if (mark == mkNought) {
        PeerMoves(m, 8, 8);
        Click(form.Cells[0][14]);
        sent += "hod/0/14";
        QTRY_COMPARE(m.peer->received, sent);
    }
}

void TestPeer::badMoves_data()
{
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("row not a number") << QByteArray("hod/x/3");
    QTest::newRow("column not a number") << QByteArray("hod/3/x");
    QTest::newRow("no column") << QByteArray("hod/3/");
    QTest::newRow("no row, no column") << QByteArray("hod//");
    QTest::newRow("row past the edge") << QByteArray("hod/15/0");
    QTest::newRow("column past the edge") << QByteArray("hod/0/15");
    QTest::newRow("negative row") << QByteArray("hod/-1/2");
    QTest::newRow("row too big for an int") << QByteArray("hod/4294967296/0");
    QTest::newRow("own cell") << QByteArray("hod/3/3");
    QTest::newRow("opponent's cell") << QByteArray("hod/5/5");
}

void TestPeer::badMoves()
{
    QFETCH(QByteArray, message);
    Match m;
    Open(m, false, mkCross);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;

    // Own mark on (3, 3), the peer's on (5, 5), and the board locked again.
    Click(form.Cells[3][3]);
    QTRY_COMPARE(m.peer->received, QByteArray("hod/3/3"));
    PeerMoves(m, 5, 5);
    Click(form.Cells[4][4]);
    QTRY_COMPARE(m.peer->received, QByteArray("hod/3/3hod/4/4"));

    const BoardSnapshot board = Board(form);
    const QString log = form.Memo1->Text();
    m.peer->Send(message);
    QTRY_COMPARE(reports->messages.size(), 1);
    QCOMPARE(Board(form), board);
    QCOMPARE(form.Memo1->Text(), log);
    QVERIFY(!form.MyTurn());
    QCOMPARE(form.LastMoveRow, 5);
    QCOMPARE(form.LastMoveCol, 5);

    // Still connected, and the next move is played as usual.
    PeerMoves(m, 9, 9);
    QCOMPARE(form.Cells[9][9]->PictureShown(), 4);
    QCOMPARE(form.LastMoveRow, 9);
    QCOMPARE(form.LastMoveCol, 9);
    QVERIFY(form.MyTurn());
    QCOMPARE(reports->messages.size(), 1);
    reports->messages.clear();
}

// --- Several messages in one read, one message in two reads ------------------

void TestPeer::gluedMessagesInPlay_data()
{
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<bool>("moved"); // the peer's move on (3, 4) was applied
    QTest::addColumn<QString>("logTail");
    QTest::addColumn<int>("refused"); // moves reported and not played

    // Whose move it is follows each chat block as the last line.
    QTest::newRow("move and chat") << QByteArray("hod/3/4mes/hi") << true
                                   << YourMove + QStringLiteral("\r\n") + ChatBlock(GuestName, "hi")
                                          + QStringLiteral("\r\n") + YourMove + QStringLiteral("\r\n")
                                   << 0;
    QTest::newRow("chat keeps the rest") << QByteArray("mes/a/brestart") << false
                                         << ChatBlock(GuestName, "a") + QStringLiteral("\r\n") + TheirMove
                                                + QStringLiteral("\r\n")
                                         << 0;
    QTest::newRow("chat holding a move") << QByteArray("mes/hihod/3/4") << false
                                         << ChatBlock(GuestName, "hihod") + QStringLiteral("\r\n") + TheirMove
                                                + QStringLiteral("\r\n")
                                         << 0;
    // Both are read; the second is out of turn.
    QTest::newRow("two moves") << QByteArray("hod/3/4hod/6/6") << true << YourMove + QStringLiteral("\r\n") << 1;
}

void TestPeer::gluedMessagesInPlay()
{
    QFETCH(QByteArray, read);
    QFETCH(bool, moved);
    QFETCH(QString, logTail);
    QFETCH(int, refused);
    Match m;
    Open(m, true, mkNought);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;

    const QString before = form.Memo1->Text();
    m.peer->Send(read);
    QTRY_COMPARE(form.Memo1->Text(), before + logTail);
    QTRY_COMPARE(reports->messages.size(), refused);
    reports->messages.clear();
    QCOMPARE(int(form.Cells[3][4]->GetState()), moved ? int(mkCross) : int(mkEmpty));
    QCOMPARE(int(form.Cells[6][6]->GetState()), int(mkEmpty));
    QCOMPARE(form.ReadyCount(), 0);
}

void TestPeer::gluedOptionsAndMove_data()
{
    QTest::addColumn<QByteArray>("side");
    QTest::addColumn<int>("mark");

    QTest::newRow("nol") << QByteArray("nol") << int(mkNought);
    QTest::newRow("krest") << QByteArray("krest") << int(mkCross);
}

// The host's options and its first move in one read: both count, the move
// only when the host has crosses.
void TestPeer::gluedOptionsAndMove()
{
    QFETCH(QByteArray, side);
    QFETCH(int, mark);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    TForm1 form(server.serverPort());
    QVERIFY(Shown(&form));
    Join(form, GuestName);
    QTRY_VERIFY(server.hasPendingConnections());
    Wire peer(server.nextPendingConnection());
    QTRY_COMPARE(peer.received, GuestOptions(GuestBytes));

    peer.Send("options/Ann/" + side + "hod/3/4");
    QTRY_VERIFY(form.Panel1->isVisible());
    const bool moved = mark == mkNought;
    QTRY_COMPARE(reports->messages.size(), moved ? 0 : 1);
    reports->messages.clear();
    QCOMPARE(int(form.Cells[3][4]->GetState()), moved ? 3 - mark : int(mkEmpty));
    QCOMPARE(int(form.MyMark()), mark);
    QCOMPARE(form.OpponentName(), QStringLiteral("Ann"));
    QCOMPARE(form.Cells[3][4]->PictureShown(), moved ? 3 : 0);
    QVERIFY(form.MyTurn());
    QVERIFY(form.Memo1->Text().endsWith(QStringLiteral("Против вас играет Ann\r\n")
                                        + (mark == mkCross ? CrossesTurn : NoughtsTurn) + QStringLiteral("\r\n")
                                        + (moved ? YourMove + QStringLiteral("\r\n") : QString())));
}

void TestPeer::restartsFromThePeer_data()
{
    QTest::addColumn<QByteArrayList>("reads");

    // The peer votes once, however often it says so.
    QTest::newRow("one restart") << QByteArrayList{"restart"};
    QTest::newRow("two in one read") << QByteArrayList{"restartrestart"};
    QTest::newRow("two reads") << QByteArrayList{"restart", "restart"};
}

// The peer agrees before the form's player has answered: the round starts
// only with the player's own yes.
void TestPeer::restartsFromThePeer()
{
    QFETCH(QByteArrayList, reads);
    Match m;
    Open(m, false, mkCross);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;
    PeerWins(m);
    if (QTest::currentTestFailed())
        return;
    const BoardSnapshot lost = Board(form);

    for (const QByteArray &read : reads) {
        m.peer->Send(read);
        QTRY_COMPARE(form.ReadyCount(), 1);
    }
    QTRY_VERIFY(AllRead(m));
    QCOMPARE(form.ReadyCount(), 1);
    QCOMPARE(form.Memo1->Text(), Ready + QStringLiteral("\r\n"));
    QVERIFY(form.Panel2->isVisible());
    QCOMPARE(Board(form), lost);

    form.Label4Click(&form);
    QTRY_COMPARE(form.Memo1->Text(), QStringLiteral("Новая игра началась!\r\n") + CrossesTurn + QStringLiteral("\r\n"));
    QCOMPARE(form.ReadyCount(), 0);
    QVERIFY(BoardEmpty(form));
    QCOMPARE(form.LastMoveRow, 15);
    QCOMPARE(form.LastMoveCol, 15);
    QVERIFY(form.Panel1->isVisible());
    QVERIFY(form.MyTurn());
    QCOMPARE(int(form.MyMark()), int(mkCross));
}

void TestPeer::restartsMidRoundChangeNothing_data()
{
    QTest::addColumn<bool>("formHosts");
    QTest::addColumn<QByteArrayList>("reads");

    for (const bool formHosts : {true, false}) {
        const QByteArray role = formHosts ? "host: " : "guest: ";
        QTest::newRow(role + "two in one read") << formHosts << QByteArrayList{"restartrestart"};
        QTest::newRow(role + "two reads") << formHosts << QByteArrayList{"restart", "restart"};
    }
}

// A losing peer cannot wipe the board by voting for a round that has not ended.
void TestPeer::restartsMidRoundChangeNothing()
{
    QFETCH(bool, formHosts);
    QFETCH(QByteArrayList, reads);
    Match m;
    Open(m, formHosts, mkCross);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;
    Click(form.Cells[7][7]);
    QTRY_VERIFY(m.peer->received.endsWith("hod/7/7"));
    for (const QByteArray &read : reads)
        m.peer->Send(read);
    PeerMoves(m, 8, 8);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(AllRead(m));
    QCOMPARE(int(form.Cells[7][7]->GetState()), int(mkCross));
    QCOMPARE(form.ReadyCount(), 0);
    QVERIFY(form.MyTurn());
    QVERIFY(form.Panel1->isVisible());
    QVERIFY(!form.Memo1->Text().contains(Ready));
}

void TestPeer::nothingAfterTheGameEnds_data()
{
    QTest::addColumn<bool>("formHosts");
    QTest::addColumn<QByteArray>("word");

    QTest::newRow("host gets dis") << true << QByteArray("dis");
    QTest::newRow("host gets fullres") << true << QByteArray("fullres");
    QTest::newRow("guest gets dis") << false << QByteArray("dis");
    QTest::newRow("guest gets fullres") << false << QByteArray("fullres");
}

// The peer ends the game; a move that came in the same read is not played.
void TestPeer::nothingAfterTheGameEnds()
{
    QFETCH(bool, formHosts);
    QFETCH(QByteArray, word);
    Match m;
    Open(m, formHosts, mkCross);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;

    m.peer->Send(word + "hod/3/4");
    QTRY_VERIFY(OnStartScreen(form));
    // Mid-round, either word means the peer has left.
    QCOMPARE(form.Memo1->Text(), QStringLiteral("Соперник вышел из игры.\r\n") + Broken);
    QCOMPARE(form.IsHost(), 0);
    QCOMPARE(form.IsGuest(), 0);
    QVERIFY(BoardEmpty(form));
    QCOMPARE(form.LastMoveRow, 15);
    if (!formHosts) {
        // The guest hangs up, without a word.
        QTRY_COMPARE(m.peer->socket->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(m.peer->received, QByteArray());
    }
}

void TestPeer::messageSplitOverTwoReads()
{
    Match m;
    Open(m, true, mkNought);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;
    const BoardSnapshot board = Board(form);
    const QString log = form.Memo1->Text();

    m.peer->Send("hod/3");
    QTRY_COMPARE(reports->messages.size(), 1);

    QSignalSpy read(FormEnd(form), &QTcpSocket::readyRead);
    m.peer->Send("/4");
    QTRY_VERIFY(read.count() > 0);
    QCOMPARE(Board(form), board);
    QCOMPARE(form.Memo1->Text(), log);
    QVERIFY(!form.MyTurn());
    QCOMPARE(form.LastMoveRow, 15);

    PeerMoves(m, 9, 9);
    QCOMPARE(int(form.Cells[3][4]->GetState()), int(mkEmpty));
    QCOMPARE(reports->messages.size(), 1);
    reports->messages.clear();
}

// --- Moves that are not the peer's to make ----------------------------------

void TestPeer::moveOutOfTurnOrLate_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("formHosts");
    // The move comes behind an options that gives the form the side it has:
    // such an options must not start a round that hands the peer the turn.
    QTest::addColumn<bool>("behindOptions");

    for (const bool formHosts : {true, false}) {
        const QByteArray role = formHosts ? "host: " : "guest: ";
        for (const char *when :
             {"before the form's first move", "twice in a row", "after the form won", "after the form lost"}) {
            QTest::newRow(role + when) << QString(when) << formHosts << false;
            // After a result the host's options rightly sets up the guest's next round.
            if (formHosts || !QByteArray(when).startsWith("after"))
                QTest::newRow(role + when + ", behind options") << QString(when) << formHosts << true;
        }
    }
    QTest::newRow("guest: between the host's options and its restart")
        << QString("between options and restart") << false << false;
}

// Such a move changes nothing and is reported like a bad cell.
void TestPeer::moveOutOfTurnOrLate()
{
    QFETCH(QString, when);
    QFETCH(bool, formHosts);
    QFETCH(bool, behindOptions);
    Match m;
    Open(m, formHosts, when == "twice in a row" ? mkNought : mkCross);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;

    QByteArray late = "hod/7/7";
    if (when == "twice in a row") {
        PeerMoves(m, 6, 6);
    } else if (when == "after the form won") {
        // The peer has four along the top; the form completes its five first.
        for (int col = 0; col < 4; ++col) {
            Click(form.Cells[14][col]);
            PeerMoves(m, 0, col);
        }
        Click(form.Cells[14][4]);
        QVERIFY(form.Memo2->Text().startsWith(QStringLiteral("Вы победили!")));
        late = "hod/0/4";
    } else if (when == "after the form lost") {
        PeerWins(m);
    } else if (when == "between options and restart") {
        PeerWins(m);
        m.peer->Send(HostOptions(HostBytes, "nol"));
        QTRY_VERIFY(form.Panel1->isVisible());
        QVERIFY(!form.MyTurn());
    }
    if (QTest::currentTestFailed())
        return;
    const BoardSnapshot board = Board(form);
    const QString log = form.Memo1->Text();
    const QString result = form.Memo2->Text();
    const bool turn = form.MyTurn();
    const int mark = form.MyMark();
    if (behindOptions)
        late = "options/X/" + QByteArray(mark == mkCross ? "krest" : "nol") + late;

    m.peer->Send(late);
    QTRY_COMPARE(reports->messages.size(), 1);
    reports->messages.clear();
    QCOMPARE(Board(form), board);
    QCOMPARE(form.Memo1->Text(), log);
    QCOMPARE(form.Memo2->Text(), result);
    QCOMPARE(form.MyTurn(), turn);
    QCOMPARE(int(form.MyMark()), mark);
    QCOMPARE(form.OpponentName(), m.peerName);
    QCOMPARE(form.ReadyCount(), 0);
}

void TestPeer::fullBoardIsADraw_data()
{
    QTest::addColumn<bool>("formHosts");
    QTest::addColumn<int>("formMark");
    // Crosses make the last move: the form's click, or the peer's move.
    QTest::newRow("host, last move its own") << true << int(mkCross);
    QTest::newRow("host, last move the peer's") << true << int(mkNought);
    QTest::newRow("guest, last move its own") << false << int(mkCross);
    QTest::newRow("guest, last move the peer's") << false << int(mkNought);
}

// With no cell left and no five, the round ends as a round does, and another
// round can follow.
void TestPeer::fullBoardIsADraw()
{
    QFETCH(bool, formHosts);
    QFETCH(int, formMark);
    Match m;
    Open(m, formHosts, formMark);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;
    const QList<QPair<int, int>> crosses = FullDrawCells(true);
    const QList<QPair<int, int>> noughts = FullDrawCells(false);
    for (int i = 0; i < crosses.size(); ++i) {
        for (const QList<QPair<int, int>> *side : {&crosses, &noughts}) {
            if (i >= side->size())
                break;
            const auto [row, col] = side->at(i);
            if ((side == &crosses) == (formMark == mkCross)) {
                QVERIFY(form.MyTurn());
                Click(form.Cells[row][col]);
            } else {
                PeerMoves(m, row, col);
            }
            if (QTest::currentTestFailed())
                return;
        }
    }
    QTRY_VERIFY(form.Panel2->isVisible());
    QVERIFY(form.Memo2->Text().startsWith(QStringLiteral("Ничья!\r\n")));
    QVERIFY(form.Memo1->Text().contains(QStringLiteral("«отсоединиться»")));
    QVERIFY(form.RoundOver());
    QCOMPARE(reports->messages.size(), 0);
    QTRY_COMPARE(m.peer->received.count("hod/"), (formMark == mkCross ? crosses : noughts).size());

    // Another round, as after a win.
    m.peer->received.clear();
    form.Label4Click(&form);
    if (formHosts) {
        QTRY_VERIFY(m.peer->received.endsWith("restart"));
        m.peer->Send("restart");
    } else {
        QTRY_COMPARE(m.peer->received, QByteArray("restart"));
        m.peer->Send(HostOptions(HostBytes, "krest") + "restart");
    }
    QTRY_VERIFY(form.Panel1->isVisible());
    QVERIFY(BoardEmpty(form));
    QVERIFY(!form.RoundOver());
}

void TestPeer::optionsWithTheOtherSideEndsTheGame_data()
{
    QTest::addColumn<bool>("formHosts");
    QTest::newRow("host") << true;
    QTest::newRow("guest") << false;
}

// Mid-round, an options that gives the form the other side cannot be taken
// and cannot be ignored: the two programs would each think they play it.
void TestPeer::optionsWithTheOtherSideEndsTheGame()
{
    QFETCH(bool, formHosts);
    Match m;
    Open(m, formHosts, mkNought);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;
    PeerMoves(m, 7, 7);

    m.peer->Send("options/X/krest");
    QTRY_VERIFY(form.Image1->isVisible());
    QCOMPARE(form.IsHost() + form.IsGuest(), 0);
    QCOMPARE(form.Memo1->Text(), QStringLiteral("Соперник сменил стороны посреди партии: игра прервана.\r\n") + Broken);
    QCOMPARE(reports->messages.size(), 0);
    if (formHosts)
        QTRY_COMPARE(m.peer->received, QByteArray("dis"));
    else
        QTRY_COMPARE(m.peer->socket->state(), QAbstractSocket::UnconnectedState);
}

// --- While an error report is open -----------------------------------------

void TestPeer::behindAnOpenReport_data()
{
    QTest::addColumn<bool>("formHosts");
    QTest::addColumn<QByteArray>("sent"); // empty: the peer hangs up instead

    QTest::newRow("host; the peer hangs up") << true << QByteArray();
    QTest::newRow("guest; the peer hangs up") << false << QByteArray();
    QTest::newRow("host; the peer moves") << true << QByteArray("hod/9/9");
    QTest::newRow("guest; the peer moves") << false << QByteArray("hod/9/9");
}

// A bad move opens a report. What the peer does while the report is up is
// taken in order, and a peer that vanishes meanwhile cannot take the
// connection away from under a handler still running for it.
void TestPeer::behindAnOpenReport()
{
    QFETCH(bool, formHosts);
    QFETCH(QByteArray, sent);
    Match m;
    Open(m, formHosts, mkNought);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;
    const QPointer<QTcpSocket> end = FormEnd(form);

    ModalReports box;
    box.whenOpen = [&] {
        if (sent.isEmpty())
            m.peer->socket->abort();
        else
            m.peer->Send(sent);
    };
    box.closeWhen = [&] {
        if (sent.isEmpty())
            return OnStartScreen(form) && (!formHosts || end.isNull());
        return form.Cells[9][9]->GetState() != mkEmpty;
    };
    m.peer->Send("hod/x/1");
    QTRY_COMPARE(box.messages.size(), 1);

    if (sent.isEmpty()) {
        QTRY_VERIFY(OnStartScreen(form));
        QCOMPARE(form.Memo1->Text(), Closed);
    } else {
        QTRY_COMPARE(int(form.Cells[9][9]->GetState()), int(mkCross));
        QVERIFY(form.MyTurn());
        QCOMPARE(LastLine(form.Memo1), YourMove);
    }
    QCOMPARE(box.messages.size(), 1);
}

void TestPeer::floodOfBadMovesGivesOneReport()
{
    Match m;
    Open(m, true, mkNought);
    if (QTest::currentTestFailed())
        return;
    // The player takes a second to close the report; a second one would be
    // closed at once.
    ModalReports box;
    box.timeoutMs = 1000;
    box.closeWhen = [&] { return box.messages.size() > 1; };
    m.peer->Send(QByteArray("hod/99/99").repeated(10000));
    QTRY_COMPARE(box.messages.size(), 1);
    QTest::qWait(200);
    QCOMPARE(box.messages.size(), 1);
    // Still in play.
    PeerMoves(m, 9, 9);
}

// The event loop's longest pause while `work` runs to `done`.
template <typename Done>
qint64 LongestStall(const Done &done)
{
    QElapsedTimer since;
    since.start();
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
    tick.start(5);
    QElapsedTimer total;
    total.start();
    while (!done() && total.elapsed() < 60000)
        QTest::qWait(5);
    // A tick held up by the last handler is only now let through.
    QTest::qWait(20);
    return longest;
}

void TestPeer::longChatLineIsCutAndQuick()
{
    Match m;
    Open(m, true, mkNought);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;
    // "я" is 0xff in Windows-1251.
    m.peer->Send("mes/" + QByteArray(1 << 20, char(0xff)));
    const QString shown
        = ChatBlock(GuestName, QString(1000, QChar(0x44f)) + QChar(0x2026)) + "\r\n" + TheirMove + "\r\n";
    const qint64 stall = LongestStall([&] { return form.Memo1->Text().endsWith(shown); });
    QVERIFY(form.Memo1->Text().endsWith(shown));
    QVERIFY2(stall < 1000, qPrintable(QString::number(stall)));
    // The rest of the line is no message of its own.
    QTest::qWait(100);
    QVERIFY(form.Memo1->Text().endsWith(shown));
}

// The peer streams 50 MB while a report is up: what the form holds of it
// stays bounded.
void TestPeer::fiftyMegabytesBehindAReport()
{
    Match m;
    Open(m, true, mkNought);
    if (QTest::currentTestFailed())
        return;
    constexpr qint64 total = 50 << 20;
    const QByteArray chunk(1 << 20, 'x');
    qint64 queued = 0;
    QObject::connect(m.peer->socket, &QTcpSocket::bytesWritten, m.peer.get(), [&] {
        if (queued < total && m.peer->socket->bytesToWrite() == 0) {
            m.peer->socket->write(chunk);
            queued += chunk.size();
        }
    });
    qint64 before = 0;
    qint64 grown = 0;
    ModalReports box;
    box.timeoutMs = 60000;
    box.whenOpen = [&] {
        before = ResidentBytes();
        m.peer->socket->write(chunk);
        queued += chunk.size();
    };
    box.closeWhen = [&] {
        grown = std::max(grown, ResidentBytes() - before);
        return queued >= total && m.peer->socket->bytesToWrite() == 0;
    };
    m.peer->Send("hod/x/1");
    QTRY_COMPARE(box.messages.size(), 1);
    QCOMPARE(queued, total);
    qDebug() << "resident memory grew by" << grown << "bytes";
#if !PELGAR_ADDRESS_SANITIZER // its quarantine keeps freed reads resident
    QVERIFY2(grown < 20 << 20, qPrintable(QString::number(grown)));
#endif
    // Still in play, once the stream has been read: a move glued behind its
    // tail would be part of that tail.
    QTRY_VERIFY_WITH_TIMEOUT(AllRead(m), 30000);
    PeerMoves(m, 9, 9);
}

// Callers that get no game are answered and closed, however many come.
void TestPeer::strangersAreClosed()
{
    auto form = std::make_unique<TForm1>(0);
    QVERIFY(Shown(form.get()));
    StartHosting(*form, HostName);
    form->Image3Click(form.get());
    QVERIFY(OnStartScreen(*form));

    std::vector<std::unique_ptr<Wire>> callers;
    for (int i = 0; i < 40; ++i)
        callers.push_back(Wire::To(form->ServerSocket1->ListeningPort()));
    for (const auto &caller : callers) {
        QTRY_COMPARE(caller->received, QByteArray("fullres"));
        QTRY_COMPARE(caller->socket->state(), QAbstractSocket::UnconnectedState);
    }
    QCOMPARE(form->ServerSocket1->Connections().size(), 0);

    // The next guest is served as usual.
    form->Image2Click(form.get());
    form->HostGameClick(form.get());
    std::unique_ptr<Wire> guest = Wire::To(form->ServerSocket1->ListeningPort());
    QTRY_VERIFY(guest->received.startsWith("options/"));
}

// --- Connections that are not the game's ------------------------------------

void TestPeer::listeningAfterTheGame_data()
{
    QTest::addColumn<bool>("played");

    QTest::newRow("left while waiting") << false;
    QTest::newRow("guest went away") << true;
}

void TestPeer::listeningAfterTheGame()
{
    QFETCH(bool, played);
    Match m;
    if (played) {
        Open(m, true, mkCross);
        if (QTest::currentTestFailed())
            return;
        m.peer->socket->disconnectFromHost();
    } else {
        m.form = std::make_unique<TForm1>(0);
        QVERIFY(Shown(m.form.get()));
        StartHosting(*m.form, HostName);
        if (QTest::currentTestFailed())
            return;
        m.form->Image3Click(m.form.get());
    }
    TForm1 &form = *m.form;
    QTRY_VERIFY(OnStartScreen(form));
    QTRY_COMPARE(form.ServerSocket1->Connections().size(), 0);
    QVERIFY(form.ServerSocket1->Active());
    QCOMPARE(form.IsHost(), 0);
    const QString name = form.OpponentName();
    const int mark = form.MyMark();
    const QString ended = played ? Closed : QStringLiteral("Вы больше не ждёте соперника.\r\n") + Broken;
    QCOMPARE(form.Memo1->Text(), ended);

    // The caller says its options as a guest does; it gets "fullres", and the
    // form closes its end.
    std::unique_ptr<Wire> caller = Wire::To(form.ServerSocket1->ListeningPort());
    QVERIFY(caller->socket->waitForConnected(5000));
    caller->Send("options/X/krest");
    QTRY_COMPARE(caller->received, QByteArray("fullres"));
    QTRY_COMPARE(caller->socket->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(form.ServerSocket1->Connections().size(), 0);
    QTest::qWait(50);
    QVERIFY(OnStartScreen(form));
    QCOMPARE(form.Memo1->Text(), ended); // the strangers change nothing
    QCOMPARE(form.OpponentName(), name);
    QCOMPARE(int(form.MyMark()), mark);
    QCOMPARE(form.BoardBuilt(), played ? 1 : 0);
    if (played)
        QVERIFY(BoardEmpty(form));

    // A later caller gets its own "fullres", and the first got nothing more.
    std::unique_ptr<Wire> next = Wire::To(form.ServerSocket1->ListeningPort());
    QTRY_COMPARE(next->received, QByteArray("fullres"));
    QCOMPARE(caller->received, QByteArray("fullres"));

    // The player opens the join form; the callers hanging up do not undo it.
    form.Image1Click(&form);
    caller->socket->disconnectFromHost();
    next->socket->disconnectFromHost();
    QTRY_COMPARE(form.ServerSocket1->Connections().size(), 0);
    QVERIFY(form.Edit2->isVisible());
    QVERIFY(form.Image9->isVisible());
    QCOMPARE(form.Image1->y(), 126);
    QVERIFY(!form.Image2->isVisible());
    QCOMPARE(form.Memo1->Text(), ended); // the strangers change nothing
}

void TestPeer::secondConnectionWhileHosting()
{
    Match m;
    Open(m, true, mkCross);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;
    // A fresh draw now would hand the host noughts.
    form.Clock = [t = SeedGiving(0)] { return t; };
    Click(form.Cells[14][14]);
    QTRY_COMPARE(m.peer->received, QByteArray("hod/14/14"));
    m.peer->received.clear();
    PeerMoves(m, 5, 5);
    const BoardSnapshot board = Board(form);
    const QString log = form.Memo1->Text();

    // The intruder gets "fullres" and is closed; what it sent changes nothing.
    std::unique_ptr<Wire> intruder = Wire::To(form.ServerSocket1->ListeningPort());
    QVERIFY(intruder->socket->waitForConnected(5000));
    intruder->Send("options/Y/kresthod/7/7");
    QTRY_COMPARE(intruder->received, QByteArray("fullres"));
    QTRY_COMPARE(intruder->socket->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(form.ServerSocket1->Connections().size(), 1);
    QTest::qWait(50);
    QCOMPARE(int(form.MyMark()), int(mkCross));
    QCOMPARE(int(form.OpponentMark()), int(mkNought));
    QCOMPARE(form.OpponentName(), GuestName);
    QCOMPARE(Board(form), board);
    QCOMPARE(form.Memo1->Text(), log);
    QVERIFY(form.MyTurn());

    // The host's move goes to its guest, and only there.
    Click(form.Cells[0][0]);
    QTRY_COMPARE(m.peer->received, QByteArray("hod/0/0"));
    QCOMPARE(intruder->received, QByteArray("fullres"));

    intruder->socket->disconnectFromHost();
    QTRY_COMPARE(form.ServerSocket1->Connections().size(), 1);
    QCOMPARE(form.IsHost(), 1);
    QVERIFY(form.Panel1->isVisible());
    QCOMPARE(form.OpponentName(), GuestName);

    PeerMoves(m, 1, 1);
    Click(form.Cells[2][2]);
    QTRY_COMPARE(m.peer->received, QByteArray("hod/0/0hod/2/2"));
}

// --- Leaving and another round ----------------------------------------------

void TestPeer::leavingDuringPlay_data()
{
    QTest::addColumn<bool>("formHosts");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("host says dis") << true << QByteArray("dis");
    QTest::newRow("guest hangs up") << false << QByteArray();
}

void TestPeer::leavingDuringPlay()
{
    QFETCH(bool, formHosts);
    QFETCH(QByteArray, sent);
    Match m;
    Open(m, formHosts, mkCross);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;
    Click(form.Cells[7][7]);
    QTRY_COMPARE(m.peer->received, QByteArray("hod/7/7"));
    m.peer->received.clear();

    form.Image3Click(&form);
    QVERIFY(OnStartScreen(form));
    QCOMPARE(form.Memo1->Text(), QStringLiteral("Вы вышли из игры.\r\n") + Broken);
    QCOMPARE(form.IsHost(), 0);
    QCOMPARE(form.IsGuest(), 0);
    QVERIFY(BoardEmpty(form));

    if (formHosts) {
        QTRY_COMPARE(m.peer->received, sent);
        // The guest learns of the end from "dis"; a later caller's "fullres"
        // shows that nothing followed it.
        std::unique_ptr<Wire> next = Wire::To(form.ServerSocket1->ListeningPort());
        QTRY_COMPARE(next->received, QByteArray("fullres"));
        QCOMPARE(m.peer->received, sent);
    } else {
        // Everything the form sent arrives before its hang-up.
        QTRY_COMPARE(m.peer->socket->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(m.peer->received, sent);
    }
}

void TestPeer::hostsYesSendsOptionsThenRestart_data()
{
    QTest::addColumn<int>("parity");
    QTest::addColumn<QByteArray>("side");
    QTest::addColumn<int>("hostMark");

    QTest::newRow("guest gets crosses") << 0 << QByteArray("krest") << int(mkNought);
    QTest::newRow("guest gets noughts") << 1 << QByteArray("nol") << int(mkCross);
}

void TestPeer::hostsYesSendsOptionsThenRestart()
{
    QFETCH(int, parity);
    QFETCH(QByteArray, side);
    QFETCH(int, hostMark);

    TForm1 form(0);
    QVERIFY(Shown(&form));
    form.Clock = [t = SeedGiving(1)] { return t; };
    StartHosting(form, HedgehogName);
    ThreadedPeer peer(form.ServerSocket1->ListeningPort());
    HostLosesToThreadedPeer(form, peer, HedgehogBytes);
    if (QTest::currentTestFailed())
        return;

    std::srand(static_cast<unsigned>(SeedGiving(parity)));
    form.Label4Click(&form);
    const QByteArray options = HostOptions(HedgehogBytes, side.constData());
    QCOMPARE(int(form.MyMark()), hostMark);
    QTRY_COMPARE(peer.Received(), options + "restart");
    QCOMPARE(peer.ReadBytes(), (QByteArrayList{options, "restart"}));
    QCOMPARE(form.ReadyCount(), 1);

    peer.Send("restart");
    QTRY_COMPARE(form.ReadyCount(), 0);
    QCOMPARE(form.Memo1->Text().section(QStringLiteral("\r\n"), 0, 0), QStringLiteral("Новая игра началась!"));
    QCOMPARE(int(form.MyMark()), hostMark);
    QVERIFY(form.Panel1->isVisible());
    QCOMPARE(form.MyTurn(), hostMark == mkCross);
    QVERIFY(BoardEmpty(form));
}

// --- A send that fails ------------------------------------------------------

void TestPeer::sendToAResetPeer_data()
{
    QTest::addColumn<bool>("formHosts");
    QTest::addColumn<QString>("action");

    for (const bool formHosts : {true, false}) {
        const char *role = formHosts ? "host: " : "guest: ";
        for (const char *action : {"move", "chat", "yes", "no"})
            QTest::newRow(QByteArray(role + QByteArray(action)).constData()) << formHosts << QString(action);
    }
    // A guest leaves without a word; a host says dis.
    QTest::newRow("host: leave") << true << QString("leave");
}

// The peer has reset the connection, and the form has not noticed yet when
// its player acts: the failed send ends the game, is reported once, and
// nothing of the action after the send is done.
void TestPeer::sendToAResetPeer()
{
    QFETCH(bool, formHosts);
    QFETCH(QString, action);
    Match m;
    Open(m, formHosts, mkCross);
    if (QTest::currentTestFailed())
        return;
    TForm1 &form = *m.form;
    if (action == "yes" || action == "no") {
        PeerWins(m);
        if (QTest::currentTestFailed())
            return;
    }
    TypeAtEnd(form.Memo1, "hi");

    Reset(m.peer->socket);
    QThread::msleep(20);
    if (action == "move")
        Click(form.Cells[7][7]);
    else if (action == "chat")
        QTest::keyClick(form.Memo1, Qt::Key_Return);
    else if (action == "yes")
        Click(form.Label4);
    else if (action == "no")
        Click(form.Label5);
    else
        Click(form.Image3);

    QTRY_COMPARE(reports->messages.size(), 1);
    reports->messages.clear();
    QVERIFY(OnStartScreen(form));
    QCOMPARE(form.ReadyCount(), 0);
    QVERIFY(BoardEmpty(form));
    // Only the farewell, and the line break of the Enter that sent the chat:
    // the failed send closed the connection before the player's own reason.
    QCOMPARE(form.Memo1->Text(), action == "chat" ? Closed + "\r\n" : Closed);
    QTest::qWait(50);
    QCOMPARE(reports->messages.size(), 0);
}

// The guest resets the connection while the host pauses between its options
// and its restart: the host's restart fails, and its yes is not counted.
void TestPeer::resetDuringTheHostsPause()
{
    TForm1 form(0);
    QVERIFY(Shown(&form));
    form.Clock = [t = SeedGiving(1)] { return t; };
    StartHosting(form, HostName);
    ThreadedPeer peer(form.ServerSocket1->ListeningPort());
    HostLosesToThreadedPeer(form, peer, HostBytes);
    if (QTest::currentTestFailed())
        return;
    peer.ResetOn("options/");

    Click(form.Label4);
    QTRY_COMPARE(reports->messages.size(), 1);
    reports->messages.clear();
    QVERIFY(OnStartScreen(form));
    QCOMPARE(form.ReadyCount(), 0);
    QCOMPARE(form.Memo1->Text(), Closed);
}

void TestPeer::guestAnswersInsideTheHostsPause_data()
{
    QTest::addColumn<QByteArrayList>("answers");
    QTest::addColumn<bool>("gameGoesOn");

    QTest::newRow("restart, then a line") << QByteArrayList{"restart", "mes/hi"} << true;
    QTest::newRow("restart, then leaving") << QByteArrayList{"restart", "dis"} << false;
}

// The guest answers the host's options at once, while the host keeps quiet
// before its restart: nothing the guest sent is handled until that restart
// has gone, and then it is handled in order.
void TestPeer::guestAnswersInsideTheHostsPause()
{
    QFETCH(QByteArrayList, answers);
    QFETCH(bool, gameGoesOn);

    TForm1 form(0);
    QVERIFY(Shown(&form));
    form.Clock = [t = SeedGiving(1)] { return t; };
    StartHosting(form, HostName);
    ThreadedPeer peer(form.ServerSocket1->ListeningPort());
    HostLosesToThreadedPeer(form, peer, HostBytes);
    if (QTest::currentTestFailed())
        return;
    peer.AnswerOn("options/", answers);

    Click(form.Label4);
    QTRY_VERIFY(peer.Received().endsWith("restart"));
    const QList<ThreadedPeer::Read> reads = peer.Reads();
    QCOMPARE(reads.size(), 2);
    QVERIFY(reads[0].bytes.startsWith("options/"));
    QCOMPARE(reads[1].bytes, QByteArray("restart"));
    QVERIFY2(reads[1].atMs - reads[0].atMs >= rules::HostRestartPause - 20,
             qPrintable(QStringLiteral("restart %1 ms after options").arg(reads[1].atMs - reads[0].atMs)));
    if (gameGoesOn) {
        QTRY_VERIFY(form.Memo1->Text().contains(QStringLiteral("hi")));
        QVERIFY(form.Memo1->Text().startsWith(QStringLiteral("Новая игра началась!")));
        QCOMPARE(form.ReadyCount(), 0);
        QVERIFY(form.Panel1->isVisible() && !form.Panel2->isVisible());
        QVERIFY(BoardEmpty(form));
    } else {
        QTRY_VERIFY(OnStartScreen(form));
        QCOMPARE(form.Memo1->Text(), QStringLiteral("Соперник вышел из игры.\r\n") + Broken);
    }
}

QTEST_MAIN(TestPeer)
#include "tst_peer.moc"
