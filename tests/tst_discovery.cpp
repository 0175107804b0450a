// Finding a waiting host on the local network: two forms in one process,
// and raw datagrams in place of a misbehaving or hostile peer. Every test
// asks on a port of its own, over loopback only.

#include <QtTest>

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QNetworkDatagram>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTcpSocket>
#include <QUdpSocket>

#include <QProcess>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "network/discovery.h"
#include "network/gameconnection.h"
#include "testsupport.h"
#include "window/form.h"
#include "window/hostpicker.h"

namespace {

// Broadcast within loopback and IPv6 loopback: the machine's own copies.
const QList<QHostAddress> Loopback{QHostAddress(QStringLiteral("127.255.255.255")), QHostAddress::LocalHostIPv6};

// The line a host on this machine has: heard on IPv6 loopback too, where
// there is one.
QString LoopbackLine(const QString &name)
{
    QUdpSocket ipv6;
    const bool both = ipv6.bind(QHostAddress::LocalHostIPv6, 0);
    return (both ? QStringLiteral("127.0.0.1, ::1 — ") : QStringLiteral("127.0.0.1 — ")) + name;
}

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
    FinderOf(*form).Port = discoveryPort;
    FinderOf(*form).Targets = Loopback;
    BeaconOf(*form).Port = discoveryPort;
    return form;
}

QStringList Labels(const TForm1 &form)
{
    QStringList labels;
    for (const net::FoundHost &host : form.Finder->Listed())
        labels << host.label;
    return labels;
}

qsizetype UdpSockets(const QObject &form)
{
    return form.findChildren<QUdpSocket *>().size();
}

// A raw UDP end on loopback, keeping what it receives and sending to the
// loopback address of its own family. Any address of 127/8 is this machine's
// own, so that one test can stand in for many askers or hosts.
struct RawUdp
{
    QUdpSocket socket;
    QList<QByteArray> received;
    QElapsedTimer firstReceived; // started at the first datagram

    explicit RawUdp(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0)
    {
        socket.bind(address, port);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams()) {
                if (!firstReceived.isValid())
                    firstReceived.start();
                received << socket.receiveDatagram().data();
            }
        });
    }
    void Send(const QByteArray &bytes, quint16 port)
    {
        const bool ipv6 = socket.localAddress().protocol() == QAbstractSocket::IPv6Protocol;
        socket.writeDatagram(bytes, ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost, port);
    }
};

// What a host with that token and name says.
QByteArray Answer(const QString &name, discovery::Token token = 1)
{
    return discovery::Answer(2, name, token);
}

// The name a datagram from a beacon carries; empty for none.
QString NameIn(const QByteArray &datagram)
{
    const auto answered = discovery::ParseAnswer(datagram);
    return answered ? answered->name : QString();
}

// One answer heard by a list, `at` milliseconds after the first.
struct Step
{
    QString from;
    discovery::Token token;
    QString name;
    int at = 0;
};
using Steps = QList<Step>;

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
        va = QStringLiteral("pga%1").arg(tag);
        vb = QStringLiteral("pgb%1").arg(tag);
        m_home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        for (const QString &ns : {a, b}) {
            if (!Ip({"netns", "add", ns})) {
                *why = QStringLiteral("ip netns does not work here");
                return false;
            }
            m_made << ns;
        }
        const bool ok = m_home >= 0
                        && Ip({"link", "add", va, "netns", a, "type", "veth", "peer", "name", vb, "netns", b})
                        && Ip({"-n", a, "addr", "add", "10.213.7.1/24", "dev", va})
                        && Ip({"-n", b, "addr", "add", "10.213.7.2/24", "dev", vb});
        if (!ok) {
            *why = QStringLiteral("no veth pair here");
            return false;
        }
        // IPv6 on, whatever the machine's own defaults, and link-local
        // addresses usable at once rather than after duplicate detection.
        ipv6 = true;
        for (const auto &[ns, dev] : {std::pair{a, va}, std::pair{b, vb}}) {
            if (!Enter(ns)) {
                *why = QStringLiteral("cannot enter %1").arg(ns);
                return false;
            }
            for (const QString &conf : {QStringLiteral("all"), dev})
                ipv6 = Sysctl(conf, "disable_ipv6", "0") && ipv6;
            ipv6 = Sysctl(dev, "accept_dad", "0") && Sysctl(dev, "addr_gen_mode", "0") && ipv6;
        }
        if (setns(m_home, CLONE_NEWNET) != 0)
            return false;
        if (!Ip({"-n", a, "link", "set", va, "up"}) || !Ip({"-n", b, "link", "set", vb, "up"})) {
            *why = QStringLiteral("no veth pair here");
            return false;
        }
        return true;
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
    QString va, vb;    // the ends of the pair, in a and in b
    bool ipv6 = false; // whether IPv6 could be switched on in both

private:
    static bool Ip(const QStringList &arguments)
    {
        QProcess ip;
        ip.start(QStringLiteral("ip"), arguments);
        return ip.waitForFinished(5000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    }

    // An IPv6 setting of one interface (or "all") of the namespace the
    // thread is in.
    static bool Sysctl(const QString &conf, const char *key, const char *value)
    {
        QFile file(QStringLiteral("/proc/sys/net/ipv6/conf/%1/%2").arg(conf, QLatin1String(key)));
        return file.open(QIODevice::WriteOnly) && file.write(value) == qint64(qstrlen(value)) && file.flush();
    }

    int m_home = -1;
    QStringList m_made;
};

} // namespace

