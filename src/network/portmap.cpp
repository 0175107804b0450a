#include "network/portmap.h"

#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QNetworkInterface>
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
#include <miniupnpc/upnpreplyparse.h>
#include <natpmp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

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

QList<QHostAddress> DefaultGateways(const QByteArray &routes, const QByteArray &routes6)
{
    constexpr quint32 Up = 0x1, Gateway = 0x2; // RTF_UP, RTF_GATEWAY
    QList<QHostAddress> gateways;
    const auto add = [&](const QHostAddress &address) {
        if (!address.isNull() && !gateways.contains(address))
            gateways << address;
    };
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...: addresses
    // as the word in memory, in hex.
    for (const QByteArray &line : routes.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok[4] = {};
        if (fields.size() < 8)
            continue;
        const quint32 destination = fields[1].toUInt(&ok[0], 16), via = fields[2].toUInt(&ok[1], 16),
                      flags = fields[3].toUInt(&ok[2], 16), mask = fields[7].toUInt(&ok[3], 16);
        if (ok[0] && ok[1] && ok[2] && ok[3] && destination == 0 && mask == 0 && via != 0
            && (flags & (Up | Gateway)) == (Up | Gateway))
            add(QHostAddress(quint32(ntohl(via))));
    }
    // Destination prefix source prefix next-hop metric refcnt use flags iface.
    for (const QByteArray &line : routes6.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok = false;
        if (fields.size() < 10 || fields[0] != QByteArray(32, '0') || fields[1] != "00" || fields[4].size() != 32
            || fields[4] == QByteArray(32, '0'))
            continue;
        const quint32 flags = fields[8].toUInt(&ok, 16);
        const QByteArray via = QByteArray::fromHex(fields[4]);
        if (!ok || (flags & (Up | Gateway)) != (Up | Gateway) || via.size() != 16)
            continue;
        QHostAddress address(reinterpret_cast<const quint8 *>(via.constData()));
        if (address.isLinkLocal())
            address.setScopeId(QString::fromLatin1(fields[9]));
        add(address);
    }
    return gateways;
}

QList<QHostAddress> DefaultGateways()
{
    // The process's tables (its first thread's namespace), as NAT-PMP's
    // library reads them too.
    const auto read = [](const char *path) {
        QFile file(QString::fromLatin1(path));
        return file.open(QIODevice::ReadOnly) ? file.read(1 << 20) : QByteArray();
    };
    return DefaultGateways(read("/proc/net/route"), read("/proc/net/ipv6_route"));
}

QString HomeAddress(const QList<QHostAddress> &gateways, const QList<QNetworkAddressEntry> &local)
{
    const auto gateway = std::find_if(gateways.begin(), gateways.end(), [](const QHostAddress &address) {
        return address.protocol() == QAbstractSocket::IPv4Protocol;
    });
    if (gateway == gateways.end())
        return {};
    for (const QNetworkAddressEntry &entry : local) {
        const QHostAddress ip = entry.ip();
        if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal()
            || entry.prefixLength() <= 0 || ip == *gateway)
            continue;
        if (gateway->isInSubnet(ip, entry.prefixLength()))
            return ip.toString();
    }
    return {};
}

QString HomeAddress()
{
    QList<QNetworkAddressEntry> local;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces)
        if (interface.flags().testFlag(QNetworkInterface::IsUp))
            local += interface.addressEntries();
    return HomeAddress(DefaultGateways(), local);
}

bool TrustedControl(const QString &descriptionUrl, const QString &controlUrl, const QList<QHostAddress> &gateways)
{
    const QUrl description(descriptionUrl, QUrl::StrictMode);
    const QUrl control(controlUrl, QUrl::StrictMode);
    if (!description.isValid() || !control.isValid() || description.scheme() != QLatin1String("http")
        || control.scheme() != QLatin1String("http"))
        return false;
    // Compared without the scope: the URL may name the interface by number
    // or by name, or not at all.
    const auto plain = [](QHostAddress address) {
        address.setScopeId({});
        return address;
    };
    const QHostAddress router = plain(QHostAddress(description.host()));
    if (router.isNull() || router.isLoopback() || router.isMulticast() || router.isBroadcast()
        || (router.protocol() == QAbstractSocket::IPv4Protocol && router.isLinkLocal()))
        return false;
    return plain(QHostAddress(control.host())) == router
           && std::any_of(gateways.begin(), gateways.end(),
                          [&](const QHostAddress &gateway) { return plain(gateway) == router; });
}

} // namespace portmap

