// Hosting behind a home router that forwards the game's port when asked, in
// a home network of network namespaces of the test's own (homenetwork.h), so
// that nothing here reaches the machine's network.

#include <QElapsedTimer>
#include <QMutex>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <sys/resource.h>

#include "homenetwork.h"
#include "network/gameconnection.h"
#include "network/portmap.h"
#include "testsupport.h"
#include "window/form.h"

namespace {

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

// A device on the home network that answers the router search as a router
// would, with a description of its choosing, and serves what it points at:
// a gateway of its own, or a reply too big or too slow to take.
class FakeDevice
{
public:
    enum Serving { Gateway, Huge, Drip, HugeChunk };

    ~FakeDevice()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }

    // Serves at `address` from the namespace `place`.
    bool Serve(const HomeNetwork &net, HomeNetwork::Place place, const QString &address, quint16 port, Serving serving)
    {
        std::promise<bool> listening;
        std::future<bool> ready = listening.get_future();
        m_threads.emplace_back([this, &net, place, address, port, serving, &listening] {
            const int server = net.Enter(place) ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(port);
            at.sin_addr.s_addr = htonl(QHostAddress(address).toIPv4Address());
            const int on = 1;
            const bool ok = server >= 0 && setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0
                            && bind(server, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0
                            && listen(server, 8) == 0;
            listening.set_value(ok);
            while (ok && !m_stop) {
                pollfd ready{server, POLLIN, 0};
                if (poll(&ready, 1, 100) != 1)
                    continue;
                const int connection = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    Handle(connection, serving);
                    close(connection);
                }
            }
            if (server >= 0)
                close(server);
        });
        return ready.get();
    }

    // Answers each search from this machine after `delayMs`, naming
    // `location` as its description.
    bool Answer(const QString &location, int delayMs)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(1900);
        ip_mreq group{};
        group.imr_multiaddr.s_addr = inet_addr("239.255.255.250");
        const int on = 1;
        if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
            || bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0
            || setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
            if (fd >= 0)
                close(fd);
            return false;
        }
        m_threads.emplace_back([this, fd, location, delayMs] {
            while (!m_stop) {
                pollfd ready{fd, POLLIN, 0};
                if (poll(&ready, 1, 100) != 1)
                    continue;
                char buffer[1500];
                sockaddr_in from{};
                socklen_t size = sizeof from;
                const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &size);
                const QByteArray search(buffer, n > 0 ? n : 0);
                if (!search.startsWith("M-SEARCH"))
                    continue;
                QByteArray type = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
                for (const QByteArray &line : search.split('\n'))
                    if (line.toLower().startsWith("st:"))
                        type = line.mid(3).trimmed();
                for (int waited = 0; waited < delayMs && !m_stop; waited += 10)
                    QThread::msleep(10);
                const QByteArray answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: " + type
                                          + "\r\nUSN: uuid:fa4e0000-0000-0000-0000-000000000066::" + type
                                          + "\r\nEXT:\r\nSERVER: Linux UPnP/1.1 Device/1.0\r\nLOCATION: "
                                          + location.toLatin1() + "\r\n\r\n";
                sendto(fd, answer.constData(), size_t(answer.size()), 0, reinterpret_cast<sockaddr *>(&from), size);
            }
            close(fd);
        });
        return true;
    }

    // The request lines it was sent.
    QStringList Requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

