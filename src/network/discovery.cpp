#include "discovery.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

#include "protocol/message.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr char AskText[] = "PELGAR?2";
constexpr char AnswerText[] = "PELGAR!2";
constexpr qsizetype TokenSize = 16; // hexadecimal digits
// What older programs ask, and what they understand in return.
constexpr char OldAskText[] = "PELGAR?1";
constexpr char OldAnswerText[] = "PELGAR!1\n";
const QByteArray AskWord(AskText);
const QByteArray AnswerWord(AnswerText);
// The question is padded to the answer's word and token: an answer outgrows
// it by the name alone.
static_assert(sizeof AnswerText <= sizeof AskText);
static_assert(discovery::MaxAnswer == sizeof AnswerText - 1 + TokenSize + 3 * discovery::MaxName);
static_assert(sizeof OldAnswerText - 1 + 3 * discovery::MaxName <= discovery::MaxAnswer);
static_assert(discovery::MaxAnswer <= discovery::MaxDatagram);
// Parsed where used: the game starts without touching the network.
constexpr char AllNodes[] = "ff02::1";

// A datagram waiting on the socket, or nothing when it is too big to be ours
// (it is read and dropped all the same).
std::optional<QNetworkDatagram> Take(QUdpSocket *socket)
{
    const qint64 size = socket->pendingDatagramSize();
    QNetworkDatagram datagram = socket->receiveDatagram(discovery::MaxDatagram + 1);
    if (size < 0 || size > discovery::MaxDatagram || datagram.data().size() > discovery::MaxDatagram)
        return std::nullopt;
    return datagram;
}

// The sender as a player would type it: IPv4 written as IPv4.
QHostAddress Plain(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : address;
}

// At most `limit` characters, never half a surrogate pair.
QString Cut(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit);
}

// The networks every machine has: loopback, and link-local ones.
const QList<discovery::Network> &AlwaysLocal()
{
    static const QList<discovery::Network> networks{{QHostAddress(QStringLiteral("127.0.0.0")), 8},
                                                    {QHostAddress(QStringLiteral("169.254.0.0")), 16},
                                                    {QHostAddress::LocalHostIPv6, 128},
                                                    {QHostAddress(QStringLiteral("fe80::")), 10}};
    return networks;
}

std::unique_ptr<QUdpSocket> Bound(const QHostAddress &any, quint16 port)
{
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(any, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        return nullptr;
    return socket;
}
} // namespace

namespace discovery {

Defaults &Default()
{
    static Defaults defaults;
    return defaults;
}

QByteArray Question()
{
    return AskWord + QByteArray(TokenSize, '\0');
}

int QuestionVersion(const QByteArray &datagram)
{
    // Made once: a flood of questions is read here, one datagram at a time.
    static const QByteArray question = Question();
    if (datagram == question)
        return 2;
    return datagram == OldAskText ? 1 : 0;
}

QByteArray Answer(int version, const QString &name, Token token)
{
    const QByteArray utf8 = Cut(name, MaxName).toUtf8();
    if (version == 1)
        return OldAnswerText + utf8;
    return AnswerWord + QByteArray::number(token, 16).rightJustified(TokenSize, '0') + utf8;
}

std::optional<Answered> ParseAnswer(const QByteArray &datagram)
{
    if (datagram.size() > MaxDatagram || datagram.size() < AnswerWord.size() + TokenSize
        || !datagram.startsWith(AnswerWord))
        return std::nullopt;
    const QByteArray hex = datagram.mid(AnswerWord.size(), TokenSize);
    // Checked by hand: the number parser takes signs, blanks and "0x" too.
    if (!std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    const Token token = hex.toULongLong(nullptr, 16);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString raw = utf8(datagram.mid(AnswerWord.size() + TokenSize));
    if (utf8.hasError())
        return std::nullopt;
    // By character, not by UTF-16 unit: the tags and other format
    // characters beyond the first plane go as well.
    QString name;
    for (const char32_t c : raw.toUcs4()) {
        // A mark at the start would sit on the dash before the name.
        if (HiddenInText(c) || (name.isEmpty() && (QChar::isSpace(c) || QChar::isMark(c))))
            continue;
        name += QChar::fromUcs4(c);
    }
    name = Cut(name.simplified(), MaxName).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return Answered{name, token};
}

QList<Network> LocalNetworks()
{
    QList<Network> networks;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces())
        if (interface.flags() & QNetworkInterface::IsUp)
            for (const QNetworkAddressEntry &entry : interface.addressEntries())
                networks.append({entry.ip(), entry.prefixLength()});
    return networks;
}

bool OnLink(const QHostAddress &sender, const QList<Network> &networks)
{
    const QHostAddress address = Plain(sender);
    if (address.isNull() || address.isMulticast() || address.isBroadcast() || address == QHostAddress::AnyIPv4
        || address == QHostAddress::AnyIPv6)
        return false;
    const bool ipv4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    const int bits = ipv4 ? 32 : 128;
    const auto within = [&](const Network &network) {
        return network.prefixLength > 0 && network.prefixLength <= bits
               && network.address.protocol() == address.protocol()
               && address.isInSubnet(network.address, network.prefixLength);
    };
    // The first and the last address of an IPv4 network of more than two
    // are its broadcast addresses: an answer sent there goes to everyone.
    const auto broadcast = [&](const Network &network) {
        if (!ipv4 || network.prefixLength >= 31 || !within(network))
            return false;
        const quint32 hostBits = ~quint32(0) >> network.prefixLength;
        const quint32 host = address.toIPv4Address() & hostBits;
        return host == 0 || host == hostBits;
    };
    for (const QList<Network> *list : {&AlwaysLocal(), &networks})
        if (std::any_of(list->begin(), list->end(), broadcast))
            return false;
    return std::any_of(AlwaysLocal().begin(), AlwaysLocal().end(), within)
           || std::any_of(networks.begin(), networks.end(), within);
}

QList<QHostAddress> LocalTargets()
{
    QList<QHostAddress> targets;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsPointToPoint))
            continue;
        bool ipv6 = false;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv6Protocol) {
                ipv6 = true;
                continue;
            }
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || entry.prefixLength() >= 31)
                continue;
            // Loopback has no broadcast flag, yet its network broadcasts to
            // copies on this machine all the same.
            QHostAddress broadcast = entry.broadcast();
            if (broadcast.isNull() && (flags & QNetworkInterface::IsLoopBack))
                broadcast = QHostAddress(ip.toIPv4Address() | ~entry.netmask().toIPv4Address());
            if (!broadcast.isNull() && !targets.contains(broadcast))
                targets.append(broadcast);
        }
        if (ipv6 && (flags & QNetworkInterface::CanMulticast)) {
            QHostAddress group(QString::fromLatin1(AllNodes));
            group.setScopeId(interface.name());
            targets.append(group);
        }
    }
    return targets;
}

} // namespace discovery