namespace {

using namespace portmap;
using Clock = std::chrono::steady_clock;

QByteArray Decimal(quint64 value)
{
    return QByteArray::number(value);
}

// One HTTP request to a router and its reply, on a connection of its own.
// The library's own requests read a reply to its end, however long it is
// and however slowly it comes: these stop at MaxReply bytes and at the
// deadline. The reply's body, or nothing when there was no whole reply.
struct HttpReply
{
    int status = 0;
    QByteArray body;
};

std::optional<HttpReply> Complete(const QByteArray &reply, bool closed)
{
    const qsizetype end = reply.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> lines = reply.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.first().simplified().split(' ');
    HttpReply parsed;
    bool ok = false;
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/"))
        return HttpReply{}; // not HTTP: an answer, but a useless one
    parsed.status = statusLine[1].toInt(&ok);
    qint64 length = -1;
    bool chunked = false;
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower(), value = line.mid(colon + 1).trimmed();
        if (colon > 0 && name == "content-length")
            length = value.toLongLong(&ok) >= 0 && ok ? value.toLongLong() : -1;
        else if (colon > 0 && name == "transfer-encoding")
            chunked = value.toLower().contains("chunked");
    }
    const QByteArray body = reply.mid(end + 4);
    if (chunked) {
        QByteArray decoded;
        qsizetype at = 0;
        for (;;) {
            const qsizetype lineEnd = body.indexOf("\r\n", at);
            if (lineEnd < 0)
                return closed ? std::optional(HttpReply{}) : std::nullopt;
            const qsizetype size = body.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
            // No chunk of a reply we read can be longer than the reply.
            if (!ok || size < 0 || size > MaxReply)
                return HttpReply{};
            if (size == 0)
                break;
            if (body.size() < lineEnd + 2 + size + 2)
                return closed ? std::optional(HttpReply{}) : std::nullopt;
            decoded += body.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
        parsed.body = decoded;
        return parsed;
    }
    if (length >= 0 && body.size() >= length) {
        parsed.body = body.left(length);
        return parsed;
    }
    if (length < 0 && closed) {
        parsed.body = body;
        return parsed;
    }
    return closed ? std::optional(HttpReply{}) : std::nullopt;
}

std::optional<HttpReply> Exchange(const QUrl &url, const QByteArray &request, Clock::time_point deadline,
                                  QHostAddress *local = nullptr)
{
    QHostAddress host(url.host());
    sockaddr_storage address{};
    socklen_t length = 0;
    const int port = url.port(80);
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(quint16(port));
        const Q_IPV6ADDR bytes = host.toIPv6Address();
        std::memcpy(&v6->sin6_addr, &bytes, sizeof bytes);
        if (!host.scopeId().isEmpty()) {
            bool number = false;
            const uint index = host.scopeId().toUInt(&number);
            v6->sin6_scope_id = number ? index : if_nametoindex(host.scopeId().toLatin1().constData());
        }
        length = sizeof *v6;
    } else if (host.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&address);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(quint16(port));
        v4->sin_addr.s_addr = htonl(host.toIPv4Address());
        length = sizeof *v4;
    } else {
        return std::nullopt;
    }
    const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    const auto wait = [&](short events) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{fd, events, 0};
        return left > 0 && poll(&ready, 1, int(left)) == 1;
    };
    std::optional<HttpReply> answer;
    int error = 0;
    socklen_t size = sizeof error;
    if ((connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 || errno == EINPROGRESS) && wait(POLLOUT)
        && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
        if (local) {
            sockaddr_storage own{};
            socklen_t ownLength = sizeof own;
            if (getsockname(fd, reinterpret_cast<sockaddr *>(&own), &ownLength) == 0)
                local->setAddress(reinterpret_cast<sockaddr *>(&own));
            local->setScopeId({});
        }
        qsizetype sent = 0;
        while (sent < request.size() && wait(POLLOUT)) {
            const ssize_t n = send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
        QByteArray reply;
        char buffer[4096];
        while (sent == request.size() && !answer && wait(POLLIN)) {
            const ssize_t n = recv(fd, buffer, std::min<qsizetype>(sizeof buffer, MaxReply + 1 - reply.size()), 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n < 0)
                break;
            reply.append(buffer, n);
            if (reply.size() > MaxReply)
                break;
            answer = Complete(reply, n == 0);
            if (n == 0)
                break;
        }
    }
    close(fd);
    return answer;
}