private:
    void Handle(int connection, Serving serving)
    {
        const timeval wait{0, 200000};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        QByteArray request;
        char buffer[4096];
        for (int tries = 0; !request.contains("\r\n\r\n") && tries < 10 && !m_stop; ++tries) {
            const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
            if (n == 0)
                return;
            if (n > 0)
                request.append(buffer, n);
        }
        {
            QMutexLocker lock(&m_mutex);
            m_requests << QString::fromLatin1(request.left(request.indexOf("\r\n")));
        }
        const auto send = [&](const QByteArray &bytes) {
            qsizetype sent = 0;
            while (sent < bytes.size() && !m_stop) {
                const ssize_t n
                    = ::send(connection, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN)
                    return false;
                sent += std::max<ssize_t>(n, 0);
            }
            return sent == bytes.size();
        };
        const QByteArray description
            = "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
              "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><deviceList><device>"
              "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><deviceList><device>"
              "<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList><service>"
              "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
              "<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt</eventSubURL><SCPDURL>/scpd.xml</SCPDURL>"
              "</service></serviceList></device></deviceList></device></deviceList></device></root>";
        const auto reply = [](const char *status, const QByteArray &body) {
            return "HTTP/1.1 " + QByteArray(status) + "\r\nContent-Type: text/xml\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        };
        switch (serving) {
        case Gateway:
            if (request.startsWith("GET"))
                send(reply("200 OK", description));
            else if (request.contains("GetSpecificPortMappingEntry"))
                send(reply("500 Internal Server Error",
                           "<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode>714</errorCode>"
                           "</UPnPError></detail></s:Fault></s:Body></s:Envelope>"));
            else
                send(reply("200 OK", "<s:Envelope><s:Body><u:Reply><NewConnectionStatus>Connected"
                                     "</NewConnectionStatus><NewExternalIPAddress>1.2.3.4</NewExternalIPAddress>"
                                     "</u:Reply></s:Body></s:Envelope>"));
            break;
        case Huge: {
            // 300 MB, said and sent.
            constexpr qint64 total = 300'000'000;
            if (!send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(total)
                      + "\r\n\r\n"))
                return;
            const QByteArray block(64 * 1024, ' ');
            for (qint64 sent = 0; sent < total && send(block); sent += block.size()) {
            }
            break;
        }
        case HugeChunk:
            // A chunk longer than any number a reply's length fits in.
            send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "7fffffffffffffff\r\n<root/>\r\n");
            break;
        case Drip:
            // A byte every two seconds, for as long as anyone listens.
            for (const char c : reply("200 OK", description)) {
                if (!send(QByteArray(1, c)))
                    break;
                for (int waited = 0; waited < 2000 && !m_stop; waited += 10)
                    QThread::msleep(10);
            }
            break;
        }
    }

    std::atomic<bool> m_stop = false;
    std::vector<std::thread> m_threads;
    mutable QMutex m_mutex;
    QStringList m_requests;
};

// The peak of the process's resident memory so far, in bytes.
qint64 PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

enum class Device { None, Loopback, LinkLocal, OffGateway, Huge, Drip, HugeChunk };

} // namespace

Q_DECLARE_METATYPE(RouterSetup)
Q_DECLARE_METATYPE(Device)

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
    void defaultGateways();
    void homeAddress_data();
    void homeAddress();
    void hostIsToldTheHomeAddress();
    void lines_data();
    void lines();

    void friendJoinsThroughTheRouter_data();
    void friendJoinsThroughTheRouter();
    void friendJoinsOverIPv6();
    void portTakenByAnotherMachine();
    void copyThatCannotListenAsksNothing();
    void noRouterAnswers();
    void routerGoneBetweenHostings();
    void homeNetworkTurnsNothing_data();
    void homeNetworkTurnsNothing();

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
    QTest::newRow("the gateway's own") << desc << "http://192.168.1.1:5000/ctl/IPConn" << true;
    QTest::newRow("another port of it") << desc << "http://192.168.1.1:49000/ctl" << true;
    QTest::newRow("another machine") << desc << "http://192.168.1.9:5000/ctl" << false;
    QTest::newRow("described by another machine") << "http://192.168.1.9:5000/rootDesc.xml"
                                                  << "http://192.168.1.9:5000/ctl" << false;
    QTest::newRow("off the network") << "http://8.8.8.8/rootDesc.xml"
                                     << "http://8.8.8.8/ctl" << false;
    QTest::newRow("loopback") << "http://127.0.0.1:8099/evil"
                              << "http://127.0.0.1:8099/evil" << false;
    QTest::newRow("IPv6 loopback") << "http://[::1]:8099/evil"
                                   << "http://[::1]:8099/evil" << false;
    // Even where a route names it.
    QTest::newRow("link-local gateway") << "http://169.254.169.254/latest/meta-data/"
                                        << "http://169.254.169.254/latest/meta-data/" << false;
    QTest::newRow("a name") << "http://router.lan/desc.xml"
                            << "http://router.lan/ctl" << false;
    QTest::newRow("not http") << desc << "https://192.168.1.1/ctl" << false;
    QTest::newRow("no control") << desc << "" << false;
    QTest::newRow("garbage") << "::::"
                             << "http://192.168.1.1/ctl" << false;
    QTest::newRow("IPv6 gateway") << "http://[2001:db8:1::1]:5000/rootDesc.xml"
                                  << "http://[2001:db8:1::1]:5000/ctl" << true;
    QTest::newRow("IPv6 gateway, link-local") << "http://[fe80::1%25eth0]:5000/rootDesc.xml"
                                              << "http://[fe80::1%25eth0]:5000/ctl" << true;
    QTest::newRow("IPv6 another machine") << "http://[2001:db8:1::9]:5000/rootDesc.xml"
                                          << "http://[2001:db8:1::9]:5000/ctl" << false;
}

