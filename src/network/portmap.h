#pragma once

// Asking the home router to forward the game's port to this machine while it
// hosts (UPnP IGD or NAT-PMP), so that a friend on another network can join
// the router's public address. The router is slow and may never answer, so
// the asking runs on a thread of its own and the window only hears the
// outcome.

#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/netmodule.h"

namespace portmap {

// Outcome and Report: platform/netmodule.h, through which the window hears them.

// Whether a router's public address can be reached from the internet: not a
// private, shared (carrier NAT), loopback, link-local or otherwise special one.
bool Public(const QHostAddress &address);

// The routers this machine sends its traffic through, from the kernel's
// routing tables as /proc/net/route and /proc/net/ipv6_route give them: the
// next hops of the default routes.
QList<QHostAddress> DefaultGateways(const QByteArray &routes, const QByteArray &routes6);
QList<QHostAddress> DefaultGateways();

// This machine's IPv4 address on the network its default route leaves by,
// the one a friend at home joins: of `local`, the address whose subnet holds
// the first IPv4 gateway; never loopback or link-local. Empty when none.
QString HomeAddress(const QList<QHostAddress> &gateways, const QList<QNetworkAddressEntry> &local);
QString HomeAddress();

// Whether an address a router's description gives for its control may be
// asked: the description's own, and that one of `gateways`. Anyone on the
// network may answer the search; only the router this machine goes out
// through is asked anything, and never at loopback, IPv4 link-local or a
// name. Given the description's own address twice, whether it may be
// fetched at all.
bool TrustedControl(const QString &descriptionUrl, const QString &controlUrl, const QList<QHostAddress> &gateways);

// What one attempt may take of a router's replies: each is read up to
// MaxReply bytes, and all of them within ExchangeWait, or the attempt ends
// as if no router had answered.
inline constexpr qsizetype MaxReply = 64 * 1024;
inline constexpr std::chrono::milliseconds ExchangeWait{5000};

// How long a mapping is asked for; it is renewed at half of it while hosting.
inline constexpr std::chrono::seconds Lease{3600};
// How long the router gets for each way of asking before the next is tried:
// NAT-PMP's answer, and UPnP's search for each of the two kinds of gateway
// (a router that answers is heard out until this long after its answer).
inline constexpr std::chrono::milliseconds NatPmpWait{1000};
inline constexpr std::chrono::milliseconds UpnpSearch{1000};
// How long closing the program waits for a mapping's removal at most; a
// mapping left behind expires with its lease.
inline constexpr std::chrono::milliseconds RemovalWait{1000};
// The description the game's own UPnP mappings carry: one with another was
// made by hand or by another program and is never touched.
inline constexpr char Description[] = "Pelgar";

} // namespace portmap

class PortMapper : public net::Forwarder
{
    Q_OBJECT

public:
    // `port` is forwarded as itself: a joining player cannot type another.
    explicit PortMapper(quint16 port, QObject *parent = nullptr);
    // Removes the game's mapping, waiting for it at most RemovalWait.
    ~PortMapper() override;

    // Asks for the mapping (again). Returns at once; OnReport hears the
    // outcome, and then the IPv6 one if there is one, unless Close() comes
    // first.
    void Open() override;
    // Removes the mapping the game made, if any, without waiting for it.
    void Close() override;

private:
    struct Shared;

    void Deliver(quint64 generation, const portmap::Report &report);

    quint16 m_port;
    quint64 m_generation = 0;
    std::shared_ptr<Shared> m_shared;
};
