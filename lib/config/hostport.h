#pragma once

#include <QString>

#include <optional>

// HOST[:PORT] as every option and key of that form takes it (--mqtt, --videohub, --http,
// `listen`): HOST:PORT, [IPV6]:PORT, or the host alone (a bare IPv6 address included) for
// `defaultPort`. The host is only cut out here; what it may be is the caller's rule.
struct HostPort {
    QString host; // as written, without the brackets of [IPV6]
    int port = 0;
    bool isIpv6 = false; // in brackets, or a bare IPv6 address
};

// Nothing when the host is empty, a bracket is not closed, or the port is not 1 to 65535.
std::optional<HostPort> splitHostPort(const QString& text, int defaultPort);
