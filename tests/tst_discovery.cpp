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

#include <memory>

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
struct RawUdp
{
    QUdpSocket socket;
    QList<QByteArray> received;

    RawUdp()
    {
        socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams())
                received << socket.receiveDatagram().data();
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
    void oddQuestionsUnanswered();
    void floodAnsweredAtBoundedRate();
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
    QVERIFY2(Labels(*guest).contains(QStringLiteral("Анна — 127.0.0.1")), qPrintable(Labels(*guest).join('|')));
    QVERIFY2(Labels(*guest).contains(QStringLiteral("Анна — ::1")), qPrintable(Labels(*guest).join('|')));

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
        if (list->model()->index(row, 0).data().toString() == QStringLiteral("Анна — ::1"))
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
    QTest::addColumn<QString>("label"); // empty: ignored

    const QByteArray word = "PELGAR!1\n";
    QTest::newRow("plain") << word + "Anna" << "Anna — 127.0.0.1";
    QTest::newRow("Cyrillic") << word + QStringLiteral("Анна").toUtf8() << "Анна — 127.0.0.1";
    QTest::newRow("markup stays text") << word + "<b>Anna</b>" << "<b>Anna</b> — 127.0.0.1";
    QTest::newRow("line breaks and controls go")
        << word + "An\r\nna\t\x07" << "Anna — 127.0.0.1";
    QTest::newRow("direction override goes")
        << word + QStringLiteral("\u202E1.0.0.721 — Anna").toUtf8() << "1.0.0.721 — Anna — 127.0.0.1";
    QTest::newRow("long name cut") << word + QByteArray(200, 'x') << QString(64, 'x') + " — 127.0.0.1";
    QTest::newRow("oversized") << word + QByteArray(600, 'x') << "";
    QTest::newRow("no name") << word << "";
    QTest::newRow("only blanks and controls") << word + " \t\r\n " << "";
    QTest::newRow("not UTF-8") << word + QByteArray::fromHex("c0e0ede0") << "";
    QTest::newRow("other word") << QByteArray("PELGAR!2\nAnna") << "";
    QTest::newRow("no line break") << QByteArray("PELGAR!1Anna") << "";
    QTest::newRow("a question") << discovery::Question() << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestDiscovery::answers()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, label);

    const auto form = Form(0, port);
    QVERIFY(Shown(form.get()));
    Click(form->Image1);
    const QList<quint16> ports = form->Finder->LocalPorts();
    QVERIFY(!ports.isEmpty());
    RawUdp host;
    for (const quint16 p : ports)
        host.Send(datagram, p);
    if (label.isEmpty()) {
        // A good answer after the bad one shows the bad one was read and dropped.
        for (const quint16 p : ports)
            host.Send("PELGAR!1\nlater", p);
        QTRY_VERIFY(!form->Finder->Hosts().isEmpty());
        QCOMPARE(Labels(*form), QStringList{"later — 127.0.0.1"});
        return;
    }
    QTRY_COMPARE(Labels(*form), QStringList{label});
    // What the list shows is the label as it stands.
    QCOMPARE(form->Edit2->completer()->model()->index(0, 0).data().toString(), label);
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
    const qint64 seconds = (clock.elapsed() + 999) / 1000;
    qInfo("%d questions in %lld ms, %lld answers", sent, clock.elapsed(), qint64(asker.received.size()));
    QVERIFY(sent > 1000);
    QVERIFY(!asker.received.isEmpty());
    QVERIFY2(asker.received.size() <= HostBeacon::MaxAnswersPerSecond * (seconds + 1),
             qPrintable(QString::number(asker.received.size())));

    // Once the flood is over, a plain question is answered again.
    QTest::qWait(1000);
    asker.received.clear();
    asker.Send(discovery::Question(), port);
    QTRY_COMPARE(asker.received.size(), 1);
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
    QTRY_VERIFY_WITH_TIMEOUT(Labels(*guest).contains(QStringLiteral("Анна — 10.213.7.1")), 2000);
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
