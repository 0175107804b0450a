// Finding a waiting host on the local network: two forms in one process,
// and raw datagrams in place of a misbehaving or hostile peer. Every test
// asks on a port of its own, over loopback only.

#include <QtTest>

#include <QAbstractItemView>
#include <QCompleter>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QUdpSocket>

#include <QProcess>

#include <algorithm>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "network/discovery.h"
#include "testsupport.h"
#include "window/form.h"

namespace {

// Broadcast within loopback and IPv6 loopback: the machine's own copies.
const QList<QHostAddress> Loopback{QHostAddress(QStringLiteral("127.255.255.255")), QHostAddress::LocalHostIPv6};

// A UDP port free on both families at this moment.
quint16 FreeUdpPort()
{
    for (int tries = 0; tries < 50; ++tries) {
        QUdpSocket v4, v6;
        if (!v4.bind(QHostAddress::AnyIPv4, 0))
            continue;
        if (v6.bind(QHostAddress::AnyIPv6, v4.localPort()))
            return v4.localPort();
    }
    return 0;
}

std::unique_ptr<TForm1> Form(quint16 gamePort, quint16 discoveryPort)
{
    auto form = std::make_unique<TForm1>(gamePort);
    form->Finder->Port = discoveryPort;
    form->Finder->Targets = Loopback;
    form->Beacon->Port = discoveryPort;
    return form;
}

QStringList Labels(const TForm1 &form)
{
    QStringList labels;
    for (const HostFinder::Found &host : form.Finder->Hosts())
        labels << host.Label();
    return labels;
}

qsizetype UdpSockets(const QObject &form)
{
    return form.findChildren<QUdpSocket *>().size();
}

// A raw UDP end on IPv4 loopback, keeping what it receives.
// Any address of 127/8 is this machine's own, so that one test can stand in
// for many askers or hosts.
struct RawUdp
{
    QUdpSocket socket;
    QList<QByteArray> received;
    QElapsedTimer firstReceived; // started at the first datagram

    explicit RawUdp(const QHostAddress &address = QHostAddress::LocalHost)
    {
        socket.bind(address, 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams()) {
                if (!firstReceived.isValid())
                    firstReceived.start();
                received << socket.receiveDatagram().data();
            }
        });
    }
    void Send(const QByteArray &bytes, quint16 port) { socket.writeDatagram(bytes, QHostAddress::LocalHost, port); }
};

// Two network namespaces of this test's own joined by a veth pair, each with
// an IPv4 address of one /24 and its IPv6 link-local one. The calling thread
// moves between them; sockets stay in the namespace they were made in.
class TwoNamespaces
{
public:
    ~TwoNamespaces()
    {
        if (m_home >= 0) {
            setns(m_home, CLONE_NEWNET);
            close(m_home);
        }
        for (const QString &ns : std::as_const(m_made))
            Ip({"netns", "del", ns});
    }

    bool Up(QString *why)
    {
        if (geteuid() != 0) {
            *why = QStringLiteral("needs root");
            return false;
        }
        const QString tag = QString::number(QCoreApplication::applicationPid());
        a = QStringLiteral("pelgar-%1-a").arg(tag);
        b = QStringLiteral("pelgar-%1-b").arg(tag);
        const QString va = QStringLiteral("pga%1").arg(tag), vb = QStringLiteral("pgb%1").arg(tag);
        m_home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        for (const QString &ns : {a, b}) {
            if (!Ip({"netns", "add", ns})) {
                *why = QStringLiteral("ip netns does not work here");
                return false;
            }
            m_made << ns;
        }
        const bool ok = m_home >= 0 && Ip({"link", "add", va, "netns", a, "type", "veth", "peer", "name", vb, "netns", b})
                        && Ip({"-n", a, "addr", "add", "10.213.7.1/24", "dev", va})
                        && Ip({"-n", b, "addr", "add", "10.213.7.2/24", "dev", vb})
                        && Ip({"-n", a, "link", "set", va, "up"}) && Ip({"-n", b, "link", "set", vb, "up"});
        if (!ok)
            *why = QStringLiteral("no veth pair here");
        return ok;
    }

