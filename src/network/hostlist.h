#pragma once

// The hosts a finder has heard (network/discovery.h): who they are, on which
// addresses, and for how long each is kept. No socket here: the finder hands
// in what it hears and when.

#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace discovery {
// What a host says, besides its name, for as long as it hosts: drawn at
// random when it starts, so that a finder hearing it on two addresses lists
// it once. Anyone who asks learns it, so it tells hosts apart, not who they are.
using Token = quint64;

struct Answered
{
    // Made safe to show as one line of plain text.
    QString name;
    Token token = 0;
    friend bool operator==(const Answered &, const Answered &) = default;
};

// How often a finder asks.
constexpr std::chrono::milliseconds AskInterval{1000};

// The hosts a finder has heard: one entry for each host, known by its token,
// never by its name. A host heard on several addresses has them all on its
// line, IPv4 ones first (the address a player would rather type), each kind
// in the order heard; choosing the line fills in the first. An address is
// added to a line, never put in the place of one there, and leaves it once
// silent: one who copies a host's token, even answering first, can join the
// host's line but never take it away while the host still answers.
class HostList
{
public:
    using Clock = std::chrono::steady_clock;

    struct Host
    {
        QString name;
        Token token = 0;
        QList<QHostAddress> addresses;
        // The first of them: what choosing the line fills in.
        QHostAddress Address() const { return addresses.value(0); }
        // "192.168.1.7, fe80::7%eth0 — Анна": the addresses first, so that a
        // name cannot push them out of sight or pass for one.
        QString Label() const;
    };

    // At most this many addresses on one line.
    static constexpr qsizetype MaxAddresses = 4;
    // An address not heard from for this long leaves its line, and a line
    // with none goes.
    static constexpr std::chrono::milliseconds Lifetime{3 * AskInterval};
    // At most this many hosts are kept. A host that keeps answering is heard
    // every AskInterval, so one heard within Steady is still there. A full
    // list makes room by dropping the one heard longest ago once it is no
    // longer steady, and takes no one new while all are: answers from made-up
    // addresses, which anyone on the link can send, cannot push out a host
    // already listed, and a burst of them keeps a new one out for a Steady at
    // most. (Dropping the least recently heard at once would let a burst push
    // out the host it heard a moment before.) One who goes on sending from as
    // many addresses as the list holds can fill it; no datagram without a
    // shared secret tells those from a host.
    static constexpr qsizetype MaxHosts = 64;
    static constexpr std::chrono::milliseconds Steady{2 * AskInterval};

    // Each returns whether the list changed.
    bool Heard(const Answered &answer, const QHostAddress &from, Clock::time_point now);
    bool Expire(Clock::time_point now);
    // When the next entry falls silent too long; nothing while the list is empty.
    std::optional<Clock::time_point> Due() const;
    void Clear();
    const QList<Host> &Hosts() const { return m_hosts; }

private:
    void Remove(qsizetype host, qsizetype address);

    QList<Host> m_hosts;
    // Beside each host's addresses: when each was last heard.
    QList<QList<Clock::time_point>> m_heard;
};
} // namespace discovery
