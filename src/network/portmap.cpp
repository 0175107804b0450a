#include "network/portmap.h"

#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>
#include <sys/select.h>

#include "network/discovery.h"

namespace portmap {

bool Public(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return address.isGlobal() && !address.isUniqueLocalUnicast();
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    struct Block
    {
        quint32 first;
        int prefix;
    };
    // The special-purpose blocks of the IPv4 registry that a router's
    // outside can carry but the internet cannot reach.
    static constexpr Block Unreachable[] = {
        {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
        {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16}, {0xC6120000, 15},
        {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 4},  {0xF0000000, 4},
    };
    const quint32 value = address.toIPv4Address();
    for (const Block &block : Unreachable)
        if ((value >> (32 - block.prefix)) == (block.first >> (32 - block.prefix)))
            return false;
    return true;
}

bool TrustedControl(const QString &descriptionUrl, const QString &controlUrl, const QList<discovery::Network> &networks)
{
    const QUrl description(descriptionUrl, QUrl::StrictMode);
    const QUrl control(controlUrl, QUrl::StrictMode);
    if (!description.isValid() || !control.isValid() || description.scheme() != QLatin1String("http")
        || control.scheme() != QLatin1String("http"))
        return false;
    const QHostAddress router(description.host());
    return !router.isNull() && QHostAddress(control.host()) == router && discovery::OnLink(router, networks);
}

} // namespace portmap

namespace {

using namespace portmap;
using Clock = std::chrono::steady_clock;

QByteArray Decimal(quint64 value)
{
    return QByteArray::number(value);
}

// A router that speaks UPnP IGD, once found.
class Upnp
{
public:
    Upnp() = default;
    Upnp(const Upnp &) = delete;
    Upnp &operator=(const Upnp &) = delete;
    ~Upnp() { Forget(); }

    bool Found() const { return m_found; }

    // Searches the network for it, over IPv6 or IPv4; false when no usable
    // one answered.
    bool Find(bool ipv6)
    {
        Forget();
        int error = 0;
        // Only gateways: the library's default search goes on to three more
        // kinds of device, a wait each, when none answers.
        static const char *const gateways[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                               "urn:schemas-upnp-org:device:InternetGatewayDevice:2", nullptr};
        UPNPDev *devices = upnpDiscoverDevices(gateways, int(UpnpSearch.count()), nullptr, nullptr, UPNP_LOCAL_PORT_ANY,
                                               ipv6 ? 1 : 0, 2, &error, 0);
        const QList<discovery::Network> networks = discovery::LocalNetworks();
        // Anyone on the network may answer the search, and each answer costs
        // requests that may each wait for seconds: only the first few.
        int tried = 0;
        for (UPNPDev *device = devices; device && !m_found && tried < 4; device = device->pNext) {
            ++tried;
            const QString description = QString::fromLatin1(device->descURL);
            // Its own address, before anything is fetched from it.
            if (!TrustedControl(description, description, networks))
                continue;
            std::memset(&m_urls, 0, sizeof m_urls);
            std::memset(&m_data, 0, sizeof m_data);
            std::memset(m_lan, 0, sizeof m_lan);
            const auto trusted = [&](const char *url) {
                return url && TrustedControl(description, QString::fromLatin1(url), networks);
            };
            const bool igd = UPNP_GetIGDFromUrl(device->descURL, &m_urls, &m_data, m_lan, sizeof m_lan) == 1;
            m_found = igd && trusted(m_urls.controlURL)
                      && (!m_urls.controlURL_6FC || !*m_urls.controlURL_6FC || trusted(m_urls.controlURL_6FC))
                      && !QHostAddress(QString::fromLatin1(m_lan)).isNull() && UPNPIGD_IsConnected(&m_urls, &m_data);
            if (!m_found)
                FreeUPNPUrls(&m_urls);
        }
        freeUPNPDevlist(devices);
        return m_found;
    }

    void Forget()
    {
        if (m_found)
            FreeUPNPUrls(&m_urls);
        m_found = false;
    }

    struct Entry
    {
        QHostAddress client;
        QByteArray description;
    };
    // The router's forward of this port, if it has one.
    std::optional<Entry> Existing(quint16 port)
    {
        char client[40] = {}, internalPort[6] = {}, description[80] = {}, enabled[4] = {}, lease[16] = {};
        if (UPNP_GetSpecificPortMappingEntry(m_urls.controlURL, m_data.first.servicetype, Decimal(port).constData(),
                                             "TCP", nullptr, client, internalPort, description, enabled, lease)
            != UPNPCOMMAND_SUCCESS)
            return std::nullopt;
        client[sizeof client - 1] = description[sizeof description - 1] = 0;
        return Entry{QHostAddress(QString::fromLatin1(client)), QByteArray(description)};
    }

