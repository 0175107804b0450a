#pragma once

// What the test programs share: report recording, showing a form, clicks and
// typing, the board and log as tests read them, the chat's blocks, and a raw
// peer on a thread of its own.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTest>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

#include "network/discovery.h"
#include "network/sockets.h"
#include "platform/errorreport.h"
#include "window/form.h"
#include "window/kletka.h"

// No test program asks or answers on the local network: the join forms they
// open ask over loopback, on a port derived from the process.
inline const bool DiscoveryOnLoopback = [] {
    discovery::Default() = {quint16(20000 + QCoreApplication::applicationPid() % 20000),
                            {QHostAddress(QStringLiteral("127.255.255.255")), QHostAddress::LocalHostIPv6}};
    return true;
}();

// Sockets made directly, without a form, report their late failures as the
// form's do.
inline const bool SocketReportsWired = [] {
    SetLateReport(ReportLater);
    return true;
}();

// The module's objects behind the form's interfaces (platform/netmodule.h),
// for what only tests set or ask: the tests link the module.
inline ClientSocket &ClientOf(const TForm1 &form)
{
    return *static_cast<ClientSocket *>(form.ClientSocket1);
}
inline HostFinder &FinderOf(const TForm1 &form)
{
    return *static_cast<HostFinder *>(form.Finder);
}
inline HostBeacon &BeaconOf(const TForm1 &form)
{
    return *static_cast<HostBeacon *>(form.Beacon);
}

// Records error reports instead of showing a box, while it lives.
struct RecordedReports
{
    QStringList messages;
    ErrorSink previous;
    // The questions put to the player, each answered with `answer`.
    QStringList questions;
    bool answer = true;
    QuestionSink previousQuestions;
    RecordedReports()
    {
        previous = SetErrorSink([this](const QString &m) { messages << m; });
        previousQuestions = SetQuestionSink([this](const QString &q) {
            questions << q;
            return answer;
        });
    }
    ~RecordedReports()
    {
        SetErrorSink(previous);
        SetQuestionSink(previousQuestions);
    }
};

// Stands in for the error box while it lives: records each report and, as
// the box does, runs an event loop of its own until the test closes it
// (closeWhen turns true) or the time-out passes. whenOpen runs once the box is
// up, for what the peer does behind it.
struct ModalReports
{
    QStringList messages;
    std::function<void()> whenOpen;
    std::function<bool()> closeWhen;
    int timeoutMs = 3000;
    ErrorSink previous;

    ModalReports()
    {
        previous = SetErrorSink([this](const QString &m) { Open(m); });
    }
    ~ModalReports() { SetErrorSink(previous); }

    void Open(const QString &message)
    {
        messages << message;
        if (whenOpen)
            whenOpen();
        QEventLoop loop;
        QElapsedTimer open;
        open.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if ((closeWhen && closeWhen()) || open.elapsed() > timeoutMs)
                loop.quit();
        });
        poll.start(5);
        loop.exec();
    }
};

// The process's resident memory in bytes.
inline qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// For a test class's cleanup(): ends the recording its init() started and
// fails the test with every report that the test did not take (clear) itself.
inline void EndRecording(std::unique_ptr<RecordedReports> &reports)
{
    // A report that waits for its handler to return belongs to this test too.
    QCoreApplication::sendPostedEvents();
    const QStringList left = reports ? reports->messages : QStringList();
    reports.reset();
    QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
}

// The form hosts as the player named name: the host button pressed twice
// with the name typed between, as a player does.
inline void StartHosting(TForm1 &form, const QString &name)
{
    form.Edit1->setText(name);
    form.Image2Click(&form);
    form.HostGameClick(&form);
    QCOMPARE(form.IsHost(), 1);
    QVERIFY(form.ServerSocket1->ListeningPort() != 0);
}

// Seats the form in a round as this side without a connection: its rules
// take it for a guest whose host's options have just come.
inline void SeatInRound(TForm1 &form, std::uint8_t mark)
{
    form.Rules.Begin(rules::Role::Guest, QStringLiteral("Гость"));
    form.Rules.Connected();
    form.HandleMessage(mark == mkCross ? QStringLiteral("options/Хозяин/krest") : QStringLiteral("options/Хозяин/nol"));
}

