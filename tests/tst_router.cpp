// Hosting behind a home router that forwards the game's port when asked:
// three network namespaces of the test's own, "home" (the host), the router
// between them (miniupnpd over nftables, speaking UPnP IGD and NAT-PMP) and
// "internet" (a friend), so that nothing here reaches the machine's network.

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <sched.h>
#include <unistd.h>

#include "network/portmap.h"
#include "testsupport.h"
#include "window/form.h"

namespace {

const QString HomeAddress = QStringLiteral("192.168.77.2");
const QString RouterLan = QStringLiteral("192.168.77.1");
// Outside documentation ranges, which the router takes for private and will
// not serve; the namespaces are sealed, so the address is never on a wire.
const QString RouterPublic = QStringLiteral("198.20.13.1");
const QString FriendAddress = QStringLiteral("198.20.13.2");
// IPv6 is routed, not translated: the home network's own prefix reaches the
// internet, and only the router's firewall stands between.
const QString HomeAddress6 = QStringLiteral("2001:db8:77::2");
const QString RouterLan6 = QStringLiteral("2001:db8:77::1");
const QString RouterPublic6 = QStringLiteral("2001:db8:13::1");
const QString FriendAddress6 = QStringLiteral("2001:db8:13::2");
constexpr quint16 Port = GamePort;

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

// A mapping of the port to the host that another program made through UPnP.
bool MapByAnotherProgram(const QString &client)
{
    int error = 0;
    UPNPDev *devices = upnpDiscover(2000, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    UPNPUrls urls{};
    IGDdatas data{};
    char lan[64] = {};
    const bool found = devices && UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan) == 1;
    freeUPNPDevlist(devices);
    if (!found)
        return false;
    const QByteArray port = QByteArray::number(Port);
    const int code = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, port.constData(), port.constData(),
                                         client.toLatin1().constData(), "by hand", "TCP", nullptr, "0");
    FreeUPNPUrls(&urls);
    return code == 0;
}

bool LogHas(const TForm1 &form, const QString &start)
{
    return form.Memo1->Text().contains(QStringLiteral("\r\n") + start);
}

} // namespace

Q_DECLARE_METATYPE(RouterSetup)

class TestRouter : public QObject
{
    Q_OBJECT

private slots:
    void init() { reports = std::make_unique<RecordedReports>(); }
    void cleanup() { EndRecording(reports); }

    void publicAddresses_data();
    void publicAddresses();
    void trustedControl_data();
    void trustedControl();
    void lines_data();
    void lines();

    void friendJoinsThroughTheRouter_data();
    void friendJoinsThroughTheRouter();
    void friendJoinsOverIPv6();
    void portTakenByAnotherMachine();
    void noRouterAnswers();

private:
    std::unique_ptr<RecordedReports> reports;
};

void TestRouter::publicAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("public") << "198.20.13.1" << true;
    QTest::newRow("public, low") << "1.1.1.1" << true;
    QTest::newRow("private 10") << "10.1.2.3" << false;
    QTest::newRow("private 172.16") << "172.16.0.1" << false;
    QTest::newRow("past 172.31") << "172.32.0.1" << true;
    QTest::newRow("private 192.168") << "192.168.1.1" << false;
    QTest::newRow("carrier NAT") << "100.64.0.1" << false;
    QTest::newRow("past carrier NAT") << "100.128.0.1" << true;
    QTest::newRow("link-local") << "169.254.1.1" << false;
    QTest::newRow("loopback") << "127.0.0.1" << false;
    QTest::newRow("unspecified") << "0.0.0.0" << false;
    QTest::newRow("documentation") << "203.0.113.5" << false;
    QTest::newRow("multicast") << "239.255.255.250" << false;
    QTest::newRow("broadcast") << "255.255.255.255" << false;
    QTest::newRow("IPv6 global") << "2001:4860::1" << true;
    QTest::newRow("IPv6 unique local") << "fd00::1" << false;
    QTest::newRow("IPv6 link-local") << "fe80::1" << false;
    QTest::newRow("none") << "" << false;
}

