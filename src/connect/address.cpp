#include "address.h"

#include <QRegularExpression>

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

namespace {
PeerAddress ParseHost(const QString &trimmed)
{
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

// The port after the last colon, where one can stand: after a closing
// bracket, or after the only colon of the text. 0 when there is none.
quint16 TypedPort(const QString &text, qsizetype *hostEnd)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return 0;
    const bool bracketed = text.startsWith(u'[') && text[colon - 1] == u']';
    if (!bracketed && text.indexOf(u':') != colon)
        return 0;
    const QString digits = text.mid(colon + 1);
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,5}$"));
    if (!number.match(digits).hasMatch())
        return 0;
    const uint port = digits.toUInt();
    if (port < 1 || port > 65535)
        return 0;
    *hostEnd = colon;
    return quint16(port);
}
} // namespace

PeerAddress ParsePeerAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype hostEnd = trimmed.size();
    const quint16 port = TypedPort(trimmed, &hostEnd);
    if (port != 0) {
        PeerAddress address = ParseHost(trimmed.first(hostEnd));
        if (!address.hostName.isEmpty() || address.IsLiteral()) {
            address.port = port;
            return address;
        }
    }
    return ParseHost(trimmed);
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

QString LookUpFailure(QHostInfo::HostInfoError error, const QString &name)
{
    switch (error) {
    case QHostInfo::HostNotFound:
        return QStringLiteral("компьютер «%1» не найден").arg(name);
    case QHostInfo::NoError:
        return QStringLiteral("у компьютера «%1» нет адреса").arg(name);
    case QHostInfo::UnknownError:
        break;
    }
    return QStringLiteral("не удалось узнать адрес «%1»: служба имён не отвечает").arg(name);
}
