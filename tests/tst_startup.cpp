// The program's start as the program runs it: the network module is not
// linked here but loaded from its file beside this program, as the game does.

#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/errorreport.h"
#include "platform/netmodule.h"
#include "window/form.h"

namespace {
bool Loaded(const char *library)
{
    void *handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// A loopback port that was free a moment ago (Qt Network is not ours to use
// before the module loads it).
quint16 FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    quint16 port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void programNeedsNoNetworkLibrary();
    void startScreenLoadsNoNetwork();
};

void TestStartup::programNeedsNoNetworkLibrary()
{
    // What the loader would map for the game, without running it.
    QProcess game;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    game.setProcessEnvironment(environment);
    game.start(QStringLiteral(PELGAR_GAME), {});
    QVERIFY(game.waitForFinished(10000));
    const QByteArray libraries = game.readAllStandardOutput();
    QVERIFY2(libraries.contains("libQt6Widgets"), libraries.constData());
    QVERIFY2(!libraries.contains("libQt6Network"), libraries.constData());
}

void TestStartup::startScreenLoadsNoNetwork()
{
    {
        TForm1 form(0, nullptr, TForm1::SocketsOnDemand);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::qWait(20);
        QVERIFY(!form.ServerSocket1 && !form.ClientSocket1 && !form.Finder && !form.Beacon);
        QVERIFY(!Loaded("libQt6Network.so.6"));
    }

    const NetworkModule &network = Network();
    QVERIFY(Loaded("libQt6Network.so.6"));
    QVERIFY(&Network() == &network);

    // Its sockets talk over loopback, and their late failures reach the
    // program's report.
    QStringList reports;
    const ErrorSink previous = SetErrorSink([&](const QString &m) { reports << m; });
    QObject owner;
    const quint16 port = FreePort();
    QVERIFY(port != 0);
    net::Server *server = network.newServer(port, &owner);
    QByteArray received;
    server->OnClientRead = [&](QTcpSocket *socket) { received += socket->readAll(); };
    server->SetActive(true);
    QVERIFY(server->Active());
    net::Client *client = network.newClient(port, &owner);
    client->Host = QStringLiteral("127.0.0.1");
    client->SetActive(true);
    QTRY_VERIFY(client->Active());
    network.sendBytes(client->Socket(), "4\r\n");
    QTRY_COMPARE(received, QByteArray("4\r\n"));

    client->SetActive(false);
    server->SetActive(false);
    client->SetActive(true);
    QTRY_COMPARE(reports.size(), 1);
    QVERIFY2(reports.first().startsWith(QStringLiteral("Ошибка сети: ")), qPrintable(reports.first()));
    SetErrorSink(previous);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