    bool Enter(const QString &ns)
    {
        const int fd = open(QByteArray("/var/run/netns/" + ns.toLatin1()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        return entered;
    }

    QString a, b;

private:
    static bool Ip(const QStringList &arguments)
    {
        QProcess ip;
        ip.start(QStringLiteral("ip"), arguments);
        return ip.waitForFinished(5000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    }

    int m_home = -1;
    QStringList m_made;
};

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { EndRecording(reports); }

    void waitingHostFoundAndJoined();
    void onlyAWaitingHostAnswers();
    void answers_data();
    void answers();
    void answerCarriesOnlyTheName_data();
    void answerCarriesOnlyTheName();
    void oneEntryPerSenderUntilSilent();
    void manyForgedSenders_data();
    void manyForgedSenders();
    void onLink_data();
    void onLink();
    void oddQuestionsUnanswered();
    void floodAnsweredAtBoundedRate();
    void floodFromOneAddressLeavesOthersAnswered();
    void manyAskersAnsweredUpToTheCap();
    void nothingAnsweringChangesNoPixel();
    void acrossTwoNetworkNamespaces();

private:
    std::unique_ptr<RecordedReports> reports;
    quint16 port = 0;
};

void TestDiscovery::init()
{
    reports = std::make_unique<RecordedReports>();
    port = FreeUdpPort();
    QVERIFY(port != 0);
}

void TestDiscovery::waitingHostFoundAndJoined()
{
    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    StartHosting(*host, QStringLiteral("Анна"));
    const auto guest = Form(host->ServerSocket1->ListeningPort(), port);
    QVERIFY(Shown(guest.get()));
    guest->Edit1->setText(QStringLiteral("Гость"));
    // Nothing of discovery on the start screen.
    QVERIFY(!guest->Finder->Asking());
    QCOMPARE(UdpSockets(*guest), 0);

    QElapsedTimer clock;
    clock.start();
    Click(guest->Image1);
    QVERIFY(guest->Finder->Asking());
    QTRY_VERIFY_WITH_TIMEOUT(!guest->Finder->Hosts().isEmpty(), 2000);
    qInfo("first answer %lld ms after the join form opened", clock.elapsed());
    QTRY_COMPARE(Labels(*guest).size(), 2);
    QVERIFY2(Labels(*guest).contains(QStringLiteral("127.0.0.1 — Анна")), qPrintable(Labels(*guest).join('|')));
    QVERIFY2(Labels(*guest).contains(QStringLiteral("::1 — Анна")), qPrintable(Labels(*guest).join('|')));

    // The list shows while the field has focus, and choosing fills the address.
    QCompleter *completer = guest->Edit2->completer();
    QVERIFY(completer);
    guest->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(guest.get()));
    guest->Edit2->setFocus();
    QTRY_VERIFY(completer->popup()->isVisible());
    QAbstractItemView *list = completer->popup();
    QModelIndex ipv6;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (list->model()->index(row, 0).data().toString() == QStringLiteral("::1 — Анна"))
            ipv6 = list->model()->index(row, 0);
    QVERIFY(ipv6.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(ipv6).center());
    QCOMPARE(guest->Edit2->text(), QStringLiteral("::1"));
    QVERIFY(!list->isVisible());
    QTest::qWait(100);
    QVERIFY(!list->isVisible());
    // Coming back to the field opens the list again; leaving it closes it.
    // (The offscreen platform leaves no window active once a popup closes.)
    guest->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(guest.get()));
    guest->Edit1->setFocus();
    guest->Edit2->setFocus();
    QTRY_VERIFY(list->isVisible());
    QTest::keyClick(list, Qt::Key_Tab);
    QTRY_VERIFY(!guest->Edit2->hasFocus());
    QVERIFY(!list->isVisible());

    Click(guest->Image1);
    QTRY_VERIFY(host->Panel1->isVisible() && guest->Panel1->isVisible());
    QCOMPARE(guest->OpponentName, QStringLiteral("Анна"));
    // Playing: neither side holds a discovery socket any more.
    QVERIFY(!guest->Finder->Asking());
    QVERIFY(!host->Beacon->Active());
    QCOMPARE(UdpSockets(*guest), 0);
    QCOMPARE(UdpSockets(*host), 0);
}

