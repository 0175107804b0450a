// Hosting behind a home router that forwards the game's port when asked, in
// a home network of network namespaces of the test's own (homenetwork.h), so
// that nothing here reaches the machine's network.

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include "homenetwork.h"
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
    void copyThatCannotListenAsksNothing();
    void noRouterAnswers();
    void routerGoneBetweenHostings();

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

QTEST_MAIN(TestRouter)
#include "tst_router.moc"