void TestRouter::publicAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, reachable);
    QCOMPARE(portmap::Public(QHostAddress(address)), reachable);
}

void TestRouter::trustedControl_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("trusted");
    const QString desc = QStringLiteral("http://192.168.1.1:5000/rootDesc.xml");
    QTest::newRow("the router's own") << desc << "http://192.168.1.1:5000/ctl/IPConn" << true;
    QTest::newRow("another port of it") << desc << "http://192.168.1.1:49000/ctl" << true;
    QTest::newRow("another machine") << desc << "http://192.168.1.9:5000/ctl" << false;
    QTest::newRow("off the network") << "http://8.8.8.8/rootDesc.xml"
                                     << "http://8.8.8.8/ctl" << false;
    QTest::newRow("a name") << "http://router.lan/desc.xml"
                            << "http://router.lan/ctl" << false;
    QTest::newRow("not http") << desc << "https://192.168.1.1/ctl" << false;
    QTest::newRow("no control") << desc << "" << false;
    QTest::newRow("garbage") << "::::"
                             << "http://192.168.1.1/ctl" << false;
}

void TestRouter::trustedControl()
{
    QFETCH(QString, description);
    QFETCH(QString, control);
    QFETCH(bool, trusted);
    const QList<discovery::Network> networks{{QHostAddress(QStringLiteral("192.168.1.7")), 24}};
    QCOMPARE(portmap::TrustedControl(description, control, networks), trusted);
}

void TestRouter::lines_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("address");
    QTest::addColumn<quint16>("port");
    QTest::addColumn<QString>("line");
    using portmap::Outcome;
    const QString others = QStringLiteral(" Игроки этой сети могут подключиться.");
    QTest::newRow("open") << int(Outcome::Open) << "203.0.113.5" << Port << "Адрес для друга: 203.0.113.5";
    // Another port is one the friend has to be told.
    QTest::newRow("open, own port") << int(Outcome::Open) << "203.0.113.5" << quint16(4000)
                                    << "Адрес для друга: 203.0.113.5 (порт 4000)";
    QTest::newRow("behind another router")
        << int(Outcome::NotPublic) << "100.64.3.4" << Port
        << "Роутер открыл порт 1305, но его адрес 100.64.3.4 не виден из интернета: за ним ещё один роутер." + others;
    QTest::newRow("no address said") << int(Outcome::NotPublic) << "" << Port
                                     << "Роутер открыл порт 1305, но не сказал своего адреса в интернете." + others;
    QTest::newRow("taken") << int(Outcome::Taken) << "" << Port
                           << "Порт 1305 на роутере уже отдан другому компьютеру." + others;
    QTest::newRow("refused") << int(Outcome::Refused) << "" << Port
                             << "Роутер не открыл порт 1305 для интернета." + others;
    QTest::newRow("IPv6") << int(Outcome::OpenIPv6) << "2001:db8:77::2" << Port
                          << "Адрес для друга по IPv6: 2001:db8:77::2";
    QTest::newRow("no router") << int(Outcome::NoRouter) << "" << Port
                               << "Роутер не ответил, порт 1305 для интернета не открыт." + others;
}

void TestRouter::lines()
{
    QFETCH(int, outcome);
    QFETCH(QString, address);
    QFETCH(quint16, port);
    QFETCH(QString, line);
    QCOMPARE(TForm1::RouterText({portmap::Outcome(outcome), address}, port), line);
}

void TestRouter::friendJoinsThroughTheRouter_data()
{
    QTest::addColumn<RouterSetup>("setup");
    QTest::addColumn<bool>("mappedBefore"); // by another program, through UPnP
    QTest::addColumn<bool>("forwardedAfter");
    QTest::newRow("UPnP and NAT-PMP") << RouterSetup{} << false << false;
    QTest::newRow("UPnP only") << RouterSetup{true, true, false} << false << false;
    QTest::newRow("NAT-PMP only") << RouterSetup{true, false, true} << false << false;
    // What was there before the game asked stays after it.
    QTest::newRow("mapped by another program") << RouterSetup{true, true, false} << true << true;
    RouterSetup byHand;
    byHand.staticForward = true;
    QTest::newRow("forwarded by hand") << byHand << false << false;
}

