#pragma once

// Finding a waiting host on the local network without typing its address.
// The joining side asks by UDP broadcast and link-local multicast once a
// second while its address field is on screen; a program that hosts and still
// waits for its guest answers the asker alone with its player's name. Both
// ends hold no socket and no timer outside those times.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "network/hostlist.h"
#include "platform/netmodule.h"
#include "protocol/chat.h"
#include "protocol/message.h"

class QTimer;
class QUdpSocket;

namespace discovery {
constexpr quint16 DefaultPort = GamePort;
// Datagrams larger than this are no one's of ours.
constexpr qsizetype MaxDatagram = 512;
// Names are cut to this many characters before they go out and once they
// arrive: as long as the game shows an opponent's name.
constexpr qsizetype MaxName = MaxNameShown;

// The question this program asks: the word and padding as long as the token,
// so that no answer is longer than the question and the name it carries.
QByteArray Question();
// The version of the question a datagram is: 2 for this program's, 1 for the
// older one (asked without padding, answered without a token), 0 for none.
int QuestionVersion(const QByteArray &datagram);
// The answer to a question of that version.
QByteArray Answer(int version, const QString &name, Token token);
// The longest answer there is: the word, the token and a name of MaxName
// characters, none wider than three bytes of UTF-8.
constexpr qsizetype MaxAnswer = 8 + 16 + 3 * MaxName;

// What an answer of this version says; nothing for anything that is not a
// well-formed one.
std::optional<Answered> ParseAnswer(const QByteArray &datagram);

// A network the machine is on: one of its addresses and that network's prefix.
struct Network
{
    QHostAddress address;
    int prefixLength = -1;
};
// Those of the interfaces that are up.
QList<Network> LocalNetworks();
// Whether a datagram from `sender` can have come from a machine on one of
// `networks`, on loopback or on a link-local network: only those are asked
// or answered. No broadcast, multicast or unspecified address is one.
bool OnLink(const QHostAddress &sender, const QList<Network> &networks);

// What finders and beacons start with: the port both ends use, and where the
// questions go (empty: LocalTargets()). Test programs keep these on loopback.
struct Defaults
{
    quint16 port = DefaultPort;
    QList<QHostAddress> targets;
};
Defaults &Default();

// Where the questions go when nothing else is set: every broadcast address
// of the machine's IPv4 networks, loopback included, and the all-nodes
// group on each interface that carries IPv6 multicast.
QList<QHostAddress> LocalTargets();
} // namespace discovery

// The asker (net::Finder): the window switches it on while its address field
// is shown and shows the list it keeps.
class HostFinder : public net::Finder
{
public:
    using Found = discovery::HostList::Host;

    static constexpr std::chrono::milliseconds Interval = discovery::AskInterval;
    static constexpr std::chrono::milliseconds Lifetime = discovery::HostList::Lifetime;
    static constexpr qsizetype MaxHosts = discovery::HostList::MaxHosts;
    static constexpr std::chrono::milliseconds Steady = discovery::HostList::Steady;

    explicit HostFinder(QObject *parent);
    ~HostFinder() override;

    quint16 Port = discovery::Default().port;
    // Where to ask; empty: discovery::LocalTargets().
    QList<QHostAddress> Targets = discovery::Default().targets;

    void SetAsking(bool asking) override;
    bool Asking() const override { return m_timer != nullptr; }
    QList<net::FoundHost> Listed() const override;
    const QList<Found> &Hosts() const { return m_hosts.Hosts(); }
    // The ports the answers come back to, while asking.
    QList<quint16> LocalPorts() const;

private:
    void Start();
    void Stop();
    void Ask();
    void Read(QUdpSocket *socket);
    bool Expire();
    void Publish();

    std::unique_ptr<QTimer> m_timer;
    std::unique_ptr<QTimer> m_expiry;     // when the next host falls silent too long
    QList<discovery::Network> m_networks; // as of the last question
    std::unique_ptr<QUdpSocket> m_ipv4;
    std::unique_ptr<QUdpSocket> m_ipv6;
    discovery::HostList m_hosts;
};

// The answerer: a socket on the discovery port only while the host waits.
class HostBeacon : public net::Beacon
{
public:
    // Answers only askers on its own networks (discovery::OnLink), each at
    // most once in AskerInterval, and MaxAnswersPerSecond in all, a few each
    // Tick: a question waits for the next Tick, and then the askers answered
    // longest ago go first, one never answered before all. So a flood from
    // many addresses shares the answers out among them and leaves a new asker
    // answered within a Tick or two. A finder asks every second by a coarse
    // timer, which may fire a twentieth early: its questions must not fall
    // in the gap.
    static constexpr std::chrono::milliseconds AskerInterval{900};
    static constexpr int MaxAnswersPerSecond = 32;
    static constexpr std::chrono::milliseconds Tick{100};
    // Answers that may go at once after a quiet time.
    static constexpr int Burst = 4;
    // How long an asker's last answer orders its next questions, and how
    // many askers are kept track of: a flood from more addresses than this
    // is answered in no order.
    static constexpr std::chrono::seconds Remembered{10};
    static constexpr qsizetype MaxWaiting = 1024;

    explicit HostBeacon(QObject *parent);
    ~HostBeacon() override;

    quint16 Port = discovery::Default().port;

    // A port that cannot be had leaves discovery off: the game goes on.
    void SetActive(bool active) override;
    bool Active() const override { return m_ipv4 || m_ipv6; }

private:
    using Clock = std::chrono::steady_clock;

    struct Question
    {
        QHostAddress sender;
        quint16 port = 0;
        int version = 0;
        bool ipv6 = false; // which socket it came on, and the answer goes from
        Clock::time_point asked;
    };

    void Read(QUdpSocket *socket);
    void Queue(const QHostAddress &sender, quint16 port, int version, bool ipv6);
    void AnswerWaiting();

    std::unique_ptr<QUdpSocket> m_ipv4;
    std::unique_ptr<QUdpSocket> m_ipv6;
    std::unique_ptr<QTimer> m_tick;
    discovery::Token m_token = 0; // drawn anew each time the beacon starts
    // Each asker's newest question not yet answered; bounded, as is the
    // record of when each asker was last answered (kept for a while, so that
    // the order stays fair across a flood).
    QHash<QHostAddress, Question> m_waiting;
    QHash<QHostAddress, Clock::time_point> m_answered;
    double m_allowance = 0; // answers that may go now
    Clock::time_point m_allowanceAt;
    QList<discovery::Network> m_networks; // looked up once a second at most
    Clock::time_point m_networksAt;
};
