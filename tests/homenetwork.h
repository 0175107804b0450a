#pragma once

// A home network of three network namespaces made for the caller, so that
// nothing reaches the machine's own network: "home" (where the host plays),
// the router between them (miniupnpd over nftables, speaking UPnP IGD and
// NAT-PMP, and routing IPv6 through its firewall) and "internet" (a friend).
// Needs root; Up() says why it cannot be made otherwise.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include "protocol/message.h"

inline const QString HomeAddress = QStringLiteral("192.168.77.2");
inline const QString RouterLan = QStringLiteral("192.168.77.1");
// Outside documentation ranges, which the router takes for private and will
// not serve; the namespaces are sealed, so the address is never on a wire.
inline const QString RouterPublic = QStringLiteral("198.20.13.1");
inline const QString FriendAddress = QStringLiteral("198.20.13.2");
// IPv6 is routed, not translated: the home network's own prefix reaches the
// internet, and only the router's firewall stands between.
inline const QString HomeAddress6 = QStringLiteral("2001:db8:77::2");
inline const QString RouterLan6 = QStringLiteral("2001:db8:77::1");
inline const QString RouterPublic6 = QStringLiteral("2001:db8:13::1");
inline const QString FriendAddress6 = QStringLiteral("2001:db8:13::2");
inline constexpr quint16 Port = GamePort;

struct RouterSetup
{
    bool running = true; // whether the router runs its daemon at all
    bool upnp = true;
    bool natpmp = true;
    bool secure = true; // mappings only to the asker's own address
    // A forward of the port to the host that the router's owner set up by
    // hand, outside the daemon.
    bool staticForward = false;
    bool ipv6 = false; // global IPv6 addresses on both sides
};

// The three namespaces and the router's daemon. The calling thread is taken
// home and stays there unless a test moves it (Enter): the game finds its
// router by the routes of the process's first thread. Commands and
// connections elsewhere are made by a child or a thread of their own there;
// sockets, and threads started in a namespace, stay in it.
class HomeNetwork
{
public:
    enum Place { Home, Router, Internet };

    ~HomeNetwork()
    {
        StopDaemon();
        if (m_original >= 0) {
            setns(m_original, CLONE_NEWNET);
            close(m_original);
        }
        for (const QString &ns : std::as_const(m_made))
            Run({"ip", "netns", "del", ns});
    }

