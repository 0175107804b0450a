// Reaching the host: the address as typed, the staggered attempts over a
// name's addresses, and the join over loopback by every spelling.

#include <QtTest>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTranslator>

#include <memory>

#include "connect/address.h"
#include "connect/connector.h"
#include "testsupport.h"
#include "window/entry.h"
#include "window/form.h"

namespace {

const QHostAddress V4(QHostAddress::LocalHost);
const QHostAddress V6(QHostAddress::LocalHostIPv6);

// A port with a working listener on ::1 and a dead one on 127.0.0.1: a
// listener whose backlog is full and that never accepts, so that a connect
// there hangs as to a host that has gone away, while staying on loopback.
struct DeadV4LiveV6
{
    QTcpServer live;
    QTcpServer dead;
    QTcpSocket filler;
    quint16 port = 0;

    // False with the reason when this machine gives no such pair.
    bool Set(QString *why)
    {
        for (int tries = 0; tries < 20 && port == 0; ++tries) {
            live.close();
            if (!live.listen(V6, 0)) {
                *why = QStringLiteral("no IPv6 loopback");
                return false;
            }
            dead.setListenBacklogSize(0);
            if (dead.listen(V4, live.serverPort()))
                port = live.serverPort();
        }
        if (port == 0) {
            *why = QStringLiteral("no port free on both families");
            return false;
        }
        dead.pauseAccepting();
        filler.connectToHost(V4, port);
        if (!filler.waitForConnected(2000)) {
            *why = QStringLiteral("the filler could not connect");
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(V4, port);
        if (probe.waitForConnected(300)) {
            *why = QStringLiteral("this stack accepts past a full backlog");
            return false;
        }
        return true;
    }
};

// What a joining form sends first, with a name that needs no encoding.
const QString Guest = QStringLiteral("Guest");
const QByteArray GuestOptions = "options/Guest/";

// A form on the Waiting screen after its player joined the address.
std::unique_ptr<TForm1> Joining(quint16 port, const QString &address,
                                const QHash<QString, QList<QHostAddress>> &hosts = {})
{
    auto form = std::make_unique<TForm1>(port);
    ClientOf(*form).KnownHosts = hosts;
    form->Edit1->setText(Guest);
    form->Edit2->setText(address);
    form->Image1Click(form.get());
    form->JoinGameClick(form.get());
    return form;
}

// The bytes a freshly accepted connection brings within a few seconds.
QByteArray FirstBytes(QTcpServer &server)
{
    if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000))
        return {};
    QTcpSocket *socket = server.nextPendingConnection();
    QByteArray bytes;
    (void)QTest::qWaitFor([&] { return (bytes += socket->readAll()).size() >= GuestOptions.size(); }, 5000);
    return bytes;
}

} // namespace

class TestConnect : public QObject
{
    Q_OBJECT

private slots:
    void init() { reports = std::make_unique<RecordedReports>(); }
    void cleanup() { EndRecording(reports); }

    void parse_data();
    void parse();
    void lookUpFailureInRussian();
    void interleave_data();
    void interleave();

    void deadFirstAddressCostsOneStep();
    void everyAddressRefused();
    void silentAddressIsGivenUp();
    void abortLeavesNothing();

    void joinsEverySpelling_data();
    void joinsEverySpelling();
    void joinsPastADeadAddress();
    void refusedNameReportsOnce();
    void leavingCancelsTheAttempt_data();
    void leavingCancelsTheAttempt();
    void socketErrorInRussian();

private:
    std::unique_ptr<RecordedReports> reports;
};

// --- The address as typed ----------------------------------------------------