void TestDiscovery::onlyAWaitingHostAnswers()
{
    // A program that has never hosted holds no socket to answer with.
    const auto idle = Form(0, port);
    QVERIFY(Shown(idle.get()));
    QCOMPARE(UdpSockets(*idle), 0);

    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    StartHosting(*host, QStringLiteral("Анна"));
    RawUdp asker;
    asker.Send(discovery::Question(), port);
    QTRY_COMPARE(asker.received.size(), 1);
    QCOMPARE(asker.received.first(), discovery::Answer(QStringLiteral("Анна")));

    // A guest arrives: the host is in a round and falls silent.
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, host->ServerSocket1->ListeningPort());
    QTRY_VERIFY(host->GuestConnection);
    const auto asking = Form(0, port);
    QVERIFY(Shown(asking.get()));
    Click(asking->Image1);
    QVERIFY(asking->Finder->Asking());
    asker.received.clear();
    asker.Send(discovery::Question(), port);
    QTest::qWait(2500);
    QCOMPARE(Labels(*asking), QStringList());
    QCOMPARE(asker.received, QList<QByteArray>());

    // The game ends and the host goes back to its start screen: still silent,
    // though its game listener goes on listening.
    peer.abort();
    QTRY_VERIFY(OnStartScreen(*host));
    QVERIFY(host->ServerSocket1->Active());
    QVERIFY(!host->Beacon->Active());
    asker.Send(discovery::Question(), port);
    QTest::qWait(1500);
    QCOMPARE(Labels(*asking), QStringList());
    QCOMPARE(asker.received, QList<QByteArray>());

    // The answerer says no from its own state too, should it miss being told.
    host->Beacon->SetActive(true);
    asker.Send(discovery::Question(), port);
    QTRY_VERIFY(!host->Beacon->Active());
    QCOMPARE(asker.received, QList<QByteArray>());
}

