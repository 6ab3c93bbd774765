#pragma once

#include <QHostAddress>
#include <QString>

// A dual-stack listener sees IPv4 clients as IPv4-mapped IPv6 addresses (::ffff:192.0.2.7);
// allow lists and people want the IPv4 address.
QHostAddress unmappedAddress(const QHostAddress& address);

// 192.0.2.7, or 2001:db8::1.
QString peerAddressText(const QHostAddress& address);
// 192.0.2.7:51234, or [2001:db8::1]:51234.
QString peerEndpointText(const QHostAddress& address, quint16 port);
