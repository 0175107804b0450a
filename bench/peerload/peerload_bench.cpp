// What a peer's stream costs the form that plays it: resident memory before
// and after, and the event loop's longest pause while the form reads it. The
// form hosts a round; the peer, a plain socket on a thread of its own, sends
// one of the loads below. One load a process, so that each starts from an idle
// game's memory:
//   QT_QPA_PLATFORM=offscreen build/bench/peerload/bench_peerload LOAD
//   LOAD: chat      10,000 chat lines, each read on its own
//         glued     100,000 "options" messages in one stream
//         chat50    50 MB of 1,000-letter chat lines, glued
//         moves50   50 MB of bad moves, glued

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network/gameconnection.h"
#include "platform/errorreport.h"
#include "protocol/message.h"
#include "window/form.h"

namespace {

double Megabytes(qint64 bytes)
{
    return double(bytes) / (1 << 20);
}

qint64 ProcField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(int(std::strlen(name))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Bytes the kernel holds for a socket that its reader has not taken yet.
int Unread(int fd)
{
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Bytes written to a socket that it has not yet sent.
int Unsent(int fd)
{
    int n = 0;
    return ioctl(fd, SIOCOUTQNSD, &n) == 0 ? n : 0;
}

// Runs the event loop until done, sleeping while nothing happens.
bool SpinUntil(const std::function<bool()> &done, int ms = 10000)
{
    QTimer wake; // done may turn true on another thread
    wake.start(1);
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void Spin(int ms)
{
    QElapsedTimer t;
    t.start();
    SpinUntil([&] { return t.elapsed() >= ms; });
}

class Peer
{
public:
    bool Connect(quint16 port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    }
    ~Peer()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }

    QByteArray Drain()
    {
        QByteArray got;
        char buffer[65536];
        for (ssize_t n; (n = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            got.append(buffer, n);
        return got;
    }
    bool Send(const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = send(m_fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += n;
            sent += n;
            Drain();
        }
        return true;
    }

    // Runs `load` on the peer's thread; finished turns true when it returns.
    void Start(std::function<void(Peer &)> load)
    {
        m_thread = std::thread([this, load] {
            load(*this);
            finished = true;
        });
    }

    int Fd() const { return m_fd; }
    std::atomic<bool> finished = false;
    std::atomic<qint64> sent = 0;

private:
    int m_fd = -1;
    std::thread m_thread;
};

// Writes `total` bytes of `unit` repeated, in 64 kB writes made on the way.
void Stream(Peer &peer, const QByteArray &unit, qint64 total)
{
    const QByteArray chunk = unit.repeated(std::max<qsizetype>(1, 65536 / unit.size()));
    for (qint64 queued = 0; queued < total; queued += chunk.size())
        if (!peer.Send(chunk))
            return;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const std::string load = argc > 1 ? argv[1] : "";
    int reports = 0;
    SetErrorSink([&](const QString &) { ++reports; });

    TForm1 form(0);
    form.show();
    form.Edit1->setText(QStringLiteral("Хозяин"));
    form.Image2Click(&form);
    form.HostGameClick(&form);
    Peer peer;
    if (!peer.Connect(form.ServerSocket1->ListeningPort()))
        return std::fprintf(stderr, "no connection: %s\n", std::strerror(errno)), 1;
    QByteArray greeting;
    SpinUntil([&] { return (greeting += peer.Drain()).startsWith("options/"); });
    peer.Send(EncodeText(QStringLiteral("options/Гость/")));
    if (!SpinUntil([&] { return form.RoundUnderWay(); }))
        return std::fprintf(stderr, "no round\n"), 1;
    QTcpSocket *connection = form.Link->Peer();
    const int formFd = int(connection->socketDescriptor());
    Spin(500);
    const qint64 idle = ProcField("VmRSS:");

    std::function<void(Peer &)> work;
    if (load == "chat") {
        work = [formFd](Peer &p) {
            for (int i = 0; i < 10000; ++i) {
                if (!p.Send(EncodeText(QStringLiteral("mes/Сообщение номер %1, не длинное и не короткое").arg(i))))
                    return;
                // Each line read on its own, as a player's lines are.
                while (Unsent(p.Fd()) > 0 || Unread(formFd) > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        };
    } else if (load == "glued") {
        work = [](Peer &p) {
            const QByteArray unit = EncodeText(QStringLiteral("options/Гость/"));
            Stream(p, unit, 100000 * unit.size());
        };
    } else if (load == "chat50") {
        work = [](Peer &p) { Stream(p, "mes/" + QByteArray(1000, char(0xff)), 50 << 20); };
    } else if (load == "moves50") {
        work = [](Peer &p) { Stream(p, "hod/99/99", 50 << 20); };
    } else if (load != "idle") {
        std::fprintf(stderr, "loads: idle chat glued chat50 moves50\n");
        return 2;
    }

    QElapsedTimer since;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
    QElapsedTimer took;
    took.start();
    since.start();
    tick.start(5);
    if (work) {
        peer.Start(work);
        SpinUntil([&] { return peer.finished && (form.Link->Peer() != connection || Unread(formFd) == 0); }, 600000);
    }
    const qint64 elapsed = took.elapsed();
    Spin(300);
    tick.stop();
    const qint64 after = ProcField("VmRSS:");
    std::printf("%-8s sent %6.1f MB in %6.2f s; resident %5.1f MB idle, %5.1f MB after (%+5.1f), peak %5.1f MB;"
                " longest pause %4lld ms; reports %d; %s\n",
                load.c_str(), Megabytes(peer.sent), elapsed / 1000.0, Megabytes(idle), Megabytes(after),
                Megabytes(after - idle), Megabytes(ProcField("VmHWM:")), longest, reports,
                form.Link->Peer() == connection ? "still in the round" : "connection ended");
    return 0;
}