void TestDiscovery::answers_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("name"); // as the list shows it; empty: ignored

    const QByteArray word = "PELGAR!1\n";
    const auto utf8 = [&](const QString &name) { return word + name.toUtf8(); };
    QTest::newRow("plain") << word + "Anna" << "Anna";
    QTest::newRow("Cyrillic") << utf8(QStringLiteral("Анна")) << "Анна";
    QTest::newRow("markup stays text") << word + "<b>Anna</b>" << "<b>Anna</b>";
    QTest::newRow("blanks gathered") << word + "  Anna \t  Bell  " << "Anna Bell";
    QTest::newRow("line breaks and C0 controls go") << word + "An\r\nna\t\x07\x1b[31m" << "Anna[31m";
    QTest::newRow("C1 controls and DEL go") << utf8(QStringLiteral("An\u0085na\u007f\u009b31m\u009d")) << "Anna31m";
    QTest::newRow("direction override goes")
        << utf8(QStringLiteral("\u202E1.0.0.721 — Anna")) << "1.0.0.721 — Anna";
    QTest::newRow("isolates, embeddings and marks go")
        << utf8(QStringLiteral("\u2067Anna\u2069\u200e\u200f\u061c\u202a\u202b\u202c\u202d\u2066\u2068x"))
        << "Annax";
    QTest::newRow("invisible format characters go")
        << utf8(QStringLiteral("\ufeffA\u200bn\u2060n\u00ada\u200d")) << "Anna";
    QTest::newRow("format characters beyond the first plane go")
        << utf8(QStringLiteral("\U000E0001An\U000E0041na\U0001D173")) << "Anna";
    QTest::newRow("line and paragraph separators go") << utf8(QStringLiteral("An\u2028na\u2029")) << "Anna";
    QTest::newRow("a mark cannot sit on the dash") << utf8(QStringLiteral("\u0338\u20dd Anna\u0301")) << "Anna\u0301";
    // The sender's own address comes first whatever the name says.
    QTest::newRow("a name like an address") << utf8(QStringLiteral("Анна — 192.168.1.7")) << "Анна — 192.168.1.7";
    QTest::newRow("a name that is an address") << word + "10.0.0.1" << "10.0.0.1";
    QTest::newRow("right to left") << utf8(QStringLiteral("אנה 10.0.0.5")) << "אנה 10.0.0.5";
    QTest::newRow("long name cut") << word + QByteArray(200, 'x') << QString(discovery::MaxName, 'x');
    QTest::newRow("long Cyrillic name cut")
        << utf8(QString(150, QChar(0x42f))) << QString(discovery::MaxName, QChar(0x42f));
    QTest::newRow("cut never halves a pair")
        << utf8(QString(discovery::MaxName - 1, 'x') + QStringLiteral("\U0001F600"))
        << QString(discovery::MaxName - 1, 'x');
    QTest::newRow("controls take no room") << word + QByteArray("\x01x").repeated(discovery::MaxName + 10)
                                           << QString(discovery::MaxName, 'x');
    QTest::newRow("oversized") << word + QByteArray(600, 'x') << "";
    QTest::newRow("no name") << word << "";
    QTest::newRow("only blanks and controls") << word + " \t\r\n \x7f" << "";
    QTest::newRow("only format characters") << utf8(QStringLiteral("\u202e\u200b\u2066")) << "";
    QTest::newRow("only marks") << utf8(QStringLiteral("\u0301\u0338")) << "";
    QTest::newRow("not UTF-8") << word + QByteArray::fromHex("c0e0ede0") << "";
    QTest::newRow("a lone surrogate") << word + QByteArray::fromHex("eda080") << "";
    QTest::newRow("other word") << QByteArray("PELGAR!2\nAnna") << "";
    QTest::newRow("no line break") << QByteArray("PELGAR!1Anna") << "";
    QTest::newRow("a question") << discovery::Question() << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestDiscovery::answers()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, name);

    const auto form = Form(0, port);
    QVERIFY(Shown(form.get()));
    Click(form->Image1);
    const QList<quint16> ports = form->Finder->LocalPorts();
    QVERIFY(!ports.isEmpty());
    RawUdp host;
    for (const quint16 p : ports)
        host.Send(datagram, p);
    if (name.isEmpty()) {
        // A good answer after the bad one shows the bad one was read and dropped.
        for (const quint16 p : ports)
            host.Send("PELGAR!1\nlater", p);
        QTRY_VERIFY(!form->Finder->Hosts().isEmpty());
        QCOMPARE(Labels(*form), QStringList{"127.0.0.1 — later"});
        return;
    }
    const QString label = QStringLiteral("127.0.0.1 — ") + name;
    QTRY_COMPARE(Labels(*form), QStringList{label});
    QCOMPARE(form->Finder->Hosts().first().name, name);
    // What the list shows is the label as it stands; choosing it gives the
    // address alone.
    const QModelIndex row = form->Edit2->completer()->model()->index(0, 0);
    QCOMPARE(row.data().toString(), label);
    QCOMPARE(row.data(Qt::UserRole).toString(), QStringLiteral("127.0.0.1"));
}

void TestDiscovery::answerCarriesOnlyTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sent"); // the name as it goes out

    QTest::newRow("none") << QString() << QString();
    QTest::newRow("Cyrillic") << QStringLiteral("Анна") << QStringLiteral("Анна");
    QTest::newRow("long") << QString(300, 'x') << QString(discovery::MaxName, 'x');
    QTest::newRow("long, three bytes a character")
        << QString(300, QChar(0x4e2d)) << QString(discovery::MaxName, QChar(0x4e2d));
    QTest::newRow("cut before a pair") << QString(discovery::MaxName - 1, 'x') + QStringLiteral("\U0001F600")
                                       << QString(discovery::MaxName - 1, 'x');
}

void TestDiscovery::answerCarriesOnlyTheName()
{
    QFETCH(QString, name);
    QFETCH(QString, sent);

    const QByteArray answer = discovery::Answer(name);
    QCOMPARE(answer, QByteArray("PELGAR!1\n") + sent.toUtf8());
    QVERIFY(answer.size() <= discovery::MaxAnswer);
    // As far as a question, the word and the name: no more for an asker to
    // turn on someone else.
    QVERIFY(answer.size() <= discovery::Question().size() + 1 + sent.toUtf8().size());
    if (!sent.isEmpty())
        QCOMPARE(discovery::ParseAnswer(answer), std::optional<QString>(sent));

    // What a waiting host sends is that.
    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    StartHosting(*host, QStringLiteral("Анна"));
    host->Beacon->Name = [name] { return name; };
    RawUdp asker;
    asker.Send(discovery::Question(), port);
    QTRY_COMPARE(asker.received, QList<QByteArray>{answer});
}

