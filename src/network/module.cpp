// The network module's entry point (platform/netmodule.h).

#include "platform/netmodule.h"

#include "network/discovery.h"
#include "network/gameconnection.h"
#include "network/portmap.h"
#include "network/sockets.h"

namespace {
class Module final : public NetworkModule
{
public:
    net::Server *newServer(quint16 port, QObject *parent) const override { return new ServerSocket(port, parent); }
    net::Client *newClient(quint16 port, QObject *parent) const override { return new ClientSocket(port, parent); }
    net::Connection *newConnection(quint16 port, QObject *parent) const override
    {
        GameConnection::Settings settings;
        settings.port = port;
        return new GameConnection(settings, parent);
    }
    net::Finder *newFinder(QObject *parent) const override { return new HostFinder(parent); }
    net::Beacon *newBeacon(QObject *parent) const override { return new HostBeacon(parent); }
    net::Forwarder *newPortMapper(quint16 port, QObject *parent) const override { return new PortMapper(port, parent); }
    void sendBytes(QTcpSocket *socket, const QByteArray &bytes) const override { SendBytes(socket, bytes); }
    QString homeAddress() const override { return portmap::HomeAddress(); }
};

const Module TheModule;
} // namespace

extern "C" Q_DECL_EXPORT const NetworkModule *PelgarNetworkModule(void (*reportLater)(const QString &message))
{
    SetLateReport(reportLater);
    return &TheModule;
}