QByteArray RequestTarget(const QUrl &url)
{
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    return (path.isEmpty() ? QByteArray("/") : path)
           + (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toLatin1() : QByteArray());
}

QByteArray HostHeader(const QUrl &url)
{
    QHostAddress host(url.host());
    host.setScopeId({});
    const QByteArray name = host.protocol() == QAbstractSocket::IPv6Protocol ? "[" + host.toString().toLatin1() + "]"
                                                                             : host.toString().toLatin1();
    return name + ":" + QByteArray::number(url.port(80));
}

// A UPnP action's answer: whether the router answered at all, its error
// code (0 for none), and the values it returned.
struct SoapReply
{
    bool answered = false;
    int code = 0;
    QHash<QByteArray, QByteArray> values;
};

SoapReply Soap(const char *controlUrl, const char *service, const char *action,
               std::initializer_list<std::pair<const char *, QByteArray>> arguments, Clock::time_point deadline)
{
    const QUrl url(QString::fromLatin1(controlUrl), QUrl::StrictMode);
    const QByteArray type(service);
    // The router's own words go into a header: none that could end it.
    if (!url.isValid() || type.isEmpty()
        || std::any_of(type.begin(), type.end(), [](char c) { return uchar(c) < 0x20 || c == '"' || c == 0x7F; }))
        return {};
    QByteArray body = "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:"
                      + QByteArray(action) + " xmlns:u=\"" + QString::fromLatin1(type).toHtmlEscaped().toLatin1()
                      + "\">";
    for (const auto &[name, value] : arguments)
        body += "<" + QByteArray(name) + ">" + QString::fromLatin1(value).toHtmlEscaped().toLatin1() + "</"
                + QByteArray(name) + ">";
    body += "</u:" + QByteArray(action) + "></s:Body></s:Envelope>\r\n";
    const QByteArray request = "POST " + RequestTarget(url) + " HTTP/1.1\r\nHost: " + HostHeader(url)
                               + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" + type + "#" + action
                               + "\"\r\nContent-Length: " + QByteArray::number(body.size())
                               + "\r\nConnection: close\r\n\r\n" + body;
    const std::optional<HttpReply> reply = Exchange(url, request, deadline);
    SoapReply answer;
    if (!reply || reply->status == 0)
        return answer;
    answer.answered = true;
    NameValueParserData data{};
    ParseNameValue(reply->body.constData(), int(reply->body.size()), &data);
    for (const NameValue *pair = data.l_head; pair; pair = pair->l_next)
        answer.values.insert(QByteArray(pair->name, qstrnlen(pair->name, sizeof pair->name)),
                             QByteArray(pair->value, qstrnlen(pair->value, sizeof pair->value)));
    ClearNameValueList(&data);
    if (answer.values.contains("errorCode"))
        answer.code = std::max(1, answer.values.value("errorCode").toInt());
    else if (reply->status != 200)
        answer.code = 501;
    return answer;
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

    // Starts an exchange: what follows until the next one shares its time.
    void Begin() { m_deadline = Clock::now() + ExchangeWait; }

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
        Begin();
        const QList<QHostAddress> routers = DefaultGateways();
        // The list holds the latest answer first; the first to answer wins.
        std::vector<UPNPDev *> answered;
        for (UPNPDev *device = devices; device; device = device->pNext)
            answered.insert(answered.begin(), device);
        int tried = 0;
        for (UPNPDev *device : answered) {
            if (m_found || tried == 4)
                break;
            const QString description = QString::fromLatin1(device->descURL);
            // Its own address, before anything is fetched from it.
            if (!TrustedControl(description, description, routers))
                continue;
            ++tried;
            const QUrl url(description, QUrl::StrictMode);
            QHostAddress lan;
            const std::optional<HttpReply> reply = Exchange(
                url,
                "GET " + RequestTarget(url) + " HTTP/1.1\r\nHost: " + HostHeader(url) + "\r\nConnection: close\r\n\r\n",
                m_deadline, &lan);
            if (!reply || reply->status != 200 || lan.isNull())
                continue;
            std::memset(&m_urls, 0, sizeof m_urls);
            std::memset(&m_data, 0, sizeof m_data);
            parserootdesc(reply->body.constData(), int(reply->body.size()), &m_data);
            GetUPNPUrls(&m_urls, &m_data, device->descURL, device->scope_id);
            m_lan = lan;
            const auto trusted = [&](const char *url) {
                return url && TrustedControl(description, QString::fromLatin1(url), routers);
            };
            m_found = m_urls.controlURL && m_data.first.servicetype[0] && trusted(m_urls.controlURL)
                      && (!m_urls.controlURL_6FC || !*m_urls.controlURL_6FC || trusted(m_urls.controlURL_6FC))
                      && Connected();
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
    // The router's forward of this port, if it has one; nothing at all when
    // the router did not answer, which forgets it.
    std::optional<std::optional<Entry>> Existing(quint16 port)
    {
        const SoapReply reply
            = Ask("GetSpecificPortMappingEntry",
                  {{"NewRemoteHost", {}}, {"NewExternalPort", Decimal(port)}, {"NewProtocol", "TCP"}});
        if (!reply.answered)
            return std::nullopt;
        if (reply.code != 0)
            return std::optional<Entry>();
        return std::optional<Entry>(Entry{QHostAddress(QString::fromLatin1(reply.values.value("NewInternalClient"))),
                                          reply.values.value("NewDescription")});
    }

    // A UPnP error code, 0, or -1 when the router did not answer.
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
        Ask("DeletePortMapping", {{"NewRemoteHost", {}}, {"NewExternalPort", Decimal(port)}, {"NewProtocol", "TCP"}});
    }

    QHostAddress Lan() const { return m_lan; }

    // IPv6 needs no forward, only a hole in the router's firewall, which a
    // router lets a machine open only for itself: asked over IPv6, for the
    // address this machine asks from. An empty id when refused.
    QByteArray OpenPinhole(quint16 port)
    {
        if (!m_urls.controlURL_6FC || !m_data.IPv6FC.servicetype[0])
            return {};
        const SoapReply reply = Soap(m_urls.controlURL_6FC, m_data.IPv6FC.servicetype, "AddPinhole",
                                     {{"RemoteHost", {}},
                                      {"RemotePort", "0"},
                                      {"InternalClient", m_lan.toString().toLatin1()},
                                      {"InternalPort", Decimal(port)},
                                      {"Protocol", "6"},
                                      {"LeaseTime", Decimal(quint64(Lease.count()))}},
                                     m_deadline);
        return reply.answered && reply.code == 0 ? reply.values.value("UniqueID") : QByteArray();
    }

    void RenewPinhole(const QByteArray &id)
    {
        Soap(m_urls.controlURL_6FC, m_data.IPv6FC.servicetype, "UpdatePinhole",
             {{"UniqueID", id}, {"NewLeaseTime", Decimal(quint64(Lease.count()))}}, m_deadline);
    }

    void ClosePinhole(const QByteArray &id)
    {
        Soap(m_urls.controlURL_6FC, m_data.IPv6FC.servicetype, "DeletePinhole", {{"UniqueID", id}}, m_deadline);
    }

    QHostAddress ExternalAddress()
    {
        const SoapReply reply = Ask("GetExternalIPAddress", {});
        const QHostAddress parsed(QString::fromLatin1(reply.values.value("NewExternalIPAddress")));
        return reply.answered && reply.code == 0 && parsed.protocol() == QAbstractSocket::IPv4Protocol ? parsed
                                                                                                       : QHostAddress();
    }

private:
    SoapReply Ask(const char *action, std::initializer_list<std::pair<const char *, QByteArray>> arguments)
    {
        SoapReply reply = Soap(m_urls.controlURL, m_data.first.servicetype, action, arguments, m_deadline);
        // The router may have been replaced, restarted or stalled: search
        // again next time.
        if (!reply.answered)
            Forget();
        return reply;
    }

    bool Connected()
    {
        const SoapReply reply = Soap(m_urls.controlURL, m_data.first.servicetype, "GetStatusInfo", {}, m_deadline);
        return reply.answered && reply.code == 0 && reply.values.value("NewConnectionStatus") == "Connected";
    }

    int AddFor(quint16 port, quint64 lease)
    {
        const QByteArray number = Decimal(port);
        const SoapReply reply = Ask("AddPortMapping", {{"NewRemoteHost", {}},
                                                       {"NewExternalPort", number},
                                                       {"NewProtocol", "TCP"},
                                                       {"NewInternalPort", number},
                                                       {"NewInternalClient", m_lan.toString().toLatin1()},
                                                       {"NewEnabled", "1"},
                                                       {"NewPortMappingDescription", Description},
                                                       {"NewLeaseDuration", Decimal(lease)}});
        return reply.answered ? reply.code : -1;
    }

    UPNPUrls m_urls{};
    IGDdatas m_data{};
    QHostAddress m_lan;
    bool m_found = false;
    Clock::time_point m_deadline;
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
        // A router that answers UPnP is asked only that way: it can tell a
        // forward the game made from one made by hand, where NAT-PMP would
        // take over either.
        m_upnp.Begin();
        if (m_upnp.Found()) {
            const Report report = ByUpnp();
            if (m_upnp.Found())
                return report;
        }
        if (m_upnp.Find(false)) {
            const Report report = ByUpnp();
            // One that stopped answering halfway ends the attempt.
            return m_upnp.Found() ? report : Report{Outcome::NoRouter, {}};
        }
        // NAT-PMP cannot say who made a mapping: the router's word that the
        // port is free is all there is.
        if (const auto mapped = m_natpmp.Map(m_port, quint32(Lease.count()))) {
            if (mapped->resultcode == 0 && mapped->pnu.newportmapping.mappedpublicport == m_port) {
                Hold(Via::NatPmp, true);
                return Reached(m_natpmp.PublicAddress());
            }
            // Another port is of no use to a friend who types only the address.
            if (mapped->resultcode == 0)
                m_natpmp.Map(m_port, 0);
            return {mapped->resultcode == 0 ? Outcome::Taken : Outcome::Refused, {}};
        }
        return {Outcome::NoRouter, {}};
    }

    // A hole in the router's firewall for this machine's global IPv6
    // address, where it has one and the router opens one.
    std::optional<Report> OpenIPv6()
    {
        if (!m_pinhole.isEmpty() || !HasPublicIPv6())
            return std::nullopt;
        m_upnp6.Begin();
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
        m_upnp.Begin();
        m_upnp6.Begin();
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
        m_upnp.Begin();
        m_upnp6.Begin();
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
        m_ours = ours;
        m_renewAt = Clock::now() + Lease / 2;
    }

    // Decided by the router's own record of the port: a forward to another
    // machine, or one made by hand to this one, is never changed or removed.
    Report ByUpnp()
    {
        const auto existing = m_upnp.Existing(m_port);
        if (!existing)
            return {Outcome::NoRouter, {}};
        if (const auto &entry = *existing) {
            if (entry->client != m_upnp.Lan())
                return {Outcome::Taken, {}};
            if (entry->description != Description) {
                Hold(Via::Upnp, false);
                return Reached(m_upnp.ExternalAddress());
            }
        }
        const int code = m_upnp.Add(m_port);
        if (code < 0)
            return {Outcome::NoRouter, {}};
        if (code != 0)
            return {code == 718 ? Outcome::Taken : Outcome::Refused, {}};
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
    Upnp m_upnp6;          // the same router, found over IPv6
    QByteArray m_pinhole;  // its id, while open
    Via m_via = Via::None; // the mapping's, while there is one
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

PortMapper::PortMapper(quint16 port, QObject *parent) : net::Forwarder(parent), m_port(port) { }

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
