/*
 * Splits HOST[:PORT] into host, port and whether the host is IPv6, in three forms: bracketed, bare
 * with several colons, or one optional colon. Every form ends in the same checks for an empty host
 * and the port's range.
 */
#include "hostport.h"

#include "switcher/names.h"

std::optional<HostPort> splitHostPort(const QString& text, int defaultPort)
{
    // Starts as the whole text with the default port, which the bare IPv6 case keeps: "::1" stays
    // host "::1" with defaultPort, and "[::1]" with nothing after it does too.
    HostPort split{text, defaultPort, false};
    QString port;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        split.host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return std::nullopt;
        port = rest.mid(1);
        if (!rest.isEmpty() && port.isEmpty())
            return std::nullopt;
        split.isIpv6 = true;
    } else if (text.count(u':') > 1) {
        // A bare IPv6 address has colons of its own, so it takes no port.
        split.isIpv6 = true;
    } else if (const qsizetype colon = text.indexOf(u':'); colon >= 0) {
        split.host = text.left(colon);
        port = text.mid(colon + 1);
        if (port.isEmpty())
            return std::nullopt;
    }
    if (split.host.isEmpty())
        return std::nullopt;
    if (!port.isEmpty()) {
        const auto number = wholeNumberIn(port, 1, 65535);
        if (!number)
            return std::nullopt;
        split.port = *number;
    }
    return split;
}