void TestRouter::friendJoinsThroughTheRouter()
{
    QFETCH(RouterSetup, setup);
    QFETCH(bool, mappedBefore);
    QFETCH(bool, forwardedAfter);
    HomeNetwork net;
    QString why;
    if (!net.Up(setup, &why))
        QSKIP(qPrintable(why));
    if (mappedBefore) {
        QVERIFY(MapByAnotherProgram(HomeAddress));
        QVERIFY(net.Forwarded());
    }

    auto form = std::make_unique<TForm1>(Port);
    TForm1 &host = *form;
    host.AskRouter = true;
    QVERIFY(Shown(&host));
    QElapsedTimer clock;
    clock.start();
    StartHosting(host, QStringLiteral("Анна"));
    const QString line = QStringLiteral("Адрес для друга: ") + RouterPublic;
    QTRY_VERIFY2_WITH_TIMEOUT(LogHas(host, line), qPrintable(host.Memo1->Text()), 8000);
    qInfo("address line after %lld ms", clock.elapsed());
    QVERIFY(net.Forwarded());

    // The friend joins the address the line gave, from the other side of the
    // router, and plays a move.
    auto guest = net.Connect(HomeNetwork::Internet, RouterPublic);
    QVERIFY(guest);
    QTRY_VERIFY_WITH_TIMEOUT(guest->bytesAvailable() > 0, 5000);
    const QByteArray options = guest->readAll();
    QVERIFY2(options.startsWith("options/"), options.constData());
    QCOMPARE(guest->peerAddress(), QHostAddress(RouterPublic));
    guest->write("options/Friend/");
    QTRY_VERIFY(host.Panel1->isVisible());
    if (host.MyMark() == mkCross)
        Click(host.Cells[0][0]);
    guest->write("hod/7/7");
    QTRY_COMPARE(int(host.Cells[7][7]->GetState()), int(host.OpponentMark()));

    // Leaving takes the game's mapping away, and only the game's.
    host.Image3Click(&host);
    QVERIFY(OnStartScreen(host));
    if (forwardedAfter) {
        QTest::qWait(1000);
        QVERIFY(net.Forwarded());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!net.Forwarded(), 5000);
    }
    if (setup.staticForward) {
        // The owner's forward still lets a friend in: a program not hosting
        // turns a caller away.
        auto again = net.Connect(HomeNetwork::Internet, RouterPublic);
        QVERIFY(again);
        QTRY_VERIFY_WITH_TIMEOUT(again->bytesAvailable() > 0, 5000);
        QCOMPARE(again->readAll(), EncodeText(FullresText()));
    }

    // Hosting again asks again, and closing the window takes it away before
    // the program ends.
    host.Memo1->Clear();
    StartHosting(host, QStringLiteral("Анна"));
    QTRY_VERIFY2_WITH_TIMEOUT(LogHas(host, line), qPrintable(host.Memo1->Text()), 8000);
    QVERIFY(net.Forwarded());
    clock.restart();
    form.reset();
    qInfo("window gone after %lld ms", clock.elapsed());
    QCOMPARE(net.Forwarded(), forwardedAfter);
}