    // A UPnP error code, or 0.
    int Add(quint16 port)
    {
        int code = AddFor(port, quint64(Lease.count()));
        // Routers that take no lease: the mapping then lasts until removed.
        if (code == 725)
            code = AddFor(port, 0);
        return code;
    }

    void Remove(quint16 port)
    {
        UPNP_DeletePortMapping(m_urls.controlURL, m_data.first.servicetype, Decimal(port).constData(), "TCP", nullptr);
    }

    QHostAddress Lan() const { return QHostAddress(QString::fromLatin1(m_lan)); }

    // IPv6 needs no forward, only a hole in the router's firewall, which a
    // router lets a machine open only for itself: asked over IPv6, for the
    // address this machine asks from. An empty id when refused.
    QByteArray OpenPinhole(quint16 port)
    {
        if (!m_urls.controlURL_6FC || !m_data.IPv6FC.servicetype[0])
            return {};
        char id[8] = {};
        if (UPNP_AddPinhole(m_urls.controlURL_6FC, m_data.IPv6FC.servicetype, "", "0", m_lan, Decimal(port).constData(),
                            "6", Decimal(quint64(Lease.count())).constData(), id)
            != UPNPCOMMAND_SUCCESS)
            return {};
        id[sizeof id - 1] = 0;
        return QByteArray(id);
    }

    void RenewPinhole(const QByteArray &id)
    {
        UPNP_UpdatePinhole(m_urls.controlURL_6FC, m_data.IPv6FC.servicetype, id.constData(),
                           Decimal(quint64(Lease.count())).constData());
    }

    void ClosePinhole(const QByteArray &id)
    {
        UPNP_DeletePinhole(m_urls.controlURL_6FC, m_data.IPv6FC.servicetype, id.constData());
    }

    QHostAddress ExternalAddress()
    {
        char address[40] = {};
        if (UPNP_GetExternalIPAddress(m_urls.controlURL, m_data.first.servicetype, address) != UPNPCOMMAND_SUCCESS)
            return {};
        address[sizeof address - 1] = 0;
        const QHostAddress parsed(QString::fromLatin1(address));
        return parsed.protocol() == QAbstractSocket::IPv4Protocol ? parsed : QHostAddress();
    }

private:
    int AddFor(quint16 port, quint64 lease)
    {
        const QByteArray number = Decimal(port);
        return UPNP_AddPortMapping(m_urls.controlURL, m_data.first.servicetype, number.constData(), number.constData(),
                                   m_lan, Description, "TCP", nullptr, Decimal(lease).constData());
    }

    UPNPUrls m_urls{};
    IGDdatas m_data{};
    char m_lan[64] = {};
    bool m_found = false;
};

// NAT-PMP: one datagram to the default gateway and its answer.
class NatPmp
{
public:
    // The answer to a request, or nothing when the gateway gave none in time.
    std::optional<natpmpresp_t> Map(quint16 port, quint32 lifetime)
    {
        const auto answer = Ask([&](natpmp_t *p) {
            return sendnewportmappingrequest(p, NATPMP_PROTOCOL_TCP, port, lifetime ? port : 0, lifetime);
        });
        if (!answer || answer->type != NATPMP_RESPTYPE_TCPPORTMAPPING || answer->pnu.newportmapping.privateport != port)
            return std::nullopt;
        return answer;
    }

    QHostAddress PublicAddress()
    {
        const auto answer = Ask([](natpmp_t *p) { return sendpublicaddressrequest(p); });
        if (!answer || answer->type != NATPMP_RESPTYPE_PUBLICADDRESS)
            return {};
        return QHostAddress(quint32(ntohl(answer->pnu.publicaddress.addr.s_addr)));
    }

private:
    template <typename Send>
    std::optional<natpmpresp_t> Ask(Send send)
    {
        natpmp_t p;
        if (initnatpmp(&p, 0, 0) != 0)
            return std::nullopt;
        std::optional<natpmpresp_t> answer;
        const auto deadline = Clock::now() + NatPmpWait;
        if (send(&p) >= 0) {
            for (;;) {
                natpmpresp_t response;
                const int read = readnatpmpresponseorretry(&p, &response);
                if (read == 0) {
                    answer = response;
                    break;
                }
                const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
                if (read != NATPMP_TRYAGAIN || left.count() <= 0)
                    break;
                timeval wait{};
                getnatpmprequesttimeout(&p, &wait);
                const qint64 waitUs = std::min<qint64>(qint64(wait.tv_sec) * 1000000 + wait.tv_usec, left.count());
                wait.tv_sec = time_t(waitUs / 1000000);
                wait.tv_usec = suseconds_t(waitUs % 1000000);
                fd_set readable;
                FD_ZERO(&readable);
                FD_SET(p.s, &readable);
                select(p.s + 1, &readable, nullptr, nullptr, &wait);
            }
        }
        closenatpmp(&p);
        return answer;
    }
};

// What the game has asked of the router: lives on the asking thread.
class Router
{
public:
    explicit Router(quint16 port) : m_port(port) { }