    bool Up(const RouterSetup &setup, QString *why)
    {
        if (geteuid() != 0) {
            *why = QStringLiteral("needs root, for network namespaces");
            return false;
        }
        for (const char *tool : {"ip", "nft", "miniupnpd"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"})
                    .isEmpty()) {
                *why = QStringLiteral("%1 is not installed (scripts/deps.sh --tests installs it)").arg(tool);
                return false;
            }
        if (!m_dir.isValid()) {
            *why = QStringLiteral("no temporary directory");
            return false;
        }
        const QString tag = QString::number(QCoreApplication::applicationPid());
        m_ns[Home] = "pelgar-home-" + tag;
        m_ns[Router] = "pelgar-router-" + tag;
        m_ns[Internet] = "pelgar-net-" + tag;
        m_lan = "prl" + tag;
        m_wan = "prw" + tag;
        const QString homeEnd = "ph" + tag, netEnd = "pi" + tag;
        m_original = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        for (const QString &ns : m_ns) {
            if (!Run({"ip", "netns", "add", ns})) {
                *why = QStringLiteral("ip netns does not work here");
                return false;
            }
            m_made << ns;
        }
        const bool linked
            = m_original >= 0
              && Run({"ip", "link", "add", homeEnd, "netns", m_ns[Home], "type", "veth", "peer", "name", m_lan, "netns",
                      m_ns[Router]})
              && Run({"ip", "link", "add", m_wan, "netns", m_ns[Router], "type", "veth", "peer", "name", netEnd,
                      "netns", m_ns[Internet]})
              && RunIn(Home, {"ip", "addr", "add", HomeAddress + "/24", "dev", homeEnd})
              && RunIn(Router, {"ip", "addr", "add", RouterLan + "/24", "dev", m_lan})
              && RunIn(Router, {"ip", "addr", "add", RouterPublic + "/24", "dev", m_wan})
              && RunIn(Internet, {"ip", "addr", "add", FriendAddress + "/24", "dev", netEnd})
              && RunIn(Home, {"ip", "link", "set", "lo", "up"}) && RunIn(Router, {"ip", "link", "set", "lo", "up"})
              && RunIn(Internet, {"ip", "link", "set", "lo", "up"}) && RunIn(Home, {"ip", "link", "set", homeEnd, "up"})
              && RunIn(Router, {"ip", "link", "set", m_lan, "up"}) && RunIn(Router, {"ip", "link", "set", m_wan, "up"})
              && RunIn(Internet, {"ip", "link", "set", netEnd, "up"})
              && RunIn(Home, {"ip", "route", "add", "default", "via", RouterLan})
              && Set(Router, QStringLiteral("ipv4/ip_forward"), "1");
        if (!linked) {
            *why = QStringLiteral("no veth pairs here");
            return false;
        }
        if (setup.ipv6 && !IPv6(homeEnd, netEnd)) {
            *why = QStringLiteral("IPv6 cannot be set up here");
            return false;
        }
        if (!Firewall(setup.staticForward)) {
            *why = QStringLiteral("nftables does not work here");
            return false;
        }
        if (setup.running && !StartDaemon(setup, why))
            return false;
        return Enter(Home);
    }

    // Another address of the router's namespace, as a device elsewhere on
    // the home network (home) or one it alone reaches (its loopback).
    bool AddRouterAddress(const QString &address, bool home) const
    {
        return RunIn(Router, {"ip", "addr", "add", address + "/32", "dev", home ? m_lan : QStringLiteral("lo")});
    }

    // Whether a connection from `place` to `address` is taken within a
    // moment: the router lets it through and something listens.
    bool Reaches(Place place, const QString &address) { return Connect(place, address, 700) != nullptr; }

    bool Enter(Place place) const
    {
        const int fd = open(Path(place).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        return entered;
    }

    // The router stops answering, as one switched off or replaced.
    void StopDaemon()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate(); // the daemon removes its rules on the way out
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }

    // Whether the daemon forwards the port now.
    bool Forwarded() const
    {
        QProcess nft;
        StartIn(nft, Router, {"nft", "list", "chain", "inet", "filter", "prerouting_miniupnpd"});
        nft.waitForFinished(5000);
        return nft.readAllStandardOutput().contains(QByteArray("dport ") + QByteArray::number(Port));
    }

    // A connection from `place` to `address`, made there; none if it is not
    // taken within `waitMs`. Made on a thread of its own: the game looks up
    // its router by the routes of the process's first thread, which has to
    // stay at home.
    std::unique_ptr<QTcpSocket> Connect(Place place, const QString &address, int waitMs = 5000) const
    {
        int fd = -1;
        std::thread([&] {
            if (Enter(place))
                fd = Connected(QHostAddress(address), waitMs);
        }).join();
        if (fd < 0)
            return nullptr;
        auto socket = std::make_unique<QTcpSocket>();
        if (!socket->setSocketDescriptor(fd)) {
            close(fd);
            return nullptr;
        }
        return socket;
    }

    QString daemonLog;

private:
    QByteArray Path(Place place) const { return "/var/run/netns/" + m_ns[place].toLatin1(); }

    // Starts `command` in the namespace `place`, leaving the calling thread
    // where it is. (Not "ip netns exec", which needs a root it can remount.)
    void StartIn(QProcess &process, Place place, const QStringList &command) const
    {
        const QByteArray path = Path(place);
        process.setChildProcessModifier([path] {
            const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
                _exit(126);
        });
        process.start(command.first(), command.mid(1));
    }

    bool RunIn(Place place, const QStringList &command) const
    {
        QProcess process;
        StartIn(process, place, command);
        return Succeeded(process);
    }

    // A blocking connect with a time limit; the socket, or -1.
    static int Connected(const QHostAddress &to, int waitMs)
    {
        sockaddr_storage address{};
        socklen_t length = 0;
        if (to.protocol() == QAbstractSocket::IPv6Protocol) {
            auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(Port);
            const Q_IPV6ADDR bytes = to.toIPv6Address();
            std::memcpy(&v6->sin6_addr, &bytes, sizeof bytes);
            length = sizeof *v6;
        } else {
            auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(Port);
            v4->sin_addr.s_addr = htonl(to.toIPv4Address());
            length = sizeof *v4;
        }
        const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 && errno != EINPROGRESS) {
            close(fd);
            return -1;
        }
        pollfd writable{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (poll(&writable, 1, waitMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error) {
            close(fd);
            return -1;
        }
        return fd;
    }

    static bool Run(const QStringList &command)
    {
        QProcess process;
        process.start(command.first(), command.mid(1));
        return Succeeded(process);
    }

    static bool Succeeded(QProcess &process)
    {
        return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // A home router's firewall: the home network goes out masqueraded, and
    // nothing comes in but what the daemon (or the owner) forwards.
    bool Firewall(bool staticForward)
    {
        const QString port = QString::number(Port);
        const QString byHand
            = staticForward
                  ? QStringLiteral("iifname \"%1\" tcp dport %2 dnat ip to %3:%2;\n").arg(m_wan, port, HomeAddress)
                  : QString();
        const QString letIn
            = staticForward
                  ? QStringLiteral("iifname \"%1\" ip daddr %2 tcp dport %3 accept;\n").arg(m_wan, HomeAddress, port)
                  : QString();
        const QString rules = QStringLiteral("table inet filter {\n"
                                             " chain forward { type filter hook forward priority 0; policy drop;\n"
                                             "  ct state established,related accept;\n"
                                             "  iifname \"%1\" oifname \"%2\" accept;\n"
                                             "  %3 jump miniupnpd; }\n"
                                             " chain miniupnpd { }\n"
                                             " chain prerouting { type nat hook prerouting priority -100;\n"
                                             "  %4 jump prerouting_miniupnpd; }\n"
                                             " chain postrouting { type nat hook postrouting priority 100;\n"
                                             "  oifname \"%2\" masquerade; jump postrouting_miniupnpd; }\n"
                                             " chain prerouting_miniupnpd { }\n"
                                             " chain postrouting_miniupnpd { }\n"
                                             "}\n")
                                  .arg(m_lan, m_wan, letIn, byHand);
        QFile file(m_dir.filePath("router.nft"));
        if (!file.open(QIODevice::WriteOnly) || file.write(rules.toUtf8()) < 0)
            return false;
        file.close();
        return RunIn(Router, {"nft", "-f", file.fileName()});
    }

    // A setting of the namespace `place`, under /proc/sys/net.
    // A setting of the namespace `place`, under /proc/sys/net, written on
    // a thread that goes there.
    bool Set(Place place, const QString &key, const char *value) const
    {
        bool set = false;
        std::thread([&] {
            QFile file(QStringLiteral("/proc/sys/net/") + key);
            set = Enter(place) && file.open(QIODevice::WriteOnly) && file.write(value) == qint64(qstrlen(value))
                  && file.flush();
        }).join();
        return set;
    }

    bool IPv6(const QString &homeEnd, const QString &netEnd)
    {
        for (const Place place : {Home, Router, Internet})
            for (const QString &conf : {QStringLiteral("all"), QStringLiteral("default")})
                if (!Set(place, "ipv6/conf/" + conf + "/disable_ipv6", "0")
                    || !Set(place, "ipv6/conf/" + conf + "/accept_dad", "0"))
                    return false;
        return Set(Router, "ipv6/conf/all/forwarding", "1")
               && RunIn(Home, {"ip", "addr", "add", HomeAddress6 + "/64", "dev", homeEnd, "nodad"})
               && RunIn(Router, {"ip", "addr", "add", RouterLan6 + "/64", "dev", m_lan, "nodad"})
               && RunIn(Router, {"ip", "addr", "add", RouterPublic6 + "/64", "dev", m_wan, "nodad"})
               && RunIn(Internet, {"ip", "addr", "add", FriendAddress6 + "/64", "dev", netEnd, "nodad"})
               && RunIn(Home, {"ip", "-6", "route", "add", "default", "via", RouterLan6})
               && RunIn(Internet, {"ip", "-6", "route", "add", "2001:db8:77::/64", "via", RouterPublic6});
    }

    bool StartDaemon(const RouterSetup &setup, QString *why)
    {
        const auto yes = [](bool on) { return on ? QStringLiteral("yes") : QStringLiteral("no"); };
        const QString config = QStringLiteral("ext_ifname=%1\nlistening_ip=%2\n"
                                              "enable_upnp=%3\nenable_natpmp=%4\nsecure_mode=%5\n"
                                              "system_uptime=yes\nuuid=3b1f2c3e-1111-4222-8333-444455556666\n"
                                              "allow 1024-65535 192.168.77.0/24 1024-65535\n"
                                              "deny 0-65535 0.0.0.0/0 0-65535\n")
                                   .arg(m_wan, m_lan, yes(setup.upnp), yes(setup.natpmp), yes(setup.secure))
                               + (setup.ipv6 ? QStringLiteral("ext_ifname6=%1\n").arg(m_wan) : QString());
        QFile file(m_dir.filePath("miniupnpd.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
            return false;
        file.close();
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        StartIn(m_daemon, Router, {"miniupnpd", "-f", file.fileName(), "-d", "-P", m_dir.filePath("miniupnpd.pid")});
        // Ready once it listens for every way it was told to speak.
        const QByteArray ready = setup.natpmp ? "Listening for NAT-PMP" : "HTTP listening on port";
        QElapsedTimer waited;
        waited.start();
        while (!daemonLog.contains(QString::fromLatin1(ready)) && waited.elapsed() < 10000
               && m_daemon.state() != QProcess::NotRunning) {
            m_daemon.waitForReadyRead(200);
            daemonLog += QString::fromLocal8Bit(m_daemon.readAll());
        }
        if (!daemonLog.contains(QString::fromLatin1(ready))) {
            *why = QStringLiteral("the router's daemon did not start: ") + daemonLog.right(400);
            return false;
        }
        return true;
    }

    QTemporaryDir m_dir;
    QString m_ns[3];
    QString m_lan, m_wan; // the router's two interfaces
    int m_original = -1;
    QStringList m_made;
    QProcess m_daemon;
};