void TestDiscovery::oneEntryPerSenderUntilSilent()
{
    const auto form = Form(0, port);
    QVERIFY(Shown(form.get()));
    Click(form->Image1);
    const quint16 finder = form->Finder->LocalPorts().first();
    RawUdp first, second, other(QHostAddress(QStringLiteral("127.0.0.5")));
    first.Send("PELGAR!1\nAnna", finder);
    QTRY_COMPARE(Labels(*form), QStringList{"127.0.0.1 — Anna"});
    // Another port of the same address is the same sender, with its newest name.
    second.Send("PELGAR!1\nBell", finder);
    other.Send("PELGAR!1\nCarl", finder);
    QTRY_COMPARE(Labels(*form), (QStringList{"127.0.0.1 — Bell", "127.0.0.5 — Carl"}));
    QCOMPARE(form->Edit2->completer()->model()->rowCount(), 2);

    // One that goes on answering stays; one silent for Lifetime goes.
    QElapsedTimer silent;
    silent.start();
    while (silent.elapsed() < 2500) {
        other.Send("PELGAR!1\nCarl", finder);
        QTest::qWait(250);
    }
    QCOMPARE(Labels(*form), (QStringList{"127.0.0.1 — Bell", "127.0.0.5 — Carl"}));
    QTRY_COMPARE_WITH_TIMEOUT(Labels(*form), QStringList{"127.0.0.5 — Carl"}, 1000);
    qInfo("a silent sender dropped %lld ms after its last answer", silent.elapsed());
    QVERIFY(silent.elapsed() >= HostFinder::Lifetime.count());
    QCOMPARE(form->Edit2->completer()->model()->rowCount(), 1);
}

void TestDiscovery::manyForgedSenders_data()
{
    QTest::addColumn<bool>("hostFirst");
    QTest::newRow("flood on a listed host") << true;
    QTest::newRow("flood before the host") << false;
}

void TestDiscovery::manyForgedSenders()
{
    QFETCH(bool, hostFirst);
    constexpr int senders = 1000;
    const QString real = QStringLiteral("127.0.0.1 — Анна");

    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    const auto guest = Form(0, port);
    QVERIFY(Shown(guest.get()));
    Click(guest->Image1);
    const quint16 finder = guest->Finder->LocalPorts().first();
    if (hostFirst) {
        StartHosting(*host, QStringLiteral("Анна"));
        QTRY_VERIFY_WITH_TIMEOUT(Labels(*guest).contains(real), 2000);
    }

    // Each from an address of its own, as many times over as the host answers.
    QElapsedTimer clock;
    clock.start();
    const int rounds = hostFirst ? 3 : 1;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < senders; ++i) {
            QUdpSocket forger;
            QVERIFY(forger.bind(QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + i / 250).arg(1 + i % 250)), 0));
            forger.writeDatagram("PELGAR!1\n127.0.0.1 — Анна " + QByteArray::number(i), QHostAddress::LocalHost,
                                 finder);
            if (i % 50 == 49)
                QCoreApplication::processEvents();
        }
        QTest::qWait(20);
        const QStringList labels = Labels(*guest);
        QVERIFY2(labels.size() <= HostFinder::MaxHosts, qPrintable(QString::number(labels.size())));
        QVERIFY2(labels.size() >= HostFinder::MaxHosts / 2, qPrintable(QString::number(labels.size())));
        if (hostFirst)
            QVERIFY2(labels.contains(real), qPrintable(labels.mid(0, 3).join('|')));
        QTest::qWait(400);
    }
    qInfo("%d forged senders %d times in %lld ms", senders, rounds, clock.elapsed());
    QCOMPARE(guest->Edit2->completer()->model()->rowCount(), Labels(*guest).size());

    if (!hostFirst) {
        StartHosting(*host, QStringLiteral("Анна"));
        QTRY_VERIFY_WITH_TIMEOUT(Labels(*guest).contains(real), HostFinder::Lifetime.count() + 1500);
        qInfo("the host listed %lld ms after the flood began", clock.elapsed());
    }
    // The forged ones go, the host stays.
    QTRY_COMPARE_WITH_TIMEOUT(Labels(*guest).size(), 2, HostFinder::Lifetime.count() + 1500);
    QVERIFY(Labels(*guest).contains(real));
    QVERIFY(Labels(*guest).contains(QStringLiteral("::1 — Анна")));
}