Q_DECLARE_METATYPE(Steps)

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
    void tokens_data();
    void tokens();
    void answerCarriesOnlyTheName_data();
    void answerCarriesOnlyTheName();
    void tokenLastsWhileHosting();
    void oneEntryPerHost_data();
    void oneEntryPerHost();
    void oneEntryPerSenderUntilSilent();
    void hostOnBothFamiliesShownOnce();
    void manyForgedSenders_data();
    void manyForgedSenders();
    void onLink_data();
    void onLink();
    void oddQuestionsUnanswered();
    void floodAnsweredAtBoundedRate();
    void floodFromOneAddressLeavesOthersAnswered();
    void manyAskersAnsweredUpToTheCap();
    void floodFromManyAddressesLeavesANewAskerAnswered();
    void nothingAnsweringChangesNoPixel();
    void listBesideTheFieldWithinTheWindow_data();
    void listBesideTheFieldWithinTheWindow();
    void listTakesNoClick_data();
    void listTakesNoClick();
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
    QTRY_VERIFY_WITH_TIMEOUT(!FinderOf(*guest).Hosts().isEmpty(), 2000);
    qInfo("first answer %lld ms after the join form opened", clock.elapsed());
    // Heard on IPv4 and IPv6 loopback alike: one line, IPv4 first.
    const QStringList one{LoopbackLine(QStringLiteral("Анна"))};
    QTRY_COMPARE(Labels(*guest), one);

    // The list stands beside the field, and one click on a line fills the
    // address; the keys stay where they were.
    guest->Edit2->setText(QStringLiteral("10.9.9.9"));
    QListView *list = guest->Picker->List();
    QVERIFY(list);
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->index(0, 0).data().toString(), one.first());
    guest->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(guest.get()));
    guest->Edit1->setFocus();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    QCOMPARE(guest->Edit2->text(), QStringLiteral("127.0.0.1"));
    QVERIFY(guest->Edit1->hasFocus());
    QVERIFY(list->isVisible());
    QCOMPARE(list->selectionModel()->selectedRows(), QModelIndexList{list->model()->index(0, 0)});

    Click(guest->Image1);
    QTRY_VERIFY(host->Panel1->isVisible() && guest->Panel1->isVisible());
    QCOMPARE(guest->OpponentName(), QStringLiteral("Анна"));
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
    QCOMPARE(NameIn(asker.received.first()), QStringLiteral("Анна"));

    // A guest arrives: the host is in a round and falls silent.
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, host->ServerSocket1->ListeningPort());
    QTRY_VERIFY(host->Link->Peer());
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

    const QByteArray word = "PELGAR!2"
                            "0123456789abcdef";
    const auto utf8 = [&](const QString &name) { return word + name.toUtf8(); };
    QTest::newRow("plain") << word + "Anna"
                           << "Anna";
    QTest::newRow("Cyrillic") << utf8(QStringLiteral("Анна")) << "Анна";
    QTest::newRow("markup stays text") << word + "<b>Anna</b>"
                                       << "<b>Anna</b>";
    QTest::newRow("blanks gathered") << word + "  Anna \t  Bell  "
                                     << "Anna Bell";
    QTest::newRow("line breaks and C0 controls go") << word + "An\r\nna\t\x07\x1b[31m"
                                                    << "Anna[31m";
    QTest::newRow("C1 controls and DEL go") << utf8(QStringLiteral("An\u0085na\u007f\u009b31m\u009d")) << "Anna31m";
    QTest::newRow("direction override goes") << utf8(QStringLiteral("\u202E1.0.0.721 — Anna")) << "1.0.0.721 — Anna";
    QTest::newRow("isolates, embeddings and marks go")
        << utf8(QStringLiteral("\u2067Anna\u2069\u200e\u200f\u061c\u202a\u202b\u202c\u202d\u2066\u2068x")) << "Annax";
    QTest::newRow("invisible format characters go")
        << utf8(QStringLiteral("\ufeffA\u200bn\u2060n\u00ada\u200d")) << "Anna";
    QTest::newRow("format characters beyond the first plane go")
        << utf8(QStringLiteral("\U000E0001An\U000E0041na\U0001D173")) << "Anna";
    QTest::newRow("line and paragraph separators go") << utf8(QStringLiteral("An\u2028na\u2029")) << "Anna";
    QTest::newRow("a mark cannot sit on the dash") << utf8(QStringLiteral("\u0338\u20dd Anna\u0301")) << "Anna\u0301";
    // The sender's own address comes first whatever the name says.
    QTest::newRow("a name like an address") << utf8(QStringLiteral("Анна — 192.168.1.7")) << "Анна — 192.168.1.7";
    QTest::newRow("a name that is an address") << word + "10.0.0.1"
                                               << "10.0.0.1";
    QTest::newRow("right to left") << utf8(QStringLiteral("אנה 10.0.0.5")) << "אנה 10.0.0.5";
    QTest::newRow("long name cut") << word + QByteArray(200, 'x') << QString(discovery::MaxName, 'x');
    QTest::newRow("long Cyrillic name cut")
        << utf8(QString(150, QChar(0x42f))) << QString(discovery::MaxName, QChar(0x42f));
    QTest::newRow("cut never halves a pair")
        << utf8(QString(discovery::MaxName - 1, 'x') + QStringLiteral("\U0001F600"))
        << QString(discovery::MaxName - 1, 'x');
    QTest::newRow("controls take no room")
        << word + QByteArray("\x01x").repeated(discovery::MaxName + 10) << QString(discovery::MaxName, 'x');
    QTest::newRow("oversized") << word + QByteArray(600, 'x') << "";
    QTest::newRow("no name") << word << "";
    QTest::newRow("only blanks and controls") << word + " \t\r\n \x7f"
                                              << "";
    QTest::newRow("only format characters") << utf8(QStringLiteral("\u202e\u200b\u2066")) << "";
    QTest::newRow("only marks") << utf8(QStringLiteral("\u0301\u0338")) << "";
    QTest::newRow("not UTF-8") << word + QByteArray::fromHex("c0e0ede0") << "";
    QTest::newRow("a lone surrogate") << word + QByteArray::fromHex("eda080") << "";
    QTest::newRow("first version") << QByteArray("PELGAR!1\nAnna") << "";
    QTest::newRow("later version") << QByteArray("PELGAR!3"
                                                 "0123456789abcdef"
                                                 "Anna")
                                   << "";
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
    const QList<quint16> ports = FinderOf(*form).LocalPorts();
    QVERIFY(!ports.isEmpty());
    RawUdp host;
    for (const quint16 p : ports)
        host.Send(datagram, p);
    if (name.isEmpty()) {
        // A good answer after the bad one shows the bad one was read and dropped.
        for (const quint16 p : ports)
            host.Send(Answer(QStringLiteral("later")), p);
        QTRY_VERIFY(!FinderOf(*form).Hosts().isEmpty());
        QCOMPARE(Labels(*form), QStringList{"127.0.0.1 — later"});
        return;
    }
    const QString label = QStringLiteral("127.0.0.1 — ") + name;
    QTRY_COMPARE(Labels(*form), QStringList{label});
    QCOMPARE(FinderOf(*form).Hosts().first().name, name);
    // What the list shows is the label as it stands; choosing it gives the
    // address alone.
    const QModelIndex row = form->Picker->List()->model()->index(0, 0);
    QCOMPARE(row.data().toString(), label);
    QCOMPARE(row.data(Qt::UserRole).toString(), QStringLiteral("127.0.0.1"));
}

