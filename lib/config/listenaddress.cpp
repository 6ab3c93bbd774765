/*
 * Turns listen text into a ListenAddress whose host is either "*" or an address in inet_ntop's
 * form, and answers what that address reaches. splitHostPort cuts out host and port.
 * canonicalAddress then runs the C library's parser and writer, so one address has one spelling,
 * and text(), isLoopback() and the == comparison rely on that.
 */
#include "listenaddress.h"

#include "config/hostport.h"

#include <QRegularExpression>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <array>

std::optional<QString> canonicalAddress(const QString& text, bool ipv6)
{
    // Only hex digits, dots and colons, up to 45 characters, reach inet_pton, so names and stray
    // text fail before the C call.
    static const QRegularExpression addressChars(QStringLiteral("^[0-9A-Fa-f.:]{1,45}$"));
    if (!addressChars.match(text).hasMatch())
        return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    std::array<unsigned char, 16> binary{};
    const int family = ipv6 ? AF_INET6 : AF_INET;
    if (::inet_pton(family, bytes.constData(), binary.data()) != 1)
        return std::nullopt;
    std::array<char, 64> written{};
    if (!::inet_ntop(family, binary.data(), written.data(), written.size()))
        return std::nullopt;
    return QString::fromLatin1(written.data());
}

QString ListenAddress::text() const
{
    return isIpv6 ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                  : QStringLiteral("%1:%2").arg(host).arg(port);
}

QHostAddress ListenAddress::hostAddress() const
{
    return isEveryAddress() ? QHostAddress(QHostAddress::Any) : QHostAddress(host);
}

bool ListenAddress::isLoopback() const
{
    // An exact comparison works because the host is canonical: "0:0:0:0:0:0:0:1" was written back
    // as "::1".
    return isIpv6 ? host == u"::1" : host.startsWith(QStringLiteral("127."));
}

std::optional<ListenAddress> parseListenAddress(const QString& text, int defaultPort)
{
    const auto split = splitHostPort(text, defaultPort);
    if (!split)
        return std::nullopt;
    ListenAddress listen;
    listen.port = split->port;
    QString host = split->host;
    if (!split->isIpv6 && host == u"*") {
        listen.host = host;
        return listen;
    }
    if (!split->isIpv6 && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        host = QStringLiteral("127.0.0.1");
    const auto address = canonicalAddress(host, split->isIpv6);
    if (!address)
        return std::nullopt;
    listen.host = *address;
    listen.isIpv6 = split->isIpv6;
    return listen;
}