// --- HostFinder ------------------------------------------------------------------

HostFinder::HostFinder(QObject *parent) : net::Finder(parent) { }

HostFinder::~HostFinder()
{
    // Told no one: the window may be going too.
    OnChange = nullptr;
    Stop();
}

QList<quint16> HostFinder::LocalPorts() const
{
    QList<quint16> ports;
    for (const auto *socket : {m_ipv4.get(), m_ipv6.get()})
        if (socket)
            ports << socket->localPort();
    return ports;
}

QList<net::FoundHost> HostFinder::Listed() const
{
    QList<net::FoundHost> listed;
    for (const Found &host : m_hosts.Hosts())
        listed.append({host.name, host.Address().toString(), host.Label()});
    return listed;
}

void HostFinder::SetAsking(bool asking)
{
    if (asking)
        Start();
    else
        Stop();
}

void HostFinder::Start()
{
    if (Asking())
        return;
    m_ipv4 = Bound(QHostAddress::AnyIPv4, 0);
    m_ipv6 = Bound(QHostAddress::AnyIPv6, 0);
    for (QUdpSocket *socket : {m_ipv4.get(), m_ipv6.get()})
        if (socket)
            connect(socket, &QUdpSocket::readyRead, this, [this, socket] { Read(socket); });
    m_expiry = std::make_unique<QTimer>();
    m_expiry->setSingleShot(true);
    connect(m_expiry.get(), &QTimer::timeout, this, [this] {
        if (Expire())
            Publish();
    });
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(Interval);
    connect(m_timer.get(), &QTimer::timeout, this, &HostFinder::Ask);
    m_timer->start();
    Ask();
}

void HostFinder::Stop()
{
    m_timer.reset();
    m_expiry.reset();
    m_ipv4.reset();
    m_ipv6.reset();
    if (m_hosts.Hosts().isEmpty())
        return;
    m_hosts.Clear();
    Publish();
}

void HostFinder::Ask()
{
    if (Expire())
        Publish();
    m_networks = discovery::LocalNetworks();
    const QList<QHostAddress> targets = Targets.isEmpty() ? discovery::LocalTargets() : Targets;
    for (const QHostAddress &target : targets) {
        QUdpSocket *socket = target.protocol() == QAbstractSocket::IPv4Protocol ? m_ipv4.get() : m_ipv6.get();
        if (socket)
            socket->writeDatagram(discovery::Question(), target, Port);
    }
}

void HostFinder::Read(QUdpSocket *socket)
{
    // An entry gone silent first: another address of its host may take its place.
    bool changed = Expire();
    while (socket->hasPendingDatagrams()) {
        const std::optional<QNetworkDatagram> datagram = Take(socket);
        if (!datagram)
            continue;
        const QHostAddress from = Plain(datagram->senderAddress());
        if (!discovery::OnLink(from, m_networks))
            continue;
        if (const std::optional<discovery::Answered> answer = discovery::ParseAnswer(datagram->data()))
            changed |= m_hosts.Heard(*answer, from, Clock::now());
    }
    // Once for all that was waiting: a flood of answers redraws the list once.
    if (Expire() || changed)
        Publish();
}