void TestDiscovery::tokens_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<discovery::Token>("token");

    const QByteArray word = "PELGAR!2";
    QTest::newRow("digits and letters") << word + "0123456789abcdef" + "Anna" << true << 0x0123456789abcdefULL;
    QTest::newRow("all ones") << word + "ffffffffffffffff" + "Anna" << true << ~0ULL;
    QTest::newRow("zero") << word + "0000000000000000" + "Anna" << true << 0ULL;
    QTest::newRow("a name that looks like more token") << word + "00000000000000011234" << true << 1ULL;
    QTest::newRow("capitals") << word + "0123456789ABCDEF" + "Anna" << false << 0ULL;
    QTest::newRow("not hexadecimal") << word + "0123456789abcdeg" + "Anna" << false << 0ULL;
    QTest::newRow("0x before it") << word + "0x23456789abcdef" + "Anna" << false << 0ULL;
    QTest::newRow("a sign") << word + "+123456789abcdef" + "Anna" << false << 0ULL;
    QTest::newRow("a blank") << word + " 123456789abcdef" + "Anna" << false << 0ULL;
    QTest::newRow("a NUL") << word + QByteArray("0123456789abcde\0Anna", 20) << false << 0ULL;
    QTest::newRow("fifteen digits and a name") << word + "123456789abcdefAnna" << false << 0ULL;
    QTest::newRow("token and no name") << word + "0123456789abcdef" << false << 0ULL;
    QTest::newRow("short token, no name") << word + "0123456789" << false << 0ULL;
    QTest::newRow("the word alone") << word << false << 0ULL;
    QTest::newRow("half the word") << word.left(4) << false << 0ULL;
    QTest::newRow("first version") << QByteArray("PELGAR!1\n0123456789abcdefAnna") << false << 0ULL;
    QTest::newRow("a question") << discovery::Question() + "Anna" << false << 0ULL;
}