    Report Open()
    {
        // The way that worked before first: a router that leaves NAT-PMP
        // unanswered would cost its whole wait at every hosting. Its answer
        // stands unless the router is gone, which every way is asked about.
        if (m_worked == Via::Upnp && m_upnp.Found()) {
            const Report report = ByUpnp();
            if (m_upnp.Found())
                return report;
        }
        bool taken = false;
        bool answered = false;
        // NAT-PMP first: its answer comes in milliseconds, where UPnP's search
        // alone waits for a second.
        if (const auto mapped = m_natpmp.Map(m_port, quint32(Lease.count()))) {
            answered = true;
            if (mapped->resultcode == 0 && mapped->pnu.newportmapping.mappedpublicport == m_port) {
                Hold(Via::NatPmp, true);
                return Reached(m_natpmp.PublicAddress());
            }
            // Another port is of no use to a friend who types only the address.
            if (mapped->resultcode == 0)
                m_natpmp.Map(m_port, 0);
            taken = mapped->resultcode == 0;
        }
        // UPnP may say more, and is what most routers speak.
        if (!m_upnp.Found() && !m_upnp.Find(false))
            return {taken ? Outcome::Taken : answered ? Outcome::Refused : Outcome::NoRouter, {}};
        return ByUpnp();
    }

    // A hole in the router's firewall for this machine's global IPv6
    // address, where it has one and the router opens one.
    std::optional<Report> OpenIPv6()
    {
        if (!m_pinhole.isEmpty() || !HasPublicIPv6())
            return std::nullopt;
        if (!m_upnp6.Found() && !m_upnp6.Find(true))
            return std::nullopt;
        const QHostAddress self = m_upnp6.Lan();
        if (self.protocol() != QAbstractSocket::IPv6Protocol || !Public(self))
            return std::nullopt;
        m_pinhole = m_upnp6.OpenPinhole(m_port);
        if (m_pinhole.isEmpty())
            return std::nullopt;
        m_renewAt = Clock::now() + Lease / 2;
        return Report{Outcome::OpenIPv6, self.toString()};
    }

    void Close()
    {
        if (!m_pinhole.isEmpty() && m_upnp6.Found())
            m_upnp6.ClosePinhole(m_pinhole);
        m_pinhole.clear();
        if (m_ours) {
            if (m_via == Via::NatPmp)
                m_natpmp.Map(m_port, 0);
            else if (m_via == Via::Upnp && m_upnp.Found())
                m_upnp.Remove(m_port);
        }
        m_via = Via::None;
        m_ours = false;
    }

    // When the mapping is to be asked for again, if it is the game's.
    std::optional<Clock::time_point> RenewAt() const
    {
        if (!m_ours && m_pinhole.isEmpty())
            return std::nullopt;
        return m_renewAt;
    }

    void Renew()
    {
        if (m_ours && m_via == Via::NatPmp)
            m_natpmp.Map(m_port, quint32(Lease.count()));
        else if (m_ours && m_via == Via::Upnp && m_upnp.Found())
            m_upnp.Add(m_port);
        if (!m_pinhole.isEmpty() && m_upnp6.Found())
            m_upnp6.RenewPinhole(m_pinhole);
        m_renewAt = Clock::now() + Lease / 2;
    }

private:
    enum class Via { None, NatPmp, Upnp };

    void Hold(Via via, bool ours)
    {
        m_via = via;
        m_worked = via;
        m_ours = ours;
        m_renewAt = Clock::now() + Lease / 2;
    }

    Report ByUpnp()
    {
        if (const auto entry = m_upnp.Existing(m_port)) {
            if (entry->client != m_upnp.Lan())
                return {Outcome::Taken, {}};
            // Forwarded to this machine by hand: used, and left as it was.
            if (entry->description != Description) {
                Hold(Via::Upnp, false);
                return Reached(m_upnp.ExternalAddress());
            }
        }
        const int code = m_upnp.Add(m_port);
        if (code != 0) {
            // The router may have been replaced or restarted: search again next time.
            if (code < 0) {
                m_upnp.Forget();
                m_worked = Via::None;
            }
            return {code == 718 ? Outcome::Taken : Outcome::Refused, {}};
        }
        Hold(Via::Upnp, true);
        return Reached(m_upnp.ExternalAddress());
    }