void TestConnect::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal"); // empty: a host name
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("port"); // 0: the game's own

    QTest::newRow("IPv4") << "127.0.0.1"
                          << "127.0.0.1"
                          << ""
                          << "" << 0;
    QTest::newRow("IPv4 in blanks") << "  192.0.2.7\t"
                                    << "192.0.2.7"
                                    << ""
                                    << "" << 0;
    QTest::newRow("IPv6") << "::1"
                          << "::1"
                          << ""
                          << "" << 0;
    QTest::newRow("IPv6 bracketed") << "[::1]"
                                    << "::1"
                                    << ""
                                    << "" << 0;
    QTest::newRow("IPv6 bracketed in blanks") << " [2001:db8::5] "
                                              << "2001:db8::5"
                                              << ""
                                              << "" << 0;
    QTest::newRow("IPv4 as IPv6") << "::ffff:127.0.0.1"
                                  << "127.0.0.1"
                                  << ""
                                  << "" << 0;
    QTest::newRow("IPv4 as IPv6 bracketed") << "[::ffff:192.0.2.7]"
                                            << "192.0.2.7"
                                            << ""
                                            << "" << 0;
    QTest::newRow("link-local with zone") << "fe80::1%eth0"
                                          << "fe80::1"
                                          << "eth0"
                                          << "" << 0;
    QTest::newRow("link-local with zone bracketed") << "[fe80::1%eth0]"
                                                    << "fe80::1"
                                                    << "eth0"
                                                    << "" << 0;
    QTest::newRow("name") << "localhost"
                          << ""
                          << ""
                          << "localhost" << 0;
    QTest::newRow("name in blanks") << " host.example\n"
                                    << ""
                                    << ""
                                    << "host.example" << 0;
    QTest::newRow("Cyrillic name") << "сервер.пример"
                                   << ""
                                   << ""
                                   << "сервер.пример" << 0;
    QTest::newRow("name bracketed") << "[localhost]"
                                    << ""
                                    << ""
                                    << "[localhost]" << 0;
    QTest::newRow("IPv4 bracketed") << "[127.0.0.1]"
                                    << ""
                                    << ""
                                    << "[127.0.0.1]" << 0;
    QTest::newRow("bracket unclosed") << "[::1"
                                      << ""
                                      << ""
                                      << "[::1" << 0;
    QTest::newRow("empty brackets") << "[]"
                                    << ""
                                    << ""
                                    << "[]" << 0;
    QTest::newRow("IPv4 with a port") << "127.0.0.1:1306"
                                      << "127.0.0.1"
                                      << ""
                                      << "" << 1306;
    QTest::newRow("IPv6 with a port") << "[::1]:1306"
                                      << "::1"
                                      << ""
                                      << "" << 1306;
    QTest::newRow("zone and a port") << "[fe80::1%eth0]:1306"
                                     << "fe80::1"
                                     << "eth0"
                                     << "" << 1306;
    QTest::newRow("name with a port") << " localhost:65535 "
                                      << ""
                                      << ""
                                      << "localhost" << 65535;
    QTest::newRow("bare IPv6 is all address") << "2001:db8::1306"
                                              << "2001:db8::1306"
                                              << ""
                                              << "" << 0;
    QTest::newRow("port 0 is none") << "127.0.0.1:0"
                                    << ""
                                    << ""
                                    << "127.0.0.1:0" << 0;
    QTest::newRow("port too big") << "127.0.0.1:65536"
                                  << ""
                                  << ""
                                  << "127.0.0.1:65536" << 0;
    QTest::newRow("port not a number") << "host:x"
                                       << ""
                                       << ""
                                       << "host:x" << 0;
    QTest::newRow("nothing before the port") << ":1306"
                                             << ""
                                             << ""
                                             << ":1306" << 0;
}

void TestConnect::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, literal);
    QFETCH(QString, zone);
    QFETCH(QString, name);
    QFETCH(int, port);

    const PeerAddress parsed = ParsePeerAddress(text);
    QCOMPARE(parsed.IsLiteral(), !literal.isEmpty());
    QCOMPARE(parsed.hostName, name);
    QCOMPARE(int(parsed.port), port);
    if (literal.isEmpty())
        return;
    const QHostAddress expected(literal);
    QCOMPARE(parsed.literal.protocol(), expected.protocol());
    QCOMPARE(parsed.literal, expected);
    QCOMPARE(parsed.literal.scopeId(), zone);
}

// The system says why a name was not found in English; the player is told in Russian.
void TestConnect::lookUpFailureInRussian()
{
    QCOMPARE(LookUpFailure(QHostInfo::HostNotFound, "localhsot"), QString("компьютер «localhsot» не найден"));
    QCOMPARE(LookUpFailure(QHostInfo::UnknownError, "a.example"),
             QString("не удалось узнать адрес «a.example»: служба имён не отвечает"));
    QCOMPARE(LookUpFailure(QHostInfo::NoError, "a.example"), QString("у компьютера «a.example» нет адреса"));
    // A name refused before any lookup leaves the machine.
    bool done = false;
    QHostInfo::lookupHost("bad..name", this, [&](const QHostInfo &info) {
        QVERIFY(info.error() != QHostInfo::NoError);
        const QString said = LookUpFailure(info.error(), info.hostName());
        QVERIFY2(said.startsWith("компьютер «bad..name»") || said.startsWith("не удалось узнать адрес «bad..name»"),
                 qPrintable(said));
        done = true;
    });
    QTRY_VERIFY(done);
}

