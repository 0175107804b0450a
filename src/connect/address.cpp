#include "address.h"

namespace {
QHostAddress Literal(const QString &text)
{
    QHostAddress address;
    if (!address.setAddress(text))
        return {};
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QHostAddress(ipv4);
    return address;
}
} // namespace

PeerAddress ParsePeerAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() > 2 && trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
        const QString inside = trimmed.mid(1, trimmed.size() - 2);
        if (QHostAddress(inside).protocol() == QAbstractSocket::IPv6Protocol)
            return {Literal(inside), {}};
        // A bracketed IPv4 address is no usual spelling; not ours to guess.
        return {{}, trimmed};
    }
    if (const QHostAddress literal = Literal(trimmed); !literal.isNull())
        return {literal, {}};
    return {{}, trimmed};
}

QList<QHostAddress> InterleaveFamilies(const QList<QHostAddress> &addresses)
{
    if (addresses.isEmpty())
        return {};
    const auto firstFamily = addresses.first().protocol();
    QList<QHostAddress> first, other;
    for (const QHostAddress &address : addresses)
        (address.protocol() == firstFamily ? first : other).append(address);
    QList<QHostAddress> ordered;
    for (qsizetype i = 0; i < first.size() || i < other.size(); ++i) {
        if (i < first.size())
            ordered.append(first[i]);
        if (i < other.size())
            ordered.append(other[i]);
    }
    return ordered;
}
