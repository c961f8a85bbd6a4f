#include "ClientAddress.h"

#include <QStringList>

namespace ClientAddress {

namespace {

bool trusted(const QHostAddress &address, const QList<Subnet> &proxies)
{
    for (const Subnet &subnet : proxies)
        if (address.isInSubnet(subnet))
            return true;
    return false;
}

// An address as it is compared: IPv4 inside IPv6 ("::ffff:10.0.0.1") as IPv4.
QHostAddress plain(const QString &text)
{
    QHostAddress address(text.trimmed());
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

} // namespace ClientAddress