void TestRouter::trustedControl()
{
    QFETCH(QString, description);
    QFETCH(QString, control);
    QFETCH(bool, trusted);
    const QList<QHostAddress> gateways{
        QHostAddress(QStringLiteral("192.168.1.1")), QHostAddress(QStringLiteral("169.254.169.254")),
        QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("2001:db8:1::1")),
        QHostAddress(QStringLiteral("fe80::1%eth0"))};
    QCOMPARE(portmap::TrustedControl(description, control, gateways), trusted);
}

void TestRouter::defaultGateways()
{
    // As the kernel writes them: a default route and a network's own, then
    // the IPv6 default through the router's link-local address, one through
    // its global address, a network's own and one down.
    const QByteArray routes = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                              "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                              "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const QByteArray routes6 = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                               "fe800000000000000000000000000001 00000400 00000001 00000000 00000003     eth0\n"
                               "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                               "20010db8000100000000000000000001 00000400 00000001 00000000 00000003     eth0\n"
                               "20010db8000100000000000000000000 40 00000000000000000000000000000000 00 "
                               "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n"
                               "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                               "20010db8000100000000000000000002 00000400 00000001 00000000 00000002     eth0\n";
    const QList<QHostAddress> gateways = portmap::DefaultGateways(routes, routes6);
    QCOMPARE(gateways.size(), 3);
    QCOMPARE(gateways[0], QHostAddress(QStringLiteral("192.168.1.1")));
    QCOMPARE(gateways[1], QHostAddress(QStringLiteral("fe80::1%eth0")));
    QCOMPARE(gateways[2], QHostAddress(QStringLiteral("2001:db8:1::1")));
}

void TestRouter::homeAddress_data()
{
    QTest::addColumn<QStringList>("gateways");
    QTest::addColumn<QStringList>("local"); // address/prefix
    QTest::addColumn<QString>("home");

    const QStringList machine{"127.0.0.1/8", "169.254.3.4/16", "10.8.0.2/24", "192.168.1.5/24", "fe80::5/64"};
    QTest::newRow("the gateway's network") << QStringList{"192.168.1.1"} << machine << "192.168.1.5";
    QTest::newRow("IPv6 gateway first") << QStringList{"fe80::1", "10.8.0.1"} << machine << "10.8.0.2";
    QTest::newRow("no default route") << QStringList{} << machine << "";
    QTest::newRow("gateway on no network of ours") << QStringList{"172.16.0.1"} << machine << "";
    QTest::newRow("never link-local") << QStringList{"169.254.0.1"} << machine << "";
    QTest::newRow("never loopback") << QStringList{"127.0.0.2"} << machine << "";
}

void TestRouter::homeAddress()
{
    QFETCH(QStringList, gateways);
    QFETCH(QStringList, local);
    QFETCH(QString, home);
    QList<QHostAddress> routers;
    for (const QString &gateway : gateways)
        routers << QHostAddress(gateway);
    QList<QNetworkAddressEntry> entries;
    for (const QString &address : local) {
        QNetworkAddressEntry entry;
        entry.setIp(QHostAddress(address.section('/', 0, 0)));
        entry.setPrefixLength(address.section('/', 1).toInt());
        entries << entry;
    }
    QCOMPARE(portmap::HomeAddress(routers, entries), home);
}

