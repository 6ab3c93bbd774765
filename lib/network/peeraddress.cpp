#include "network/peeraddress.h"

QHostAddress unmappedAddress(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

QString peerAddressText(const QHostAddress& address)
{
    return unmappedAddress(address).toString();
}

QString peerEndpointText(const QHostAddress& address, quint16 port)
{
    const QHostAddress plain = unmappedAddress(address);
    return plain.protocol() == QAbstractSocket::IPv4Protocol
               ? QStringLiteral("%1:%2").arg(plain.toString()).arg(port)
               : QStringLiteral("[%1]:%2").arg(plain.toString()).arg(port);
}