// The token is read from its sixteen characters and nothing else; the name's
// cleaning is answers()'s.
void TestDiscovery::tokens()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, taken);
    QFETCH(discovery::Token, token);

    const std::optional<discovery::Answered> answered = discovery::ParseAnswer(datagram);
    QCOMPARE(answered.has_value(), taken);
    if (!taken)
        return;
    QCOMPARE(answered->token, token);
    // As it was sent: the same datagram from the same name and token.
    QCOMPARE(discovery::Answer(2, answered->name, answered->token), datagram);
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

    const QByteArray answer = discovery::Answer(2, name, 0xfedcba9876543210ULL);
    QCOMPARE(answer, QByteArray("PELGAR!2fedcba9876543210") + sent.toUtf8());
    QVERIFY(answer.size() <= discovery::MaxAnswer);
    // No longer than the question and the name: nothing more for an asker to
    // turn on someone else.
    QVERIFY(answer.size() <= discovery::Question().size() + sent.toUtf8().size());
    if (!sent.isEmpty())
        QCOMPARE(discovery::ParseAnswer(answer), (discovery::Answered{sent, 0xfedcba9876543210ULL}));
    // The older programs' answer is not taken for one.
    const QByteArray old = discovery::Answer(1, name, 0xfedcba9876543210ULL);
    QCOMPARE(old, QByteArray("PELGAR!1\n") + sent.toUtf8());
    QVERIFY(!discovery::ParseAnswer(old));

    // What a waiting host sends is that, to either question.
    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    StartHosting(*host, QStringLiteral("Анна"));
    host->Beacon->Name = [name] { return name; };
    RawUdp asker, olderAsker(QHostAddress(QStringLiteral("127.0.0.2")));
    asker.Send(discovery::Question(), port);
    olderAsker.Send("PELGAR?1", port);
    QTRY_COMPARE(asker.received.size(), 1);
    QCOMPARE(asker.received.first().size(), answer.size());
    QVERIFY(asker.received.first().startsWith("PELGAR!2"));
    QVERIFY(asker.received.first().endsWith(sent.toUtf8()));
    QTRY_COMPARE(olderAsker.received, QList<QByteArray>{old});
}

void TestDiscovery::tokenLastsWhileHosting()
{
    // The finder asks this program's question alone.
    const auto guest = Form(0, port);
    QVERIFY(Shown(guest.get()));
    RawUdp listener(QHostAddress::LocalHostIPv6, port);
    QCOMPARE(listener.socket.state(), QAbstractSocket::BoundState);
    Click(guest->Image1);
    QTRY_VERIFY(!listener.received.isEmpty());
    QCOMPARE(listener.received.first(), discovery::Question());
    QCOMPARE(discovery::QuestionVersion(listener.received.first()), 2);
    listener.socket.close();

    // Each question of a hosting gets the same token, each hosting a new one.
    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    StartHosting(*host, QStringLiteral("Анна"));
    int asker = 0;
    const auto token = [&] {
        RawUdp raw(QHostAddress(QStringLiteral("127.0.0.%1").arg(++asker)));
        raw.Send(discovery::Question(), port);
        const bool answered = QTest::qWaitFor([&] { return !raw.received.isEmpty(); });
        const auto parsed = answered ? discovery::ParseAnswer(raw.received.first()) : std::nullopt;
        return parsed ? std::optional(parsed->token) : std::nullopt;
    };
    const std::optional<discovery::Token> first = token();
    QVERIFY(first);
    QCOMPARE(token(), first);
    host->Beacon->SetActive(false);
    host->Beacon->SetActive(true);
    const std::optional<discovery::Token> second = token();
    QVERIFY(second);
    QVERIFY(*second != *first);
    QCOMPARE(token(), second);
}

void TestDiscovery::oneEntryPerHost_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("end"); // when the list is looked at
    QTest::addColumn<QStringList>("labels");

    const QString v4 = QStringLiteral("127.0.0.1"), v6 = QStringLiteral("::1");
    const QString zoned = QStringLiteral("fe80::1%eth0");
    const QString anna = QStringLiteral("Anna"), bell = QStringLiteral("Bell"), eve = QStringLiteral("Eve");
    QTest::newRow("IPv4, then IPv6") << Steps{{v4, 7, anna}, {v6, 7, anna}} << 0
                                     << QStringList{"127.0.0.1, ::1 — Anna"};
    QTest::newRow("IPv6, then IPv4") << Steps{{v6, 7, anna}, {v4, 7, anna}} << 0
                                     << QStringList{"127.0.0.1, ::1 — Anna"};
    QTest::newRow("link-local, then IPv4")
        << Steps{{zoned, 7, anna}, {"192.168.1.7", 7, anna}} << 0 << QStringList{"192.168.1.7, fe80::1%eth0 — Anna"};
    QTest::newRow("two IPv6 addresses") << Steps{{zoned, 7, anna}, {v6, 7, anna}} << 0
                                        << QStringList{"fe80::1%eth0, ::1 — Anna"};
    QTest::newRow("IPv4 that had a line of its own")
        << Steps{{v6, 7, anna}, {"127.0.0.2", 8, bell}, {v4, 9, eve}, {v4, 7, anna}} << 0
        << QStringList{"127.0.0.1, ::1 — Anna", "127.0.0.2 — Bell"};
    QTest::newRow("two hosts") << Steps{{v4, 7, anna}, {"127.0.0.2", 8, bell}, {v6, 8, bell}} << 0
                               << QStringList{"127.0.0.1 — Anna", "127.0.0.2, ::1 — Bell"};
    QTest::newRow("one name is not one host")
        << Steps{{v4, 7, anna}, {v6, 8, anna}} << 0 << QStringList{"127.0.0.1 — Anna", "::1 — Anna"};
    // One who copies a token joins the line, under the host's name, and
    // never takes it: not even by answering first.
    QTest::newRow("a copied token from another IPv4 address")
        << Steps{{v4, 7, anna}, {"127.0.0.7", 7, eve}} << 0 << QStringList{"127.0.0.1, 127.0.0.7 — Anna"};
    QTest::newRow("a copied token from IPv6")
        << Steps{{v4, 7, anna}, {v6, 7, eve}} << 0 << QStringList{"127.0.0.1, ::1 — Anna"};
    QTest::newRow("a copied token answering first")
        << Steps{{"127.0.0.7", 7, anna}, {v4, 7, anna}, {"127.0.0.7", 7, anna, 1000}, {v4, 7, anna, 1000}} << 1000
        << QStringList{"127.0.0.7, 127.0.0.1 — Anna"};
    QTest::newRow("hosting again") << Steps{{v4, 7, anna}, {v4, 8, bell}} << 0 << QStringList{"127.0.0.1 — Bell"};
    QTest::newRow("hosting again, heard on both") << Steps{{v4, 7, anna}, {v6, 7, anna}, {v4, 8, bell}, {v6, 8, bell}}
                                                  << 0 << QStringList{"127.0.0.1, ::1 — Bell"};

    // Time: a silent address leaves the line, the line goes with the last.
    const Steps silent{{v4, 7, anna}, {v6, 7, anna}, {v6, 7, anna, 1000}, {v6, 7, anna, 2000}, {v6, 7, anna, 2999}};
    QTest::newRow("both within the lifetime") << silent << 2999 << QStringList{"127.0.0.1, ::1 — Anna"};
    QTest::newRow("a silent address leaves") << silent << 3000 << QStringList{"::1 — Anna"};
    QTest::newRow("and comes back") << silent + Steps{{v4, 7, anna, 3100}} << 3100
                                    << QStringList{"127.0.0.1, ::1 — Anna"};
    QTest::newRow("a silent line goes") << silent << 5999 << QStringList{};
    QTest::newRow("a copied token outlasts the host only once it is silent")
        << Steps{{v4, 7, anna}, {"127.0.0.7", 7, eve, 1000}, {"127.0.0.7", 7, eve, 2000}} << 3000
        << QStringList{"127.0.0.7 — Anna"};
    QTest::newRow("a host that goes on answering stays")
        << Steps{{v4, 7, anna}, {"127.0.0.2", 8, bell}, {v4, 7, anna, 1000}, {v4, 7, anna, 2000}} << 3000
        << QStringList{"127.0.0.1 — Anna"};
}