void TestConnect::interleave_data()
{
    QTest::addColumn<QStringList>("resolved");
    QTest::addColumn<QStringList>("tried");

    QTest::newRow("none") << QStringList() << QStringList();
    QTest::newRow("one family") << QStringList{"192.0.2.1", "192.0.2.2"} << QStringList{"192.0.2.1", "192.0.2.2"};
    QTest::newRow("IPv6 first, one IPv4") << QStringList{"2001:db8::1", "2001:db8::2", "192.0.2.1"}
                                          << QStringList{"2001:db8::1", "192.0.2.1", "2001:db8::2"};
    QTest::newRow("IPv4 first, two of each") << QStringList{"192.0.2.1", "192.0.2.2", "2001:db8::1", "2001:db8::2"}
                                             << QStringList{"192.0.2.1", "2001:db8::1", "192.0.2.2", "2001:db8::2"};
    QTest::newRow("already mixed") << QStringList{"2001:db8::1", "192.0.2.1", "192.0.2.2"}
                                   << QStringList{"2001:db8::1", "192.0.2.1", "192.0.2.2"};
}

void TestConnect::interleave()
{
    QFETCH(QStringList, resolved);
    QFETCH(QStringList, tried);

    QList<QHostAddress> addresses;
    for (const QString &a : resolved)
        addresses << QHostAddress(a);
    QStringList order;
    for (const QHostAddress &a : InterleaveFamilies(addresses))
        order << a.toString();
    QCOMPARE(order, tried);
}

// --- Staggered attempts --------------------------------------------------------

