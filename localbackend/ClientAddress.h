#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The address a request comes from, for the per-address limits and the log.
// Behind a reverse proxy every client arrives from the proxy's address; only
// from a peer the deployment names as its proxy is X-Forwarded-For believed,
// and of it only what that proxy (and proxies before it it also trusts)
// appended: the right-most entry that is not itself a trusted proxy. Anything
// a client wrote further left is its own say-so and is never taken.
namespace ClientAddress {

using Subnet = QPair<QHostAddress, int>;

// "ADDRESS" or "ADDRESS/BITS"; nothing when it is neither. An IPv4-mapped
// IPv6 subnet stands for the IPv4 subnet it covers.
std::optional<Subnet> parseProxy(const QString &text);

// `forwardedFor`: every X-Forwarded-For value of the request, in order, joined by
// commas; an entry may carry a port ("203.0.113.8:51000", "[2001:db8::1]:443").
QString of(const QString &peer, const QString &forwardedFor, const QList<Subnet> &trustedProxies);

// What the per-address limits count `address` as: an IPv4 address (also inside
// IPv6) by itself, an IPv6 address by its /64, which one host or subscriber is
// usually given whole and may draw any number of addresses from.
QString network(const QString &address);

} // namespace ClientAddress