// The list's rule by itself, in time of its own; the finder keeps it by
// dropping silent lines before each answer, as its timer does.
void TestDiscovery::oneEntryPerHost()
{
    QFETCH(Steps, steps);
    QFETCH(int, end);
    QFETCH(QStringList, labels);

    discovery::HostList list;
    const auto start = discovery::HostList::Clock::now();
    const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
    for (const Step &step : std::as_const(steps)) {
        list.Expire(at(step.at));
        list.Heard({step.name, step.token}, QHostAddress(step.from), at(step.at));
    }
    list.Expire(at(end));
    QStringList shown;
    for (const auto &host : list.Hosts())
        shown << host.Label();
    QCOMPARE(shown, labels);
}

void TestDiscovery::oneEntryPerSenderUntilSilent()
{
    const auto form = Form(0, port);
    QVERIFY(Shown(form.get()));
    Click(form->Image1);
    const quint16 finder = FinderOf(*form).LocalPorts().first();
    RawUdp first, second, other(QHostAddress(QStringLiteral("127.0.0.5")));
    first.Send(Answer("Anna", 1), finder);
    QTRY_COMPARE(Labels(*form), QStringList{"127.0.0.1 — Anna"});
    // Another port of the same address is the same sender, with its newest
    // name and token: a program that hosts again.
    second.Send(Answer("Bell", 2), finder);
    other.Send(Answer("Carl", 3), finder);
    QTRY_COMPARE(Labels(*form), (QStringList{"127.0.0.1 — Bell", "127.0.0.5 — Carl"}));
    QCOMPARE(form->Picker->List()->model()->rowCount(), 2);

    // One that goes on answering stays; one silent for Lifetime goes.
    QElapsedTimer silent;
    silent.start();
    while (silent.elapsed() < 2500) {
        other.Send(Answer("Carl", 3), finder);
        QTest::qWait(250);
    }
    QCOMPARE(Labels(*form), (QStringList{"127.0.0.1 — Bell", "127.0.0.5 — Carl"}));
    QTRY_COMPARE_WITH_TIMEOUT(Labels(*form), QStringList{"127.0.0.5 — Carl"}, 1000);
    qInfo("a silent sender dropped %lld ms after its last answer", silent.elapsed());
    QVERIFY(silent.elapsed() >= HostFinder::Lifetime.count());
    QCOMPARE(form->Picker->List()->model()->rowCount(), 1);
}