void TestDiscovery::onLink_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("onLink");

    QTest::newRow("in a /24") << "192.168.1.7" << true;
    QTest::newRow("IPv4 written as IPv6") << "::ffff:192.168.1.7" << true;
    QTest::newRow("beside a /24") << "192.168.2.7" << false;
    QTest::newRow("a /24's broadcast") << "192.168.1.255" << false;
    QTest::newRow("a /24's network") << "192.168.1.0" << false;
    QTest::newRow("broadcast of the inner of two") << "10.20.0.255" << false;
    QTest::newRow("in the outer of two") << "10.20.1.255" << true;
    QTest::newRow("both ends of a /31") << "10.9.9.0" << true;
    QTest::newRow("elsewhere") << "8.8.8.8" << false;
    QTest::newRow("loopback") << "127.0.0.1" << true;
    QTest::newRow("elsewhere on loopback") << "127.0.0.3" << true;
    QTest::newRow("loopback broadcast") << "127.255.255.255" << false;
    QTest::newRow("IPv4 link-local") << "169.254.3.4" << true;
    QTest::newRow("IPv4 link-local broadcast") << "169.254.255.255" << false;
    QTest::newRow("limited broadcast") << "255.255.255.255" << false;
    QTest::newRow("IPv4 multicast") << "224.0.0.1" << false;
    QTest::newRow("IPv4 unspecified") << "0.0.0.0" << false;
    QTest::newRow("in a /64") << "2001:db8:0:1::99" << true;
    QTest::newRow("beside a /64") << "2001:db8:0:2::99" << false;
    QTest::newRow("IPv6 loopback") << "::1" << true;
    QTest::newRow("IPv6 link-local") << "fe80::1234" << true;
    QTest::newRow("IPv6 link-local with its zone") << "fe80::1234%eth0" << true;
    QTest::newRow("site-local is not link-local") << "fec0::1" << false;
    QTest::newRow("IPv6 multicast") << "ff02::1" << false;
    QTest::newRow("IPv6 unspecified") << "::" << false;
    QTest::newRow("under an entry of no known prefix") << "172.16.5.5" << false;
    QTest::newRow("not an address") << "" << false;
}

void TestDiscovery::onLink()
{
    QFETCH(QString, sender);
    QFETCH(bool, onLink);

    const QList<discovery::Network> networks{
        {QHostAddress(QStringLiteral("192.168.1.2")), 24},
        {QHostAddress(QStringLiteral("10.20.0.1")), 24},
        {QHostAddress(QStringLiteral("10.20.0.1")), 16},
        {QHostAddress(QStringLiteral("10.9.9.1")), 31},
        {QHostAddress(QStringLiteral("172.16.5.1")), -1},
        {QHostAddress(QStringLiteral("172.16.5.1")), 0},
        {QHostAddress(QStringLiteral("2001:db8:0:1::1")), 64}};
    QCOMPARE(discovery::OnLink(QHostAddress(sender), networks), onLink);
    // Loopback and link-local ones need no interface.
    if (onLink && !QHostAddress(sender).isLoopback() && !QHostAddress(sender).isLinkLocal())
        QVERIFY(!discovery::OnLink(QHostAddress(sender), {}));
}