void TestConnect::deadFirstAddressCostsOneStep()
{
    DeadV4LiveV6 ports;
    QString why;
    if (!ports.Set(&why))
        QSKIP(qPrintable(why));

    StaggeredConnector connector;
    // Short, so that a limit left running on the winner would show below.
    connector.attemptLimit = std::chrono::milliseconds(600);
    std::unique_ptr<QTcpSocket> winner;
    int failures = 0;
    connector.OnConnected = [&](QTcpSocket *s) { winner.reset(s); };
    connector.OnFailed = [&](QAbstractSocket::SocketError, const QString &) { ++failures; };
    QElapsedTimer clock;
    clock.start();
    connector.Start({V4, V6}, ports.port);
    QCOMPARE(connector.Attempts(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(winner, 5000);
    const qint64 took = clock.elapsed();
    qInfo("connected past a dead first address in %lld ms", took);
    QVERIFY2(took >= 200 && took < 1000, qPrintable(QString::number(took)));
    QCOMPARE(winner->peerAddress(), V6);
    QCOMPARE(winner->state(), QAbstractSocket::ConnectedState);
    QVERIFY(!winner->parent());
    QVERIFY(!connector.Busy());
    // The dead attempt is gone with everything it held.
    QTRY_VERIFY(connector.findChildren<QTcpSocket *>().isEmpty());
    QTest::qWait(2 * connector.attemptLimit.count());
    QCOMPARE(failures, 0);
    QCOMPARE(winner->state(), QAbstractSocket::ConnectedState);
    QVERIFY(ports.live.hasPendingConnections());
}

// An address that never answers is given up after the limit, not the
// system's minutes, with a reason the player can read.
void TestConnect::silentAddressIsGivenUp()
{
    DeadV4LiveV6 ports;
    QString why;
    if (!ports.Set(&why))
        QSKIP(qPrintable(why));

    StaggeredConnector connector;
    connector.attemptLimit = std::chrono::milliseconds(500);
    QList<QAbstractSocket::SocketError> failures;
    QString reason;
    connector.OnConnected = [&](QTcpSocket *s) { delete s; };
    connector.OnFailed = [&](QAbstractSocket::SocketError e, const QString &message) {
        failures << e;
        reason = message;
    };
    QElapsedTimer clock;
    clock.start();
    connector.Start({V4, V4}, ports.port);
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 5000);
    // Each address has its own limit; the second started a stagger step later.
    QVERIFY2(clock.elapsed() >= 500 + StaggeredConnector::Stagger.count() - 50,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(failures.first(), QAbstractSocket::SocketTimeoutError);
    QVERIFY2(reason.contains(QStringLiteral("не ответил")), qPrintable(reason));
    QVERIFY(!connector.Busy());
    QTRY_VERIFY(connector.findChildren<QTcpSocket *>().isEmpty());
    QTest::qWait(600);
    QCOMPARE(failures.size(), 1);
    QCOMPARE(StaggeredConnector::DefaultAttemptLimit, std::chrono::milliseconds(10000));
}

void TestConnect::everyAddressRefused()
{
    quint16 closed;
    {
        QTcpServer probe; // a port that nobody listens on any more, on either family
        QVERIFY(probe.listen(QHostAddress::Any, 0));
        closed = probe.serverPort();
    }
    StaggeredConnector connector;
    QList<QAbstractSocket::SocketError> failures;
    int wins = 0;
    connector.OnConnected = [&](QTcpSocket *s) {
        ++wins;
        delete s;
    };
    connector.OnFailed = [&](QAbstractSocket::SocketError e, const QString &message) {
        failures << e;
        QVERIFY(!message.isEmpty());
    };
    QElapsedTimer clock;
    clock.start();
    connector.Start({V6, V4, V6}, closed);
    QTRY_COMPARE(failures.size(), 1);
    // A refusal starts the next attempt at once: no stagger steps are waited out.
    QVERIFY2(clock.elapsed() < 2 * StaggeredConnector::Stagger.count(), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(failures.first(), QAbstractSocket::ConnectionRefusedError);
    QVERIFY(!connector.Busy());
    QTest::qWait(StaggeredConnector::Stagger.count());
    QCOMPARE(failures.size(), 1);
    QCOMPARE(wins, 0);

    // The connector can be used again.
    QTcpServer server;
    QVERIFY(server.listen(V4, 0));
    connector.Start({V4}, server.serverPort());
    QTRY_COMPARE(wins, 1);
    QCOMPARE(failures.size(), 1);
}

void TestConnect::abortLeavesNothing()
{
    DeadV4LiveV6 ports;
    QString why;
    if (!ports.Set(&why))
        QSKIP(qPrintable(why));

    StaggeredConnector connector;
    int calls = 0;
    connector.OnConnected = [&](QTcpSocket *s) {
        ++calls;
        delete s;
    };
    connector.OnFailed = [&](QAbstractSocket::SocketError, const QString &) { ++calls; };
    connector.Start({V4, V6}, ports.port);
    connector.Abort();
    QVERIFY(!connector.Busy());
    // The live address would have been tried by now and answered.
    QTest::qWait(3 * StaggeredConnector::Stagger.count());
    QCOMPARE(calls, 0);
    QVERIFY(connector.findChildren<QTcpSocket *>().isEmpty());
    QVERIFY(!ports.live.hasPendingConnections());
}

// --- Joining -----------------------------------------------------------------

void TestConnect::joinsEverySpelling_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("listenOnIPv6");

    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("[::1]") << "[::1]" << true;
    QTest::newRow("[::1] in blanks") << "  [::1] " << true;
    QTest::newRow("127.0.0.1") << "127.0.0.1" << false;
    QTest::newRow("::ffff:127.0.0.1") << "::ffff:127.0.0.1" << false;
    // Every hosts file gives the name 127.0.0.1; some give it ::1 as well, and
    // that one, tried first, is refused here.
    QTest::newRow("localhost") << "localhost" << false;
    // With the port typed after the address ("%1"), which stands in for the game's.
    QTest::newRow("127.0.0.1:port") << "127.0.0.1:%1" << false;
    QTest::newRow("[::1]:port") << "[::1]:%1" << true;
    QTest::newRow("localhost:port") << "localhost:%1" << false;
}

void TestConnect::joinsEverySpelling()
{
    QFETCH(QString, address);
    QFETCH(bool, listenOnIPv6);

    QTcpServer server;
    if (!server.listen(listenOnIPv6 ? V6 : V4, 0))
        QSKIP("no loopback of that family here");
    // A bare system root may have no hosts file at all.
    if (address.startsWith(QLatin1String("localhost")) && QHostInfo::fromName("localhost").addresses().isEmpty())
        QSKIP("the name localhost does not resolve here");
    quint16 formPort = server.serverPort();
    if (address.contains(QLatin1String("%1"))) {
        address = address.arg(server.serverPort());
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::Any, 0));
        formPort = probe.serverPort(); // nobody listens there once the probe is gone
    }
    const auto form = Joining(formPort, address);
    QCOMPARE(form->IsGuest(), 1);
    QCOMPARE(FirstBytes(server), GuestOptions);
    QTRY_VERIFY(form->ClientSocket1->Active());
    QCOMPARE(form->ClientSocket1->Socket()->peerAddress().protocol(), (listenOnIPv6 ? V6 : V4).protocol());
    // The address as it was typed, blanks aside.
    QCOMPARE(form->Memo1->Text(),
             QStringLiteral("Выберите режим соединения\r\nПодключение к %1...\r\n").arg(address.trimmed()));
}