void TestDiscovery::hostOnBothFamiliesShownOnce()
{
    const auto form = Form(0, port);
    QVERIFY(Shown(form.get()));
    Click(form->Image1);
    const QList<quint16> ports = FinderOf(*form).LocalPorts();
    QCOMPARE(ports.size(), 2);
    RawUdp ipv4, ipv6(QHostAddress::LocalHostIPv6);
    QCOMPARE(ipv6.socket.state(), QAbstractSocket::BoundState);
    const QByteArray answer = Answer("Anna", 0x5eed);
    QStringList seen; // every list shown, once each in a row
    const auto look = [&] {
        const QString labels = Labels(*form).join('|');
        if (seen.isEmpty() || seen.last() != labels)
            seen << labels;
    };

    // Both answer, the IPv6 one first, as a host does every second.
    QElapsedTimer clock, lastIPv4;
    clock.start();
    while (clock.elapsed() < 1500) {
        ipv6.Send(answer, ports[1]);
        QTest::qWait(50);
        ipv4.Send(answer, ports[0]);
        lastIPv4.start();
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(50);
            look();
        }
    }
    QCOMPARE(seen.last(), QStringLiteral("127.0.0.1, ::1 — Anna"));

    // IPv4 falls silent: once its lifetime is over, the line keeps IPv6.
    QElapsedTimer silent;
    silent.start();
    while (silent.elapsed() < HostFinder::Lifetime.count() + 1000 && seen.last() != QStringLiteral("::1 — Anna")) {
        ipv6.Send(answer, ports[1]);
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(50);
            look();
        }
    }
    qInfo("lists shown: %s; IPv4 gone %lld ms after its last answer", qPrintable(seen.join(" / ")), lastIPv4.elapsed());
    QCOMPARE(seen.last(), QStringLiteral("::1 — Anna"));
    QVERIFY(lastIPv4.elapsed() >= HostFinder::Lifetime.count());
    // Never two lines for the one host.
    QVERIFY2(std::none_of(seen.begin(), seen.end(), [](const QString &labels) { return labels.contains('|'); }),
             qPrintable(seen.join(" / ")));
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
    const QString real = LoopbackLine(QStringLiteral("Анна"));

    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    const auto guest = Form(0, port);
    QVERIFY(Shown(guest.get()));
    Click(guest->Image1);
    const quint16 finder = FinderOf(*guest).LocalPorts().first();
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
            forger.writeDatagram(Answer(QStringLiteral("127.0.0.1 — Анна ") + QString::number(i), 1000 + i),
                                 QHostAddress::LocalHost, finder);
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
    QCOMPARE(guest->Picker->List()->model()->rowCount(), Labels(*guest).size());

    if (!hostFirst) {
        StartHosting(*host, QStringLiteral("Анна"));
        QTRY_VERIFY_WITH_TIMEOUT(Labels(*guest).contains(real), HostFinder::Lifetime.count() + 1500);
        qInfo("the host listed %lld ms after the flood began", clock.elapsed());
    }
    // The forged ones go, the host stays.
    QTRY_COMPARE_WITH_TIMEOUT(Labels(*guest), QStringList{real}, HostFinder::Lifetime.count() + 1500);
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
        {QHostAddress(QStringLiteral("192.168.1.2")), 24},    {QHostAddress(QStringLiteral("10.20.0.1")), 24},
        {QHostAddress(QStringLiteral("10.20.0.1")), 16},      {QHostAddress(QStringLiteral("10.9.9.1")), 31},
        {QHostAddress(QStringLiteral("172.16.5.1")), -1},     {QHostAddress(QStringLiteral("172.16.5.1")), 0},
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
    for (const QByteArray &odd :
         {QByteArray(), question.chopped(1), question + "x", question + QByteArray(600, 'x'), question.left(8),
          QByteArray("PELGAR?2") + QByteArray(16, 'x'), QByteArray("PELGAR?1") + QByteArray(16, '\0'),
          QByteArray("PELGAR?1\n"), QByteArray("PELGAR?3") + QByteArray(16, '\0'), QByteArray("PELGAR!1\nAnna"),
          Answer(QStringLiteral("Anna"))})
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
    QCOMPARE(asker.received.size(), 1);
    QCOMPARE(NameIn(asker.received.first()), QStringLiteral("Анна"));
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

void TestDiscovery::floodFromManyAddressesLeavesANewAskerAnswered()
{
    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    StartHosting(*host, QStringLiteral("Анна"));
    // More addresses than the answers a second, each asking ten times a second.
    std::vector<std::unique_ptr<RawUdp>> flooders;
    for (int i = 0; i < 40; ++i) {
        flooders.push_back(std::make_unique<RawUdp>(QHostAddress(QStringLiteral("127.0.8.%1").arg(i + 1))));
        QCOMPARE(flooders.back()->socket.state(), QAbstractSocket::BoundState);
    }
    RawUdp asker(QHostAddress(QStringLiteral("127.0.0.3")));
    QElapsedTimer clock, asked;
    clock.start();
    qint64 nextQuestion = 2000; // once the flood is well under way, as a finder asks
    while (clock.elapsed() < 5000 && asker.received.isEmpty()) {
        for (const auto &flooder : flooders)
            flooder->Send(discovery::Question(), port);
        if (clock.elapsed() >= nextQuestion) {
            asker.Send(discovery::Question(), port);
            if (!asked.isValid())
                asked.start();
            nextQuestion += 1000;
        }
        QTest::qWait(100);
    }
    QVERIFY(asked.isValid());
    QVERIFY(!asker.received.isEmpty());
    QCOMPARE(NameIn(asker.received.first()), QStringLiteral("Анна"));
    const qint64 after = asked.elapsed() - asker.firstReceived.elapsed();
    qint64 answers = 0, unanswered = 0;
    for (const auto &flooder : flooders) {
        answers += flooder->received.size();
        unanswered += flooder->received.isEmpty();
    }
    qInfo("40 addresses asking every 100 ms: %lld answers in %lld ms, %lld addresses never answered; a new asker "
          "answered %lld ms after its first question",
          answers, clock.elapsed(), unanswered, after);
    QVERIFY2(after <= 1000, qPrintable(QString::number(after)));
    // The answers are shared: each flooding address had its own.
    QCOMPARE(unanswered, 0);
    QVERIFY(answers <= (clock.elapsed() / 1000 + 1) * HostBeacon::MaxAnswersPerSecond);
}