void TestDiscovery::oddQuestionsUnanswered()
{
    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    StartHosting(*host, QStringLiteral("Анна"));
    RawUdp asker;
    const QByteArray question = discovery::Question();
    for (const QByteArray &odd : {QByteArray(), question.chopped(1), question + "x", question + QByteArray(600, 'x'),
                                  QByteArray("PELGAR!1\nAnna")})
        asker.Send(odd, port);
    asker.Send(question, port);
    QTRY_COMPARE(asker.received.size(), 1);
    QTest::qWait(300);
    QCOMPARE(asker.received.size(), 1);
}

void TestDiscovery::floodAnsweredAtBoundedRate()
{
    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    StartHosting(*host, QStringLiteral("Анна"));
    RawUdp asker;
    QElapsedTimer clock;
    clock.start();
    int sent = 0;
    while (clock.elapsed() < 2000) {
        for (int i = 0; i < 20; ++i, ++sent)
            asker.Send(discovery::Question(), port);
        QTest::qWait(10);
    }
    QTest::qWait(200);
    const qint64 elapsed = clock.elapsed();
    qInfo("%d questions in %lld ms, %lld answers", sent, elapsed, qint64(asker.received.size()));
    QVERIFY(sent > 1000);
    QVERIFY(!asker.received.isEmpty());
    // One asker: one answer in each AskerInterval at most.
    QVERIFY2(asker.received.size() <= elapsed / HostBeacon::AskerInterval.count() + 1,
             qPrintable(QString::number(asker.received.size())));

    // Once the flood is over, a plain question is answered again.
    QTest::qWait(1000);
    asker.received.clear();
    asker.Send(discovery::Question(), port);
    QTRY_COMPARE(asker.received.size(), 1);
}

void TestDiscovery::floodFromOneAddressLeavesOthersAnswered()
{
    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    StartHosting(*host, QStringLiteral("Анна"));
    RawUdp flooder(QHostAddress(QStringLiteral("127.0.0.2")));
    RawUdp asker(QHostAddress(QStringLiteral("127.0.0.3")));
    QCOMPARE(flooder.socket.state(), QAbstractSocket::BoundState);
    QCOMPARE(asker.socket.state(), QAbstractSocket::BoundState);

    QElapsedTimer clock, answered;
    clock.start();
    int sent = 0;
    while (clock.elapsed() < 3000) {
        for (int i = 0; i < 50; ++i, ++sent)
            flooder.Send(discovery::Question(), port);
        // The real one asks after the flood is well under way.
        if (!answered.isValid() && clock.elapsed() >= 1000) {
            asker.Send(discovery::Question(), port);
            answered.start();
        }
        QTest::qWait(5);
    }
    QTest::qWait(200);
    QVERIFY(answered.isValid());
    QCOMPARE(asker.received, QList<QByteArray>{discovery::Answer(QStringLiteral("Анна"))});
    const qint64 after = answered.elapsed() - asker.firstReceived.elapsed();
    qInfo("%d questions from one address in %lld ms, %lld answered; another asker answered after %lld ms", sent,
          clock.elapsed(), qint64(flooder.received.size()), after);
    QVERIFY2(after < 2000, qPrintable(QString::number(after)));
    QVERIFY(sent > 3000);
    QVERIFY2(flooder.received.size() <= clock.elapsed() / HostBeacon::AskerInterval.count() + 1,
             qPrintable(QString::number(flooder.received.size())));
}

void TestDiscovery::manyAskersAnsweredUpToTheCap()
{
    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    StartHosting(*host, QStringLiteral("Анна"));
    // Three times the cap, each once, at once.
    std::vector<std::unique_ptr<RawUdp>> askers;
    for (int i = 0; i < 3 * HostBeacon::MaxAnswersPerSecond; ++i)
        askers.push_back(std::make_unique<RawUdp>(QHostAddress(QStringLiteral("127.0.9.%1").arg(i + 1))));
    const auto answered = [&] {
        return std::count_if(askers.begin(), askers.end(), [](const auto &a) { return !a->received.isEmpty(); });
    };
    QElapsedTimer clock;
    clock.start();
    for (const auto &a : askers)
        a->Send(discovery::Question(), port);
    QTRY_VERIFY(answered() > 0);
    QTest::qWait(200);
    const qint64 first = answered();
    qInfo("%lld of %zu askers answered in the first %lld ms", first, askers.size(), clock.elapsed());
    QVERIFY2(first <= HostBeacon::MaxAnswersPerSecond || clock.elapsed() >= 1000, qPrintable(QString::number(first)));
    // The others are answered when they ask again, a second later.
    QTest::qWait(1000);
    for (const auto &a : askers)
        if (a->received.isEmpty())
            a->Send(discovery::Question(), port);
    QTRY_VERIFY(answered() >= std::min<qint64>(qint64(askers.size()), first + HostBeacon::MaxAnswersPerSecond));
}

