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

#include <memory>

#include <fcntl.h>
#include <sched.h>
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

// The three namespaces and the router's daemon. The calling thread moves
// between them; sockets, and threads started there, stay where they were made.
class HomeNetwork
{
public:
    enum Place { Home, Router, Internet };

    ~HomeNetwork()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate(); // the daemon removes its rules on the way out
            if (!m_daemon.waitForFinished(5000))
                m_daemon.kill();
            m_daemon.waitForFinished(2000);
        }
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
        const bool linked = m_original >= 0
                            && Run({"ip", "link", "add", homeEnd, "netns", m_ns[Home], "type", "veth", "peer", "name",
                                    m_lan, "netns", m_ns[Router]})
                            && Run({"ip", "link", "add", m_wan, "netns", m_ns[Router], "type", "veth", "peer", "name",
                                    netEnd, "netns", m_ns[Internet]})
                            && Run({"ip", "-n", m_ns[Home], "addr", "add", HomeAddress + "/24", "dev", homeEnd})
                            && Run({"ip", "-n", m_ns[Router], "addr", "add", RouterLan + "/24", "dev", m_lan})
                            && Run({"ip", "-n", m_ns[Router], "addr", "add", RouterPublic + "/24", "dev", m_wan})
                            && Run({"ip", "-n", m_ns[Internet], "addr", "add", FriendAddress + "/24", "dev", netEnd})
                            && Run({"ip", "-n", m_ns[Home], "link", "set", "lo", "up"})
                            && Run({"ip", "-n", m_ns[Router], "link", "set", "lo", "up"})
                            && Run({"ip", "-n", m_ns[Internet], "link", "set", "lo", "up"})
                            && Run({"ip", "-n", m_ns[Home], "link", "set", homeEnd, "up"})
                            && Run({"ip", "-n", m_ns[Router], "link", "set", m_lan, "up"})
                            && Run({"ip", "-n", m_ns[Router], "link", "set", m_wan, "up"})
                            && Run({"ip", "-n", m_ns[Internet], "link", "set", netEnd, "up"})
                            && Run({"ip", "-n", m_ns[Home], "route", "add", "default", "via", RouterLan})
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

    // Whether a connection from `place` to `address` is taken within a
    // moment: the router lets it through and something listens.
    bool Reaches(Place place, const QString &address)
    {
        auto socket = Connect(place, address);
        return socket && socket->waitForConnected(700);
    }

    bool Enter(Place place)
    {
        const int fd = open(QByteArray("/var/run/netns/" + m_ns[place].toLatin1()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        return entered;
    }

    // Whether the daemon forwards the port now.
    bool Forwarded() const
    {
        QProcess nft;
        nft.start("ip",
                  {"netns", "exec", m_ns[Router], "nft", "list", "chain", "inet", "filter", "prerouting_miniupnpd"});
        nft.waitForFinished(5000);
        return nft.readAllStandardOutput().contains(QByteArray("dport ") + QByteArray::number(Port));
    }

    // A connection from `place` to `address`, made there.
    std::unique_ptr<QTcpSocket> Connect(Place place, const QString &address)
    {
        if (!Enter(place))
            return nullptr;
        auto socket = std::make_unique<QTcpSocket>();
        // An address, not a name: the socket is made before this returns.
        socket->connectToHost(QHostAddress(address), Port);
        if (!Enter(Home))
            return nullptr;
        return socket;
    }

    QString daemonLog;

private:
    static bool Run(const QStringList &command)
    {
        QProcess process;
        process.start(command.first(), command.mid(1));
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
        return Run({"ip", "netns", "exec", m_ns[Router], "nft", "-f", file.fileName()});
    }

    // A setting of the namespace `place`, under /proc/sys/net.
    bool Set(Place place, const QString &key, const char *value)
    {
        if (!Enter(place))
            return false;
        QFile file(QStringLiteral("/proc/sys/net/") + key);
        const bool set = file.open(QIODevice::WriteOnly) && file.write(value) == qint64(qstrlen(value)) && file.flush();
        file.close();
        return Enter(Home) && set;
    }

    bool IPv6(const QString &homeEnd, const QString &netEnd)
    {
        for (const Place place : {Home, Router, Internet})
            for (const QString &conf : {QStringLiteral("all"), QStringLiteral("default")})
                if (!Set(place, "ipv6/conf/" + conf + "/disable_ipv6", "0")
                    || !Set(place, "ipv6/conf/" + conf + "/accept_dad", "0"))
                    return false;
        return Set(Router, "ipv6/conf/all/forwarding", "1")
               && Run({"ip", "-n", m_ns[Home], "addr", "add", HomeAddress6 + "/64", "dev", homeEnd, "nodad"})
               && Run({"ip", "-n", m_ns[Router], "addr", "add", RouterLan6 + "/64", "dev", m_lan, "nodad"})
               && Run({"ip", "-n", m_ns[Router], "addr", "add", RouterPublic6 + "/64", "dev", m_wan, "nodad"})
               && Run({"ip", "-n", m_ns[Internet], "addr", "add", FriendAddress6 + "/64", "dev", netEnd, "nodad"})
               && Run({"ip", "-n", m_ns[Home], "-6", "route", "add", "default", "via", RouterLan6})
               && Run({"ip", "-n", m_ns[Internet], "-6", "route", "add", "2001:db8:77::/64", "via", RouterPublic6});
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
        m_daemon.start("ip", {"netns", "exec", m_ns[Router], "miniupnpd", "-f", file.fileName(), "-d", "-P",
                              m_dir.filePath("miniupnpd.pid")});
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
