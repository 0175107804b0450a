#include "hostlist.h"

#include <QStringList>

#include <algorithm>

namespace {
bool Same(const QHostAddress &a, const QHostAddress &b)
{
    return a == b && a.scopeId() == b.scopeId();
}

bool IsIPv4(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol;
}
} // namespace

namespace discovery {

QString HostList::Host::Label() const
{
    QStringList shown;
    for (const QHostAddress &each : addresses)
        shown << each.toString();
    return shown.join(QStringLiteral(", ")) + QStringLiteral(" — ") + name;
}

bool HostList::Heard(const Answered &answer, const QHostAddress &from, Clock::time_point now)
{
    const auto at = [&](const Host &host) {
        return std::find_if(host.addresses.begin(), host.addresses.end(),
                            [&](const QHostAddress &address) { return Same(address, from); })
               - host.addresses.begin();
    };
    for (qsizetype i = 0; i < m_hosts.size(); ++i) {
        const qsizetype j = at(m_hosts[i]);
        if (j == m_hosts[i].addresses.size())
            continue;
        if (m_hosts[i].token == answer.token) {
            m_heard[i][j] = now;
            // The name is the line's first address's to say.
            if (j != 0 || m_hosts[i].name == answer.name)
                return false;
            m_hosts[i].name = answer.name;
            return true;
        }
        // The same address hosting again: it leaves the old line.
        Remove(i, j);
        Heard(answer, from, now);
        return true;
    }
    const auto byToken
        = std::find_if(m_hosts.begin(), m_hosts.end(), [&](const Host &host) { return host.token == answer.token; });
    if (byToken != m_hosts.end()) {
        // Another address of a listed host: added after those of its kind.
        if (byToken->addresses.size() >= MaxAddresses)
            return false;
        const qsizetype i = byToken - m_hosts.begin();
        qsizetype j = byToken->addresses.size();
        if (IsIPv4(from))
            j = std::find_if(byToken->addresses.begin(), byToken->addresses.end(),
                             [](const QHostAddress &address) { return !IsIPv4(address); })
                - byToken->addresses.begin();
        byToken->addresses.insert(j, from);
        m_heard[i].insert(j, now);
        return true;
    }
    if (m_hosts.size() >= MaxHosts) {
        qsizetype oldest = 0;
        for (qsizetype i = 1; i < m_hosts.size(); ++i)
            if (*std::max_element(m_heard[i].begin(), m_heard[i].end())
                < *std::max_element(m_heard[oldest].begin(), m_heard[oldest].end()))
                oldest = i;
        if (now - *std::max_element(m_heard[oldest].begin(), m_heard[oldest].end()) < Steady)
            return false;
        m_hosts.removeAt(oldest);
        m_heard.removeAt(oldest);
    }
    m_hosts.append({answer.name, answer.token, {from}});
    m_heard.append({now});
    return true;
}

void HostList::Remove(qsizetype host, qsizetype address)
{
    m_hosts[host].addresses.removeAt(address);
    m_heard[host].removeAt(address);
    if (m_hosts[host].addresses.isEmpty()) {
        m_hosts.removeAt(host);
        m_heard.removeAt(host);
    }
}

bool HostList::Expire(Clock::time_point now)
{
    bool changed = false;
    for (qsizetype i = m_hosts.size() - 1; i >= 0; --i) {
        for (qsizetype j = m_heard[i].size() - 1; j >= 0; --j) {
            if (now - m_heard[i][j] < Lifetime)
                continue;
            const bool last = m_heard[i].size() == 1; // the line goes with it
            Remove(i, j);
            changed = true;
            if (last)
                break;
        }
    }
    return changed;
}

std::optional<HostList::Clock::time_point> HostList::Due() const
{
    std::optional<Clock::time_point> due;
    for (const QList<Clock::time_point> &heard : m_heard)
        for (const Clock::time_point at : heard)
            if (!due || at + Lifetime < *due)
                due = at + Lifetime;
    return due;
}

void HostList::Clear()
{
    m_hosts.clear();
    m_heard.clear();
}

} // namespace discovery
