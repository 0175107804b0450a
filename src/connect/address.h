#pragma once

// What a player types as the host's address, taken apart before any socket
// sees it: Qt's own parser refuses the bracketed IPv6 form and would send it
// to the resolver as a name.

#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QString>

struct PeerAddress
{
    // Set when the text is an address literal; the name is empty then.
    QHostAddress literal;
    // Otherwise the text, trimmed, to be looked up.
    QString hostName;
    // A port typed after the address ("host:1306", "[::1]:1306"); 0 when none
    // was, and the game's own is meant.
    quint16 port = 0;

    bool IsLiteral() const { return !literal.isNull(); }
};

// Surrounding blanks are dropped. IPv4 and IPv6 literals are taken as they
// are, IPv6 also inside brackets and with a zone ("fe80::1%eth0"); an IPv4
// address written as IPv6 ("::ffff:127.0.0.1") becomes plain IPv4, so that it
// reaches IPv4-only hosts from machines without IPv6 too. A port from 1 to
// 65535 may follow a colon after an IPv4 address, a name or a bracketed IPv6
// address; a bare IPv6 literal is all address. Anything else is a host name.
PeerAddress ParsePeerAddress(const QString &text);

// A resolver's answer reordered for staggered connecting: the first address's
// family first, then the families taking turns, each in the resolver's order.
QList<QHostAddress> InterleaveFamilies(const QList<QHostAddress> &addresses);

// Why the name was not found, in the player's words: the system's own reason
// comes in English.
QString LookUpFailure(QHostInfo::HostInfoError error, const QString &name);