void TestRouter::friendJoinsOverIPv6()
{
    RouterSetup setup;
    setup.ipv6 = true;
    HomeNetwork net;
    QString why;
    if (!net.Up(setup, &why))
        QSKIP(qPrintable(why));
    // Without the router's word, its firewall keeps a friend out.
    auto form = std::make_unique<TForm1>(Port);
    TForm1 &host = *form;
    host.AskRouter = true;
    QVERIFY(Shown(&host));
    QVERIFY(!net.Reaches(HomeNetwork::Internet, HomeAddress6));

    QElapsedTimer clock;
    clock.start();
    StartHosting(host, QStringLiteral("Анна"));
    QTRY_VERIFY2_WITH_TIMEOUT(LogHas(host, QStringLiteral("Адрес для друга: ") + RouterPublic),
                              qPrintable(host.Memo1->Text()), 8000);
    const QString line = QStringLiteral("Адрес для друга по IPv6: ") + HomeAddress6;
    QTRY_VERIFY2_WITH_TIMEOUT(LogHas(host, line), qPrintable(host.Memo1->Text()), 8000);
    qInfo("IPv6 line after %lld ms", clock.elapsed());

    // The friend types the address as the line gives it into the join form.
    QVERIFY(net.Enter(HomeNetwork::Internet));
    TForm1 guest(Port);
    QVERIFY(Shown(&guest));
    Click(guest.Image1);
    guest.Edit1->setText(QStringLiteral("Друг"));
    guest.Edit2->setText(HomeAddress6);
    Click(guest.Image1);
    QTRY_VERIFY_WITH_TIMEOUT(host.Panel1->isVisible() && guest.Panel1->isVisible(), 5000);
    QVERIFY(net.Enter(HomeNetwork::Home));
    QCOMPARE(host.GuestConnection->peerAddress(), QHostAddress(FriendAddress6));

    // Leaving closes the hole: the program, still listening, is out of reach.
    host.Image3Click(&host);
    QVERIFY(OnStartScreen(host));
    QTRY_VERIFY_WITH_TIMEOUT(!net.Reaches(HomeNetwork::Internet, HomeAddress6), 5000);
}

void TestRouter::portTakenByAnotherMachine()
{
    RouterSetup setup;
    setup.secure = false; // so that a mapping to another machine can be made
    HomeNetwork net;
    QString why;
    if (!net.Up(setup, &why))
        QSKIP(qPrintable(why));
    QVERIFY(MapByAnotherProgram(QStringLiteral("192.168.77.3")));

    TForm1 host(Port);
    host.AskRouter = true;
    QVERIFY(Shown(&host));
    StartHosting(host, QStringLiteral("Анна"));
    QTRY_VERIFY2_WITH_TIMEOUT(LogHas(host, QStringLiteral("Порт 1305 на роутере уже отдан другому компьютеру.")),
                              qPrintable(host.Memo1->Text()), 8000);
    QVERIFY(!LogHas(host, QStringLiteral("Адрес для друга")));
    host.Image3Click(&host);
    QTest::qWait(500);
    QVERIFY(net.Forwarded()); // still the other machine's
}

void TestRouter::noRouterAnswers()
{
    RouterSetup setup;
    setup.running = false;
    HomeNetwork net;
    QString why;
    if (!net.Up(setup, &why))
        QSKIP(qPrintable(why));

    TForm1 host(Port);
    host.AskRouter = true;
    QVERIFY(Shown(&host));
    QElapsedTimer clock;
    clock.start();
    StartHosting(host, QStringLiteral("Анна"));
    const QString line = QStringLiteral("Роутер не ответил, порт 1305 для интернета не открыт.");
    const int limit = int((portmap::NatPmpWait + 2 * portmap::UpnpSearch).count()) + 1500;
    QTRY_VERIFY2_WITH_TIMEOUT(LogHas(host, line), qPrintable(host.Memo1->Text()), limit);
    qInfo("no-router line after %lld ms", clock.elapsed());

    // A player on the home network joins all the same.
    auto neighbour = net.Connect(HomeNetwork::Router, HomeAddress);
    QVERIFY(neighbour);
    QTRY_VERIFY_WITH_TIMEOUT(neighbour->bytesAvailable() > 0, 5000);
    QVERIFY(neighbour->readAll().startsWith("options/"));
}

QTEST_MAIN(TestRouter)
#include "tst_router.moc"
