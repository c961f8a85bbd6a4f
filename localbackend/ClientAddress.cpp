#include "ClientAddress.h"

#include <QStringList>

#include <algorithm>

namespace ClientAddress {

namespace {

bool trusted(const QHostAddress &address, const QList<Subnet> &proxies)
{
    for (const Subnet &subnet : proxies)
        if (address.isInSubnet(subnet))
            return true;
    return false;
}

// An address as it is compared: IPv4 inside IPv6 ("::ffff:10.0.0.1") as IPv4,
// and without the port some proxies write after it ("203.0.113.8:51000",
// "[2001:db8::1]:443").
QHostAddress plain(const QString &text)
{
    QString given = text.trimmed();
    if (given.startsWith(u'[')) {
        const qsizetype close = given.indexOf(u']');
        const QString after = close < 0 ? QString() : given.mid(close + 1);
        bool port = after.isEmpty();
        if (after.startsWith(u':'))
            after.mid(1).toUShort(&port);
        given = close > 0 && port ? given.mid(1, close - 1) : QString();
    } else if (given.count(u':') == 1) {
        bool port = false;
        given.mid(given.indexOf(u':') + 1).toUShort(&port);
        given = port ? given.left(given.indexOf(u':')) : QString();
    }
    QHostAddress address(given);
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

} // namespace

std::optional<Subnet> parseProxy(const QString &text)
{
    const QString given = text.trimmed();
    if (given.isEmpty())
        return std::nullopt;
    if (!given.contains(u'/')) {
        const QHostAddress address = plain(given);
        if (address.isNull())
            return std::nullopt;
        return Subnet(address, address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128);
    }
    const Subnet subnet = QHostAddress::parseSubnet(given);
    if (subnet.first.isNull())
        return std::nullopt;
    // Addresses are compared as IPv4 when they are IPv4 inside IPv6, so an
    // IPv4-mapped subnet ("::ffff:127.0.0.0/104") is taken as the IPv4 subnet it covers.
    bool mapped = false;
    const quint32 v4 = subnet.first.toIPv4Address(&mapped);
    if (mapped && subnet.first.protocol() == QAbstractSocket::IPv6Protocol && subnet.second >= 96)
        return Subnet(QHostAddress(v4), subnet.second - 96);
    return subnet;
}

QString of(const QString &peer, const QString &forwardedFor, const QList<Subnet> &trustedProxies)
{
    const QHostAddress from = plain(peer);
    if (trustedProxies.isEmpty() || forwardedFor.isEmpty() || !trusted(from, trustedProxies))
        return peer;
    const QStringList hops = forwardedFor.split(u',');
    for (qsizetype i = hops.size() - 1; i >= 0; --i) {
        const QHostAddress hop = plain(hops.at(i));
        // Not an address: no trusted proxy wrote it, and nothing left of it can be believed.
        if (hop.isNull())
            return peer;
        if (!trusted(hop, trustedProxies))
            return hop.toString();
    }
    return peer;
}

QString network(const QString &address)
{
    const QHostAddress plainAddress = plain(address);
    if (plainAddress.protocol() != QAbstractSocket::IPv6Protocol)
        return plainAddress.isNull() ? address : plainAddress.toString();
    Q_IPV6ADDR bytes = plainAddress.toIPv6Address();
    std::fill(bytes.c + 8, bytes.c + 16, quint8(0));
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

} // namespace ClientAddress