bool HostFinder::Expire()
{
    const auto now = Clock::now();
    const bool changed = m_hosts.Expire(now);
    if (m_expiry) {
        if (const auto due = m_hosts.Due())
            m_expiry->start(std::chrono::ceil<std::chrono::milliseconds>(*due - now));
        else
            m_expiry->stop();
    }
    return changed;
}

void HostFinder::Publish()
{
    if (OnChange)
        OnChange();
}

// --- HostBeacon ------------------------------------------------------------------

HostBeacon::HostBeacon(QObject *parent) : net::Beacon(parent) { }

HostBeacon::~HostBeacon() = default;

void HostBeacon::SetActive(bool active)
{
    if (!active) {
        m_tick.reset();
        m_waiting.clear();
        m_ipv4.reset();
        m_ipv6.reset();
        return;
    }
    if (Active())
        return;
    m_token = QRandomGenerator::system()->generate64();
    m_ipv4 = Bound(QHostAddress::AnyIPv4, Port);
    m_ipv6 = Bound(QHostAddress::AnyIPv6, Port);
    for (QUdpSocket *socket : {m_ipv4.get(), m_ipv6.get()})
        if (socket)
            connect(socket, &QUdpSocket::readyRead, this, [this, socket] { Read(socket); });
    m_tick = std::make_unique<QTimer>();
    m_tick->setSingleShot(true);
    m_tick->setInterval(Tick);
    connect(m_tick.get(), &QTimer::timeout, this, &HostBeacon::AnswerWaiting);
    m_answered.clear();
    m_allowance = Burst;
    m_allowanceAt = Clock::now();
    m_networks = discovery::LocalNetworks();
    m_networksAt = Clock::now();
}

void HostBeacon::Read(QUdpSocket *socket)
{
    while (socket && socket->hasPendingDatagrams()) {
        const std::optional<QNetworkDatagram> datagram = Take(socket);
        const int version = datagram ? discovery::QuestionVersion(datagram->data()) : 0;
        if (version == 0)
            continue;
        if (Waiting && !Waiting()) {
            // Deleting the socket here, inside its own signal, is not safe.
            QTimer::singleShot(0, this, [this] {
                if (Waiting && !Waiting())
                    SetActive(false);
            });
            return;
        }
        if (datagram->senderPort() > 0)
            Queue(datagram->senderAddress(), quint16(datagram->senderPort()), version, socket == m_ipv6.get());
    }
}

void HostBeacon::Queue(const QHostAddress &sender, quint16 port, int version, bool ipv6)
{
    const auto now = Clock::now();
    if (now - m_networksAt >= std::chrono::seconds(1)) {
        m_networks = discovery::LocalNetworks();
        m_networksAt = now;
    }
    const QHostAddress key = Plain(sender);
    const auto last = m_answered.constFind(key);
    if ((last != m_answered.cend() && now - *last < AskerInterval) || !discovery::OnLink(key, m_networks)
        || (m_waiting.size() >= MaxWaiting && !m_waiting.contains(key)))
        return;
    m_waiting.insert(key, {sender, port, version, ipv6, now});
    if (m_tick && !m_tick->isActive())
        m_tick->start();
}

void HostBeacon::AnswerWaiting()
{
    const auto now = Clock::now();
    if (Waiting && !Waiting()) {
        m_waiting.clear();
        // Not the timer itself from within its own signal.
        QTimer::singleShot(0, this, [this] {
            if (Waiting && !Waiting())
                SetActive(false);
        });
        return;
    }
    m_allowance = std::min<double>(
        Burst, m_allowance + std::chrono::duration<double>(now - m_allowanceAt).count() * MaxAnswersPerSecond);
    m_allowanceAt = now;
    m_answered.removeIf([now](const auto &it) { return now - it.value() >= Remembered; });
    // A question not answered within a second has been asked again, or its
    // asker has gone.
    m_waiting.removeIf([now](const auto &it) { return now - it.value().asked >= std::chrono::seconds(1); });
    QList<std::pair<Clock::time_point, QHostAddress>> order;
    order.reserve(m_waiting.size());
    for (auto it = m_waiting.cbegin(); it != m_waiting.cend(); ++it)
        order.append({m_answered.value(it.key(), Clock::time_point::min()), it.key()});
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    const QString name = Name ? Name() : QString();
    for (const auto &[answered, key] : std::as_const(order)) {
        if (m_allowance < 1)
            break;
        const Question question = m_waiting.take(key);
        QUdpSocket *socket = question.ipv6 ? m_ipv6.get() : m_ipv4.get();
        if (!socket)
            continue;
        socket->writeDatagram(discovery::Answer(question.version, name, m_token), question.sender, question.port);
        if (m_answered.size() < MaxWaiting || m_answered.contains(key))
            m_answered.insert(key, now);
        m_allowance -= 1;
    }
    if (!m_waiting.isEmpty())
        m_tick->start();
}