void TestDiscovery::nothingAnsweringChangesNoPixel()
{
    // A caret that blinks would make two pictures of one window differ.
    const auto restore = qScopeGuard([flashTime = QApplication::cursorFlashTime()] {
        QApplication::setCursorFlashTime(flashTime);
    });
    QApplication::setCursorFlashTime(0);
    const auto picture = [](TForm1 &form) {
        form.activateWindow();
        return QTest::qWaitForWindowActive(&form) ? form.grab().toImage() : QImage();
    };

    // The same form with its asker unhooked stands for the window as it was.
    const auto plain = Form(0, port);
    plain->Edit2->removeEventFilter(plain->Finder);
    QVERIFY(Shown(plain.get()));
    Click(plain->Image1);
    QVERIFY(!plain->Finder->Asking());
    const QImage before = picture(*plain);
    QVERIFY(!before.isNull());

    const auto form = Form(0, port);
    QVERIFY(Shown(form.get()));
    Click(form->Image1);
    QVERIFY(form->Finder->Asking());
    QCOMPARE(picture(*form), before);
    QTest::qWait(2500);
    QVERIFY(form->Finder->Hosts().isEmpty());
    QVERIFY(!form->Edit2->completer());
    QCOMPARE(picture(*form), before);

    // Back on the start screen nothing is left asking.
    Click(form->Image9);
    QVERIFY(!form->Finder->Asking());
    QCOMPARE(UdpSockets(*form), 0);
}

void TestDiscovery::acrossTwoNetworkNamespaces()
{
    TwoNamespaces net;
    QString why;
    if (!net.Up(&why))
        QSKIP(qPrintable(why));

    // The host waits in one namespace...
    QVERIFY(net.Enter(net.a));
    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    StartHosting(*host, QStringLiteral("Анна"));
    QVERIFY(host->Beacon->Active());

    // ...and the guest asks in the other, where the questions it sends by
    // itself, broadcast and all-nodes multicast, can reach nothing but the host.
    QVERIFY(net.Enter(net.b));
    // A link just set up takes a moment to carry anything.
    QTRY_VERIFY_WITH_TIMEOUT(discovery::LocalTargets().contains(QHostAddress(QStringLiteral("10.213.7.255"))), 5000);
    const auto guest = Form(host->ServerSocket1->ListeningPort(), port);
    guest->Finder->Targets.clear();
    QVERIFY(Shown(guest.get()));
    guest->Edit1->setText(QStringLiteral("Гость"));
    QElapsedTimer clock;
    clock.start();
    Click(guest->Image1);
    QTRY_VERIFY_WITH_TIMEOUT(Labels(*guest).contains(QStringLiteral("10.213.7.1 — Анна")), 2000);
    qInfo("first answer across the veth pair after %lld ms", clock.elapsed());

    // The IPv6 answer comes from the link-local address, with its zone: once
    // the address has passed duplicate detection, a join to it works too.
    QHostAddress linkLocal;
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(guest->Finder->Hosts().begin(), guest->Finder->Hosts().end(),
                                         [&](const HostFinder::Found &h) {
                                             if (h.address.protocol() != QAbstractSocket::IPv6Protocol)
                                                 return false;
                                             linkLocal = h.address;
                                             return true;
                                         }),
                             10000);
    QVERIFY2(linkLocal.isLinkLocal() && !linkLocal.scopeId().isEmpty(), qPrintable(linkLocal.toString()));
    guest->Edit2->setText(linkLocal.toString());
    Click(guest->Image1);
    QTRY_VERIFY(host->Panel1->isVisible() && guest->Panel1->isVisible());
    QCOMPARE(guest->OpponentName, QStringLiteral("Анна"));
}

QTEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