void TestDiscovery::nothingAnsweringChangesNoPixel()
{
    // A caret that blinks would make two pictures of one window differ.
    const auto restore
        = qScopeGuard([flashTime = QApplication::cursorFlashTime()] { QApplication::setCursorFlashTime(flashTime); });
    QApplication::setCursorFlashTime(0);
    const auto picture = [](TForm1 &form) {
        form.activateWindow();
        return QTest::qWaitForWindowActive(&form) ? form.grab().toImage() : QImage();
    };

    // The same form with its asker unhooked stands for the window as it was.
    const auto plain = Form(0, port);
    plain->Edit2->removeEventFilter(plain->Picker);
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
    QVERIFY(FinderOf(*form).Hosts().isEmpty());
    QVERIFY(!form->Picker->List());
    QCOMPARE(picture(*form), before);

    // Back on the start screen nothing is left asking.
    Click(form->Image9);
    QVERIFY(!form->Finder->Asking());
    QCOMPARE(UdpSockets(*form), 0);
}

void TestDiscovery::listBesideTheFieldWithinTheWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("then"); // what the player does once the list shows

    const QString wide = QStringLiteral("Анна Каренина из Санкт-Петербурга");
    const QString widest(discovery::MaxName, QChar(0x429));
    QTest::newRow("wider than the field") << wide << "";
    QTest::newRow("wider than the room") << widest << "";
    QTest::newRow("types in the field") << wide << "type";
    QTest::newRow("a wider host joins the list") << wide << "grow";
    QTest::newRow("more hosts than the room shows") << wide << "many";
}

void TestDiscovery::listBesideTheFieldWithinTheWindow()
{
    QFETCH(QString, name);
    QFETCH(QString, then);

    const auto form = Form(0, port);
    QVERIFY(Shown(form.get()));
    Click(form->Image1);
    const QList<quint16> ports = FinderOf(*form).LocalPorts();
    QVERIFY(!ports.isEmpty());
    RawUdp host, other(QHostAddress(QStringLiteral("127.0.0.2")));
    host.Send(Answer(name, 1), ports.first());
    QTRY_COMPARE(FinderOf(*form).Hosts().size(), 1);
    QListView *list = form->Picker->List();
    QVERIFY(list);
    QTRY_VERIFY(list->isVisible());
    if (then == QStringLiteral("type")) {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->Edit2->setFocus();
        form->Edit2->selectAll();
        QTest::keyClicks(form->Edit2, QStringLiteral("12"));
        QCOMPARE(form->Edit2->text(), QStringLiteral("12"));
    } else if (then == QStringLiteral("grow")) {
        other.Send(Answer(name + name, 2), ports.first());
        QTRY_COMPARE(list->model()->rowCount(), 2);
    } else if (then == QStringLiteral("many")) {
        const int hosts = form->height() / std::max(1, list->sizeHintForRow(0)) + 3;
        std::vector<std::unique_ptr<RawUdp>> more;
        for (int i = 2; i <= hosts; ++i) {
            more.push_back(std::make_unique<RawUdp>(QHostAddress(QStringLiteral("127.0.0.%1").arg(i))));
            more.back()->Send(Answer(name, i), ports.first());
        }
        QTRY_COMPARE(list->model()->rowCount(), hosts);
        QVERIFY(list->verticalScrollBar()->isVisible());
    }
    QVERIFY(list->isVisible());
    QTest::qWait(50);

    const QRect window = form->rect(), shown = list->geometry();
    const QString where
        = QStringLiteral("list %1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height());
    qInfo("%s", qPrintable(where));
    QVERIFY2(window.contains(shown), qPrintable(where));
    // Beside the field, at its height, and over nothing the join form shows.
    QVERIFY2(shown.top() == form->Edit2->y() && shown.right() < form->Edit2->x(), qPrintable(where));
    for (const QWidget *kept : std::initializer_list<const QWidget *>{
             form->Edit1, form->Edit2, form->Label1, form->Label2, form->Image1, form->Image9, form->Memo1})
        QVERIFY2(!shown.intersects(kept->geometry()), qPrintable(kept->objectName() + ": " + where));
    // Each line whole, but for one wider than the room.
    const int widest = form->Image1->x() - 8 - 16;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        const bool whole = list->sizeHintForIndex(index).width() <= list->viewport()->width();
        QVERIFY2(whole || shown.width() == widest, qPrintable(index.data().toString() + ": " + where));
    }
}

void TestDiscovery::listTakesNoClick_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::newRow("the join button") << "join";
    QTest::newRow("the name field") << "name";
}