void TestConnect::joinsPastADeadAddress()
{
    DeadV4LiveV6 ports;
    QString why;
    if (!ports.Set(&why))
        QSKIP(qPrintable(why));

    QElapsedTimer clock;
    clock.start();
    const auto form = Joining(ports.port, QStringLiteral("twohomes"), {{QStringLiteral("twohomes"), {V4, V6}}});
    QCOMPARE(FirstBytes(ports.live), GuestOptions);
    const qint64 took = clock.elapsed();
    qInfo("joined past a dead first address in %lld ms", took);
    QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    QVERIFY(form->ClientSocket1->Active());
    QCOMPARE(form->ClientSocket1->Socket()->peerAddress(), V6);
}

void TestConnect::refusedNameReportsOnce()
{
    quint16 closed;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::Any, 0));
        closed = probe.serverPort();
    }
    const auto form = Joining(closed, QStringLiteral("twohomes"), {{QStringLiteral("twohomes"), {V6, V4}}});
    QTRY_COMPARE(reports->messages.size(), 1);
    QTest::qWait(2 * StaggeredConnector::Stagger.count());
    QCOMPARE(reports->messages.size(), 1);
    reports->messages.clear();
    // Refused, as for a single address: back on the join form, told once.
    QCOMPARE(form->IsGuest(), 0);
    QVERIFY(form->Image3->isHidden() && !form->Edit2->isHidden());
    QCOMPARE(form->Memo1->Text(), QStringLiteral("Не удалось подключиться к twohomes.\r\nСвязь разорвана!\r\n"));
}

void TestConnect::leavingCancelsTheAttempt_data()
{
    QTest::addColumn<int>("leaveAfter"); // ms after the join; -1: before the name is looked up

    QTest::newRow("during the lookup") << -1;
    QTest::newRow("while the dead address is tried") << 100;
}

void TestConnect::leavingCancelsTheAttempt()
{
    QFETCH(int, leaveAfter);

    DeadV4LiveV6 ports;
    QString why;
    if (!ports.Set(&why))
        QSKIP(qPrintable(why));
    const auto form = Joining(ports.port, QStringLiteral("twohomes"), {{QStringLiteral("twohomes"), {V4, V6}}});
    if (leaveAfter >= 0)
        QTest::qWait(leaveAfter);
    form->Image3Click(form.get());
    QCOMPARE(form->IsGuest(), 0);
    // Past the step at which the live address would have been tried.
    QTest::qWait(4 * StaggeredConnector::Stagger.count());
    QVERIFY(!ports.live.hasPendingConnections());
    QVERIFY(!form->ClientSocket1->Active());
    QCOMPARE(form->Memo1->Text(), QStringLiteral("Подключение отменено.\r\nСвязь разорвана!\r\n"));

    // A later join goes through as usual.
    form->Image1Click(form.get());
    form->JoinGameClick(form.get());
    QCOMPARE(FirstBytes(ports.live), GuestOptions);
}

void TestConnect::socketErrorInRussian()
{
    // The catalogue comes with the packages the set-up script installs: its
    // absence is a broken machine, not a case to skip.
    const std::unique_ptr<QTranslator> russian(InstallQtTranslations());
    QVERIFY(russian);
    quint16 closed;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(V4, 0));
        closed = probe.serverPort();
    }
    const auto form = Joining(closed, QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(reports->messages.size(), 1);
    const QString message = reports->messages.takeFirst();
    const QString prefix = QStringLiteral("Ошибка сети: ");
    QVERIFY2(message.startsWith(prefix), qPrintable(message));
    const QString reason = message.mid(prefix.size());
    qInfo("%s", qPrintable(message));
    QVERIFY2(reason != QLatin1String("Connection refused"), qPrintable(reason));
    QVERIFY2(std::any_of(reason.begin(), reason.end(), [](QChar c) { return c >= u'А' && c <= u'я'; }),
             qPrintable(reason));
}

QTEST_MAIN(TestConnect)
#include "tst_connect.moc"