// Another round after a result: the form's player says yes, then the peer.
inline void NextRound(TForm1 &form)
{
    form.Label4Click(form.Label4);
    form.HandleMessage(QStringLiteral("restart"));
}

// Shows a window; true once it can take input.
inline bool Shown(QWidget *window)
{
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

// A left click inside a control, a cell included.
inline void Click(QWidget *control)
{
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(5, 5));
}

// Types any text, Cyrillic included, as key presses.
inline void Type(QWidget *widget, const QString &text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, ch, Qt::NoModifier);
}

// Types into the log box at the end of its text, as a player who clicks into
// it and types does.
inline void TypeAtEnd(LogBox *log, const QString &text)
{
    log->setFocus();
    log->moveCursor(QTextCursor::End);
    Type(log, text);
}

// A calendar time whose seed makes the C generator's first number even
// (parity 0: the host's draw gives the guest crosses) or odd (parity 1: noughts).
inline std::time_t SeedGiving(int parity)
{
    for (std::time_t t = 1;; ++t) {
        std::srand(static_cast<unsigned>(t));
        if (std::rand() % 2 == parity)
            return t;
    }
}

// Every cell, row by row: its mark and the picture it shows.
using BoardSnapshot = QList<std::pair<int, int>>;

inline BoardSnapshot Board(const TForm1 &form)
{
    BoardSnapshot cells;
    for (const QList<kletka *> &row : form.Cells)
        for (const kletka *cell : row)
            cells.append({cell->GetState(), cell->PictureShown()});
    return cells;
}

// The marks alone: the two sides of a game agree on these, not on the highlight.
inline QList<int> Marks(const TForm1 &form)
{
    QList<int> marks;
    for (const auto &[mark, picture] : Board(form))
        marks << mark;
    return marks;
}

// Every cell empty and showing the empty picture (so too a board not built yet).
inline bool BoardEmpty(const TForm1 &form)
{
    for (const auto &[mark, picture] : Board(form))
        if (mark != mkEmpty || picture != picEmpty)
            return false;
    return true;
}

// The start screen as the end of a game leaves it: only the join and host
// buttons, in their places, no board, no result, no role.
inline bool OnStartScreen(const TForm1 &form)
{
    return form.Image1->isVisible() && form.Image2->isVisible() && form.Image1->y() == 70 && !form.Edit1->isVisible()
           && !form.Image3->isVisible() && !form.Panel1->isVisible() && !form.Panel2->isVisible() && form.IsHost() == 0
           && form.IsGuest() == 0;
}

// The log's last line: what follows its last line break, or, when the text
// ends with a break, the line before it.
// Whether the turn caption is up and drawn in this colour, as the window's
// own pixels show it.
inline bool TurnCaptionIn(TForm1 &form, const QColor &colour)
{
    if (!form.TurnCaption->isVisible())
        return false;
    const QImage shot = form.grab(form.TurnCaption->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor seen = shot.pixelColor(x, y);
            if (std::abs(seen.red() - colour.red()) + std::abs(seen.green() - colour.green())
                    + std::abs(seen.blue() - colour.blue())
                < 24)
                return true;
        }
    return false;
}

inline QString LastLine(const LogBox *log)
{
    QString text = log->Text();
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    const qsizetype lastBreak = text.lastIndexOf(QLatin1String("\r\n"));
    return lastBreak < 0 ? text : text.mid(lastBreak + 2);
}

// A chat block as the log shows it, spelled out here rather than taken from
// the code under test: a frame of 27 "=", the sender (or "Отправленно" for
// one's own message) with the message, and the frame again.
// A full board with no five anywhere: crosses on 113 cells, noughts on the
// other 112, in runs of at most two along every line. Any order of its moves
// that alternates the sides is a legal round that ends in a draw.
inline bool CrossOnFullDraw(int row, int col)
{
    return (col + 2 * row) % 4 < 2;
}

