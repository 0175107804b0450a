// A peer's bytes into a form that plays as the guest: through the socket, the
// read path, the splitting and every message's handler. A message that ends
// the game has the guest join again before the next input.

#include <QApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <sys/ioctl.h>

#include "network/discovery.h"
#include "platform/errorreport.h"
#include "window/form.h"

namespace {

struct Harness
{
    QTcpServer listener;
    QTcpSocket *peer = nullptr;
    std::unique_ptr<TForm1> form;

    Harness()
    {
        // Reports are counted, not shown: the form goes on as after a closed box.
        SetErrorSink([](const QString &) {});
        // Leaving mid-round is answered yes, as a player who means it does.
        SetQuestionSink([](const QString &) { return true; });
        // The join form asks who hosts: over loopback only, on a port of this process.
        discovery::Default() = {quint16(20000 + QCoreApplication::applicationPid() % 20000),
                                {QHostAddress(QStringLiteral("127.255.255.255")), QHostAddress::LocalHostIPv6}};
        if (!listener.listen(QHostAddress::LocalHost, 0))
            std::abort();
        form = std::make_unique<TForm1>(listener.serverPort());
        form->Edit1->setText(QStringLiteral("Гость"));
        form->show();
    }

    static void Spin()
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // No event loop ever runs here, so what is left to deleteLater would
        // pile up in the posted events, each Spin slower than the last.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static qsizetype Pending(QTcpSocket *socket)
    {
        int queued = 0;
        if (socket->socketDescriptor() >= 0)
            ioctl(int(socket->socketDescriptor()), FIONREAD, &queued);
        return queued + socket->bytesAvailable();
    }

    // The guest in a round, its peer the host that has drawn it crosses.
    void Join()
    {
        if (peer) {
            peer->abort();
            peer->deleteLater();
            peer = nullptr;
        }
        for (int i = 0; i < 1000 && form->IsGuest() != TForm1::FlagClear; ++i) {
            form->Image3Click(form.get());
            Spin();
        }
        form->Image1Click(form.get());
        form->Edit2->setText(QStringLiteral("127.0.0.1"));
        form->JoinGameClick(form.get());
        for (int i = 0; i < 100000 && !listener.hasPendingConnections(); ++i)
            Spin();
        peer = listener.nextPendingConnection();
        if (!peer)
            std::abort();
        peer->write("options/Хозяин/krest");
        peer->flush();
        for (int i = 0; i < 100000 && !form->RoundUnderWay(); ++i)
            Spin();
        if (!form->RoundUnderWay())
            std::abort();
    }

    bool InGame() const { return peer && form->IsGuest() == TForm1::FlagSet && form->ClientSocket1->Active(); }

    void Feed(const QByteArray &bytes)
    {
        if (!InGame())
            Join();
        peer->write(bytes);
        peer->flush();
        QTcpSocket *socket = form->ClientSocket1->Socket();
        // Until the guest has read and handled all of it, or dropped the connection.
        for (int i = 0; i < 100000 && socket && InGame() && (peer->bytesToWrite() > 0 || Pending(socket) > 0); ++i) {
            peer->flush();
            Spin();
        }
        Spin();
        peer->readAll(); // what the guest sent back
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Harness harness;
    harness.Feed(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