// The host is told the address a friend at home types, and the log's last
// line still says it waits once the router has answered.
void TestRouter::hostIsToldTheHomeAddress()
{
    TForm1 host(0);
    host.HomeAddress = [] { return QStringLiteral("192.168.1.5"); };
    QVERIFY(Shown(&host));
    StartHosting(host, QStringLiteral("Анна"));
    QCOMPARE(host.Memo1->Text(), QStringLiteral("Выберите режим соединения\r\nАдрес в домашней сети: "
                                                "192.168.1.5\r\nОжидаем подключения...\r\n"));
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
    QCOMPARE(LastLine(host.Memo1), QStringLiteral("Ожидаем подключения..."));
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
    QCOMPARE(host.Link->Peer()->peerAddress(), QHostAddress(FriendAddress6));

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

void TestRouter::copyThatCannotListenAsksNothing()
{
    HomeNetwork net;
    QString why;
    if (!net.Up(RouterSetup{}, &why))
        QSKIP(qPrintable(why));
    TForm1 first(Port);
    first.AskRouter = true;
    QVERIFY(Shown(&first));
    StartHosting(first, QStringLiteral("Анна"));
    QTRY_VERIFY_WITH_TIMEOUT(LogHas(first, QStringLiteral("Адрес для друга: ") + RouterPublic), 8000);

    // A second copy on this machine cannot listen on the port: it asks the
    // router nothing, so leaving takes nothing of the first one's.
    TForm1 second(Port);
    second.AskRouter = true;
    second.Edit1->setText(QStringLiteral("Борис"));
    QVERIFY(Shown(&second));
    Click(second.Image2);
    Click(second.Image2);
    QVERIFY(LogHas(second, QStringLiteral("Порт 1305 уже занят")));
    QVERIFY(!second.Router);
    Click(second.Image9);
    QVERIFY(OnStartScreen(second));
    QTest::qWait(500);
    QVERIFY(net.Forwarded());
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

void TestRouter::routerGoneBetweenHostings()
{
    RouterSetup upnpOnly;
    upnpOnly.natpmp = false;
    HomeNetwork net;
    QString why;
    if (!net.Up(upnpOnly, &why))
        QSKIP(qPrintable(why));
    TForm1 host(Port);
    host.AskRouter = true;
    QVERIFY(Shown(&host));
    StartHosting(host, QStringLiteral("Анна"));
    QTRY_VERIFY_WITH_TIMEOUT(LogHas(host, QStringLiteral("Адрес для друга: ") + RouterPublic), 8000);
    host.Image3Click(&host);

    // The router the game knew is gone by the next hosting: no router
    // answers, and the line says so rather than that one refused.
    net.StopDaemon();
    StartHosting(host, QStringLiteral("Анна"));
    const QString line = QStringLiteral("Роутер не ответил, порт 1305 для интернета не открыт.");
    QTRY_VERIFY2_WITH_TIMEOUT(LogHas(host, line), qPrintable(host.Memo1->Text()), 8000);
}

void TestRouter::homeNetworkTurnsNothing_data()
{
    QTest::addColumn<RouterSetup>("setup");
    QTest::addColumn<bool>("mappedBefore"); // by another program, through UPnP
    QTest::addColumn<Device>("device");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("forwardedAfter");
    const QString address = QStringLiteral("Адрес для друга: ") + RouterPublic;
    const QString none = QStringLiteral("Роутер не ответил, порт 1305 для интернета не открыт.");
    RouterSetup upnpOnly;
    upnpOnly.natpmp = false; // the search is the only way in
    RouterSetup off;
    off.running = false;
    // A router that speaks both ways: NAT-PMP must not take over the forward.
    QTest::newRow("forwarded by hand") << RouterSetup{} << true << Device::None << address << true;
    // Devices that answer after the router; nothing is fetched from them.
    QTest::newRow("description on loopback") << upnpOnly << false << Device::Loopback << address << false;
    QTest::newRow("description at link-local") << upnpOnly << false << Device::LinkLocal << address << false;
    QTest::newRow("impostor answering later") << upnpOnly << false << Device::OffGateway << address << false;
    QTest::newRow("impostor alone") << off << false << Device::OffGateway << none << false;
    // Replies of the gateway's own address that cannot be taken.
    QTest::newRow("huge reply") << off << false << Device::Huge << none << false;
    QTest::newRow("drip-fed reply") << off << false << Device::Drip << none << false;
    QTest::newRow("chunk past any length") << off << false << Device::HugeChunk << none << false;
}

void TestRouter::homeNetworkTurnsNothing()
{
    QFETCH(RouterSetup, setup);
    QFETCH(bool, mappedBefore);
    QFETCH(Device, device);
    QFETCH(QString, line);
    QFETCH(bool, forwardedAfter);
    HomeNetwork net;
    QString why;
    if (!net.Up(setup, &why))
        QSKIP(qPrintable(why));
    if (mappedBefore) {
        QVERIFY(MapByAnotherProgram(HomeAddress));
        QVERIFY(net.Forwarded());
    }

    FakeDevice fake;
    constexpr quint16 port = 8099;
    const QString off = QStringLiteral("192.168.77.66"), metadata = QStringLiteral("169.254.169.254");
    switch (device) {
    case Device::None:
        break;
    case Device::Loopback:
        QVERIFY(fake.Serve(net, HomeNetwork::Home, QStringLiteral("127.0.0.1"), port, FakeDevice::Gateway));
        QVERIFY(fake.Answer(QStringLiteral("http://127.0.0.1:8099/evil?cmd=reboot"), 300));
        break;
    case Device::LinkLocal:
        QVERIFY(net.AddRouterAddress(metadata, false));
        QVERIFY(fake.Serve(net, HomeNetwork::Router, metadata, port, FakeDevice::Gateway));
        QVERIFY(fake.Answer(QStringLiteral("http://169.254.169.254:8099/latest/meta-data/"), 300));
        break;
    case Device::OffGateway:
        QVERIFY(net.AddRouterAddress(off, true));
        QVERIFY(fake.Serve(net, HomeNetwork::Router, off, port, FakeDevice::Gateway));
        QVERIFY(fake.Answer(QStringLiteral("http://192.168.77.66:8099/rootDesc.xml"), 500));
        break;
    case Device::Huge:
    case Device::Drip:
    case Device::HugeChunk:
        QVERIFY(fake.Serve(net, HomeNetwork::Router, RouterLan, port,
                           device == Device::Huge   ? FakeDevice::Huge
                           : device == Device::Drip ? FakeDevice::Drip
                                                    : FakeDevice::HugeChunk));
        QVERIFY(fake.Answer(QStringLiteral("http://192.168.77.1:8099/rootDesc.xml"), 0));
        break;
    }
    const bool foreign = device == Device::Loopback || device == Device::LinkLocal || device == Device::OffGateway;

    TForm1 host(Port);
    host.AskRouter = true;
    QVERIFY(Shown(&host));
    const int limit = int((portmap::NatPmpWait + 2 * portmap::UpnpSearch + portmap::ExchangeWait).count()) + 1500;
    const qint64 peakBefore = PeakResidentBytes();
    for (int hosting = 0; hosting < 2; ++hosting) {
        // The second hosting finds the router thread free again.
        QElapsedTimer clock;
        clock.start();
        host.Memo1->Clear();
        StartHosting(host, QStringLiteral("Анна"));
        QTRY_VERIFY2_WITH_TIMEOUT(LogHas(host, line), qPrintable(host.Memo1->Text()), limit);
        qInfo("line after %lld ms, peak memory up %lld kB", clock.elapsed(), (PeakResidentBytes() - peakBefore) / 1024);
        QVERIFY2(!host.Memo1->Text().contains(QStringLiteral("1.2.3.4")), qPrintable(host.Memo1->Text()));
        if (foreign)
            QVERIFY2(fake.Requests().isEmpty(), qPrintable(fake.Requests().join('\n')));
        QVERIFY(PeakResidentBytes() - peakBefore < 32 * 1024 * 1024);

        host.Image3Click(&host);
        QVERIFY(OnStartScreen(host));
        if (forwardedAfter) {
            QTest::qWait(1000);
            QVERIFY(net.Forwarded());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!net.Forwarded(), 5000);
        }
    }
}

QTEST_MAIN(TestRouter)
#include "tst_router.moc"