inline QList<QPair<int, int>> FullDrawCells(bool crosses)
{
    QList<QPair<int, int>> cells;
    for (int row = 0; row < 15; ++row)
        for (int col = 0; col < 15; ++col)
            if (CrossOnFullDraw(row, col) == crosses)
                cells.append({row, col});
    return cells;
}

inline const QString ChatFrame = QStringLiteral("===========================");

inline QString ChatBlock(const QString &sender, const QString &message)
{
    return ChatFrame + QStringLiteral("\r\n") + sender + QStringLiteral(": ") + message + QStringLiteral("\r\n")
           + ChatFrame;
}

// Ends a connection with a reset (RST) rather than an orderly close.
inline void Reset(QTcpSocket *socket)
{
    const linger hard{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket->abort();
}

// A raw peer on a thread of its own, so that it goes on reading while the
// test's thread is busy (or the form sleeps there); each read is kept as it
// came, with the time it came.
class ThreadedPeer
{
public:
    struct Read
    {
        QByteArray bytes;
        qint64 atMs;
    };

    explicit ThreadedPeer(quint16 port) : m_thread(QThread::create([this, port] { Run(port); })) { m_thread->start(); }
    ~ThreadedPeer()
    {
        m_stop = true;
        m_thread->wait();
    }

    void Send(const QByteArray &bytes)
    {
        QMutexLocker lock(&m_mutex);
        m_outgoing << bytes;
    }
    QList<Read> Reads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_reads;
    }
    QByteArrayList ReadBytes() const
    {
        QByteArrayList bytes;
        for (const Read &read : Reads())
            bytes << read.bytes;
        return bytes;
    }
    QByteArray Received() const { return ReadBytes().join(); }
    qsizetype Count() const { return Reads().size(); }
    void Forget()
    {
        QMutexLocker lock(&m_mutex);
        m_reads.clear();
    }
    // Resets the connection as soon as what it has received holds `bytes`.
    void ResetOn(const QByteArray &bytes)
    {
        QMutexLocker lock(&m_mutex);
        m_resetOn = bytes;
    }
    // Writes the answers, each on its own, as soon as what it has received
    // holds `bytes`: in the same moment, with no help from the test's thread.
    void AnswerOn(const QByteArray &bytes, const QByteArrayList &answers)
    {
        QMutexLocker lock(&m_mutex);
        m_answerOn = bytes;
        m_answers = answers;
    }

private:
    void Run(quint16 port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return;
        QElapsedTimer clock;
        clock.start();
        while (!m_stop && socket.state() == QAbstractSocket::ConnectedState) {
            QList<QByteArray> outgoing;
            {
                QMutexLocker lock(&m_mutex);
                outgoing.swap(m_outgoing);
            }
            for (const QByteArray &bytes : outgoing) {
                socket.write(bytes);
                socket.waitForBytesWritten(1000);
            }
            // Waiting for a write reads what has come meanwhile into the
            // buffer, and a wait for reading then sees nothing new.
            if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(2)) {
                const QByteArray bytes = socket.readAll();
                QMutexLocker lock(&m_mutex);
                m_reads << Read{bytes, clock.elapsed()};
                QByteArray received;
                for (const Read &read : m_reads)
                    received += read.bytes;
                if (!m_resetOn.isEmpty() && received.contains(m_resetOn)) {
                    Reset(&socket);
                    return;
                }
                if (!m_answerOn.isEmpty() && received.contains(m_answerOn)) {
                    m_answerOn.clear();
                    for (const QByteArray &answer : std::exchange(m_answers, {})) {
                        socket.write(answer);
                        socket.waitForBytesWritten(1000);
                    }
                }
            }
        }
    }

    std::unique_ptr<QThread> m_thread;
    std::atomic_bool m_stop = false;
    mutable QMutex m_mutex;
    QList<QByteArray> m_outgoing;
    QList<Read> m_reads;
    QByteArray m_resetOn;
    QByteArray m_answerOn;
    QByteArrayList m_answers;
};
