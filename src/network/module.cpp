// The network module's entry point (platform/netmodule.h).

#include "platform/netmodule.h"

#include <QLineEdit>

#include "network/discovery.h"
#include "network/gameconnection.h"
#include "network/portmap.h"
#include "network/sockets.h"

namespace {
const NetworkModule Module = {
    [](quint16 port, QObject *parent) { return new ServerSocket(port, parent); },
    [](quint16 port, QObject *parent) { return new ClientSocket(port, parent); },
    [](quint16 port, QObject *parent) {
        GameConnection::Settings settings;
        settings.port = port;
        return new GameConnection(settings, parent);
    },
    [](QLineEdit *field, QObject *parent) { return new HostFinder(field, parent); },
    [](QObject *parent) { return new HostBeacon(parent); },
    [](quint16 port, QObject *parent) { return new PortMapper(port, parent); },
    SendBytes,
    [] { return portmap::HomeAddress(); },
};
} // namespace

extern "C" Q_DECL_EXPORT const NetworkModule *PelgarNetworkModule(void (*reportLater)(const QString &message))
{
    SetLateReport(reportLater);
    return &Module;
}