void TestDiscovery::listTakesNoClick()
{
    QFETCH(QString, clicked);

    const auto host = Form(0, port);
    QVERIFY(Shown(host.get()));
    StartHosting(*host, QStringLiteral("Анна"));
    const auto guest = Form(host->ServerSocket1->ListeningPort(), port);
    QVERIFY(Shown(guest.get()));
    Click(guest->Image1);
    guest->Edit1->setText(QStringLiteral("Гость"));
    QTRY_VERIFY_WITH_TIMEOUT(guest->Picker->List() && guest->Picker->List()->isVisible(), 2000);
    QListView *list = guest->Picker->List();

    // Typing an address with the list up, then the next click, as a player does.
    guest->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(guest.get()));
    QTest::mouseClick(guest->Edit2, Qt::LeftButton, {}, guest->Edit2->rect().center());
    QVERIFY(guest->Edit2->hasFocus());
    guest->Edit2->selectAll();
    QTest::keyClicks(guest->Edit2, QStringLiteral("127.0.0.1"));
    QVERIFY(list->isVisible());
    // Through the window, as the window system hands them: a list that
    // grabbed the mouse or the keys would have them first.
    QWindow *window = guest->windowHandle();
    const auto type = [&](const QString &text) {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    };
    const auto click = [&](const QWidget *widget) {
        QTest::mouseClick(window, Qt::LeftButton, {}, widget->mapTo(guest.get(), widget->rect().center()));
    };

    if (clicked == QStringLiteral("join")) {
        click(guest->Image1);
        QCOMPARE(guest->IsGuest(), 1);
        QTRY_VERIFY(host->Panel1->isVisible() && guest->Panel1->isVisible());
        QCOMPARE(guest->OpponentName(), QStringLiteral("Анна"));
        QVERIFY(!list->isVisible());
        return;
    }
    click(guest->Edit1);
    QVERIFY(guest->Edit1->hasFocus());
    guest->Edit1->end(false);
    type(QStringLiteral("   x"));
    QCOMPARE(guest->Edit1->text(), QStringLiteral("Гость   x"));
    QCOMPARE(guest->Edit2->text(), QStringLiteral("127.0.0.1"));
    // The list is still there, and a host is chosen in one click.
    guest->Edit2->setText(QStringLiteral("10.9.9.9"));
    QVERIFY(list->isVisible());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    QCOMPARE(guest->Edit2->text(), QStringLiteral("127.0.0.1"));
    QVERIFY(guest->Edit1->hasFocus());
    // And from the field by the arrows.
    guest->Edit2->setFocus();
    guest->Edit2->setText(QStringLiteral("10.9.9.9"));
    QTest::keyClick(window, Qt::Key_Down);
    QCOMPARE(guest->Edit2->text(), QStringLiteral("127.0.0.1"));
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
    FinderOf(*guest).Targets.clear();
    QVERIFY(Shown(guest.get()));
    guest->Edit1->setText(QStringLiteral("Гость"));

    // The host answers by IPv6 too, from its link-local address with its
    // zone. Asked before the guest asks: the beacon answers one address once
    // in an interval, and the guest's questions come from this same one.
    QHostAddress linkLocal;
    if (net.ipv6) {
        QUdpSocket ipv6;
        QVERIFY(ipv6.bind(QHostAddress::AnyIPv6, 0));
        QHostAddress group(QStringLiteral("ff02::1"));
        group.setScopeId(net.vb);
        QElapsedTimer waited;
        waited.start();
        while (linkLocal.isNull() && waited.elapsed() < 10000) {
            ipv6.writeDatagram(discovery::Question(), group, port);
            QTest::qWait(250);
            while (ipv6.hasPendingDatagrams()) {
                const QNetworkDatagram answer = ipv6.receiveDatagram();
                if (NameIn(answer.data()) == QStringLiteral("Анна"))
                    linkLocal = answer.senderAddress();
            }
        }
        qInfo("IPv6 answer after %lld ms", waited.elapsed());
        QVERIFY2(linkLocal.isLinkLocal() && !linkLocal.scopeId().isEmpty(), qPrintable(linkLocal.toString()));
        // Past the beacon's interval for this address, so the guest's first
        // question is answered by both families.
        QTest::qWait(HostBeacon::AskerInterval.count());
    }

    QElapsedTimer clock;
    clock.start();
    Click(guest->Image1);
    QTRY_VERIFY_WITH_TIMEOUT(Labels(*guest).join('|').startsWith(QStringLiteral("10.213.7.1")), 5000);
    qInfo("first answer across the veth pair after %lld ms", clock.elapsed());
    if (!net.ipv6)
        QSKIP("IPv6 cannot be switched on here");

    // The list shows the host once all the same, IPv4 first, and a join to
    // the IPv6 address works too.
    // The guest's own questions have been answered by IPv6 as well by now.
    QTest::qWait(2 * HostFinder::Interval.count());
    QCOMPARE(Labels(*guest), QStringList{"10.213.7.1, " + linkLocal.toString() + " — Анна"});
    guest->Edit2->setText(linkLocal.toString());
    Click(guest->Image1);
    QTRY_VERIFY(host->Panel1->isVisible() && guest->Panel1->isVisible());
    QCOMPARE(guest->OpponentName(), QStringLiteral("Анна"));
}

QTEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