    static bool HasPublicIPv6()
    {
        const QList<discovery::Network> networks = discovery::LocalNetworks();
        return std::any_of(networks.begin(), networks.end(), [](const discovery::Network &network) {
            return network.address.protocol() == QAbstractSocket::IPv6Protocol && Public(network.address);
        });
    }

    static Report Reached(const QHostAddress &address)
    {
        return {Public(address) ? Outcome::Open : Outcome::NotPublic,
                address.isNull() ? QString() : address.toString()};
    }

    quint16 m_port;
    NatPmp m_natpmp;
    Upnp m_upnp;
    Upnp m_upnp6;             // the same router, found over IPv6
    QByteArray m_pinhole;     // its id, while open
    Via m_via = Via::None;    // the mapping's, while there is one
    Via m_worked = Via::None; // the way the last mapping was had
    bool m_ours = false;
    Clock::time_point m_renewAt;
};

} // namespace

struct PortMapper::Shared
{
    struct Command
    {
        bool open = false;
        quint64 generation = 0;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<Command> commands;
    bool quit = false;
    bool done = false;
    PortMapper *owner = nullptr; // null once it is gone
    std::thread thread;

    static void Tell(const std::shared_ptr<Shared> &shared, quint64 generation, const Report &report)
    {
        std::lock_guard lock(shared->mutex);
        if (PortMapper *owner = shared->owner)
            QMetaObject::invokeMethod(
                owner, [owner, generation, report] { owner->Deliver(generation, report); }, Qt::QueuedConnection);
    }

    static void Run(const std::shared_ptr<Shared> &shared, quint16 port)
    {
        try {
            Router router(port);
            std::unique_lock lock(shared->mutex);
            for (;;) {
                if (shared->commands.empty()) {
                    if (shared->quit)
                        break;
                    const auto renewAt = router.RenewAt();
                    if (!renewAt) {
                        shared->wake.wait(lock);
                        continue;
                    }
                    if (shared->wake.wait_until(lock, *renewAt) == std::cv_status::timeout && shared->commands.empty()
                        && !shared->quit) {
                        lock.unlock();
                        router.Renew();
                        lock.lock();
                    }
                    continue;
                }
                const Command command = shared->commands.front();
                shared->commands.pop_front();
                lock.unlock();
                if (command.open) {
                    Tell(shared, command.generation, router.Open());
                    // IPv6 after: its search takes a second, and most friends
                    // join by IPv4.
                    if (const auto opened = router.OpenIPv6())
                        Tell(shared, command.generation, *opened);
                    lock.lock();
                } else {
                    router.Close();
                    lock.lock();
                }
            }
        } catch (...) {
            // Nothing of the router's is worth ending the game for.
        }
        std::lock_guard lock(shared->mutex);
        shared->done = true;
        shared->finished.notify_all();
    }
};

PortMapper::PortMapper(quint16 port, QObject *parent) : QObject(parent), m_port(port) { }

PortMapper::~PortMapper()
{
    if (!m_shared)
        return;
    std::unique_lock lock(m_shared->mutex);
    m_shared->owner = nullptr;
    m_shared->commands.push_back({false, 0});
    m_shared->quit = true;
    m_shared->wake.notify_all();
    const bool done = m_shared->finished.wait_for(lock, RemovalWait, [this] { return m_shared->done; });
    lock.unlock();
    // A router that does not answer keeps the thread, and its own share of
    // the state, until the program ends; the lease ends the mapping then.
    if (done)
        m_shared->thread.join();
    else
        m_shared->thread.detach();
}

void PortMapper::Open()
{
    if (!m_shared) {
        m_shared = std::make_shared<Shared>();
        m_shared->owner = this;
        m_shared->thread = std::thread(&Shared::Run, m_shared, m_port);
    }
    std::lock_guard lock(m_shared->mutex);
    m_shared->commands.push_back({true, ++m_generation});
    m_shared->wake.notify_all();
}

void PortMapper::Close()
{
    ++m_generation;
    if (!m_shared)
        return;
    std::lock_guard lock(m_shared->mutex);
    m_shared->commands.push_back({false, 0});
    m_shared->wake.notify_all();
}

void PortMapper::Deliver(quint64 generation, const Report &report)
{
    if (generation == m_generation && OnReport)
        OnReport(report);
}
